#include "devservice/DevService.h"

#include "devservice/GuardedTcpServer.h"
#include "protocol/Operations.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

// Codes of the stand-in's replies. Only an accepted log-in says "123".
const QString CodeOk = QStringLiteral("100");
const QString CodeLoginAccepted = QStringLiteral("123");

QString reply(const QString &code, const QString &msg, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), msg);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString error(const QString &code, const QString &msg)
{
    return reply(code, msg);
}

bool validDate(const QString &date)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{4}:\\d{2}:\\d{2}$"));
    return form.match(date).hasMatch()
        && QDateTime::fromString(date, QStringLiteral("yyyy-MM-ddHH:mm:ss")).isValid();
}

bool validSafeCode(const QString &code)
{
    static const QRegularExpression form(QStringLiteral("^[1-9][0-9]{8}$"));
    return form.match(code).hasMatch();
}

void writeResponse(QHttpServerResponder &responder, QHttpServerResponder::StatusCode status,
                   const QByteArray &body, const QByteArray &setCookie = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", "text/plain; charset=utf-8");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    if (!setCookie.isEmpty())
        responder.writeHeader("Set-Cookie", setCookie);
    responder.writeBody(body);
}

} // namespace

DevService::DevService(const QString &mutualKey, const QString &desKey, QObject *parent)
    : QAbstractHttpServer(parent), m_mutualKey(mutualKey), m_codec(desKey)
{
}

