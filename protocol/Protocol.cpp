#include "protocol/Protocol.h"

#include "crypto/MD5.h"

#include <QRandomGenerator>
#include <QStringEncoder>

QString GetDesKey8(const QString &Key)
{
    QStringEncoder ansi(QStringConverter::System);
    const QByteArray bytes = ansi.encode(Key);
    return MD5Print(MD5StringA(bytes)).toLower().left(8);
}

QString GetSzStr(int SzCount)
{
    return GetSzStr(SzCount, *QRandomGenerator::system());
}

QString GetSzStr(int SzCount, QRandomGenerator &generator)
{
    QString digits;
    digits.reserve(SzCount);
    for (int i = 0; i < SzCount; ++i) {
        const int low = i == 0 ? 1 : 0;
        digits += QChar(u'0' + generator.bounded(low, 10));
    }
    return digits;
}

QString GetStr(const QString &sStart, const QString &sEnd, const QString &InputStr)
{
    // An empty marker is found nowhere, as in a position search.
    if (sStart.isEmpty() || sEnd.isEmpty())
        return QString();
    const qsizetype pos1 = InputStr.indexOf(sStart);
    if (pos1 < 0)
        return QString();
    const qsizetype from = pos1 + sStart.size();
    const qsizetype pos2 = InputStr.indexOf(sEnd, from);
    if (pos2 < 0)
        return QString();
    return InputStr.mid(from, pos2 - from);
}

QString EnvelopeDate(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddHH:mm:ss"));
}

QString TrimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString sessionTokenOf(const QString &handshakeReply)
{
    return GetStr(TokenStart, TokenEnd, handshakeReply);
}

bool isLoginAccepted(const QString &loginReply)
{
    return loginReply.contains(QLatin1String("123"));
}

bool isControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}
