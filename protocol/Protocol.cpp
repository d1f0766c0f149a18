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

namespace {
// 9 * 10^18 codes of 19 digits still fit in 64 bits.
constexpr int MaxDigitsPerDraw = 19;
} // namespace

QString GetSzStr(int SzCount, QRandomGenerator &generator)
{
    if (SzCount <= 0)
        return QString();
    // Up to 19 digits the code is one draw of 64 bits (a single call to the
    // system's source, which costs per call), mapped onto the 9 * 10^(n-1)
    // codes with no leading zero; the bias is below 2^-30. Longer ones go
    // digit by digit.
    if (SzCount <= MaxDigitsPerDraw) {
        quint64 lowest = 1;
        for (int i = 1; i < SzCount; ++i)
            lowest *= 10;
        const quint64 count = 9 * lowest;
        const quint64 code = lowest + quint64((static_cast<unsigned __int128>(generator.generate64()) * count) >> 64);
        return QString::number(code);
    }
    QString digits;
    digits.reserve(SzCount);
    for (int i = 0; i < SzCount; ++i)
        digits += QChar(u'0' + generator.bounded(i == 0 ? 1 : 0, 10));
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
    const QDateTime local = localTime.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    if (!date.isValid() || date.year() < 1000 || date.year() > 9999)
        return local.toString(QStringLiteral("yyyy-MM-ddHH:mm:ss"));
    // yyyy-MM-ddHH:mm:ss, written directly: a format string is parsed anew at each call.
    char text[] = "0000-00-0000:00:00";
    auto put = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    put(5, date.month(), 2);
    put(8, date.day(), 2);
    put(10, time.hour(), 2);
    put(13, time.minute(), 2);
    put(16, time.second(), 2);
    return QString::fromLatin1(text, sizeof text - 1);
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
