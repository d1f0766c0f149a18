#include "client/Trace.h"

#include "protocol/Protocol.h"

Q_LOGGING_CATEGORY(zavikTrace, "zavik.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(zavikNetwork, "zavik.network", QtWarningMsg)

QString escapeControls(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && !isControlCharacter(text[i]))
        ++i;
    if (i == text.size())
        return text;
    QString escaped = text.left(i);
    for (; i < text.size(); ++i) {
        if (isControlCharacter(text[i]))
            escaped += QStringLiteral("\\x%1").arg(uint(text[i].unicode()), 2, 16, QLatin1Char('0'));
        else
            escaped += text[i];
    }
    return escaped;
}