quint16 DevService::listenOnLoopback(quint16 port)
{
    auto *server = new GuardedTcpServer({MaxBodyBytes, m_idleTimeoutMs, m_requestDeadlineMs, m_maxConnections}, this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

QByteArray DevService::encrypt(const QString &text) const
{
    return m_codec.encodeReply(text);
}

DevService::Answer DevService::answerBody(const QByteArray &body)
{
    if (body.size() > MaxBodyBytes)
        return {error(QStringLiteral("400"), QStringLiteral("the request is too large")), false};
    const BodyCodec::Decoded request = m_codec.decodeRequest(body);
    switch (request.failure) {
    case CodecFailure::None:
        return answerEnvelope(request.text);
    case CodecFailure::NotAForm:
        return {error(QStringLiteral("400"), QStringLiteral("the request body must be the one form field parameter")), false};
    case CodecFailure::NotHex:
        return {error(QStringLiteral("400"), QStringLiteral("parameter is not hex text")), false};
    case CodecFailure::NotWholeBlocks:
        return {error(QStringLiteral("400"), QStringLiteral("parameter is not whole DES blocks in hex")), false};
    case CodecFailure::WrongKey:
        break;
    }
    return {error(QStringLiteral("400"), QStringLiteral("parameter does not decrypt under the shared pass phrase")), false};
}

DevService::Answer DevService::answerEnvelope(const QString &text)
{
    QString why;
    const std::optional<Envelope> envelope = Envelope::parse(text, &why);
    if (!envelope)
        return {error(QStringLiteral("400"), why), false};
    const OperationSpec *spec = specForApi(envelope->value(commonFieldName(CommonField::Api)));
    if (!spec)
        return {error(QStringLiteral("405"), QStringLiteral("the api field names no known operation")), false};

    const QString problem = checkCommonFields(*envelope, *spec);
    if (!problem.isEmpty())
        return {problem, false};

    if (spec->operation == Operation::Handshake) {
        const QString token = m_store.openSession();
        return {reply(CodeOk, QStringLiteral("session opened"), {{QStringLiteral("data"), token}}), true};
    }
    return {dispatch(spec->operation, *envelope), false};
}

QString DevService::checkCommonFields(const Envelope &envelope, const OperationSpec &spec)
{
    const QStringList expected = Envelope::expectedKeys(spec);
    for (const QString &key : expected)
        if (!envelope.has(key))
            return error(QStringLiteral("400"), QStringLiteral("the envelope lacks the field %1").arg(key));
    if (envelope.keys().size() != expected.size())
        return error(QStringLiteral("400"), QStringLiteral("the envelope holds a field this operation does not take"));
    if (envelope.keys() != expected)
        return error(QStringLiteral("400"), QStringLiteral("the envelope's fields are not in the order %1").arg(expected.join(u'&')));

    auto field = [&](CommonField f) { return envelope.value(commonFieldName(f)); };
    if (field(CommonField::MutualKey) != m_mutualKey)
        return error(QStringLiteral("401"), QStringLiteral("the mutual key is not this application's"));
    if (!validDate(field(CommonField::Date)))
        return error(QStringLiteral("402"), QStringLiteral("date is not of the form yyyy-mm-ddhh:nn:ss"));
    if (!validSafeCode(field(CommonField::AppSafeCode)))
        return error(QStringLiteral("403"), QStringLiteral("appsafecode is not nine digits without a leading zero"));
    if (!field(CommonField::Sgin).isEmpty() || !field(CommonField::Md5).isEmpty())
        return error(QStringLiteral("400"), QStringLiteral("sgin and md5 must be empty"));
    if (spec.carriesToken() && !m_store.touchSession(field(CommonField::SessionToken)))
        return error(QStringLiteral("404"), QStringLiteral("the session token was not handed out by this service; restart the client"));
    return QString();
}

QString DevService::dispatch(Operation operation, const Envelope &e)
{
    auto field = [&](const char *name) { return e.value(QLatin1String(name)); };
    const QString token = e.value(commonFieldName(CommonField::SessionToken));
    const AccountStore::SessionState &session = m_store.session(token);
    const QString user = field(OwnFieldName::User);
    const QString pwd = field(OwnFieldName::Pwd);
    auto passwordMatches = [&] { return m_store.hasAccount(user) && m_store.account(user).password == pwd; };

    if (operation == Operation::Register) {
        if (user.isEmpty() || pwd.isEmpty())
            return error(QStringLiteral("407"), QStringLiteral("user name and password must not be empty"));
        if (pwd != field(OwnFieldName::Pwdb))
            return error(QStringLiteral("408"), QStringLiteral("the two passwords differ"));
        if (m_store.hasAccount(user))
            return error(QStringLiteral("409"), QStringLiteral("that user name is taken"));
        if (!m_store.addAccount(user, {pwd, field(OwnFieldName::Qq), field(OwnFieldName::Mail),
                                       field(OwnFieldName::Mobile), field(OwnFieldName::MibaoWenti),
                                       field(OwnFieldName::MibaoDaan), field(OwnFieldName::Extension)}))
            return error(QStringLiteral("410"), QStringLiteral("this service holds as many accounts as it can (%1) "
                                                               "and takes no more; restart it to start afresh")
                                                    .arg(m_store.maxAccounts()));
        return reply(CodeOk, QStringLiteral("account created"));
    }
    if (operation == Operation::Login) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        m_store.logIn(token, user);
        return reply(CodeLoginAccepted, QStringLiteral("login accepted"));
    }
    if (operation == Operation::ChangePassword) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        const QString next = field(OwnFieldName::Pwda);
        if (next.isEmpty())
            return error(QStringLiteral("407"), QStringLiteral("the new password must not be empty"));
        if (next != field(OwnFieldName::Pwdb))
            return error(QStringLiteral("408"), QStringLiteral("the two new passwords differ"));
        m_store.setPassword(user, next);
        return reply(CodeOk, QStringLiteral("password changed"));
    }
    if (operation == Operation::RemoteLogout) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        const int ended = m_store.logOutOtherSessions(user, token);
        return reply(CodeOk, QStringLiteral("other sessions logged out"), {{QStringLiteral("ended"), ended}});
    }

    // The rest need a login in this session.
    if (session.user.isEmpty())
        return error(QStringLiteral("106"), QStringLiteral("this session is not logged in"));
    if (operation == Operation::Logout) {
        m_store.logOut(token);
        return reply(CodeOk, QStringLiteral("logged out"));
    }
    if (operation == Operation::Heartbeat) {
        m_store.heartbeat(token);
        return reply(CodeOk, QStringLiteral("heartbeat received"));
    }
    // Operation::LoginInfo
    return reply(CodeOk, QStringLiteral("logged in"),
                 {{QStringLiteral("user"), session.user},
                  {QStringLiteral("login_time"), session.loginTime.toString(Qt::ISODate)},
                  {QStringLiteral("last_heartbeat"), session.lastHeartbeat.toString(Qt::ISODate)}});
}

bool DevService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ++m_requests;
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Post) {
        writeResponse(responder, QHttpServerResponder::StatusCode::MethodNotAllowed,
                      "This service answers POST requests only.\n");
        return true;
    }
    const Answer answer = answerBody(request.body());
    QByteArray cookie;
    if (answer.openedSession)
        cookie = "ZAVIKSID=" + AccountStore::randomHex(8).toLatin1() + "; Path=/; HttpOnly";
    writeResponse(responder, QHttpServerResponder::StatusCode::Ok, encrypt(answer.json), cookie);
    return true;
}

void DevService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    writeResponse(responder, QHttpServerResponder::StatusCode::NotFound, "Not found.\n");
}
