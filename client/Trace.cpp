#include "client/Trace.h"

#include "client/TraceLog.h"
#include "protocol/Protocol.h"

#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(zavikTrace, "zavik.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(zavikNetwork, "zavik.network", QtWarningMsg)

namespace {

QtMessageHandler g_otherCategories = nullptr;
// Trace lines are printed, so kept whole: by Qt's own handler before the
// install, then when the trace goes to stderr too (else to the TraceLog alone).
bool g_tracePrinted = true;

void writeTraceLinesBare(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strcmp(context.category, zavikTrace().categoryName()) == 0) {
        TraceLog::append(message);
        if (!g_tracePrinted)
            return;
        const QByteArray line = message.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    // Qt hands back its own handler when none was installed before, so
    // there always is one.
    g_otherCategories(type, context, message);
}

} // namespace

void traceLine(const QString &line)
{
    if (!zavikTrace().isDebugEnabled())
        return;
    if (g_tracePrinted)
        qCDebug(zavikTrace).noquote() << line;
    else
        TraceLog::append(line);
}

QString traceExcerpt(const QString &text)
{
    // Escaping only lengthens text, and the prefix only adds to it: a line
    // from the first MaxLineChars characters is cut where the whole one would be.
    return g_tracePrinted ? text : TraceLog::leftWhole(text, TraceLog::MaxLineChars);
}

void installTraceOutput(bool toStderr)
{
    // QT_LOGGING_RULES may have turned the trace on for stderr as well; read
    // before the rule below turns it on for the TraceLog (once, at start).
    g_tracePrinted = toStderr || zavikTrace().isDebugEnabled();
    // Always on, for the TraceLog: the program's own rule, which the
    // environment's QT_LOGGING_RULES can still override.
    QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));
    // Once: a second install would make this handler its own "other".
    if (!g_otherCategories)
        g_otherCategories = qInstallMessageHandler(writeTraceLinesBare);
}

namespace {

// What would start a new line or reorder the text around it, beside the
// control characters: the line and paragraph separators and the bidi
// marks, embeddings, overrides and isolates.
bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return isControlCharacter(c) || u == 0x2028 || u == 0x2029 || u == 0x061c || u == 0x200e || u == 0x200f
        || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString escapeControls(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && !needsEscape(text[i]))
        ++i;
    if (i == text.size())
        return text;
    QString escaped = text.left(i);
    for (; i < text.size(); ++i) {
        const uint u = text[i].unicode();
        if (!needsEscape(text[i]))
            escaped += text[i];
        else if (u <= 0xff)
            escaped += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return escaped;
}
