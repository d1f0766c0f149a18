#include "devservice/DevService.h"
#include "devservice/EnvelopeClock.h"
#include "devservice/GuardedTcpServer.h"
#include "tests/support/DevServiceProcess.h"
#include "client/ServiceClient.h"
#include "zavik/Version.h"
#include "protocol/Operations.h"
#include "protocol/Protocol.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtTest>

#include "tests/support/QuickTry.h"

#include <ctime>
#include <cstdlib>

#include <deque>
#include <memory>

using namespace TestKeys;

namespace {

// Gives an empty string when the text is not a JSON object, has no code, or has one that is not a
// string. A missing reply thus shows up as a mismatch with an empty code.
QString codeOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("code")).toString();
}

// The common fields after api (and the token): the date of now and a fresh
// code, as the client sends them, so that the service takes no request for
// a replay.
QString freshTail()
{
    // Each call makes a new code, so call it once per envelope; keeping the result and sending it
    // twice is a replay. An operation's own fields are appended after md5.
    return QStringLiteral("&date=") + EnvelopeDate(QDateTime::currentDateTime()) + QStringLiteral("&mutualkey=")
        + MutualKey + QStringLiteral("&appsafecode=") + GetSzStr(9) + QStringLiteral("&sgin=&md5=");
}

// Runs one operation and returns its reply.
template <typename Call>
QString run(ServiceClient &client, Call call)
{
    // The spy must exist before the call, or a reply emitted during the call would be lost.
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    call();
    // wait() only notices signals that come after it starts. The second test accepts a reply that
    // was already there.
    if (!replies.wait(5000) && replies.isEmpty())
        return QStringLiteral("<no reply>");
    // Takes the first reply only; its second argument is the decoded text.
    return replies.first().at(1).toString();
}

} // namespace

class TestDevService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rejectsBadEnvelopes_data();
    void rejectsBadEnvelopes();
    void datesPassInEveryZone_data();
    void datesPassInEveryZone();
    void rejectsBadBodies_data();
    void rejectsBadBodies();
    void accountLifecycle();
    void remoteLogoutEndsOtherSessions();
    void programServesOnLoopback();
    void everyOperationSplitsAsBuilt();
    void slowConnectionsAreDropped_data();
    void slowConnectionsAreDropped();
    void anAnsweredConnectionKeepsItsIdleTime();
    void sessionsAndAccountsAreBounded();
    void defaultCapsHoldTenThousand();
    void rememberedCodesAreBounded();
    void codesAreForgottenAfterTheirTime();
    void logInAgainEndsTheFirstUsersHold();
    void anEvictedSessionIsNoUsers();
    void connectionCapDropsTheOldest_data();
    void connectionCapDropsTheOldest();
    void accountFieldsAreBounded_data();
    void accountFieldsAreBounded();
    void unusedSessionsExpire();
    void heartbeatMovesItsTimeOn();
    void leastRecentlyUsedGoesWhenAllAreUsed();
    void replaysAndFloodsSpareSessionsInUse();
    void sendingClientsOutlastAnIdleFlood();
};

void TestDevService::rejectsBadEnvelopes_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<QString>("code");

    const QString tail = QStringLiteral("&mutualkey=") + MutualKey + QStringLiteral("&appsafecode=123456789&sgin=&md5=");
    // The service's clock: a date more than 5 minutes off is refused.
    const QString date = QStringLiteral("&date=") + EnvelopeDate(QDateTime::currentDateTime());
    QTest::newRow("handshake") << QStringLiteral("api=ZAvikSeSsL.in") + date + tail << QStringLiteral("100");
    QTest::newRow("wrong mutual key")
        << QStringLiteral("api=ZAvikSeSsL.in") + date + QStringLiteral("&mutualkey=ffff&appsafecode=123456789&sgin=&md5=")
        << QStringLiteral("401");
    QTest::newRow("date with a blank") << QStringLiteral("api=ZAvikSeSsL.in&date=2026-12-20 08:30:41") + tail << QStringLiteral("402");
    QTest::newRow("impossible date") << QStringLiteral("api=ZAvikSeSsL.in&date=2026-13-2008:30:41") + tail << QStringLiteral("402");
    QTest::newRow("year with a sign") << QStringLiteral("api=ZAvikSeSsL.in&date=-026-12-2008:30:41") + tail << QStringLiteral("402");
    QTest::newRow("digits of another script") << QStringLiteral("api=ZAvikSeSsL.in&date=٢026-12-2008:30:41") + tail << QStringLiteral("402");
    QTest::newRow("code with leading zero")
        << QStringLiteral("api=ZAvikSeSsL.in") + date + QStringLiteral("&mutualkey=") + MutualKey
               + QStringLiteral("&appsafecode=012345678&sgin=&md5=")
        << QStringLiteral("403");
    QTest::newRow("unknown token") << QStringLiteral("api=lginfo.lg&ZAvikSeSsL=nothanded") + date + tail << QStringLiteral("404");
    QTest::newRow("unknown api") << QStringLiteral("api=drop.lg") + date + tail << QStringLiteral("405");
    QTest::newRow("missing field") << QStringLiteral("api=ZAvikSeSsL.in") + date + QStringLiteral("&mutualkey=") + MutualKey
        << QStringLiteral("400");
    QTest::newRow("repeated field") << QStringLiteral("api=ZAvikSeSsL.in") + date + date + tail << QStringLiteral("400");
    QTest::newRow("extra field") << QStringLiteral("api=ZAvikSeSsL.in") + date + tail + QStringLiteral("&x=1") << QStringLiteral("400");
    QTest::newRow("pair without =") << QStringLiteral("api=ZAvikSeSsL.in&oops") << QStringLiteral("400");
    // sgin and md5 stay empty, each on its own.
    const QString codeAndKey = QStringLiteral("&mutualkey=") + MutualKey + QStringLiteral("&appsafecode=123456789");
    QTest::newRow("sgin set") << QStringLiteral("api=ZAvikSeSsL.in") + date + codeAndKey + QStringLiteral("&sgin=x&md5=")
                              << QStringLiteral("400");
    QTest::newRow("md5 set") << QStringLiteral("api=ZAvikSeSsL.in") + date + codeAndKey + QStringLiteral("&sgin=&md5=x")
                             << QStringLiteral("400");
    QTest::newRow("dated 2001") << QStringLiteral("api=ZAvikSeSsL.in&date=2001-01-0100:00:00") + tail << QStringLiteral("420");
    QTest::newRow("dated 6 minutes ahead")
        << QStringLiteral("api=ZAvikSeSsL.in&date=") + EnvelopeDate(QDateTime::currentDateTime().addSecs(6 * 60)) + tail
        << QStringLiteral("420");
    QTest::newRow("dated 4 minutes ago")
        << QStringLiteral("api=ZAvikSeSsL.in&date=") + EnvelopeDate(QDateTime::currentDateTime().addSecs(-4 * 60)) + tail
        << QStringLiteral("100");
}

