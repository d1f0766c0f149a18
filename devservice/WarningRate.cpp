#include "devservice/WarningRate.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace {

// Qt hands back its own handler when none was installed before, so there
// is always one to pass to.
QtMessageHandler g_next = nullptr;
QElapsedTimer g_sinceShown;
int g_notShown = 0;

void limitWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg) {
        g_next(type, context, message);
        return;
    }
    if (g_sinceShown.isValid() && g_sinceShown.elapsed() < WarningRate::IntervalMs) {
        ++g_notShown;
        return;
    }
    g_sinceShown.start();
    QString shown = message;
    if (g_notShown > 0)
        shown += QStringLiteral(" (%1 more warnings since the last one shown were not shown)").arg(g_notShown);
    g_notShown = 0;
    g_next(type, context, shown);
}

} // namespace

void WarningRate::install()
{
    // Once: a second install would make this handler its own "next".
    if (!g_next)
        g_next = qInstallMessageHandler(limitWarnings);
}
