#pragma once

#include "protocol/DesKey.h"
#include "protocol/CodecFailure.h"

#include <QByteArray>
#include <QString>

// The request and reply bodies, both directions: DES under the pass phrase's
// key, as UTF-8 with CR LF line breaks, written as upper-case hex; requests
// percent-encoded in the one form field "parameter".
class BodyCodec
{
public:
    struct Decoded
    {
        QString text;
        CodecFailure failure = CodecFailure::None;
    };

    explicit BodyCodec(const QString &passPhrase);

    // The percent-encoded hex of an envelope: what follows "parameter=".
    QByteArray requestData(const QString &envelope) const;
    // "parameter=" followed by the data.
    static QByteArray requestBody(const QByteArray &data);

    // A reply's text to its decrypted, trimmed answer. Blanks around the hex
    // are ignored; a character that is not hex, hex that is not whole
    // blocks, and blocks that do not decrypt to UTF-8 give an empty text
    // with the reason.
    Decoded decodeReply(const QString &replyText) const;

    // The service's side: a request body to its envelope, and an answer to
    // its reply body.
    Decoded decodeRequest(const QByteArray &body) const;
    QByteArray encodeReply(const QString &text) const;

private:
    QString decrypt(const QString &hex) const;

    DesKey m_key;
};