// The client writes its local time without a zone; the stand-in runs in a
// zone of its own. Each row: the stand-in's zone (a POSIX TZ, so that no
// zone files are needed), its clock in UTC, and the date a client sends.
void TestDevService::datesPassInEveryZone_data()
{
    QTest::addColumn<QByteArray>("standInZone");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("fresh");

    const QDateTime now = QDateTime(QDate(2026, 12, 21), QTime(9, 30, 0), QTimeZone::utc());
    // The client's clock at this offset, this many seconds off.
    auto sent = [](const QDateTime &at, int offsetMinutes, int offSeconds) {
        return at.toOffsetFromUtc(offsetMinutes * 60).addSecs(offSeconds).toString(QStringLiteral("yyyy-MM-ddHH:mm:ss"));
    };
    const int window = 5 * 60; // the replay window, in seconds
    QTest::newRow("Shanghai client, UTC stand-in") << QByteArray("UTC0") << now << sent(now, 8 * 60, 0) << true;
    QTest::newRow("UTC client, Shanghai stand-in") << QByteArray("CST-8") << now << sent(now, 0, 0) << true;
    QTest::newRow("-12:00 client, +14:00 stand-in") << QByteArray("<+14>-14") << now << sent(now, -12 * 60, 0) << true;
    QTest::newRow("+14:00 client, -12:00 stand-in") << QByteArray("<-12>12") << now << sent(now, 14 * 60, 0) << true;
    QTest::newRow("half-hour zone") << QByteArray("UTC0") << now << sent(now, 5 * 60 + 30, 0) << true;
    QTest::newRow("three-quarter zone") << QByteArray("UTC0") << now << sent(now, 5 * 60 + 45, 0) << true;
    // The edges: the window on either side, and one second past it.
    QTest::newRow("+14:00, at the window") << QByteArray("UTC0") << now << sent(now, 14 * 60, window) << true;
    QTest::newRow("+14:00, past the window") << QByteArray("UTC0") << now << sent(now, 14 * 60, window + 1) << false;
    QTest::newRow("-12:00, at the window") << QByteArray("UTC0") << now << sent(now, -12 * 60, -window) << true;
    QTest::newRow("-12:00, past the window") << QByteArray("UTC0") << now << sent(now, -12 * 60, -window - 1) << false;
    QTest::newRow("same zone, past the window") << QByteArray("CST-8") << now << sent(now, 8 * 60, window + 1) << false;
    QTest::newRow("between two offsets") << QByteArray("UTC0") << now << sent(now, 8 * 60, 7 * 60 + 30) << false;
    QTest::newRow("past +14:00") << QByteArray("UTC0") << now << sent(now, 14 * 60, 15 * 60) << false;
    QTest::newRow("past -12:00") << QByteArray("UTC0") << now << sent(now, -12 * 60, -15 * 60) << false;
    QTest::newRow("a year off") << QByteArray("UTC0") << now << sent(now.addYears(-1), 8 * 60, 0) << false;
    // Client and stand-in in Berlin, where 02:00 to 03:00 comes twice on
    // 25 October 2026 (at 00:00 and 01:00 UTC) and is skipped on 29 March.
    const QByteArray berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    const QDateTime firstPass(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc());
    QTest::newRow("repeated hour, first pass") << berlin << firstPass << QStringLiteral("2026-10-2502:30:00") << true;
    QTest::newRow("repeated hour, second pass") << berlin << firstPass.addSecs(3600) << QStringLiteral("2026-10-2502:30:00") << true;
    const QDateTime afterSkip(QDate(2026, 3, 29), QTime(1, 0, 30), QTimeZone::utc());
    QTest::newRow("just after the skipped hour") << berlin << afterSkip << QStringLiteral("2026-03-2903:00:30") << true;
    // A London client in the hour Berlin skips: 01:30 UTC is 02:30 in London.
    const QDateTime inTheGap(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc());
    QTest::newRow("a client in the stand-in's skipped hour") << berlin << inTheGap << QStringLiteral("2026-03-2902:30:00") << true;
}

void TestDevService::datesPassInEveryZone()
{
    QFETCH(QByteArray, standInZone);
    QFETCH(QDateTime, now);
    QFETCH(QString, date);
    QFETCH(bool, fresh);
    const QByteArray zone = qgetenv("TZ");
    // A failing QCOMPARE returns from the function at once; the guard still puts the zone back, so
    // later tests do not run in this row's zone.
    auto restore = qScopeGuard([&] {
        qputenv("TZ", zone);
        tzset();
    });
    qputenv("TZ", standInZone);
    // The C library keeps the zone it has read, so tzset() must follow the change of the variable
    // and come before the check.
    tzset();
    // The instant is passed in, so only the zone comes from the environment.
    QCOMPARE(EnvelopeClock::isFresh(date, now.toMSecsSinceEpoch(), DevService::ReplayWindowMs), fresh);
}

void TestDevService::rejectsBadEnvelopes()
{
    QFETCH(QString, envelope);
    QFETCH(QString, code);
    DevService service(MutualKey, PassPhrase);
    const DevService::Answer answer = service.answerEnvelope(envelope);
    QCOMPARE(codeOf(answer.json), code);
    // Only a handshake that was answered opens a session (and sets the cookie).
    QCOMPARE(answer.openedSession, code == QLatin1String("100"));
}

