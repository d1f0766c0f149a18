/*
 * Answers the account protocol over HTTP: a POST body is decrypted, parsed into an Envelope,
 * checked and routed to one handler. answerBody and answerEnvelope run that path without a socket;
 * handleRequest adds the HTTP layer and encrypts the reply. checkCommonFields must pass before
 * dispatch, since it spends the request's appsafecode and touches the session that the handler
 * then reads. State lives in m_store and in the pair m_recentCodes and m_recentSet, which hold the
 * same codes. Connection limits are read when listenOnLoopback creates its server, so they must be
 * set before that.
 */
#include "devservice/DevService.h"

#include "devservice/EnvelopeClock.h"
#include "devservice/GuardedTcpServer.h"
#include "protocol/Operations.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cstdlib>

namespace {

// Codes of the stand-in's replies, each written once. Only an accepted
// log-in says "123".
namespace Code {
const QString Ok = QStringLiteral("100");
const QString WrongCredentials = QStringLiteral("104");
const QString NotLoggedIn = QStringLiteral("106");
const QString LoginAccepted = QStringLiteral("123");
// Shared by several failures: an oversized or undecodable body, an envelope that does not parse,
// fields missing, surplus or out of order, and a filled sgin or md5. Only msg tells them apart.
const QString BadRequest = QStringLiteral("400");
const QString WrongMutualKey = QStringLiteral("401");
const QString BadDate = QStringLiteral("402");
const QString BadSafeCode = QStringLiteral("403");
const QString UnknownSession = QStringLiteral("404");
const QString UnknownApi = QStringLiteral("405");
const QString EmptyField = QStringLiteral("407");
const QString Mismatch = QStringLiteral("408");
const QString NameTaken = QStringLiteral("409");
const QString StoreFull = QStringLiteral("410");
const QString FieldTooLong = QStringLiteral("411");
const QString StaleDate = QStringLiteral("420");
const QString Replayed = QStringLiteral("421");
} // namespace Code

QString reply(const QString &code, const QString &msg, const QJsonObject &extra = {})
{
    // code and msg are inserted after extra is copied, so an entry of the same name in extra would
    // be overwritten.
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
    return EnvelopeClock::wallClockMs(date).has_value();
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
        // The parent would free it only when the service itself goes, so a failed attempt cleans
        // up at once and leaves the service ready for another port.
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
    // GuardedTcpServer judges a body by its Content-Length and otherwise caps only head and body
    // together, so a body sent without that header can still arrive here over the limit. 65536
    // bytes pass, 65537 do not.
    if (body.size() > MaxBodyBytes)
        return {error(Code::BadRequest, QStringLiteral("the request is too large")), false};
    const BodyCodec::Decoded request = m_codec.decodeRequest(body);
    switch (request.failure) {
    case CodecFailure::None:
        return answerEnvelope(request.text);
    case CodecFailure::NotAForm:
        return {error(Code::BadRequest, QStringLiteral("the request body must be the one form field parameter")), false};
    case CodecFailure::NotHex:
        return {error(Code::BadRequest, QStringLiteral("parameter is not hex text")), false};
    case CodecFailure::NotWholeBlocks:
        return {error(Code::BadRequest, QStringLiteral("parameter is not whole DES blocks in hex")), false};
    // Leaves the switch for the return below it, which is the answer for a wrong key.
    case CodecFailure::WrongKey:
        break;
    }
    return {error(Code::BadRequest, QStringLiteral("parameter does not decrypt under the shared pass phrase")), false};
}

DevService::Answer DevService::answerEnvelope(const QString &text)
{
    QString why;
    const std::optional<Envelope> envelope = Envelope::parse(text, &why);
    if (!envelope)
        return {error(Code::BadRequest, why), false};
    // The operation has to be known before the other fields can be checked, because its spec
    // decides which keys are expected. A missing api field is looked up as an empty string.
    const OperationSpec *spec = specForApi(envelope->value(commonFieldName(CommonField::Api)));
    if (!spec)
        return {error(Code::UnknownApi, QStringLiteral("the api field names no known operation")), false};

    const QString problem = checkCommonFields(*envelope, *spec);
    if (!problem.isEmpty())
        return {problem, false};
    return dispatch(spec->operation, *envelope);
}

QString DevService::checkCommonFields(const Envelope &envelope, const OperationSpec &spec)
{
    const QStringList expected = Envelope::expectedKeys(spec);
    for (const QString &key : expected)
        if (!envelope.has(key))
            return error(Code::BadRequest, QStringLiteral("the envelope lacks the field %1").arg(key));
    // Envelope::parse refuses repeated keys and the loop above found each expected one, so a
    // differing count can only mean a surplus field.
    if (envelope.keys().size() != expected.size())
        return error(Code::BadRequest, QStringLiteral("the envelope holds a field this operation does not take"));
    // By now the two lists hold the same keys, and only their order can differ: for a, b, c
    // expected, the envelope a, c, b passes both tests above and stops here.
    if (envelope.keys() != expected)
        return error(Code::BadRequest, QStringLiteral("the envelope's fields are not in the order %1").arg(expected.join(u'&')));

    auto field = [&](CommonField f) { return envelope.value(commonFieldName(f)); };
    if (field(CommonField::MutualKey) != m_mutualKey)
        return error(Code::WrongMutualKey, QStringLiteral("the mutual key is not this application's"));
    if (!validDate(field(CommonField::Date)))
        return error(Code::BadDate, QStringLiteral("date is not of the form yyyy-mm-ddhh:nn:ss"));
    if (!validSafeCode(field(CommonField::AppSafeCode)))
        return error(Code::BadSafeCode, QStringLiteral("appsafecode is not nine digits without a leading zero"));
    // A captured request sent again: too old, or its code already seen.
    const qint64 now = m_nowMs();
    // The difference between date and clock is rounded to the nearest quarter hour, and the rest
    // must be within the window. A date 117 minutes ahead is 3 minutes off the offset of 120 and
    // passes; one 113 minutes ahead is 7 minutes off and fails.
    if (!EnvelopeClock::isFresh(field(CommonField::Date), now, ReplayWindowMs))
        return error(Code::StaleDate, QStringLiteral("the date is more than 5 minutes from the service's clock in "
                                                     "every time zone"));
    // This both tests and records, so it stands after the checks of key, form and date: a request
    // they refuse leaves no code behind. From here on the code is spent, even if a check below
    // refuses the request, and a retry needs a new one.
    if (!rememberSafeCode(field(CommonField::AppSafeCode), now))
        return error(Code::Replayed, QStringLiteral("this appsafecode was seen before: the request is a replay"));
    if (!field(CommonField::Sgin).isEmpty() || !field(CommonField::Md5).isEmpty())
        return error(Code::BadRequest, QStringLiteral("sgin and md5 must be empty"));
    // Touching comes last so that a request refused above does not prolong the session. It also
    // drops expired sessions, so the state dispatch looks up next belongs to a live one.
    if (spec.carriesToken() && !m_store.touchSession(field(CommonField::SessionToken)))
        return error(Code::UnknownSession, QStringLiteral("this session is unknown here: the service may have been restarted. Press F5 "
                                                          "to connect again"));
    return QString();
}

// One request, as the operations' handlers see it.
struct DevService::Request
{
    const Envelope &envelope;
    QString token;
    // Refers to the store's own entry, or to its shared empty state for an unknown token. It must
    // not be read after the store has added or removed a session; openSession, which does both,
    // ignores its Request.
    const AccountStore::SessionState &session;

