// The real program's start-up, which reports once its window has settled
// with the handshake reply in place, then quits.
#include "app/Startup.h"
#include "app/TFrmMain.h"
#include "bench/WindowProbe.h"

#include <QPlainTextEdit>

int main(int argc, char **argv)
{
    StartupHooks hooks;
    hooks.onWindowCreated = [](TFrmMain &window) {
        auto *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        WindowProbe::reportWhenSettled(&window, [memo] { return !memo->document()->isEmpty(); });
    };
    return runZavik(argc, argv, &hooks);
}