void TestDevService::rejectsBadBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("says"); // what the refusal tells the client
    const QString notAForm = QStringLiteral("the request body must be the one form field parameter");
    const QString notBlocks = QStringLiteral("parameter is not whole DES blocks in hex");
    QTest::newRow("empty") << QByteArray() << notAForm;
    QTest::newRow("not a form") << QByteArray("{\"json\":1}") << notAForm;
    QTest::newRow("other field") << QByteArray("param=00") << notAForm;
    QTest::newRow("two fields") << QByteArray("parameter=") + encrypted(QStringLiteral("x")) + "&parameter=00" << notAForm;
    QTest::newRow("empty parameter") << QByteArray("parameter=") << notBlocks;
    QTest::newRow("not hex") << QByteArray("parameter=zzzzzzzzzzzzzzzz") << QStringLiteral("parameter is not hex text");
    QTest::newRow("not hex at the first character") << QByteArray("parameter=z123456789abcdef")
                                                     << QStringLiteral("parameter is not hex text");
    QTest::newRow("cut block") << QByteArray("parameter=0011") << notBlocks;
    QTest::newRow("another key") << QByteArray("parameter=") + encrypted(QStringLiteral("api=ZAvikSeSsL.in"), QStringLiteral("other"))
                                 << QStringLiteral("parameter does not decrypt under the shared pass phrase");
    // The size bound: a body of MaxBodyBytes is read (and is cut blocks),
    // one byte more is not.
    QTest::newRow("at the size bound") << QByteArray("parameter=") + QByteArray(DevService::MaxBodyBytes - 10, '0')
                                       << notBlocks;
    QTest::newRow("one past the size bound") << QByteArray("parameter=") + QByteArray(DevService::MaxBodyBytes - 9, '0')
                                             << QStringLiteral("the request is too large");
    QTest::newRow("too large") << QByteArray("parameter=") + QByteArray(DevService::MaxBodyBytes + 16, '0')
                               << QStringLiteral("the request is too large");
}

void TestDevService::rejectsBadBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, says);
    DevService service(MutualKey, PassPhrase);
    const QString json = service.answerBody(body).json;
    QCOMPARE(codeOf(json), QStringLiteral("400"));
    QVERIFY2(json.contains(says), qPrintable(json));
}

void TestDevService::accountLifecycle()
{
    DevService service(MutualKey, PassPhrase);
    QCOMPARE(service.requestCount(), 0);
    const quint16 port = service.listenOnLoopback();
    QVERIFY(port != 0);
    // Each on a free port of its own.
    DevService beside(MutualKey, PassPhrase);
    const quint16 besidePort = beside.listenOnLoopback();
    QVERIFY(besidePort != 0 && besidePort != port);
    ServiceClient client(settingsFor(QUrl(QStringLiteral("http://127.0.0.1:%1/app.php").arg(port))));

    const QString handshake = run(client, [&] { client.GetZAvikSeSsL(); });
    QCOMPARE(service.requestCount(), 1);
    QCOMPARE(codeOf(handshake), QStringLiteral("100"));
    QCOMPARE(client.session().G_ZAvikSeSsL.size(), 32);
    QVERIFY(handshake.contains(client.session().G_ZAvikSeSsL));
    // The handshake's cookie, which no later reply replaces.
    const QUrl serviceUrl(QStringLiteral("http://127.0.0.1:%1/app.php").arg(port));
    const auto cookies = client.exchange().networkAccessManager()->cookieJar()->cookiesForUrl(serviceUrl);
    QCOMPARE(cookies.size(), 1);

    const QString pwd = QStringLiteral("pa ss=word");
    // The registration values in the table's order: user, pwd, pwdb, qq, mail, coode, ...
    QStringList form{QStringLiteral("alice"), pwd, pwd, QStringLiteral("12345"), QStringLiteral("a@example.org"),
                     {}, {}, QStringLiteral("城市?"), QStringLiteral("北京"), {}};
    QCOMPARE(codeOf(run(client, [&] { client.UserReg(form); })), QStringLiteral("100"));
    QCOMPARE(codeOf(run(client, [&] { client.UserReg(form); })), QStringLiteral("409"));
    form[0] = QStringLiteral("bob");
    form[2] = QStringLiteral("different");
    QCOMPARE(codeOf(run(client, [&] { client.UserReg(form); })), QStringLiteral("408"));

    QCOMPARE(codeOf(run(client, [&] { client.UserTimeOut(); })), QStringLiteral("106"));
    QSignalSpy accepted(&client, &ServiceClient::loginAccepted);
    const QString refused = run(client, [&] { client.UserLogin(QStringLiteral("alice"), QStringLiteral("wrong")); });
    QVERIFY(!refused.contains(QLatin1String("123")));
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(codeOf(run(client, [&] { client.UserLogin(QStringLiteral(" alice "), pwd); })), QStringLiteral("123"));
    QCOMPARE(accepted.count(), 1);

    QCOMPARE(codeOf(run(client, [&] { client.UserTimeOut(); })), QStringLiteral("100"));
    const QString info = run(client, [&] { client.GetLgInfo(); });
    QCOMPARE(QJsonDocument::fromJson(info.toUtf8()).object().value(QStringLiteral("user")).toString(), QStringLiteral("alice"));


    const QString next = QStringLiteral("n3w&no");
    QVERIFY(!client.UserChangePwd(QStringLiteral("alice"), pwd, next, next));
    QCOMPARE(codeOf(run(client, [&] { client.UserChangePwd(QStringLiteral("alice"), pwd, QStringLiteral("x"), QStringLiteral("y")); })),
             QStringLiteral("408"));
    QCOMPARE(codeOf(run(client, [&] { client.UserChangePwd(QStringLiteral("alice"), pwd, QStringLiteral("n3w"), QStringLiteral("n3w")); })),
             QStringLiteral("100"));
    QCOMPARE(codeOf(run(client, [&] { client.UserLogout(); })), QStringLiteral("100"));
    QCOMPARE(codeOf(run(client, [&] { client.GetLgInfo(); })), QStringLiteral("106"));
    QCOMPARE(codeOf(run(client, [&] { client.UserLogin(QStringLiteral("alice"), pwd); })), QStringLiteral("104"));
    QCOMPARE(codeOf(run(client, [&] { client.UserLogin(QStringLiteral("alice"), QStringLiteral("n3w")); })), QStringLiteral("123"));
    QCOMPARE(client.exchange().networkAccessManager()->cookieJar()->cookiesForUrl(serviceUrl), cookies);
}

