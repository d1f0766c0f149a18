// Decrypting any hex under a fixed key never fails but with a conversion
// error, and any text that does not end in a zero byte survives a round trip.
#include "crypto/EConvertError.h"
#include "crypto/des.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString key = QStringLiteral("90015098");
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        DESDecryptStrFromHex(QString::fromLatin1(raw), key, QStringConverter::Utf8,
                             QStringConverter::Utf8, rlCRLF, rlCRLF);
    } catch (const EConvertError &) {
    }
    DESDecryptStr(raw, key, QStringConverter::Utf16LE);

    const QString text = QString::fromUtf8(raw);
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.endsWith('\0') && DESDecryptStr(DESEncryptStr(text, key), key) != text)
        std::abort();
    return 0;
}
