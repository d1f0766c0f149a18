/*
 * Caps how often warnings and critical messages reach the log by standing in front of the message
 * handler that was there before. Other types pass straight through.
 */
#include "devservice/WarningRate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

QtMessageHandler g_next = nullptr;
QElapsedTimer g_sinceShown;
int g_notShown = 0;

void write(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_next) {
        g_next(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void limitWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg) {
        write(type, context, message);
        return;
    }
    // The timer is invalid until its first start, so the first warning shows at once.
    if (g_sinceShown.isValid() && g_sinceShown.elapsed() < WarningRate::IntervalMs) {
        ++g_notShown;
        return;
    }
    // Only a shown message restarts the interval, so a steady flood still gets one through each
    // time.
    g_sinceShown.start();
    QString shown = message;
    if (g_notShown > 0)
        shown += QStringLiteral(" (%1 more warnings since the last one shown were not shown)").arg(g_notShown);
    g_notShown = 0;
    write(type, context, shown);
}

} // namespace

void WarningRate::install()
{
    // The static initialiser runs once; a second install would make limitWarnings its own g_next
    // and recurse without end.
    static const bool installed = (g_next = qInstallMessageHandler(limitWarnings), true);
    Q_UNUSED(installed);
}