void TestDevService::remoteLogoutEndsOtherSessions()
{
    DevService service(MutualKey, PassPhrase);
    const quint16 port = service.listenOnLoopback();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // Each client keeps its own token, so the two act like two machines used by the same person.
    ServiceClient first(settingsFor(url)), second(settingsFor(url));
    const QString pwd = QStringLiteral("secret");

    // Each client holds its own session.
    run(first, [&] { first.GetZAvikSeSsL(); });
    const QString firstToken = first.session().G_ZAvikSeSsL;
    run(first, [&] { first.UserReg({QStringLiteral("carol"), pwd, pwd, {}, {}, {}, {}, {}, {}, {}}); });
    QCOMPARE(codeOf(run(first, [&] { first.UserLogin(QStringLiteral("carol"), pwd); })), QStringLiteral("123"));

    run(second, [&] { second.GetZAvikSeSsL(); });
    const QString secondToken = second.session().G_ZAvikSeSsL;
    QVERIFY(secondToken != firstToken);
    const QString remote = run(second, [&] { second.RemoteLogout(QStringLiteral("carol"), pwd); });
    QCOMPARE(codeOf(remote), QStringLiteral("100"));
    // One login was ended, that of the first client. The second never logged in, so it does not
    // count.
    QCOMPARE(QJsonDocument::fromJson(remote.toUtf8()).object().value(QStringLiteral("ended")).toInt(), 1);
    QCOMPARE(codeOf(run(second, [&] { second.RemoteLogout(QStringLiteral("carol"), QStringLiteral("bad")); })),
             QStringLiteral("104"));

    // The first client has heard nothing and still holds its token. Its next request finds the
    // session there but logged out, hence 106.
    QCOMPARE(first.session().G_ZAvikSeSsL, firstToken);
    QCOMPARE(codeOf(run(first, [&] { first.GetLgInfo(); })), QStringLiteral("106"));
}

void TestDevService::programServesOnLoopback()
{
    DevServiceProcess service(QStringLiteral(ZAVIK_DEVSERVICE_PATH));
    QVERIFY(service.start({QStringLiteral("--port"), QStringLiteral("0")}));
    const QUrl url(service.baseUrl().toString() + QStringLiteral("app.php?appid=12345678&m=x"));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));

    ServiceClient client(settingsFor(url));
    const QString reply = run(client, [&] { client.GetZAvikSeSsL(); });
    QCOMPARE(codeOf(reply), QStringLiteral("100"));
    QCOMPARE(client.session().G_ZAvikSeSsL.size(), 32);
    const auto cookies = client.exchange().networkAccessManager()->cookieJar()->cookiesForUrl(url);
    QCOMPARE(cookies.size(), 1);
    QCOMPARE(cookies.first().name(), QByteArray("ZAVIKSID"));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(QString::fromLatin1(cookies.first().value())).hasMatch(),
             cookies.first().value().constData());
    QVERIFY(cookies.first().isHttpOnly());
    // Only a handshake sets it: a registration, refused or not, leaves it.
    QStringList form{QStringLiteral("dave"), QStringLiteral("p"), QStringLiteral("p"), {}, {}, {}, {}, {}, {}, {}};
    QCOMPARE(codeOf(run(client, [&] { client.UserReg(form); })), QStringLiteral("100"));
    form[0] = QString(129, u'x');
    QCOMPARE(codeOf(run(client, [&] { client.UserReg(form); })), QStringLiteral("411"));
    QCOMPARE(client.exchange().networkAccessManager()->cookieJar()->cookiesForUrl(url), cookies);

    QProcess version;
    version.start(QStringLiteral(ZAVIK_DEVSERVICE_PATH), {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(version.readAllStandardOutput().trimmed(), QByteArray("zavik-devservice " ZAVIK_VERSION));
    QProcess help;
    help.start(QStringLiteral(ZAVIK_DEVSERVICE_PATH), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("--max-sessions <N>"));
}

// For each operation of the table, the envelope the client sends is split on
// the service's side into the table's fields, in order, with the values typed.
void TestDevService::everyOperationSplitsAsBuilt()
{
    // The service's field lists, written out here rather than taken from the
    // client's table: a field moved in that table shows.
    const QStringList common = {"api", "ZAvikSeSsL", "date", "mutualkey", "appsafecode", "sgin", "md5"};
    // No token field here, since the handshake is what obtains one.
    const QStringList handshake = {"api", "date", "mutualkey", "appsafecode", "sgin", "md5"};
    struct Expected
    {
        Operation operation;
        QString api;
        QStringList keys;
        QStringList own; // the own fields' values; vN is the N-th typed value
    };
    // The handshake stands first, so the client has a token for the operations that follow.
    const QList<Expected> expected = {
        {Operation::Handshake, "ZAvikSeSsL.in", handshake, {}},
        {Operation::Register, "registration.lg",
         common + QStringList{"user", "pwd", "pwdb", "qq", "mail", "coode", "mobile", "mibao_wenti", "mibao_daan", "extension"},
         {"v0=x", "v1=x", "v2=x", "v3=x", "v4=x", "v5=x", "v6=x", "v7=x", "v8=x", "v9=x"}},
        {Operation::Login, "login.lg", common + QStringList{"user", "pwd", "coode"}, {"v0=x", "v1=x", ""}},
        {Operation::Logout, "cancellation.lg", common, {}},
        {Operation::ChangePassword, "password.lg", common + QStringList{"user", "pwd", "pwda", "pwdb", "img"},
         {"v0=x", "v1=x", "v2=x", "v3=x", ""}},
        {Operation::LoginInfo, "lginfo.lg", common, {}},
        {Operation::Heartbeat, "timeout.lg", common, {}},
        {Operation::RemoteLogout, "remotecancellation.lg", common + QStringList{"user", "pwd"}, {"v0=x", "v1=x"}},
    };

    DevService service(MutualKey, PassPhrase);
    // Stands between client and service. It records each raw body, passes it to the service
    // directly and encrypts the answer for the client, so both sides can be examined.
    RawHttpServer front;
    QStringList codes;
    front.responder = [&](const RecordedRequest &request) {
        const QString json = service.answerBody(request.body).json;
        codes << codeOf(json);
        return CannedReply::http(200, service.encrypt(json));
    };
    ServiceClient client(settingsFor(front.url()));
    for (const Expected &e : expected) {
        // An empty string in own marks a field the client sends without a typed value. Login
        // therefore has three own fields but only two typed values.
        QStringList typed;
        for (const QString &value : e.own)
            if (!value.isEmpty())
                typed << QStringLiteral(" %1 ").arg(value); // trimmed on the way
        const qsizetype before = front.requests.size();
        // Inside the lambda, a failing QVERIFY leaves the lambda and not the test; the request
        // count below then fails too.
        const QString reply = run(client, [&] { QVERIFY(client.send(e.operation, typed)); });
        QCOMPARE(front.requests.size(), before + 1);

        QString error;
        const std::optional<Envelope> envelope = Envelope::parse(envelopeOf(front.requests.last().body), &error);
        QVERIFY2(envelope, qPrintable(error));
        QCOMPARE(envelope->keys(), e.keys);
        QCOMPARE(envelope->value(QStringLiteral("api")), e.api);
        // The own fields stand at the end of the list. Login has 10 keys and 3 own values, so its
        // own keys start at index 7.
        const QStringList ownKeys = e.keys.mid(e.keys.size() - e.own.size());
        for (qsizetype i = 0; i < e.own.size(); ++i)
            QCOMPARE(envelope->value(ownKeys[i]), e.own[i]);
        // Past the field checks: no 400 (bad fields) or 405 (unknown api).
        QVERIFY2(codes.last() != QLatin1String("400") && codes.last() != QLatin1String("405"), qPrintable(reply));
    }
    QCOMPARE(front.requests.size(), qsizetype(expected.size()));
}

void TestDevService::slowConnectionsAreDropped_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("dripMs"); // 0: the client sends nothing
    // The lower bounds sit a little below the time-outs, 190 for 200 and 550 for 600, which leaves
    // room for timers that fire slightly early.
    QTest::addColumn<int>("notBeforeMs");
    // The service's timers start at its accept, after the clock here.
    QTest::newRow("idle") << 200 << 10000 << 0 << 190;
    // A byte every 50 ms never trips the idle time-out; the deadline ends it.
    QTest::newRow("trickling request") << 400 << 600 << 50 << 550;
}

