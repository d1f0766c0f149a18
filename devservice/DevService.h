#pragma once

#include "devservice/AccountStore.h"
#include "devservice/EnvelopeClock.h"
#include "protocol/BodyCodec.h"
#include "protocol/Envelope.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QSet>
#include <QString>

#include <QDateTime>

#include <deque>
#include <functional>
#include <utility>

// A local stand-in of the account service: it speaks the client's protocol
// (DES hex in the form field "parameter") and keeps accounts in memory.
class DevService : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;
    static constexpr int IdleTimeoutMs = 30000;
    // From the first byte of a request to its last, whatever the pace.
    static constexpr int RequestDeadlineMs = 10000;
    static constexpr int DefaultMaxConnections = 256;
    // Each field an account keeps; with the account cap, a bound in bytes.
    static constexpr qsizetype MaxFieldChars = 128;
    // A request's date may be this far from the service's clock, in the
    // sender's zone, whatever it is.
    static constexpr qint64 ReplayWindowMs = 5 * 60 * 1000;
    // Its appsafecode is remembered for as long as its date could pass in
    // some zone, so that a replay is refused.
    static constexpr qint64 SafeCodeMemoryMs =
        qint64(EnvelopeClock::LatestOffsetMinutes - EnvelopeClock::EarliestOffsetMinutes) * 60 * 1000
        + 2 * ReplayWindowMs;
    static constexpr int MaxRememberedCodes = 100000;

    DevService(const QString &mutualKey, const QString &desKey, QObject *parent = nullptr);

    // Bounds, set before the first request; tests and the load runs use small ones.
    void setLimits(int maxSessions, int maxAccounts, int maxConnections)
    {
        m_store = AccountStore(maxSessions, maxAccounts);
        m_maxConnections = maxConnections;
    }
    int sessionCount() const { return m_store.sessionCount(); }

    // The service's clock, in milliseconds since the epoch; tests move it.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

    // How long a connection may stay idle before it is dropped; tests use a short one.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    void setRequestDeadline(int milliseconds) { m_requestDeadlineMs = milliseconds; }

    // Listens on 127.0.0.1 only; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listenOnLoopback(quint16 port = 0);

    struct Answer
    {
        QString json;
        bool openedSession = false;
    };

    // The reply to one request body: the decrypted envelope's answer.
    Answer answerBody(const QByteArray &body);
    // The reply to one decrypted envelope.
    Answer answerEnvelope(const QString &text);

    QByteArray encrypt(const QString &text) const;
    int requestCount() const { return m_requests; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Request;

    QString checkCommonFields(const Envelope &envelope, const OperationSpec &spec);
    // Each operation through its own handler, from one table.
    Answer dispatch(Operation operation, const Envelope &envelope);
    bool passwordMatches(const Request &request) const;
    // False when code was seen within SafeCodeMemoryMs; else remembers it.
    bool rememberSafeCode(const QString &code, qint64 nowMs);
    Answer openSession(const Request &request);
    Answer registerAccount(const Request &request);
    Answer logIn(const Request &request);
    Answer changePassword(const Request &request);
    Answer remoteLogout(const Request &request);
    Answer logOut(const Request &request);
    Answer heartbeat(const Request &request);
    Answer loginInfo(const Request &request);

    QString m_mutualKey;
    BodyCodec m_codec;
    AccountStore m_store;
    // Nine digits fit 32 bits: a few bytes each, oldest first.
    std::deque<std::pair<qint64, quint32>> m_recentCodes;
    QSet<quint32> m_recentSet;
    std::function<qint64()> m_nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    int m_requests = 0;
    int m_idleTimeoutMs = IdleTimeoutMs;
    int m_requestDeadlineMs = RequestDeadlineMs;
    int m_maxConnections = DefaultMaxConnections;
};
