// A reference for start-up and memory: a window of the same size with one
// label of Chinese text, the floor of any CJK window (fontconfig and a CJK
// face are loaded before it is shown).
#include "bench/WindowProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(610, 457);
    window.setWindowTitle(QStringLiteral("ZAVIK"));
    QLabel label(QStringLiteral("用户名:"), &window);
    label.move(55, 24);
    WindowProbe::reportWhenSettled(&window);
    window.show();
    return app.exec();
}
