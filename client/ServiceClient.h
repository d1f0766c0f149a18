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
    // When the session ends, how long an exchange in flight (a handshake
    // too) may take to finish before it is abandoned.
    static constexpr int FinishInFlightMs = 3000;
    // The log-out that ends a session, from its start.
    static constexpr int LogoutDeadlineMs = 10000;

    // Where the session is; the window derives what it shows and allows.
    enum class SessionState {
        New,      // nothing sent yet
        Opening,  // a handshake waits or is on the wire
        Open,     // the handshake has ended: requests go, with its token or none
        LoggedIn, // open, and a log-in of this session was accepted
        Renewing, // the session's log-out goes before the next handshake
        Closing,  // the close's log-out waits or is on the wire
        Closed,   // the close's log-out has ended, or was given up: nothing more goes
    };
    Q_ENUM(SessionState)

    explicit ServiceClient(const ServiceSettings &settings, QObject *parent = nullptr);

    SessionState state() const { return m_state; }
    // Requests may be made: the handshake has ended and no close or renewal runs.
    bool isOpen() const { return m_state == SessionState::Open || m_state == SessionState::LoggedIn; }
    bool isClosing() const { return m_state == SessionState::Closing || m_state == SessionState::Closed; }

    Exchange &exchange() { return m_exchange; }
    // Only the handshake writes the token.
    const Session &session() const { return m_session; }
    bool isBusy() const { return m_exchange.isBusy(); }

    // The handshake: the token becomes what its reply carried;
    // sessionOpened follows one that held a token.
    void GetZAvikSeSsL();
    // A handshake is queued or on the wire, or follows a renewal's log-out.
    bool isOpening() const { return m_state == SessionState::Opening || m_state == SessionState::Renewing; }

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
    // Nothing while a handshake or a renewal is under way, and from the
    // close on.
    // With next, the new session is opened with those settings: the
    // log-out still goes under the old ones (also without a token), and
    // the settings change when it has been answered or given up.
    void renewSession(const std::optional<ServiceSettings> &next = {});
    const ServiceSettings &settings() const { return m_settings; }

    // The end of the session: requests that wait are dropped, the one in
    // flight may finish within its bound (a handshake's token then goes
    // with the log-out; past the bound the log-out goes without one), the
    // log-out goes next, and nothing is sent after it. Closed follows its end.
    void closeSession();
    // The close waits no longer (its deadline, a second close): Closed at
    // once, whatever is still on the wire.
    void stop();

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
    void busyChanged(bool busy);
    void stateChanged(ServiceClient::SessionState state);

private:
    void setState(SessionState state);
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
    SessionState m_state = SessionState::New;
    // A renewal's settings, taken once its log-out has ended.
    std::optional<ServiceSettings> m_nextSettings;
    int m_finishInFlightMs = FinishInFlightMs;

    friend class TestExchange; // sets a token to see that a failed handshake replaces it
};
