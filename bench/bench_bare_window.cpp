// The reference for start-up and memory: a bare Qt Widgets window of the
// same size, shown and quit the same way as the probe of the real program.
#include "bench/WindowProbe.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(610, 457);
    window.setWindowTitle(QStringLiteral("bare"));
    window.show();
    WindowProbe::reportWhenExposed(window);
    return app.exec();
}
