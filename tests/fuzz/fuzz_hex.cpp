// HexToStr on any text: either a conversion error, or bytes that write the text back.
#include "crypto/EConvertError.h"
#include "crypto/cipher_common.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QByteArray bytes = HexToStr(text);
        const qsizetype n = text.size();
        if (bytes.size() != n / 2 + n % 2)
            std::abort();
        if (StrToHex(bytes).left(n - n % 2) != text.left(n - n % 2).toUpper())
            std::abort();
    } catch (const EConvertError &) {
    }
    return 0;
}