    QString field(const char *name) const { return envelope.value(QLatin1String(name)); }
    QString user() const { return field(OwnFieldName::User); }
    QString pwd() const { return field(OwnFieldName::Pwd); }
};

DevService::Answer DevService::dispatch(Operation operation, const Envelope &envelope)
{
    struct Route
    {
        Operation operation;
        bool needsLogin; // in this session
        Answer (DevService::*answer)(const Request &);
    };
    // Change of password and remote logout need no login in this session because their handlers
    // check the user name and password sent with the request.
    static constexpr std::array<Route, OperationCount> Routes = {{
        {Operation::Handshake, false, &DevService::openSession},
        {Operation::Register, false, &DevService::registerAccount},
        {Operation::Login, false, &DevService::logIn},
        {Operation::Logout, true, &DevService::logOut},
        {Operation::ChangePassword, false, &DevService::changePassword},
        {Operation::LoginInfo, true, &DevService::loginInfo},
        {Operation::Heartbeat, true, &DevService::heartbeat},
        {Operation::RemoteLogout, false, &DevService::remoteLogout},
    }};
    // The table is indexed by the operation's number, so a row out of place would call the wrong
    // handler. Swapping the rows of Login and Logout, for example, stops the build here.
    static_assert([] {
        for (std::size_t i = 0; i < Routes.size(); ++i)
            if (Routes[i].operation != Operation(i))
                return false;
        return true;
    }(), "the routes must follow the order of Operation");

    const Route &route = Routes[std::size_t(operation)];
    // Empty when the envelope has no such field. Issued tokens are 32 hex digits, so an empty one
    // matches no session and gives the state with no user.
    const QString token = envelope.value(commonFieldName(CommonField::SessionToken));
    const Request request{envelope, token, m_store.session(token)};
    if (route.needsLogin && request.session.user.isEmpty())
        return {error(Code::NotLoggedIn, QStringLiteral("this session is not logged in")), false};
    return (this->*route.answer)(request);
}

// The deque gives the order of age and the set the quick lookup; each code is added to and removed
// from both together. Refusing a known code before adding it keeps it in the deque once, so
// dropping the front never forgets a code that has a later entry. Expiry reads from the front and
// so relies on a clock that does not run backwards.
bool DevService::rememberSafeCode(const QString &text, qint64 nowMs)
{
    const quint32 code = text.toUInt(); // validSafeCode has seen nine digits
    // The span is the 26 hours between the extreme offsets plus twice 5 minutes, 94200000 ms in
    // all. A code seen at 0 is still refused at 94200000 and forgotten at 94200001.
    while (!m_recentCodes.empty() && nowMs - m_recentCodes.front().first > SafeCodeMemoryMs) {
        m_recentSet.remove(m_recentCodes.front().second);
        m_recentCodes.pop_front();
    }
    if (m_recentSet.contains(code))
        return false;
    m_recentCodes.emplace_back(nowMs, code);
    m_recentSet.insert(code);
    // Bounded: under a flood the oldest codes are forgotten first.
    if (int(m_recentCodes.size()) > MaxRememberedCodes) {
        m_recentSet.remove(m_recentCodes.front().second);
        m_recentCodes.pop_front();
    }
    return true;
}

bool DevService::passwordMatches(const Request &r) const
{
    // hasAccount must come first: account dereferences the result of its lookup, which is not
    // valid for an unknown user. Callers give the same reply for an unknown user and for a wrong
    // password.
    return m_store.hasAccount(r.user()) && m_store.account(r.user()).password == r.pwd();
}

DevService::Answer DevService::openSession(const Request &)
{
    const QString token = m_store.openSession();
    // The token travels in the reply's data field, and later requests bring it back in their
    // envelope. The flag set to true makes handleRequest add a cookie.
    return {reply(Code::Ok, QStringLiteral("session opened"), {{QStringLiteral("data"), token}}), true};
}

DevService::Answer DevService::registerAccount(const Request &r)
{
    const QString user = r.user();
    const QString pwd = r.pwd();
    if (user.isEmpty() || pwd.isEmpty())
        return {error(Code::EmptyField, QStringLiteral("user name and password must not be empty")), false};
    // Equality also settles the length of the repeated password, which the loop below therefore
    // leaves out.
    if (pwd != r.field(OwnFieldName::Pwdb))
        return {error(Code::Mismatch, QStringLiteral("the two passwords differ")), false};
    // addAccount would overwrite an existing entry of that name, so this test is what keeps an
    // account from being replaced.
    if (m_store.hasAccount(user))
        return {error(Code::NameTaken, QStringLiteral("that user name is taken")), false};
    // Bounded in bytes as well as in count: every field the account keeps.
    for (const char *name : {OwnFieldName::User, OwnFieldName::Pwd, OwnFieldName::Qq, OwnFieldName::Mail,
                             OwnFieldName::Mobile, OwnFieldName::MibaoWenti, OwnFieldName::MibaoDaan,
                             OwnFieldName::Extension})
        if (r.field(name).size() > MaxFieldChars)
            return {error(Code::FieldTooLong, QStringLiteral("%1 is longer than %2 characters")
                                                  .arg(QLatin1String(name), QString::number(MaxFieldChars))),
                    false};
    // The values fill Account by position: password, qq, mail, mobile, question, answer, inviter.
    // All are strings, so the compiler would not notice two of them swapped; a change to the
    // struct's order must be made here too.
    if (!m_store.addAccount(user, {pwd, r.field(OwnFieldName::Qq), r.field(OwnFieldName::Mail),
                                   r.field(OwnFieldName::Mobile), r.field(OwnFieldName::MibaoWenti),
                                   r.field(OwnFieldName::MibaoDaan), r.field(OwnFieldName::Extension)}))
        return {error(Code::StoreFull, QStringLiteral("this service holds as many accounts as it can (%1) "
                                                      "and takes no more; restart it to start afresh")
                                           .arg(m_store.maxAccounts())),
                false};
    return {reply(Code::Ok, QStringLiteral("account created")), false};
}

DevService::Answer DevService::logIn(const Request &r)
{
    if (!passwordMatches(r))
        return {error(Code::WrongCredentials, QStringLiteral("wrong user name or password")), false};
    // A session holds one login at a time: the store ends any earlier one, even of the same user,
    // and sets login and heartbeat times anew.
    m_store.logIn(r.token, r.user());
    return {reply(Code::LoginAccepted, QStringLiteral("login accepted")), false};
}

DevService::Answer DevService::changePassword(const Request &r)
{
    if (!passwordMatches(r))
        return {error(Code::WrongCredentials, QStringLiteral("wrong user name or password")), false};
    const QString next = r.field(OwnFieldName::Pwda);
    if (next.isEmpty())
        return {error(Code::EmptyField, QStringLiteral("the new password must not be empty")), false};
    if (next != r.field(OwnFieldName::Pwdb))
        return {error(Code::Mismatch, QStringLiteral("the two new passwords differ")), false};
    if (next.size() > MaxFieldChars)
        return {error(Code::FieldTooLong, QStringLiteral("pwda is longer than %1 characters").arg(MaxFieldChars)), false};
    // Changes the account alone. Sessions already logged in stay so until they log out, expire or
    // are ended by remoteLogout.
    m_store.setPassword(r.user(), next);
    return {reply(Code::Ok, QStringLiteral("password changed")), false};
}

DevService::Answer DevService::remoteLogout(const Request &r)
{
    if (!passwordMatches(r))
        return {error(Code::WrongCredentials, QStringLiteral("wrong user name or password")), false};
    // The asking session is spared and not counted, and it need not be logged in itself. With the
    // user logged in to A, B and C, a request from A reports 2, and one from a fourth session
    // reports 3.
    const int ended = m_store.logOutOtherSessions(r.user(), r.token);
    return {reply(Code::Ok, QStringLiteral("other sessions logged out"), {{QStringLiteral("ended"), ended}}), false};
}

DevService::Answer DevService::logOut(const Request &r)
{
    m_store.logOut(r.token);
    return {reply(Code::Ok, QStringLiteral("logged out")), false};
}

DevService::Answer DevService::heartbeat(const Request &r)
{
    // Sets only the time that loginInfo reports; the idle time was already renewed when
    // checkCommonFields touched the session.
    m_store.heartbeat(r.token);
    return {reply(Code::Ok, QStringLiteral("heartbeat received")), false};
}

DevService::Answer DevService::loginInfo(const Request &r)
{
    // Until the first heartbeat both times are equal, since logging in sets them from one reading
    // of the clock.
    return {reply(Code::Ok, QStringLiteral("logged in"),
                  {{QStringLiteral("user"), r.session.user},
                   {QStringLiteral("login_time"), r.session.loginTime.toString(Qt::ISODate)},
                   {QStringLiteral("last_heartbeat"), r.session.lastHeartbeat.toString(Qt::ISODate)}}),
            false};
}

bool DevService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Counted before the method is looked at, so requestCount includes requests refused for not
    // being POST.
    ++m_requests;
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Post) {
        writeResponse(responder, QHttpServerResponder::StatusCode::MethodNotAllowed,
                      "This service answers POST requests only.\n");
        return true;
    }
    const Answer answer = answerBody(request.body());
    QByteArray cookie;
    // The cookie's 16 hex digits are drawn separately from the session token. Sessions are found
    // by the token in the envelope, and the cookie is not read back here.
    if (answer.openedSession)
        cookie = "ZAVIKSID=" + AccountStore::randomHex(8).toLatin1() + "; Path=/; HttpOnly";
    // Refusals by the protocol also go out with status 200 and encrypted; the client learns of
    // them from the code inside the JSON.
    writeResponse(responder, QHttpServerResponder::StatusCode::Ok, encrypt(answer.json), cookie);
    return true;
}

void DevService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    writeResponse(responder, QHttpServerResponder::StatusCode::NotFound, "Not found.\n");
}
