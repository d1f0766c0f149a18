#include "client/Exchange.h"

#include "client/Trace.h"

Exchange::Exchange(const QUrl &serverUrl, const QString &desKey, QObject *parent)
    : QObject(parent), m_transport(serverUrl), m_codec(desKey)
{
    connect(&m_transport, &Transport::busyChanged, this, &Exchange::busyChanged);
    connect(&m_transport, &Transport::requestWritten, this, &Exchange::requestWritten);
}

void Exchange::HttpPost(const QString &Post, Handler onDone)
{
    HttpPost([Post] { return Post; }, std::move(onDone));
}

void Exchange::HttpPost(std::function<QString()> makePost, Handler onDone, std::optional<int> deadlineMs)
{
    m_transport.post(
        [this, makePost = std::move(makePost)] {
            // Runs when the request goes out, so a request still waiting during a retarget is
            // encrypted under the new key. The lambda holds this, so the Exchange must outlive it.
            const QByteArray data = m_codec.requestData(makePost());
            traceLine(QStringLiteral("发送加密数据包:") + QString::fromLatin1(data));
            return BodyCodec::requestBody(data);
        },
        [this, onDone = std::move(onDone)](const TransportOutcome &outcome) { onDone(resultOf(outcome)); },
        deadlineMs);
}

namespace {

FailureReason failureOfCodec(CodecFailure failure)
{
    switch (failure) {
    case CodecFailure::NotHex:
        return FailureReason::NotHex;
    case CodecFailure::NotWholeBlocks:
        return FailureReason::NotWholeBlocks;
    case CodecFailure::WrongKey:
    case CodecFailure::NotAForm: // a reply is never a form
        return FailureReason::WrongKey;
    case CodecFailure::None:
        break;
    }
    return FailureReason::None;
}

// Enough of a reply that is not hex to tell a web page from anything else.
constexpr qsizetype NotHexStartChars = 64;

} // namespace

ExchangeResult Exchange::resultOf(const TransportOutcome &outcome) const
{
    ExchangeResult result;
    if (outcome.failure.isFailure()) {
        result.failure = outcome.failure;
        return result;
    }
    traceLine(QStringLiteral("请求获得内容:") + escapeControls(traceExcerpt(outcome.text)));
    const BodyCodec::Decoded decoded = m_codec.decodeReply(outcome.text);
    result.reply = decoded.text;
    result.failure.reason = failureOfCodec(decoded.failure);
    // What is not hex at all is told by how it begins (a web page or not).
    if (result.failure.reason == FailureReason::NotHex)
        result.failure.detail = outcome.text.left(NotHexStartChars);
    return result;
}
