#include "ReplyBody.h"

#include "EConvertError.h"
#include "Protocol.h"
#include "des.h"

#include <QStringDecoder>

std::optional<QString> readReplyText(const QByteArray &body)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

QString decryptReply(const QString &replyText, const QString &desKey8)
{
    const QString hex = TrimText(replyText);
    if (hex.size() % 16 != 0) {
        for (qsizetype i = 0; i < hex.size(); ++i) {
            if (!isHexDigit(hex[i])) {
                const QString pair = QStringLiteral("0x") + hex.mid(i & ~qsizetype(1), 2);
                throw EConvertError("'" + pair.toStdString() + "' is not a valid hex value");
            }
        }
        return QString();
    }
    return TrimText(DESDecryptStrFromHex(hex, desKey8, QStringConverter::Utf8,
                                         QStringConverter::Utf8, rlCRLF, rlCRLF));
}
