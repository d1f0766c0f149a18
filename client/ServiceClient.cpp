#include "client/ServiceClient.h"

#include "client/FailureText.h"
#include "client/Trace.h"
#include "protocol/Envelope.h"
#include "protocol/Operations.h"
#include "protocol/Protocol.h"

#include <QDateTime>

ServiceClient::ServiceClient(const Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_exchange(settings.CG_ServerUrl, settings.CG_DesKey)
{
    connect(&m_exchange, &Exchange::busyChanged, this, &ServiceClient::busyChanged);
}

void ServiceClient::GetZAvikSeSsL()
{
    send(Operation::Handshake);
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

void ServiceClient::closeSession()
{
    if (m_closed)
        return;
    m_exchange.transport().dropPending();
    send(Operation::Logout);
    m_closed = true;
}

QString ServiceClient::failureText(Operation operation, const Failure &failure) const
{
    return FailureText::describe(operation, failure, m_settings.CG_ServerUrl,
                                 m_exchange.transport().transferTimeout(), m_exchange.transport().deadline());
}

bool ServiceClient::send(Operation operation, const QStringList &typed)
{
    if (m_closed)
        return false;
    const Envelope::Common common{m_session.G_ZAvikSeSsL, EnvelopeDate(QDateTime::currentDateTime()),
                                  m_settings.CG_MutualKey, GetSzStr(9)};
    QString refused;
    const std::optional<QString> envelope = Envelope::build(specOf(operation), common, typed, &refused);
    if (!envelope) {
        Q_EMIT operationRefused(operation, refused);
        return false;
    }
    post(operation, *envelope);
    return true;
}

void ServiceClient::post(Operation operation, const QString &envelope)
{
    m_exchange.HttpPost(envelope, [this, operation](const ExchangeResult &result) {
        if (result.failed()) {
            Q_EMIT operationFailed(operation, result.error);
            return;
        }
        if (result.failure.isFailure())
            qCWarning(zavikNetwork).noquote() << escapeControls(failureText(operation, result.failure));
        if (operation == Operation::Handshake)
            m_session.G_ZAvikSeSsL = sessionTokenOf(result.reply);
        if (operation == Operation::Login && isLoginAccepted(result.reply))
            Q_EMIT loginAccepted();
        Q_EMIT replyReceived(operation, result.reply, result.failure);
    });
}
