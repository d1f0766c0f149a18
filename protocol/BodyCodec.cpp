#include "protocol/BodyCodec.h"

#include "crypto/EConvertError.h"
#include "crypto/cipher_common.h"
#include "crypto/des.h"
#include "protocol/Protocol.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString FormField = QStringLiteral("parameter");

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether every pair is hex. A trailing odd character is not read, as the
// hex reader does not read it.
bool pairsAreHex(const QString &hex)
{
    for (qsizetype i = 0; i < hex.size() - hex.size() % 2; ++i)
        if (!isHexDigit(hex[i]))
            return false;
    return true;
}

constexpr qsizetype BlockHexDigits = 16;

} // namespace

BodyCodec::BodyCodec(const QString &passPhrase) : m_key(passPhrase)
{
}

QByteArray BodyCodec::requestData(const QString &envelope) const
{
    // Percent-encoded as a form field, hex digits stand for themselves.
    return DESEncryptStrToHex(envelope, m_key.schedule(), QStringConverter::Utf8, rlCRLF).toLatin1();
}

QByteArray BodyCodec::requestBody(const QByteArray &data)
{
    return FormField.toLatin1() + '=' + data;
}

QString BodyCodec::decrypt(const QString &hex) const
{
    // hex has been checked; the cipher's conversion error cannot escape.
    try {
        return DESDecryptStrFromHex(hex, m_key.schedule(), QStringConverter::Utf8, rlCRLF);
    } catch (const EConvertError &) {
        return QString();
    }
}

BodyCodec::Decoded BodyCodec::decodeReply(const QString &replyText) const
{
    const QString hex = TrimText(replyText);
    if (!pairsAreHex(hex))
        return {QString(), CodecFailure::NotHex};
    if (hex.size() % BlockHexDigits != 0)
        return {QString(), CodecFailure::NotWholeBlocks};
    const QString text = decrypt(hex);
    // Whole blocks always decrypt to at least one byte: empty means not UTF-8.
    if (text.isEmpty() && !hex.isEmpty())
        return {QString(), CodecFailure::WrongKey};
    return {TrimText(text), CodecFailure::None};
}

BodyCodec::Decoded BodyCodec::decodeRequest(const QByteArray &body) const
{
    const QUrlQuery form(QString::fromLatin1(body));
    const auto items = form.queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.first().first != FormField)
        return {QString(), CodecFailure::NotAForm};
    const QString hex = items.first().second;
    if (hex.isEmpty() || hex.size() % BlockHexDigits != 0)
        return {QString(), CodecFailure::NotWholeBlocks};
    if (!pairsAreHex(hex))
        return {QString(), CodecFailure::NotHex};
    const QString text = decrypt(hex);
    if (text.isEmpty())
        return {QString(), CodecFailure::WrongKey};
    return {text, CodecFailure::None};
}

QByteArray BodyCodec::encodeReply(const QString &text) const
{
    return DESEncryptStrToHex(text, m_key.schedule(), QStringConverter::Utf8, rlCRLF).toLatin1();
}
