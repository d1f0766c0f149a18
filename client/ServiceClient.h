#pragma once

#include "client/Exchange.h"
#include "client/Session.h"
#include "protocol/Operation.h"
#include "client/ServiceSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The handshake and the account operations. Each builds one envelope from
// the values its caller passes, sends it through the exchange and reports
// the reply by signal; it knows nothing of any window.
class ServiceClient : public QObject
{
    Q_OBJECT

public:
    // When the session ends, how long an exchange in flight may take to
    // finish before it is abandoned; a handshake in flight keeps its own time.
    static constexpr int FinishInFlightMs = 3000;
    // The log-out that ends a session, from its start.
    static constexpr int LogoutDeadlineMs = 10000;

    explicit ServiceClient(const ServiceSettings &settings, QObject *parent = nullptr);

    Exchange &exchange() { return m_exchange; }
    // Only the handshake writes the token.
    const Session &session() const { return m_session; }
    bool isBusy() const { return m_exchange.isBusy(); }

    // The handshake: the token becomes what its reply carried;
    // sessionOpened follows one that held a token.
    void GetZAvikSeSsL();
    // A handshake is queued or on the wire.
    bool isOpening() const { return m_opening; }

    // The operations that carry typed values return false, and send
    // nothing, when one of them holds "&" (see operationRefused).
    // UserReg takes the typed registration values in the table's order.
    bool UserReg(const QStringList &typed);
    bool UserLogin(const QString &user, const QString &pwd);
    void UserLogout();
    bool UserChangePwd(const QString &user, const QString &pwd, const QString &pwda, const QString &pwdb);
    void GetLgInfo();
    void UserTimeOut();
    bool RemoteLogout(const QString &user, const QString &pwd);

    // Any operation, with its typed values in the table's order.
    bool send(Operation operation, const QStringList &typed = {});

    // A new session in place of this one (a person's F5): requests that
    // wait are dropped, the one in flight may finish within its bound, the
    // session, if one is open, is logged out, then the handshake goes out.
    // Refused (false) while a handshake is under way or after the close.
    // With next, the new session is opened with those settings: the
    // log-out still goes under the old ones (also without a token), and
    // the settings change when it has been answered or given up.
    bool renewSession(const std::optional<ServiceSettings> &next = {});
    const ServiceSettings &settings() const { return m_settings; }

    // The end of the session: requests that wait are dropped, the one in
    // flight may finish within its bound (a handshake, whose token the
    // log-out needs, within its own time), the log-out goes next, and
    // nothing is sent after it.
    void closeSession();

    // Tests use a short bound.
    void setFinishInFlightBound(int milliseconds) { m_finishInFlightMs = milliseconds; }

    // host:port of the service, as a person may be told where it goes.
    QString serviceAddress() const;

    // The line that tells a person why an operation brought no reply.
    QString failureText(Operation operation, const Failure &failure) const;

Q_SIGNALS:
    // failure says why the reply is empty, when the network step failed.
    void replyReceived(Operation operation, const QString &reply, const Failure &failure);
    // An error that aborted the operation; nothing was stored or shown.
    void operationFailed(Operation operation, const QString &message);
    // A value would shift the envelope's fields; field names its key.
    void operationRefused(Operation operation, const QString &field);
    // A log-in reply held "123".
    void loginAccepted();
    // The request of an operation is going out now: connecting, where no
    // connection is kept, then writing.
    void requestSent(Operation operation);
    // It is out whole, and its reply is awaited.
    void awaitingReply(Operation operation);
    // A handshake stored a new session token.
    void sessionOpened();
    // The log-out of the session went out: the token is gone, and no later
    // request carries it.
    void sessionEnded();
    void busyChanged(bool busy);

private:
    // endsSession: the log-out that ends the session, with a deadline of its
    // own; the token goes as it goes out.
    void post(Operation operation, const QStringList &typed, bool endsSession = false);
    // Drops what waits, bounds the one in flight, queues the log-out.
    void endSession();
    // After the log-out of a renewal: the new settings, if any, then the handshake.
    void openNextSession();
    QString envelopeOf(Operation operation, const QStringList &typed) const;

    ServiceSettings m_settings;
    Session m_session;
    Exchange m_exchange;
    // The operation whose request is on the wire, if any.
    std::optional<Operation> m_inFlight;
    bool m_closed = false;
    bool m_opening = false;
    // A renewal waits for its log-out: then these settings, if any, and the handshake.
    bool m_renewing = false;
    std::optional<ServiceSettings> m_nextSettings;
    int m_finishInFlightMs = FinishInFlightMs;

    friend class TestExchange; // sets a token to see that a failed handshake replaces it
};
