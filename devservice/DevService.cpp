#include "DevService.h"

#include "EConvertError.h"
#include "GuardedTcpServer.h"
#include "Protocol.h"
#include "des.h"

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

const QStringList CommonFields = {
    QStringLiteral("api"), QStringLiteral("ZAvikSeSsL"), QStringLiteral("date"),
    QStringLiteral("mutualkey"), QStringLiteral("appsafecode"), QStringLiteral("sgin"),
    QStringLiteral("md5"),
};

// Own fields of each operation, in the order the client sends them.
QStringList ownFieldsOf(const QString &api)
{
    if (api == QLatin1String("registration.lg"))
        return {QStringLiteral("user"), QStringLiteral("pwd"), QStringLiteral("pwdb"), QStringLiteral("qq"),
                QStringLiteral("mail"), QStringLiteral("coode"), QStringLiteral("mobile"),
                QStringLiteral("mibao_wenti"), QStringLiteral("mibao_daan"), QStringLiteral("extension")};
    if (api == QLatin1String("login.lg"))
        return {QStringLiteral("user"), QStringLiteral("pwd"), QStringLiteral("coode")};
    if (api == QLatin1String("password.lg"))
        return {QStringLiteral("user"), QStringLiteral("pwd"), QStringLiteral("pwda"), QStringLiteral("pwdb"),
                QStringLiteral("img")};
    if (api == QLatin1String("remotecancellation.lg"))
        return {QStringLiteral("user"), QStringLiteral("pwd")};
    return {};
}