void TestDevService::slowConnectionsAreDropped()
{
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(int, dripMs);
    QFETCH(int, notBeforeMs);
    DevService service(MutualKey, PassPhrase);
    // Both limits are set before listening, so they hold for the connection made below.
    service.setIdleTimeout(idleMs);
    service.setRequestDeadline(deadlineMs);
    const quint16 port = service.listenOnLoopback();
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(slow.waitForConnected(5000));
    QTimer drip;
    // The bytes never form a line, so the request stays unfinished however long this goes on.
    connect(&drip, &QTimer::timeout, &slow, [&] { slow.write("x"); });
    if (dripMs > 0)
        drip.start(dripMs);
    QElapsedTimer clock;
    clock.start();
    // Waits for the service to close the connection. The limit of 5 s is shorter than the 10 s
    // deadline of the idle row, so that row can pass only through the idle time-out.
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
    // Without this, a service that hangs up at once would pass.
    QVERIFY(clock.elapsed() >= notBeforeMs);
}

// Once answered, a kept-alive connection is under its idle time again, no
// longer under the deadline of the request it sent.
void TestDevService::anAnsweredConnectionKeepsItsIdleTime()
{
    DevService service(MutualKey, PassPhrase);
    service.setIdleTimeout(3000);
    service.setRequestDeadline(300);
    const quint16 port = service.listenOnLoopback();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    const QByteArray body = BodyCodec::requestBody(BodyCodec(PassPhrase).requestData(QStringLiteral("api=ZAvikSeSsL.in") + freshTail()));
    client.write("POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QTRY_VERIFY(client.bytesAvailable() > 0);
    QTest::qWait(600);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
}

void TestDevService::sessionsAndAccountsAreBounded()
{
    DevService service(MutualKey, PassPhrase);
    service.setLimits(5, 3, 256);
    QStringList tokens;
    for (int i = 0; i < 8; ++i) {
        const QString json = service.answerEnvelope(QStringLiteral("api=ZAvikSeSsL.in") + freshTail()).json;
        tokens << QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("data")).toString();
    }
    QCOMPARE(service.sessionCount(), 5);
    auto codeFor = [&](const QString &api, const QString &token, const QString &own = QString()) {
        return codeOf(service.answerEnvelope(QStringLiteral("api=%1&ZAvikSeSsL=%2").arg(api, token) + freshTail() + own).json);
    };
    // The oldest went first; the rest still work.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(codeFor(QStringLiteral("lginfo.lg"), tokens[i]), QStringLiteral("404"));
    for (int i = 3; i < 8; ++i)
        QCOMPARE(codeFor(QStringLiteral("lginfo.lg"), tokens[i]), QStringLiteral("106"));

    for (int i = 0; i < 4; ++i) {
        const QString own = QStringLiteral("&user=u%1&pwd=p&pwdb=p&qq=&mail=&coode=&mobile=&mibao_wenti=&mibao_daan=&extension=").arg(i);
        QCOMPARE(codeFor(QStringLiteral("registration.lg"), tokens[7], own), i < 3 ? QStringLiteral("100") : QStringLiteral("410"));
    }
    // A refusal of a full store opens no session.
    QVERIFY(!service.answerEnvelope(QStringLiteral("api=registration.lg&ZAvikSeSsL=%1").arg(tokens[7]) + freshTail()
                                    + QStringLiteral("&user=late&pwd=p&pwdb=p&qq=&mail=&coode=&mobile=&mibao_wenti=&mibao_daan=&extension="))
                 .openedSession);
}

// Without limits set, the stand-in keeps 10,000 sessions and 10,000
// accounts: at the edge all are kept, one more session pushes out one,
// one more account is refused.
void TestDevService::defaultCapsHoldTenThousand()
{
    AccountStore store;
    for (int i = 0; i < 10000; ++i)
        store.openSession();
    QCOMPARE(store.sessionCount(), 10000);
    store.openSession();
    QCOMPARE(store.sessionCount(), 10000);
    for (int i = 0; i < 10000; ++i)
        QVERIFY(store.addAccount(QStringLiteral("u%1").arg(i), {}));
    QVERIFY(!store.addAccount(QStringLiteral("one more"), {}));
    QVERIFY(!store.hasAccount(QStringLiteral("one more")));
}

