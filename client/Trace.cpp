#include "client/Trace.h"

Q_LOGGING_CATEGORY(zavikTrace, "zavik.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(zavikNetwork, "zavik.network", QtWarningMsg)

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString escapeControls(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && !isControl(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text;
    QString escaped = text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isControl(c))
            escaped += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            escaped += text[i];
    }
    return escaped;
}