bool knownApi(const QString &api)
{
    static const QStringList apis = {
        QStringLiteral("ZAvikSeSsL.in"), QStringLiteral("registration.lg"), QStringLiteral("login.lg"),
        QStringLiteral("cancellation.lg"), QStringLiteral("password.lg"), QStringLiteral("lginfo.lg"),
        QStringLiteral("timeout.lg"), QStringLiteral("remotecancellation.lg"),
    };
    return apis.contains(api);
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
    : QAbstractHttpServer(parent), m_mutualKey(mutualKey), m_desKey8(GetDesKey8(desKey))
{
}

quint16 DevService::listenOnLoopback(quint16 port)
{
    auto *server = new GuardedTcpServer(MaxBodyBytes, IdleTimeoutMs, this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

QString DevService::encrypt(const QString &text) const
{
    return DESEncryptStrToHex(text, m_desKey8, QStringConverter::Utf8, QStringConverter::Utf8, rlCRLF, rlCRLF);
}

DevService::Answer DevService::answerBody(const QByteArray &body)
{
    if (body.size() > MaxBodyBytes)
        return {error(QStringLiteral("400"), QStringLiteral("the request is too large")), false};
    const QUrlQuery form(QString::fromLatin1(body));
    const auto items = form.queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.first().first != QLatin1String("parameter"))
        return {error(QStringLiteral("400"), QStringLiteral("the request body must be the one form field parameter")), false};

    QString text;
    try {
        const QString hex = items.first().second;
        if (hex.isEmpty() || hex.size() % 16 != 0)
            return {error(QStringLiteral("400"), QStringLiteral("parameter is not whole DES blocks in hex")), false};
        text = DESDecryptStrFromHex(hex, m_desKey8, QStringConverter::Utf8, QStringConverter::Utf8, rlCRLF, rlCRLF);
    } catch (const EConvertError &) {
        return {error(QStringLiteral("400"), QStringLiteral("parameter is not hex text")), false};
    }
    if (text.isEmpty())
        return {error(QStringLiteral("400"), QStringLiteral("parameter does not decrypt under the shared pass phrase")), false};
    return answerEnvelope(text);
}

DevService::Answer DevService::answerEnvelope(const QString &text)
{
    QString why;
    const std::optional<Envelope> envelope = Envelope::parse(text, &why);
    if (!envelope)
        return {error(QStringLiteral("400"), why), false};
    const QString api = envelope->value(QStringLiteral("api"));
    if (!knownApi(api))
        return {error(QStringLiteral("405"), QStringLiteral("the api field names no known operation")), false};

    const bool handshake = api == QLatin1String("ZAvikSeSsL.in");
    const QString problem = checkCommonFields(*envelope, ownFieldsOf(api), handshake);
    if (!problem.isEmpty())
        return {problem, false};

    if (handshake) {
        const QString token = m_store.openSession();
        return {reply(CodeOk, QStringLiteral("session opened"), {{QStringLiteral("data"), token}}), true};
    }
    return {dispatch(api, *envelope), false};
}

QString DevService::checkCommonFields(const Envelope &envelope, const QStringList &ownFields,
                                      bool handshake) const
{
    QStringList expected = CommonFields;
    if (handshake)
        expected.removeOne(QStringLiteral("ZAvikSeSsL"));
    expected += ownFields;
    for (const QString &key : expected)
        if (!envelope.has(key))
            return error(QStringLiteral("400"), QStringLiteral("the envelope lacks the field %1").arg(key));
    if (envelope.keys().size() != expected.size())
        return error(QStringLiteral("400"), QStringLiteral("the envelope holds a field this operation does not take"));

    if (envelope.value(QStringLiteral("mutualkey")) != m_mutualKey)
        return error(QStringLiteral("401"), QStringLiteral("the mutual key is not this application's"));
    if (!validDate(envelope.value(QStringLiteral("date"))))
        return error(QStringLiteral("402"), QStringLiteral("date is not of the form yyyy-mm-ddhh:nn:ss"));
    if (!validSafeCode(envelope.value(QStringLiteral("appsafecode"))))
        return error(QStringLiteral("403"), QStringLiteral("appsafecode is not nine digits without a leading zero"));
    if (!envelope.value(QStringLiteral("sgin")).isEmpty() || !envelope.value(QStringLiteral("md5")).isEmpty())
        return error(QStringLiteral("400"), QStringLiteral("sgin and md5 must be empty"));
    if (!handshake && !m_store.hasSession(envelope.value(QStringLiteral("ZAvikSeSsL"))))
        return error(QStringLiteral("404"), QStringLiteral("the session token was not handed out by this service; restart the client"));
    return QString();
}

QString DevService::dispatch(const QString &api, const Envelope &e)
{
    const QString token = e.value(QStringLiteral("ZAvikSeSsL"));
    AccountStore::SessionState &session = m_store.session(token);
    const QString user = e.value(QStringLiteral("user"));
    const QString pwd = e.value(QStringLiteral("pwd"));
    const QDateTime now = QDateTime::currentDateTime();
    auto passwordMatches = [&] { return m_store.hasAccount(user) && m_store.account(user).password == pwd; };

    if (api == QLatin1String("registration.lg")) {
        if (user.isEmpty() || pwd.isEmpty())
            return error(QStringLiteral("407"), QStringLiteral("user name and password must not be empty"));
        if (pwd != e.value(QStringLiteral("pwdb")))
            return error(QStringLiteral("408"), QStringLiteral("the two passwords differ"));
        if (m_store.hasAccount(user))
            return error(QStringLiteral("409"), QStringLiteral("that user name is taken"));
        m_store.addAccount(user, {pwd, e.value(QStringLiteral("qq")), e.value(QStringLiteral("mail")),
                                  e.value(QStringLiteral("mobile")), e.value(QStringLiteral("mibao_wenti")),
                                  e.value(QStringLiteral("mibao_daan")), e.value(QStringLiteral("extension"))});
        return reply(CodeOk, QStringLiteral("account created"));
    }
    if (api == QLatin1String("login.lg")) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        session.user = user;
        session.loginTime = now;
        session.lastHeartbeat = now;
        return reply(CodeLoginAccepted, QStringLiteral("login accepted"));
    }
    if (api == QLatin1String("password.lg")) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        const QString next = e.value(QStringLiteral("pwda"));
        if (next.isEmpty())
            return error(QStringLiteral("407"), QStringLiteral("the new password must not be empty"));
        if (next != e.value(QStringLiteral("pwdb")))
            return error(QStringLiteral("408"), QStringLiteral("the two new passwords differ"));
        m_store.account(user).password = next;
        return reply(CodeOk, QStringLiteral("password changed"));
    }
    if (api == QLatin1String("remotecancellation.lg")) {
        if (!passwordMatches())
            return error(QStringLiteral("104"), QStringLiteral("wrong user name or password"));
        const int ended = m_store.logOutOtherSessions(user, token);
        return reply(CodeOk, QStringLiteral("other sessions logged out"), {{QStringLiteral("ended"), ended}});
    }

    // The rest need a login in this session.
    if (session.user.isEmpty())
        return error(QStringLiteral("106"), QStringLiteral("this session is not logged in"));
    if (api == QLatin1String("cancellation.lg")) {
        session.user.clear();
        return reply(CodeOk, QStringLiteral("logged out"));
    }
    if (api == QLatin1String("timeout.lg")) {
        session.lastHeartbeat = now;
        return reply(CodeOk, QStringLiteral("heartbeat received"));
    }
    // lginfo.lg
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
    writeResponse(responder, QHttpServerResponder::StatusCode::Ok, encrypt(answer.json).toLatin1(), cookie);
    return true;
}

void DevService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    writeResponse(responder, QHttpServerResponder::StatusCode::NotFound, "Not found.\n");
}
