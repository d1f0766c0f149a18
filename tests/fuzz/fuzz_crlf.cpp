// ChangCRLFType: the first byte picks the mode; the result holds only the
// mode's line break, a second pass changes nothing, and it equals the
// breaks changed step by step, the plain way.
#include "crypto/cipher_common.h"

#include <cstdint>
#include <cstdlib>

namespace {

QString stepByStep(QString text, TCRLFMode mode)
{
    if (mode == rlNoChange)
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (mode == rlCRLF)
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    else if (mode == rlCR)
        text.replace(u'\n', u'\r');
    else if (mode == rlNONE)
        text.remove(u'\n');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto mode = static_cast<TCRLFMode>(data[0] % 5);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString once = ChangCRLFType(text, mode);
    if (once != stepByStep(text, mode))
        std::abort();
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