// The codes remembered against replays are bounded: at the edge the first
// is still refused; past it the oldest is forgotten first, and a code
// taken again is remembered anew.
void TestDevService::rememberedCodesAreBounded()
{
    DevService service(MutualKey, PassPhrase);
    service.setLimits(5, 5, 16);
    const QString date = QStringLiteral("&date=") + EnvelopeDate(QDateTime::currentDateTime());
    auto handshake = [&](int code) {
        return codeOf(service.answerEnvelope(QStringLiteral("api=ZAvikSeSsL.in") + date + QStringLiteral("&mutualkey=")
                                             + MutualKey + QStringLiteral("&appsafecode=%1&sgin=&md5=").arg(100000000 + code))
                          .json);
    };
    const int bound = 100000;
    for (int i = 0; i < bound; ++i)
        if (handshake(i) != QLatin1String("100"))
            QFAIL(qPrintable(QStringLiteral("code %1 refused").arg(i)));
    QCOMPARE(handshake(0), QStringLiteral("421"));
    QCOMPARE(handshake(bound), QStringLiteral("100"));
    QCOMPARE(handshake(0), QStringLiteral("100"));
    QCOMPARE(handshake(0), QStringLiteral("421"));
    QCOMPARE(handshake(1), QStringLiteral("100"));
    QCOMPARE(handshake(bound - 1), QStringLiteral("421"));
}

// A code is remembered for 26 hours and 10 minutes, to the millisecond, and
// forgotten after: the same code with a fresh date then passes.
void TestDevService::codesAreForgottenAfterTheirTime()
{
    DevService service(MutualKey, PassPhrase);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    qint64 now = start;
    service.setClock([&now] { return now; });
    auto handshakeAt = [&](qint64 at) {
        now = at;
        const QString date = EnvelopeDate(QDateTime::fromMSecsSinceEpoch(at));
        return codeOf(service.answerEnvelope(QStringLiteral("api=ZAvikSeSsL.in&date=") + date + QStringLiteral("&mutualkey=")
                                             + MutualKey + QStringLiteral("&appsafecode=123456789&sgin=&md5="))
                          .json);
    };
    // The offsets from -12:00 to +14:00, and the window on both sides.
    const qint64 memoryMs = (26 * 60 + 2 * 5) * 60 * 1000;
    QCOMPARE(handshakeAt(start), QStringLiteral("100"));
    QCOMPARE(handshakeAt(start + memoryMs), QStringLiteral("421"));
    QCOMPARE(handshakeAt(start + memoryMs + 1), QStringLiteral("100"));
    QCOMPARE(handshakeAt(start + memoryMs + 2), QStringLiteral("421"));
}

// A session logged in again, as another user, is no longer the first
// user's: ending that user's other sessions leaves it alone.
void TestDevService::logInAgainEndsTheFirstUsersHold()
{
    AccountStore store;
    const QString shared = store.openSession();
    const QString other = store.openSession();
    store.logIn(shared, QStringLiteral("alice"));
    store.logIn(shared, QStringLiteral("bob"));
    store.logIn(other, QStringLiteral("alice"));
    QCOMPARE(store.logOutOtherSessions(QStringLiteral("alice"), other), 0);
    QCOMPARE(store.session(shared).user, QStringLiteral("bob"));
    QCOMPARE(store.logOutOtherSessions(QStringLiteral("bob"), other), 1);
    QCOMPARE(store.session(shared).user, QString());
    // One of two sessions of a user logs out: the other is still the user's.
    const QString third = store.openSession();
    store.logIn(shared, QStringLiteral("alice"));
    store.logOut(other);
    QCOMPARE(store.logOutOtherSessions(QStringLiteral("alice"), third), 1);
    QCOMPARE(store.session(shared).user, QString());
}

// A logged-in session pushed out by the cap is gone for its user too:
// ending that user's other sessions ends none.
void TestDevService::anEvictedSessionIsNoUsers()
{
    AccountStore store(2, 10);
    const QString first = store.openSession();
    const QString second = store.openSession();
    store.logIn(first, QStringLiteral("alice"));
    QVERIFY(store.touchSession(first));
    QVERIFY(store.touchSession(second));
    const QString third = store.openSession();
    QVERIFY(!store.touchSession(first));
    store.logIn(third, QStringLiteral("alice"));
    QCOMPARE(store.logOutOtherSessions(QStringLiteral("alice"), third), 0);
    QCOMPARE(store.session(third).user, QStringLiteral("alice"));
}

// The stand-in's accounts are bounded in bytes too: each field it keeps
// takes 128 characters, not one more.
// Every field an account keeps, from a registration or a password change,
// holds 128 characters and not one more.
void TestDevService::accountFieldsAreBounded_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("code");
    for (const char *field : {"user", "pwd", "qq", "mail", "mobile", "mibao_wenti", "mibao_daan", "extension", "pwda"}) {
        QTest::addRow("%s, 128", field) << field << 128 << "100";
        QTest::addRow("%s, 129", field) << field << 129 << "411";
    }
    // The name and the password must be there, each alone.
    QTest::newRow("user, empty") << "user" << 0 << "407";
    QTest::newRow("pwd, empty") << "pwd" << 0 << "407";
}

void TestDevService::accountFieldsAreBounded()
{
    QFETCH(QString, field);
    QFETCH(int, length);
    QFETCH(QString, code);
    DevService service(MutualKey, PassPhrase);
    const QString json = service.answerEnvelope(QStringLiteral("api=ZAvikSeSsL.in") + freshTail()).json;
    const QString token = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("data")).toString();
    const QString value = QString(length, u'x');
    // The typed fields of an operation, the one under test at its length
    // (with its second copy, where the operation asks for one).
    auto envelope = [&](const QString &api, QStringList own, const QString &twinOfPwdb) {
        // The list is passed by value, so the templates below stay unchanged. Pairs other than the
        // field under test keep their short values.
        for (QString &pair : own) {
            const QString key = pair.left(pair.indexOf(u'='));
            // pwdb repeats the password and must grow with it; otherwise the two would differ and
            // the reply would be about that and not about the length.
            if (key == field || (key == QLatin1String("pwdb") && field == twinOfPwdb))
                pair = key + u'=' + value;
        }
        return QStringLiteral("api=%1&ZAvikSeSsL=%2").arg(api, token) + freshTail() + u'&' + own.join(u'&');
    };
    const QStringList registration = {"user=u", "pwd=p", "pwdb=p", "qq=", "mail=", "coode=", "mobile=",
                                      "mibao_wenti=", "mibao_daan=", "extension="};
    // A field of the registration is tested by that single request.
    if (field != QLatin1String("pwda")) {
        QCOMPARE(codeOf(service.answerEnvelope(envelope(QStringLiteral("registration.lg"), registration, QStringLiteral("pwd"))).json),
                 code);
        return;
    }
    // The account must exist before its password can change. No registration field is called pwda,
    // so the template goes out unaltered.
    QCOMPARE(codeOf(service.answerEnvelope(envelope(QStringLiteral("registration.lg"), registration, QString())).json),
             QStringLiteral("100"));
    // The old password matches the registration above, so the length of the new one decides the
    // result.
    const QStringList change = {"user=u", "pwd=p", "pwda=n", "pwdb=n", "img="};
    QCOMPARE(codeOf(service.answerEnvelope(envelope(QStringLiteral("password.lg"), change, QStringLiteral("pwda"))).json), code);
}

