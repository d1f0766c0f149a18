// The reply path after the network step: a reply text in, the decrypted
// answer (or its reason) or a conversion error out.
#include "protocol/BodyCodec.h"
#include "protocol/Protocol.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const BodyCodec codec(QStringLiteral("FuzzPassPhrase2026"));
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return 0;
    // Never throws: a failure is a value.
    const BodyCodec::Decoded reply = codec.decodeReply(text);
    if (reply.text != TrimText(reply.text))
        std::abort();
    if (reply.failure != CodecFailure::None && !reply.text.isEmpty())
        std::abort();
    return 0;
}
