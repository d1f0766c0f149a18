// The reply path after the network step: body bytes in, reply text or a
// conversion error out.
#include "EConvertError.h"
#include "Protocol.h"
#include "ReplyBody.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString key = GetDesKey8(QStringLiteral("FuzzPassPhrase2026"));
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = readReplyText(body);
    if (!text)
        return 0;
    try {
        const QString reply = decryptReply(*text, key);
        if (reply != TrimText(reply))
            std::abort();
    } catch (const EConvertError &) {
    }
    return 0;
}
