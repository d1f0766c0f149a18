#include "ServiceClient.h"

#include "Protocol.h"
#include "Session.h"

QString G_ZAvikSeSsL;

namespace {

// The handshake reply carries the token after "data":" up to the next quote.
const QString TokenStart = QStringLiteral("\"data\":\"");
const QString TokenEnd = QStringLiteral("\"");

} // namespace

ServiceClient::ServiceClient(const Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_exchange(settings.CG_ServerUrl, settings.CG_DesKey)
{
    connect(&m_exchange, &Exchange::busyChanged, this, &ServiceClient::busyChanged);
}

QString ServiceClient::fieldsAfterToken() const
{
    return QStringLiteral("&date=") + EnvelopeDate(QDateTime::currentDateTime())
        + QStringLiteral("&mutualkey=") + m_settings.CG_MutualKey + QStringLiteral("&appsafecode=")
        + GetSzStr(9) + QStringLiteral("&sgin=&md5=");
}

QString ServiceClient::handshakeEnvelope() const
{
    return QStringLiteral("api=ZAvikSeSsL.in") + fieldsAfterToken();
}

QString ServiceClient::commonFields(const QString &api) const
{
    return QStringLiteral("api=") + api + QStringLiteral("&ZAvikSeSsL=") + G_ZAvikSeSsL + fieldsAfterToken();
}

void ServiceClient::GetZAvikSeSsL()
{
    post(Operation::Handshake, handshakeEnvelope());
}

bool ServiceClient::UserReg(const Registration &form)
{
    return send(Operation::Register, QStringLiteral("registration.lg"),
                {{QStringLiteral("user"), form.user},
                 {QStringLiteral("pwd"), form.pwd},
                 {QStringLiteral("pwdb"), form.pwdb},
                 {QStringLiteral("qq"), form.qq},
                 {QStringLiteral("mail"), form.mail},
                 {QStringLiteral("coode"), form.coode},
                 {QStringLiteral("mobile"), form.mobile},
                 {QStringLiteral("mibao_wenti"), form.mibao_wenti},
                 {QStringLiteral("mibao_daan"), form.mibao_daan},
                 {QStringLiteral("extension"), form.extension}});
}

bool ServiceClient::UserLogin(const QString &user, const QString &pwd)
{
    return send(Operation::Login, QStringLiteral("login.lg"),
                {{QStringLiteral("user"), user}, {QStringLiteral("pwd"), pwd}, {QStringLiteral("coode"), QString()}});
}

void ServiceClient::UserLogout()
{
    send(Operation::Logout, QStringLiteral("cancellation.lg"), {});
}

bool ServiceClient::UserChangePwd(const QString &user, const QString &pwd, const QString &pwda,
                                  const QString &pwdb)
{
    return send(Operation::ChangePassword, QStringLiteral("password.lg"),
                {{QStringLiteral("user"), user},
                 {QStringLiteral("pwd"), pwd},
                 {QStringLiteral("pwda"), pwda},
                 {QStringLiteral("pwdb"), pwdb},
                 {QStringLiteral("img"), QString()}});
}

void ServiceClient::GetLgInfo()
{
    send(Operation::LoginInfo, QStringLiteral("lginfo.lg"), {});
}

void ServiceClient::UserTimeOut()
{
    send(Operation::Heartbeat, QStringLiteral("timeout.lg"), {});
}

bool ServiceClient::RemoteLogout(const QString &user, const QString &pwd)
{
    return send(Operation::RemoteLogout, QStringLiteral("remotecancellation.lg"),
                {{QStringLiteral("user"), user}, {QStringLiteral("pwd"), pwd}});
}

bool ServiceClient::send(Operation operation, const QString &api, const Fields &ownFields)
{
    QString envelope = commonFields(api);
    for (const auto &[key, typed] : ownFields) {
        const QString value = TrimText(typed);
        // The envelope has no escaping: an "&" would start a field of its own.
        if (value.contains(u'&')) {
            Q_EMIT operationRefused(operation, key);
            return false;
        }
        envelope += u'&' + key + u'=' + value;
    }
    post(operation, envelope);
    return true;
}

void ServiceClient::post(Operation operation, const QString &envelope)
{
    m_exchange.HttpPost(envelope, [this, operation](const ExchangeResult &result) {
        if (result.failed()) {
            Q_EMIT operationFailed(operation, result.error);
            return;
        }
        if (operation == Operation::Handshake)
            G_ZAvikSeSsL = GetStr(TokenStart, TokenEnd, result.reply);
        if (operation == Operation::Login && result.reply.contains(QStringLiteral("123")))
            Q_EMIT loginAccepted();
        Q_EMIT replyReceived(operation, result.reply);
    });
}
