#pragma once

#include "client/Failure.h"
#include "client/Transport.h"
#include "protocol/BodyCodec.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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

    // Later requests go to serverUrl, under desKey.
    void retarget(const QUrl &serverUrl, const QString &desKey)
    {
        m_transport.retarget(serverUrl);
        m_codec = BodyCodec(desKey);
    }

    void setTransferTimeout(int milliseconds) { m_transport.setTransferTimeout(milliseconds); }
    void setDeadline(int milliseconds) { m_transport.setDeadline(milliseconds); }

    // Encrypts the envelope, POSTs it, and calls onDone with the decrypted reply.
    void HttpPost(const QString &Post, Handler onDone);
    // The same, with the envelope built when the request goes out, and a
    // deadline of its own when one is given.
    void HttpPost(std::function<QString()> makePost, Handler onDone, std::optional<int> deadlineMs = {});

    // Drops the requests that wait (their handlers get Dropped); the one in
    // flight may finish within boundMs, else its handler gets Abandoned.
    // What is posted after goes after it, never beside it.
    void finishInFlight(int boundMs) { m_transport.finishInFlight(boundMs); }

    bool isBusy() const { return m_transport.isBusy(); }
    int pendingCount() const { return m_transport.pendingCount(); }
    QNetworkAccessManager *networkAccessManager() { return m_transport.networkAccessManager(); }
    // For the tests' settings of the connection reuse.
    Transport &transport() { return m_transport; }
    const Transport &transport() const { return m_transport; }

Q_SIGNALS:
    void busyChanged(bool busy);
    // The request in flight is out whole; its reply is awaited.
    void requestWritten();

private:
    ExchangeResult resultOf(const TransportOutcome &outcome) const;

    Transport m_transport;
    BodyCodec m_codec;
};
