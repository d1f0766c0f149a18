// GetStr on any three texts (split at the first two zero bytes): a found
// value stands between the markers in the input.
#include "protocol/Protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const QString start = QString::fromUtf8(parts.value(0));
    const QString end = QString::fromUtf8(parts.value(1));
    const QString input = QString::fromUtf8(parts.mid(2).join('\0'));
    const QString value = GetStr(start, end, input);
    if (!value.isEmpty() && !input.contains(start + value + end))
        std::abort();
    if (!value.isEmpty() && value.contains(end))
        std::abort();
    return 0;
}
