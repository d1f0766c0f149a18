#include "protocol/BodyCodec.h"

#include "crypto/EConvertError.h"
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

// The conversion error that a first non-hex character makes, as HexToStr
// names it: "0x" and the pair it stands in.
void throwIfNotHex(const QString &hex)
{
    for (qsizetype i = 0; i < hex.size(); ++i) {
        if (!isHexDigit(hex[i])) {
            const QString pair = QStringLiteral("0x") + hex.mid(i & ~qsizetype(1), 2);
            throw EConvertError("'" + pair.toStdString() + "' is not a valid hex value");
        }
    }
}

constexpr qsizetype BlockHexDigits = 16;

} // namespace

BodyCodec::BodyCodec(const QString &passPhrase) : m_key(passPhrase)
{
}

QByteArray BodyCodec::requestData(const QString &envelope) const
{
    return QUrl::toPercentEncoding(DESEncryptStrToHex(envelope, m_key.schedule(), QStringConverter::Utf8, rlCRLF));
}

QByteArray BodyCodec::requestBody(const QByteArray &data)
{
    return FormField.toLatin1() + '=' + data;
}

QString BodyCodec::decrypt(const QString &hex) const
{
    return DESDecryptStrFromHex(hex, m_key.schedule(), QStringConverter::Utf8, rlCRLF);
}

BodyCodec::Decoded BodyCodec::decodeReply(const QString &replyText) const
{
    const QString hex = TrimText(replyText);
    if (hex.size() % BlockHexDigits != 0) {
        throwIfNotHex(hex);
        return {QString(), Failure::of(FailureReason::NotWholeBlocks)};
    }
    const QString text = decrypt(hex);
    // Whole blocks always decrypt to at least one byte: empty means not UTF-8.
    if (text.isEmpty() && !hex.isEmpty())
        return {QString(), Failure::of(FailureReason::WrongKey)};
    return {TrimText(text), {}};
}

BodyCodec::Decoded BodyCodec::decodeRequest(const QByteArray &body) const
{
    const QUrlQuery form(QString::fromLatin1(body));
    const auto items = form.queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.first().first != FormField)
        return {QString(), Failure::of(FailureReason::NotAForm)};
    const QString hex = items.first().second;
    if (hex.isEmpty() || hex.size() % BlockHexDigits != 0)
        return {QString(), Failure::of(FailureReason::NotWholeBlocks)};
    QString text;
    try {
        text = decrypt(hex);
    } catch (const EConvertError &) {
        return {QString(), Failure::of(FailureReason::NotHex)};
    }
    if (text.isEmpty())
        return {QString(), Failure::of(FailureReason::WrongKey)};
    return {text, {}};
}

QByteArray BodyCodec::encodeReply(const QString &text) const
{
    return DESEncryptStrToHex(text, m_key.schedule(), QStringConverter::Utf8, rlCRLF).toLatin1();
}
