#include "client/ServiceClient.h"

#include "client/FailureText.h"
#include "client/Trace.h"
#include "protocol/Envelope.h"
#include "protocol/Operations.h"
#include "protocol/Protocol.h"

#include <QDateTime>

#include <memory>
#include <utility>

ServiceClient::ServiceClient(const ServiceSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_exchange(settings.CG_ServerUrl, settings.CG_DesKey)
{
    connect(&m_exchange, &Exchange::busyChanged, this, &ServiceClient::busyChanged);
    connect(&m_exchange, &Exchange::requestWritten, this, [this] {
        if (m_inFlight)
            Q_EMIT awaitingReply(*m_inFlight);
    });
}

QString ServiceClient::serviceAddress() const
{
    return FailureText::hostAndPort(m_settings.CG_ServerUrl);
}

void ServiceClient::setState(SessionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ServiceClient::GetZAvikSeSsL()
{
    if (isClosing())
        return;
    setState(SessionState::Opening);
    post(Operation::Handshake, {});
}

bool ServiceClient::UserReg(const QStringList &typed)
{
    return send(Operation::Register, typed);
}

bool ServiceClient::UserLogin(const QString &user, const QString &pwd)
{
    return send(Operation::Login, {user, pwd});
}

void ServiceClient::UserLogout()
{
    send(Operation::Logout);
}

bool ServiceClient::UserChangePwd(const QString &user, const QString &pwd, const QString &pwda,
                                  const QString &pwdb)
{
    return send(Operation::ChangePassword, {user, pwd, pwda, pwdb});
}

void ServiceClient::GetLgInfo()
{
    send(Operation::LoginInfo);
}

void ServiceClient::UserTimeOut()
{
    send(Operation::Heartbeat);
}

bool ServiceClient::RemoteLogout(const QString &user, const QString &pwd)
{
    return send(Operation::RemoteLogout, {user, pwd});
}

void ServiceClient::endSession()
{
    // The service may already be working on the request in flight: the
    // log-out goes after its reply, never beside it, so that it cannot be
    // carried out first. A handshake has the same bound: its token, if it
    // came by then, goes with the log-out.
    m_exchange.finishInFlight(m_finishInFlightMs);
    post(Operation::Logout, {}, true);
}

void ServiceClient::renewSession(const std::optional<ServiceSettings> &next)
{
    if (m_state != SessionState::New && !isOpen())
        return;
    if (m_session.G_ZAvikSeSsL.isEmpty() && !next) {
        m_exchange.finishInFlight(m_finishInFlightMs);
        setState(SessionState::Opening);
        post(Operation::Handshake, {});
        return;
    }
    // The handshake follows from the log-out's end, so that new settings
    // take effect only once nothing of the old session is on the wire.
    setState(SessionState::Renewing);
    m_nextSettings = next;
    endSession();
}

void ServiceClient::openNextSession()
{
    setState(SessionState::Opening);
    if (m_nextSettings) {
        m_settings = *std::exchange(m_nextSettings, std::nullopt);
        m_exchange.retarget(m_settings.CG_ServerUrl, m_settings.CG_DesKey);
    }
    post(Operation::Handshake, {});
}

void ServiceClient::closeSession()
{
    if (isClosing())
        return;
    // Every close sends the log-out, with a token or without one.
    setState(SessionState::Closing);
    endSession();
}

void ServiceClient::stop()
{
    setState(SessionState::Closed);
}

QString ServiceClient::failureText(Operation operation, const Failure &failure) const
{
    return FailureText::describe(operation, failure, m_settings.CG_ServerUrl);
}

bool ServiceClient::send(Operation operation, const QStringList &typed)
{
    if (isClosing())
        return false;
    if (operation == Operation::Handshake) {
        GetZAvikSeSsL();
        return true;
    }
    if (const std::optional<QString> refused = Envelope::refusedField(specOf(operation), typed)) {
        Q_EMIT operationRefused(operation, *refused);
        return false;
    }
    post(operation, typed);
    return true;
}

QString ServiceClient::envelopeOf(Operation operation, const QStringList &typed) const
{
    const Envelope::Common common{m_session.G_ZAvikSeSsL, EnvelopeDate(QDateTime::currentDateTime()),
                                  m_settings.CG_MutualKey, GetSzStr(9)};
    return Envelope::build(specOf(operation), common, typed).value_or(QString());
}

void ServiceClient::post(Operation operation, const QStringList &typed, bool endsSession)
{
    // Built as the request leaves, not at the press: a request that waited
    // carries the date of its sending and the token the handshake stored meanwhile.
    // A request refused by a full queue never went out: it leaves m_inFlight alone.
    auto sent = std::make_shared<bool>(false);
    // What this log-out ends: a renewal, or the close.
    const SessionState ending = m_state;
    auto makeEnvelope = [this, operation, typed, sent, endsSession] {
        *sent = true;
        m_inFlight = operation;
        Q_EMIT requestSent(operation);
        const QString envelope = envelopeOf(operation, typed);
        // Logged out from here on: nothing later carries this token.
        if (endsSession)
            m_session.G_ZAvikSeSsL.clear();
        return envelope;
    };
    auto onDone = [this, operation, sent, endsSession, ending](const ExchangeResult &result) {
        if (*sent)
            m_inFlight.reset();
        // Dropped or given up as the session ended: the one who ended it is
        // not told, and a dropped log-out, which never ran, moves nothing on.
        if (result.failure.reason == FailureReason::Dropped)
            return;
        const bool abandoned = result.failure.reason == FailureReason::Abandoned;
        if (operation == Operation::Handshake && !abandoned && !result.aborts())
            m_session.G_ZAvikSeSsL = sessionTokenOf(result.reply);
        if (operation == Operation::Handshake && m_state == SessionState::Opening)
            setState(SessionState::Open);
        // The log-out has ended, answered or not: the renewal's new session
        // goes next, or the close is over.
        if (endsSession && ending == m_state) {
            if (m_state == SessionState::Renewing)
                openNextSession();
            else if (m_state == SessionState::Closing)
                setState(SessionState::Closed);
        }
        if (abandoned)
            return;
        if (result.aborts()) {
            Q_EMIT operationFailed(operation, failureText(operation, result.failure));
            return;
        }
        if (result.failure.isFailure())
            qCWarning(zavikNetwork).noquote() << escapeControls(failureText(operation, result.failure));
        if (operation == Operation::Handshake && !m_session.G_ZAvikSeSsL.isEmpty())
            Q_EMIT sessionOpened();
        if (operation == Operation::Login && isLoginAccepted(result.reply) && m_state == SessionState::Open) {
            setState(SessionState::LoggedIn);
            Q_EMIT loginAccepted();
        }
        Q_EMIT replyReceived(operation, result.reply, result.failure);
    };
    m_exchange.HttpPost(makeEnvelope, onDone,
                        endsSession ? std::optional<int>(LogoutDeadlineMs) : std::nullopt);
}
