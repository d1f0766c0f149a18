// ChangCRLFType: the first byte picks the mode; the result holds only the
// mode's line break and a second pass changes nothing.
#include "crypto/cipher_common.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto mode = static_cast<TCRLFMode>(data[0] % 5);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString once = ChangCRLFType(text, mode);
    if (ChangCRLFType(once, mode) != once)
        std::abort();
    const qsizetype cr = once.count(u'\r');
    const qsizetype lf = once.count(u'\n');
    switch (mode) {
    case rlCRLF:
        if (cr != lf || once.count(QStringLiteral("\r\n")) != cr)
            std::abort();
        break;
    case rlLF:
        if (cr != 0)
            std::abort();
        break;
    case rlCR:
        if (lf != 0)
            std::abort();
        break;
    case rlNONE:
        if (cr + lf != 0)
            std::abort();
        break;
    case rlNoChange:
        if (once != text)
            std::abort();
        break;
    }
    return 0;
}
