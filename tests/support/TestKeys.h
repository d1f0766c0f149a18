#pragma once

#include "protocol/BodyCodec.h"
#include "protocol/Envelope.h"
#include "client/ServiceSettings.h"
#include "tests/support/RawHttpServer.h"

#include <QStringList>
#include <QUrl>

// Keys the tests' services share with the client.
namespace TestKeys {

inline const QString MutualKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString PassPhrase = QStringLiteral("TestPassPhrase2026");

inline ServiceSettings settingsFor(const QUrl &url)
{
    ServiceSettings s;
    s.CG_ServerUrl = url;
    s.CG_MutualKey = MutualKey;
    s.CG_DesKey = PassPhrase;
    return s;
}

// A reply body as the service writes it.
inline QByteArray encrypted(const QString &text, const QString &passPhrase = PassPhrase)
{
    return BodyCodec(passPhrase).encodeReply(text);
}

// The envelope a request body carries.
inline QString envelopeOf(const QByteArray &body)
{
    return BodyCodec(PassPhrase).decodeRequest(body).text;
}

// The envelope's fields in order, split the way the service splits them.
inline QList<Envelope::Field> fieldsOf(const QString &envelope)
{
    QString error;
    const std::optional<Envelope> parsed = Envelope::parse(envelope, &error);
    return parsed ? parsed->fields() : QList<Envelope::Field>();
}

// The operation (the api field) a request names.
inline QString apiOf(const RecordedRequest &request)
{
    return fieldsOf(envelopeOf(request.body)).value(0).second;
}

// The operations of these requests, in the order they arrived.
inline QStringList apisOf(const QList<RecordedRequest> &requests)
{
    QStringList apis;
    for (const RecordedRequest &request : requests)
        apis << apiOf(request);
    return apis;
}

} // namespace TestKeys