// Past the cap, the connection with the least progress makes room. Each
// row opens connections of these kinds, oldest first, then one more:
// i idle, t trickling (half a request), a answered and kept alive;
// "wait" lets the grace of a connection just accepted pass.
void TestDevService::connectionCapDropsTheOldest_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("waitPastTheGrace");
    QTest::addColumn<QList<bool>>("open"); // after the last one came
    QTest::newRow("idle ones past the grace, the oldest goes") << QStringLiteral("iiii") << true
                                                               << QList<bool>{false, true, true, true, true};
    QTest::newRow("one just accepted is spared, a trickler goes") << QStringLiteral("ttti") << false
                                                                  << QList<bool>{false, true, true, true, true};
    // Four new ones are spared; a fifth makes it a flood, and the oldest new one goes.
    QTest::newRow("four new ones, a trickler goes") << QStringLiteral("ttiiii") << false
                                                    << QList<bool>{false, true, true, true, true, true, true};
    QTest::newRow("five new ones, the oldest of them goes") << QStringLiteral("ttiiiii") << false
                                                            << QList<bool>{true, true, false, true, true, true, true, true};
    QTest::newRow("a flood of new ones goes before tricklers") << QStringLiteral("ttiiiiii") << false
                                                               << QList<bool>{true, true, false, true, true, true, true, true, true};
    QTest::newRow("an answered connection is idle again") << QStringLiteral("ttat") << true
                                                          << QList<bool>{true, true, false, true, true};
}

void TestDevService::connectionCapDropsTheOldest()
{
    QFETCH(QString, kinds);
    QFETCH(bool, waitPastTheGrace);
    QFETCH(QList<bool>, open);
    DevService service(MutualKey, PassPhrase);
    service.setLimits(100, 100, int(kinds.size()));
    const quint16 port = service.listenOnLoopback();
    // Where the new ones are to be fresh, the service is older than the
    // grace: a connection is fresh by its own accept, not the service's start.
    if (!waitPastTheGrace)
        QTest::qWait(GuardedTcpServer::FreshGraceMs + 100);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    auto connectOne = [&](QChar kind) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        const bool connected = socket->waitForConnected(5000);
        QTcpSocket *raw = socket.get();
        sockets.push_back(std::move(socket));
        if (kind == u't')
            raw->write("POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        if (kind == u'a') {
            raw->write("POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 12\r\n\r\nparameter=00");
            // Answered, and kept open.
            if (!QTest::qWaitFor([raw] { return raw->bytesAvailable() > 0; }, 5000))
                return false;
        }
        QTest::qWait(30); // the service accepts it and reads what came
        return connected;
    };
    for (const QChar kind : kinds)
        QVERIFY(connectOne(kind));
    QCOMPARE(std::count_if(sockets.cbegin(), sockets.cend(),
                           [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }),
             qsizetype(kinds.size()));
    if (waitPastTheGrace)
        QTest::qWait(GuardedTcpServer::FreshGraceMs + 100);
    QVERIFY(connectOne(u'i'));
    QTest::qWait(100);
    QList<bool> stillOpen;
    for (const auto &socket : sockets)
        stillOpen << (socket->state() == QAbstractSocket::ConnectedState);
    QCOMPARE(stillOpen, open);
}

// A session used within the idle time lives on; one left unused past it
// is gone.
void TestDevService::unusedSessionsExpire()
{
    AccountStore store(10, 10, 400);
    const QString token = store.openSession();
    const QString neverUsed = store.openSession();
    QTest::qWait(250);
    QVERIFY(store.touchSession(token));
    QCOMPARE(store.sessionCount(), 2); // 250 ms: both within their time
    QTest::qWait(250);
    QVERIFY(store.touchSession(token)); // 500 ms after opening, 250 after its last use
    QCOMPARE(store.sessionCount(), 1);   // the one never used is gone
    QVERIFY(!store.touchSession(neverUsed));
    QTest::qWait(600);
    // A new session pushes out the ones past their time as it opens.
    store.openSession();
    QCOMPARE(store.sessionCount(), 1);
    QVERIFY(!store.touchSession(token));
}

// A heartbeat moves the session's time on from its log-in; one for a
// session the store does not hold changes nothing.
void TestDevService::heartbeatMovesItsTimeOn()
{
    AccountStore store;
    const QString token = store.openSession();
    store.logIn(token, QStringLiteral("u"));
    const QDateTime loggedIn = store.session(token).lastHeartbeat;
    QCOMPARE(loggedIn, store.session(token).loginTime);
    QTest::qWait(20);
    store.heartbeat(QStringLiteral("not a token"));
    QCOMPARE(store.session(token).lastHeartbeat, loggedIn);
    store.heartbeat(token);
    QVERIFY(store.session(token).lastHeartbeat > loggedIn);
    QCOMPARE(store.session(token).loginTime, loggedIn);

    // The same through the service, whose times are given to the second.
    DevService service(MutualKey, PassPhrase);
    const QString json = service.answerEnvelope(QStringLiteral("api=ZAvikSeSsL.in") + freshTail()).json;
    const QString session = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("data")).toString();
    auto call = [&](const QString &api, const QString &own = QString()) {
        return QJsonDocument::fromJson(
                   service.answerEnvelope(QStringLiteral("api=%1&ZAvikSeSsL=%2").arg(api, session) + freshTail() + own).json.toUtf8())
            .object();
    };
    call(QStringLiteral("registration.lg"),
         QStringLiteral("&user=u&pwd=p&pwdb=p&qq=&mail=&coode=&mobile=&mibao_wenti=&mibao_daan=&extension="));
    QCOMPARE(call(QStringLiteral("login.lg"), QStringLiteral("&user=u&pwd=p&coode=")).value(QStringLiteral("code")).toString(),
             QStringLiteral("123"));
    QTest::qWait(1100);
    QCOMPARE(call(QStringLiteral("timeout.lg")).value(QStringLiteral("code")).toString(), QStringLiteral("100"));
    const QJsonObject info = call(QStringLiteral("lginfo.lg"));
    QVERIFY2(info.value(QStringLiteral("last_heartbeat")).toString() > info.value(QStringLiteral("login_time")).toString(),
             QJsonDocument(info).toJson().constData());
}

