#pragma once

#include "client/Failure.h"
#include "client/Transport.h"
#include "protocol/BodyCodec.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What one exchange gave: the decrypted reply, or why there is none. A
// reply that is not hex (NotHex, its conversion error in the detail) aborts
// the operation; every other failure leaves an empty reply.
struct ExchangeResult
{
    QString reply;
    Failure failure;
    bool aborts() const { return failure.reason == FailureReason::NotHex; }
};

// The encrypted exchange with the service: the body codec over the transport.
class Exchange : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const ExchangeResult &)>;

    Exchange(const QUrl &serverUrl, const QString &desKey, QObject *parent = nullptr);

    void setTransferTimeout(int milliseconds) { m_transport.setTransferTimeout(milliseconds); }
    void setDeadline(int milliseconds) { m_transport.setDeadline(milliseconds); }

    // Encrypts the envelope, POSTs it, and calls onDone with the decrypted reply.
    void HttpPost(const QString &Post, Handler onDone);
    // The same, with the envelope built when the request goes out.
    void HttpPost(std::function<QString()> makePost, Handler onDone);

    bool isBusy() const { return m_transport.isBusy(); }
    int pendingCount() const { return m_transport.pendingCount(); }
    QNetworkAccessManager *networkAccessManager() { return m_transport.networkAccessManager(); }
    Transport &transport() { return m_transport; }
    const Transport &transport() const { return m_transport; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    ExchangeResult resultOf(const TransportOutcome &outcome) const;

    Transport m_transport;
    BodyCodec m_codec;
};
