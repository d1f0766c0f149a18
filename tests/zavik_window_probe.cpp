// The real program's start-up, seen from inside its window: each time the
// window is shown and once each handshake's end has been handled, it prints a line
//   WHEN|the enabled operation buttons, "-" for a greyed one|the face the
//   window's text is drawn in|the shown captions cut off|the output area
// so that a test of the program as a process sees what its start puts on screen.
#include "app/Startup.h"
#include "app/TFrmMain.h"

#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

void report(const TFrmMain &window, const char *when)
{
    QStringList buttons;
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"}) {
        const auto *button = window.findChild<QPushButton *>(QLatin1String(name));
        buttons << (button && button->isEnabled() ? QLatin1String(name) : QLatin1String("-"));
    }
    const QString memo = window.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText().replace(u'\n', u' ');
    const QString face = QFontInfo(window.font()).family();
    QStringList cut;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        const QSize needed = label->fontMetrics().size(0, label->text());
        if (label->isVisibleTo(&window) && (label->contentsRect().width() < needed.width() || label->contentsRect().height() < needed.height()))
            cut << label->objectName();
    }
    std::printf("%s|%s|%s|%s|%s\n", when, qPrintable(buttons.join(u',')), qPrintable(face), qPrintable(cut.join(u',')),
                qPrintable(memo));
    std::fflush(stdout);
}

class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(TFrmMain &window) : QObject(&window), m_window(window) { window.installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show)
            report(m_window, "shown");
        return false;
    }

private:
    TFrmMain &m_window;
};

} // namespace

int main(int argc, char **argv)
{
    StartupHooks hooks;
    hooks.onWindowCreated = [](TFrmMain &window) {
        new ShowWatcher(window);
        QObject::connect(&window, &TFrmMain::handshakeFinished, &window, [&window] {
            QTimer::singleShot(0, &window, [&window] { report(window, "handshake"); });
        });
    };
    return runZavik(argc, argv, &hooks);
}