// With every session used, a new one pushes out the least recently used.
void TestDevService::leastRecentlyUsedGoesWhenAllAreUsed()
{
    AccountStore store(3, 10);
    const QString a = store.openSession(), b = store.openSession(), c = store.openSession();
    // The order of use, b c a, differs from the order of opening, a b c. If age decided, a would
    // go; since use decides, b must.
    for (const QString &token : {b, c, a})
        QVERIFY(store.touchSession(token));
    store.openSession();
    QCOMPARE(store.sessionCount(), 3);
    QVERIFY(!store.touchSession(b));
    QVERIFY(store.touchSession(c));
    QVERIFY(store.touchSession(a));
}

// A captured request sent again is refused; a flood of handshakes pushes
// out sessions nobody used, not one that is logged in.
void TestDevService::replaysAndFloodsSpareSessionsInUse()
{
    DevService service(MutualKey, PassPhrase);
    service.setLimits(5, 10, 256);
    auto answer = [&](const QString &envelope) { return service.answerEnvelope(envelope).json; };
    // Kept in a variable so that exactly the same text, with its code, can be sent again.
    const QString handshake = QStringLiteral("api=ZAvikSeSsL.in") + freshTail();
    const QString first = answer(handshake);
    QCOMPARE(codeOf(first), QStringLiteral("100"));
    QCOMPARE(codeOf(answer(handshake)), QStringLiteral("421"));
    // Three hours on, the same date still passes for a sender three zones
    // west: the code is still remembered.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // The code must be remembered for as long as its date can still pass in some zone, which is
    // far longer than the window itself.
    service.setClock([start] { return start + 3 * 3600 * 1000; });
    QCOMPARE(codeOf(answer(handshake)), QStringLiteral("421"));
    // The clock goes back to real time, because the envelopes below carry real dates.
    service.setClock([] { return QDateTime::currentMSecsSinceEpoch(); });

    const QString token = QJsonDocument::fromJson(first.toUtf8()).object().value(QStringLiteral("data")).toString();
    auto call = [&](const QString &api, const QString &own = QString()) {
        return codeOf(answer(QStringLiteral("api=%1&ZAvikSeSsL=%2").arg(api, token) + freshTail() + own));
    };
    QCOMPARE(call(QStringLiteral("registration.lg"),
                  QStringLiteral("&user=u&pwd=p&pwdb=p&qq=&mail=&coode=&mobile=&mibao_wenti=&mibao_daan=&extension=")),
             QStringLiteral("100"));
    // From here on the session is in use, unlike those the flood is about to open.
    QCOMPARE(call(QStringLiteral("login.lg"), QStringLiteral("&user=u&pwd=p&coode=")), QStringLiteral("123"));
    // Twenty handshakes at a limit of five: each must succeed, and each new session has to find
    // its place at the expense of an unused one.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(codeOf(answer(QStringLiteral("api=ZAvikSeSsL.in") + freshTail())), QStringLiteral("100"));
    QCOMPARE(service.sessionCount(), 5);
    // 100 and not 404 or 106, so both the session and its login survived.
    QCOMPARE(call(QStringLiteral("lginfo.lg")), QStringLiteral("100"));
}

// A flood of connections that send nothing, far past the cap: a client
// that sends its request slowly (300 ms, in three pieces) is still answered,
// since the connections without progress go first.
void TestDevService::sendingClientsOutlastAnIdleFlood()
{
    DevService service(MutualKey, PassPhrase);
    service.setLimits(100, 100, 16);
    const quint16 port = service.listenOnLoopback();
    // A deque, because the oldest sockets are dropped from the front as new ones join at the back.
    std::deque<std::unique_ptr<QTcpSocket>> flood;
    int opened = 0;
    QTimer flooder;
    connect(&flooder, &QTimer::timeout, this, [&] {
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // Returns at once; the connection is made while the event loop runs in the waits
            // below.
            socket->connectToHost(QHostAddress::LocalHost, port);
            flood.push_back(std::move(socket));
            ++opened;
        }
        // Limits how many sockets the test itself holds. Destroying the oldest closes them, and
        // 200 is still far above the cap of 16.
        while (flood.size() > 200)
            flood.pop_front();
    });
    flooder.start(5);
    // Gives the flood time to fill the cap before the first real client arrives.
    QTest::qWait(200);

    int answered = 0;
    for (int round = 0; round < 4; ++round) {
        const QString envelope = QStringLiteral("api=ZAvikSeSsL.in") + freshTail();
        // The body is encrypted the way the client does it, so a 200 depends on the request
        // arriving whole.
        const QByteArray body = BodyCodec::requestBody(BodyCodec(PassPhrase).requestData(envelope));
        const QByteArray request = "POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        // Integer division: a request of 400 bytes goes out as 133, 133 and 134, the last piece
        // taking the rest.
        const qsizetype third = request.size() / 3;
        client.write(request.left(third));
        QTest::qWait(150);
        client.write(request.mid(third, third));
        QTest::qWait(150);
        client.write(request.mid(2 * third));
        QByteArray reply;
        // The condition also collects the data each time it is evaluated. It ends at the blank
        // line after the headers or when the connection is lost; a time-out simply leaves this
        // round uncounted.
        [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { reply += client.readAll(); return reply.contains("\r\n\r\n") || client.state() != QAbstractSocket::ConnectedState; }, 3000);
        if (reply.startsWith("HTTP/1.1 200"))
            ++answered;
    }
    flooder.stop();
    qInfo("idle flood: %d connections opened against a cap of 16; %d of 4 slow requests answered", opened, answered);
    // Makes sure there really was a flood: more than 400 connections is over 25 times the cap.
    // With fewer, four answers would prove little.
    QVERIFY2(opened > 400, qPrintable(QString::number(opened)));
    QCOMPARE(answered, 4);
}

// Creates a QCoreApplication without a GUI, which gives the sockets and timers the event loop they
// need.
QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
