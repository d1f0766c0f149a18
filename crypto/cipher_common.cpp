/*
 * Converts bytes to and from hex text and rewrites the line breaks of a text. ChangCRLFType scans
 * its input, then returns it as is, rewrites it in one pass, or reduces each break to LF before
 * writing the wanted form. HexToStr looks characters up in a table built at compile time and
 * throws at the first pair that is not hex. No state is kept between calls.
 */
#include "crypto/cipher_common.h"

#include "crypto/EConvertError.h"

#include <array>

namespace {

// Indexed by a character code below 128: its hex value, or -1.
constexpr std::array<signed char, 128> HexValue = [] {
    std::array<signed char, 128> t{};
    // Zero is a valid digit value, so entries for other characters need the -1.
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<signed char>(10 + i);
        t['a' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}();

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    // The bound check comes first because a UTF-16 unit can far exceed the table.
    return u < 128 ? HexValue[u] : -1;
}

} // namespace

QString ChangCRLFType(const QString &Value, TCRLFMode CRLFMode)
{
    if (CRLFMode == rlNoChange || (!Value.contains(u'\r') && !Value.contains(u'\n')))
        return Value;

    // When every CR is followed by an LF, the steps below come down to one
    // pass: each CR LF and each LF is one break, written in the mode's form.
    // Text already in that form is returned as it is.
    const QStringView in(Value);
    bool pairedOnly = true;
    bool alreadyInForm = true;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\r') {
            if (i + 1 == in.size() || in[i + 1] != u'\n') {
                pairedOnly = false;
                break;
            }
            alreadyInForm = alreadyInForm && CRLFMode == rlCRLF;
            // Skips the LF of the pair, which would otherwise count as a lone LF and clear
            // alreadyInForm in rlCRLF mode.
            ++i;
        } else if (in[i] == u'\n') {
            alreadyInForm = alreadyInForm && CRLFMode == rlLF;
        }
    }
    if (pairedOnly) {
        if (alreadyInForm)
            return Value;
        const QStringView breakForm = CRLFMode == rlCRLF ? QStringView(u"\r\n")
            : CRLFMode == rlCR                           ? QStringView(u"\r")
            : CRLFMode == rlLF                           ? QStringView(u"\n")
                                                         : QStringView();
        QString text;
        // In rlCRLF mode a lone LF grows to two characters, so twice the input length always
        // suffices.
        text.reserve(in.size() * (CRLFMode == rlCRLF ? 2 : 1));
        qsizetype from = 0;
        for (qsizetype i = 0; i < in.size(); ++i) {
            if (in[i] != u'\r' && in[i] != u'\n')
                continue;
            text += in.sliced(from, i - from);
            text += breakForm;
            // The scan proved that an LF follows, so the pair yields one break.
            if (in[i] == u'\r')
                ++i;
            from = i + 1;
        }
        text += in.sliced(from);
        return text;
    }

    QString text = Value;
    // Two-character breaks must go before lone CRs: in "a\n\rb", replacing CR first would give two
    // breaks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    switch (CRLFMode) {
    case rlCRLF:
        // No CR is left by now, so no CR gets doubled.
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        break;
    case rlCR:
        text.replace(u'\n', u'\r');
        break;
    case rlNONE:
        text.remove(u'\n');
        break;
    case rlLF:
    case rlNoChange:
        break;
    }
    return text;
}

QString StrToHex(const QByteArray &bytes)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(hex.data());
    for (const char byte : bytes) {
        // A plain char may be signed, and a negative value would index outside digits; 0xE9 gives
        // 14 and 9, hence "E9".
        const auto b = static_cast<unsigned char>(byte);
        *out++ = digits[b >> 4];
        *out++ = digits[b & 0x0f];
    }
    return hex;
}

QString NotHexMessage(QStringView pair)
{
    return QStringLiteral("'0x") + pair.toString() + QStringLiteral("' is not a valid hex value");
}

QByteArray HexToStr(const QString &text)
{
    const qsizetype n = text.size();
    // Rounds up: "ABC" gives the bytes AB 00.
    QByteArray bytes(n / 2 + n % 2, '\0');
    for (qsizetype i = 0; i < n / 2; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError(NotHexMessage(QStringView(text).mid(2 * i, 2)).toStdString());
        bytes[i] = static_cast<char>((hi << 4) | lo);
    }
    return bytes;
}
