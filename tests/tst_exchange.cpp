#include "protocol/Protocol.h"
#include "tests/support/RawHttpServer.h"
#include "client/BoundedCookieJar.h"
#include "client/FailureText.h"
#include "client/ServiceClient.h"
#include "client/Trace.h"
#include "client/TraceLog.h"
#include "tests/support/TestKeys.h"

#include <QFile>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QNetworkCookie>
#include <QtTest>

#include "tests/support/QuickTry.h"

#include <functional>

using namespace TestKeys;

namespace {

// Keeps an object alive past its deleteLater(), so that it can still emit.
class KeepAlive : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::DeferredDelete; }
};

const QString HandshakeReply = QStringLiteral("{\"code\":\"100\",\"data\":\"tok42\",\"msg\":\"ok\"}");

// Everything the process logs while a test runs.
QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(QString::fromLatin1(context.category) + QStringLiteral("|") + message);
}

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handshakeOnTheWire();
    void cookieAndTokenGoBack();
    void envelopeSizes_data();
    void envelopeSizes();
    void replyIsTrimmedAndBreaksAreCRLF();
    void faults_data();
    void faults();
    void refusedConnection();
    void oneExchangeAtATime();
    void cookieJarBounds_data();
    void cookieJarBounds();
    void cookieFloodStaysUnderTheCaps_data();
    void cookieFloodStaysUnderTheCaps();
    void connectionReuse_data();
    void connectionReuse();
    void queueIsBounded();
    void refusalOutlivesNoExchange();
    void finishInFlightBoundsTheOneInFlight_data();
    void finishInFlightBoundsTheOneInFlight();
    void retiredManagersGoByTime();
    void queuedRequestsOutlastTheRetiredManagers();
    void cookiesOnTheWire_data();
    void cookiesOnTheWire();
    void staleReplySignalsAreIgnored();
    void requestFromAHandlerGoesOnce();
    void handlerMayEndTheClient();
    void httpsChecksThePeer();
    void closeWithoutReplyArrivesOnce();
    void closeAfterEachReplyStaysAtMostOnce();
    void trickleEndsByTheDeadline();
    void idleTimeCountsFromTheLastData();
    void limitThatFiredIsNamed_data();
    void limitThatFiredIsNamed();
    void traceEscapesControlCharacters();
    void traceHoldsNoSecret();
    void traceLogIsBounded();
    void traceLinesCutBetweenWholeCharacters_data();
    void traceLinesCutBetweenWholeCharacters();
    void proxyFailuresNameTheProxy_data();
    void proxyFailuresNameTheProxy();
    void loginAskedForIsNamed();
    void unreachableProxyIsNamed_data();
    void unreachableProxyIsNamed();
    void closedThroughAProxyIsTheClose();
    void newSettingsLeaveTheOldProxy();
    void lostReplyAdvice_data();
    void lostReplyAdvice();
    void limitIsSaidInSeconds_data();
    void limitIsSaidInSeconds();
    void serviceIsNamedWithItsPort_data();
    void serviceIsNamedWithItsPort();
    void stateComesBeforeTheReply();
    void droppedRequestLeavesTheOneInFlight();
    void renewalStartsOnlyFromNewOrOpen_data();
    void renewalStartsOnlyFromNewOrOpen();
    void renewalWithoutATokenDropsWhatWaits();
    // Last: it installs the program's trace output for the rest of the run.
    void traceKeptForTheWindowIsCutAsTheWholeLine_data();
    void traceKeptForTheWindowIsCutAsTheWholeLine();
};

void TestExchange::handshakeOnTheWire()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    const QDateTime before = QDateTime::currentDateTime();
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.first().at(1).toString(), HandshakeReply);
    QCOMPARE(client.session().G_ZAvikSeSsL, QStringLiteral("tok42"));
    QCOMPARE(server.requests.size(), 1);

    const RecordedRequest &r = server.requests.first();
    QCOMPARE(r.requestLine, QByteArray("POST /app.php?appid=12345678&m=0123456789abcdef0123456789abcdef HTTP/1.1"));
    // The six headers are the service's requirement, copied here on purpose.
    const QList<QPair<QByteArray, QByteArray>> fixed = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko"},
        {"Connection", "Keep-Alive"},
        {"Accept", "text/html, application/xhtml+xml, */*"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Cache-Control", "no-cache"},
    };
    for (const auto &[name, value] : fixed) {
        int count = 0;
        for (const auto &h : r.headers)
            count += h.first.compare(name, Qt::CaseInsensitive) == 0;
        QVERIFY2(count == 1, name.constData());
        QCOMPARE(r.header(name), value);
    }
    QVERIFY(r.body.startsWith("parameter="));
    const QByteArray hex = r.body.mid(10);
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{16})+$")).match(QString::fromLatin1(hex)).hasMatch());

    const auto fields = fieldsOf(envelopeOf(r.body));
    QStringList keys;
    for (const auto &f : fields)
        keys << f.first;
    QCOMPARE(keys, QStringList({"api", "date", "mutualkey", "appsafecode", "sgin", "md5"}));
    QCOMPARE(fields[0].second, QStringLiteral("ZAvikSeSsL.in"));
    QCOMPARE(fields[2].second, MutualKey);
    QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{8}$")).match(fields[3].second).hasMatch());
    QCOMPARE(fields[4].second, QString());
    QCOMPARE(fields[5].second, QString());
    const QString date = fields[1].second;
    QCOMPARE(date.size(), 18);
    const QDateTime sent = QDateTime::fromString(date, QStringLiteral("yyyy-MM-ddHH:mm:ss"));
    QVERIFY2(sent.isValid(), qPrintable(date));
    QVERIFY(qAbs(before.secsTo(sent)) <= 5);
}

void TestExchange::cookieAndTokenGoBack()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        if (server.requests.size() == 1)
            return CannedReply::http(200, encrypted(HandshakeReply), "Set-Cookie: ZAVIKSID=c00k1e; Path=/\r\n");
        return CannedReply::http(200, encrypted(QStringLiteral("state")));
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count(), 1);
    client.GetLgInfo();
    QTRY_COMPARE(replies.count(), 2);
    QCOMPARE(replies.at(1).at(1).toString(), QStringLiteral("state"));
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests.at(1).header("Cookie").contains("ZAVIKSID=c00k1e"));
    const auto fields = fieldsOf(envelopeOf(server.requests.at(1).body));
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[0], qMakePair(QStringLiteral("api"), QStringLiteral("lginfo.lg")));
    QCOMPARE(fields[1], qMakePair(QStringLiteral("ZAvikSeSsL"), QStringLiteral("tok42")));
}

void TestExchange::envelopeSizes_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<int>("hexDigits");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("8 bytes") << QStringLiteral("api=abcd") << 16;
    QTest::newRow("9 bytes") << QStringLiteral("api=abcde") << 32;
}

void TestExchange::envelopeSizes()
{
    QFETCH(QString, envelope);
    QFETCH(int, hexDigits);
    RawHttpServer server;
    Exchange exchange(server.url(), PassPhrase);
    bool done = false;
    exchange.HttpPost(envelope, [&](const ExchangeResult &) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().body.size(), 10 + hexDigits);
    QCOMPARE(envelopeOf(server.requests.first().body), envelope);
}

void TestExchange::replyIsTrimmedAndBreaksAreCRLF()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        return CannedReply::http(200, encrypted(QStringLiteral(" \r\n line one\nline two \n\n")));
    };
    Exchange exchange(server.url(), PassPhrase);
    ExchangeResult result;
    bool done = false;
    exchange.HttpPost(QStringLiteral("a\nb"), [&](const ExchangeResult &r) { result = r; done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(result.reply, QStringLiteral("line one\r\nline two"));
    // The envelope's own line breaks travel as CR LF.
    QCOMPARE(envelopeOf(server.requests.first().body), QStringLiteral("a\r\nb"));
}

void TestExchange::faults_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("outcome"); // "empty", "error", or the reply text
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<FailureReason>("orReason"); // where Qt may end either way
    using R = FailureReason;

    const QByteArray good = encrypted(HandshakeReply);
    const QByteArray tokenReply = HandshakeReply.toUtf8();
    auto http = [](int status, const QByteArray &body, const QByteArray &extra = {}) {
        return CannedReply::http(status, body, extra).bytes;
    };
    QTest::newRow("200 answered") << http(200, good) << false << false << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("200 empty body") << http(200, "") << false << false << QStringLiteral("empty") << R::None << R::None;
    QTest::newRow("silent server") << QByteArray() << false << true << QStringLiteral("empty") << R::TimedOut << R::TimedOut;
    QTest::newRow("404") << http(404, good) << false << false << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("500") << http(500, good) << false << false << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("302 not followed") << http(302, good, "Location: /elsewhere\r\n") << false << false << QStringLiteral("empty") << R::Redirect << R::Redirect;
    QTest::newRow("close mid-body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + good.left(32) << true << false << QStringLiteral("empty") << R::Closed << R::Closed;
    QTest::newRow("cut chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n") + good.left(15) << true << false
        << QStringLiteral("empty") << R::Closed << R::NotWholeBlocks;
    // A whole valid reply inside the oversize body: only the cap empties it.
    QTest::newRow("valid reply, then 2 MiB of blanks") << http(200, good + QByteArray(2 * 1024 * 1024, ' ')) << false << false
                                                      << QStringLiteral("empty") << R::TooLarge << R::TooLarge;
    QTest::newRow("oversize") << http(200, QByteArray(2 * 1024 * 1024, '0')) << false << false << QStringLiteral("empty") << R::TooLarge << R::TooLarge;
    // The cap's edge: a body of exactly 1 MiB is read, one byte more is not.
    const qsizetype mib = 1024 * 1024;
    QTest::newRow("valid reply padded to exactly 1 MiB") << http(200, good + QByteArray(mib - good.size(), ' ')) << false << false
                                                        << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("valid reply padded to 1 MiB and 1") << http(200, good + QByteArray(mib + 1 - good.size(), ' ')) << false << false
                                                      << QStringLiteral("empty") << R::TooLarge << R::TooLarge;
    // Success is 200 to 299, and nothing either side.
    QTest::newRow("299") << http(299, good) << false << false << QString::fromUtf8(tokenReply) << R::None << R::None;
    // A 3xx without a Location is a status, not a redirect.
    QTest::newRow("300") << http(300, good) << false << false << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("304") << http(304, good) << false << false << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("broken gzip") << http(200, "not gzip at all", "Content-Encoding: gzip\r\n") << false << false
                                 << QStringLiteral("empty") << R::Network << R::Network;
    QTest::newRow("199") << http(199, good) << false << false << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("not UTF-8") << http(200, "\xff\xfe" + good) << false << false << QStringLiteral("empty") << R::NotText << R::NotText;
    QTest::newRow("trailing CR LF") << http(200, good + "\r\n") << false << false << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("trailing LF") << http(200, good + "\n") << false << false << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("odd hex") << http(200, good + "A") << false << false << QStringLiteral("empty") << R::NotWholeBlocks << R::NotWholeBlocks;
    // The odd last character is not read, whatever it is: no whole block is left.
    QTest::newRow("odd trailing non-hex") << http(200, "ABZ") << false << false << QStringLiteral("empty") << R::NotWholeBlocks << R::NotWholeBlocks;
    QTest::newRow("not whole blocks") << http(200, good.left(good.size() - 2)) << false << false << QStringLiteral("empty") << R::NotWholeBlocks << R::NotWholeBlocks;
    QTest::newRow("another key") << http(200, encrypted(HandshakeReply, QStringLiteral("SomeOtherPhrase"))) << false << false
                                 << QStringLiteral("empty") << R::WrongKey << R::WrongKey;
    // Qt takes a head of up to 100 lines and drops a longer or larger one
    // whole; the reply must end at once with that reason, kept alive or not.
    auto lines = [](int count, const QByteArray &line) {
        QByteArray head;
        for (int i = 0; i < count; ++i)
            head += line + QByteArray::number(i) + "\r\n";
        return head;
    };
    QTest::newRow("100 header lines") << http(200, good, lines(98, "X-Filler: ")) << false << false
                                      << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("101 header lines") << http(200, good, lines(99, "X-Filler: ")) << false << false
                                      << QStringLiteral("empty") << R::HeadRefused << R::HeadRefused;
    QTest::newRow("150 header lines") << http(200, good, lines(148, "X-Filler: ")) << false << false
                                      << QStringLiteral("empty") << R::HeadRefused << R::HeadRefused;
    // Closed, the body Qt reads up to the close is the reply itself.
    QTest::newRow("101 header lines, then a close") << http(200, good, lines(99, "X-Filler: ")) << true << false
                                                    << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("150 header lines, then a close") << http(200, good, lines(148, "X-Filler: ")) << true << false
                                                    << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("10,000 Set-Cookie lines") << http(200, good, lines(10000, "Set-Cookie: c=")) << false << false
                                             << QStringLiteral("empty") << R::HeadRefused << R::HeadRefused;
    QTest::newRow("one header of 300 KB") << http(200, good, "X-Big: " + QByteArray(300 * 1000, 'x') + "\r\n") << false << false
                                          << QStringLiteral("empty") << R::HeadRefused << R::HeadRefused;
    // Without a single header line a reply is still HTTP: its body runs to the close.
    QTest::newRow("no header lines, HTTP/1.0") << "HTTP/1.0 200 OK\r\n\r\n" + good << true << false
                                               << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("no header lines, HTTP/1.1") << "HTTP/1.1 200 OK\r\n\r\n" + good << true << false
                                               << QString::fromUtf8(tokenReply) << R::None << R::None;
    QTest::newRow("bare 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false
                              << QStringLiteral("empty") << R::None << R::None;
    QTest::newRow("bare 503, kept alive") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n\r\n") << false << false
                                          << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("bare 503, then a close") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n\r\n") << true << false
                                            << QStringLiteral("empty") << R::HttpStatus << R::HttpStatus;
    QTest::newRow("401") << http(401, good, "WWW-Authenticate: Basic realm=\"s\"\r\n") << false << false
                         << QStringLiteral("empty") << R::ServiceAuth << R::ServiceAuth;
    // A 407 with no proxy set: one on the way, unknown to this computer.
    QTest::newRow("407") << http(407, good, "Proxy-Authenticate: Basic realm=\"p\"\r\n") << false << false
                         << QStringLiteral("empty") << R::ProxyAuth << R::ProxyAuth;
    QTest::newRow("error page") << http(200, "<html>Bad gateway</html>") << false << false << QStringLiteral("error") << R::NotHex << R::NotHex;
    QTest::newRow("non-hex in whole blocks") << http(200, "zzzzzzzzzzzzzzzz") << false << false << QStringLiteral("error") << R::NotHex << R::NotHex;
}

void TestExchange::faults()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, close);
    QFETCH(bool, silent);
    QFETCH(QString, outcome);
    QFETCH(FailureReason, reason);
    QFETCH(FailureReason, orReason);

    RawHttpServer server;
    CannedReply canned;
    canned.bytes = response;
    canned.close = close;
    canned.silent = silent;
    server.responder = [&](const RecordedRequest &) { return canned; };
    ServiceClient client(settingsFor(server.url()));
    // Short where the time-out is the outcome; where it is not, long enough
    // that Qt's slow read of a large head ends first, so a stall shows as
    // the wrong reason.
    client.exchange().setTransferTimeout(silent ? 300 : 5000);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QSignalSpy failures(&client, &ServiceClient::operationFailed);

    client.m_session.G_ZAvikSeSsL = QStringLiteral("before");
    QElapsedTimer clock;
    clock.start();
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count() + failures.count(), 1, 10000);
    // The idle time-out is 300 ms: not a moment sooner.
    if (silent)
        QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    if (outcome == QLatin1String("error")) {
        QCOMPARE(failures.count(), 1);
        // Told in words: a web page, or something that is not a reply.
        const QString said = failures.first().at(1).toString();
        const bool page = qstrcmp(QTest::currentDataTag(), "error page") == 0;
        QVERIFY2(said.contains(QLatin1String(page ? "is a web page" : "does not look like a reply"))
                     && !said.contains(QLatin1String("0x")),
                 qPrintable(said));
        QCOMPARE(client.session().G_ZAvikSeSsL, QStringLiteral("before"));
    } else if (outcome == QLatin1String("empty")) {
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies.first().at(1).toString(), QString());
        QCOMPARE(client.session().G_ZAvikSeSsL, QString());
    } else {
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies.first().at(1).toString(), outcome);
        QCOMPARE(client.session().G_ZAvikSeSsL, QStringLiteral("tok42"));
    }
    const Failure failure = failures.isEmpty() ? replies.first().at(2).value<Failure>() : Failure::of(FailureReason::NotHex);
    // When the close comes with the last bytes, Qt at times ends a cut chunked
    // body as if it were whole; the cut then shows as a cut cipher block.
    if (failure.reason != orReason)
        QCOMPARE(failure.reason, reason);
    // A head Qt dropped, on a connection kept alive, ends after a short silence, not at the idle time-out.
    if (failure.reason == FailureReason::HeadRefused || (!close && response.endsWith("Unavailable\r\n\r\n")))
        QVERIFY2(clock.elapsed() >= 1000 - 50 && clock.elapsed() < 1000 + 3000, // a second's silence
                 qPrintable(QString::number(clock.elapsed())));
    const int sentStatus = response.startsWith("HTTP/1.") ? response.mid(9, 3).toInt() : 0;
    if (reason == FailureReason::HttpStatus || reason == FailureReason::Redirect || reason == FailureReason::ServiceAuth
        || reason == FailureReason::ProxyAuth)
        QCOMPARE(failure.httpStatus, sentStatus);
    if (reason == FailureReason::ProxyAuth)
        QCOMPARE(failure.detail, QString()); // no proxy of ours to name
    if (reason == FailureReason::Redirect)
        QCOMPARE(failure.detail, response.contains("Location: /elsewhere") ? QStringLiteral("/elsewhere") : QString());
    QCOMPARE(server.requests.size(), 1);

    // The client keeps working afterwards.
    canned = CannedReply::http(200, encrypted(QStringLiteral("next")));
    client.GetLgInfo();
    QTRY_VERIFY_WITH_TIMEOUT(replies.count() >= 1 && replies.last().at(1).toString() == QLatin1String("next"), 10000);
    QVERIFY(!client.isBusy());
}

void TestExchange::refusedConnection()
{
    quint16 closedPort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ServiceClient client(settingsFor(QUrl(QStringLiteral("http://127.0.0.1:%1/app.php").arg(closedPort))));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.first().at(1).toString(), QString());
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::Unreachable);
    QCOMPARE(client.session().G_ZAvikSeSsL, QString());
    // Later operations still run and send the empty token.
    client.UserTimeOut();
    QTRY_COMPARE(replies.count(), 2);
}

void TestExchange::oneExchangeAtATime()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        CannedReply r = CannedReply::http(200, encrypted(QString::number(server.requests.size())));
        r.delayMs = 100;
        return r;
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QSignalSpy busy(&client, &ServiceClient::busyChanged);
    client.GetLgInfo();
    client.UserTimeOut();
    client.UserLogout();
    QVERIFY(client.isBusy());
    QCOMPARE(client.exchange().pendingCount(), 2);
    QTRY_COMPARE(replies.count(), 3);
    QCOMPARE(server.maxInFlight, 1);
    QCOMPARE(server.requests.size(), 3);
    const QStringList apis = {QStringLiteral("lginfo.lg"), QStringLiteral("timeout.lg"), QStringLiteral("cancellation.lg")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(fieldsOf(envelopeOf(server.requests[i].body)).first().second, apis[i]);
        QCOMPARE(replies[i].at(1).toString(), QString::number(i + 1));
    }
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
}

// The jar's caps at their edges: bytes per cookie, cookies per domain and
// in all, the oldest going first.
void TestExchange::cookieJarBounds_data()
{
    QTest::addColumn<int>("domains");
    QTest::addColumn<int>("perDomain");
    QTest::addColumn<int>("valueBytes"); // the name is one letter
    QTest::addColumn<int>("kept");
    QTest::newRow("4,096 bytes") << 1 << 1 << 4095 << 1;
    QTest::newRow("4,097 bytes") << 1 << 1 << 4096 << 0;
    QTest::newRow("50 in a domain") << 1 << 50 << 10 << 50;
    QTest::newRow("51 in a domain") << 1 << 51 << 10 << 50;
    QTest::newRow("3,000 in all") << 60 << 50 << 10 << 3000;
    QTest::newRow("3,050 in all") << 61 << 50 << 10 << 3000;
}

void TestExchange::cookieJarBounds()
{
    QFETCH(int, domains);
    QFETCH(int, perDomain);
    QFETCH(int, valueBytes);
    QFETCH(int, kept);
    struct Jar : BoundedCookieJar
    {
        using QNetworkCookieJar::allCookies;
    } jar;
    for (int d = 0; d < domains; ++d) {
        QList<QNetworkCookie> cookies;
        for (int i = 0; i < perDomain; ++i)
            cookies << QNetworkCookie("c" + QByteArray::number(i), QByteArray(valueBytes, 'v'));
        // "c0" and the like are two bytes of name: keep the total as the row says.
        if (perDomain == 1)
            cookies.first().setName("n");
        jar.setCookiesFromUrl(cookies, QUrl(QStringLiteral("http://h%1.example/").arg(d)));
    }
    const QList<QNetworkCookie> all = jar.allCookies();
    QCOMPARE(all.size(), kept);
    if (kept == 0)
        return;
    // The newest are those kept: the last domain whole, the last cookie there.
    QCOMPARE(all.last().domain(), QStringLiteral("h%1.example").arg(domains - 1));
    QCOMPARE(all.last().name(), perDomain == 1 ? QByteArray("n") : "c" + QByteArray::number(perDomain - 1));
    const int dropped = domains * perDomain - kept;
    if (dropped > 0 && domains > 1)
        QCOMPARE(all.first().domain(), QStringLiteral("h%1.example").arg(dropped / perDomain));
    if (dropped > 0 && domains == 1)
        QCOMPARE(all.first().name(), "c" + QByteArray::number(dropped));
}

void TestExchange::cookieFloodStaysUnderTheCaps_data()
{
    QTest::addColumn<int>("valueBytes");
    QTest::newRow("small: the count per domain binds") << 10;
    QTest::newRow("1 KB: the header's size binds") << 1000;
}

// 95 cookies with every reply, and one too large for any jar; like the
// stand-in, the fixture refuses a request whose headers pass 16 KiB.
void TestExchange::cookieFloodStaysUnderTheCaps()
{
    QFETCH(int, valueBytes);
    const int requests = 20;
    const int perReply = 95;
    const qsizetype headerCap = 16 * 1024;
    const int perDomain = 50;              // the jar's cap per domain
    const qsizetype cookieLine = 8 * 1024; // and the Cookie header's
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &request) {
        if (request.raw.size() - request.body.size() > headerCap)
            return CannedReply::http(431, QByteArray());
        QByteArray headers;
        const qsizetype n = server.requests.size();
        for (int i = 0; i < perReply; ++i)
            headers += "Set-Cookie: c" + QByteArray::number(n) + "_" + QByteArray::number(i) + "=" + QByteArray(valueBytes, 'v') + "; Path=/\r\n";
        headers += "Set-Cookie: huge=" + QByteArray(5000, 'h') + "; Path=/\r\n";
        return CannedReply::http(200, encrypted(QStringLiteral("ok")), headers);
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    for (int i = 0; i < requests; ++i) {
        client.UserTimeOut();
        QTRY_COMPARE(replies.count(), i + 1);
        QCOMPARE(replies.last().at(1).toString(), QStringLiteral("ok"));
    }
    const QByteArray cookie = server.requests.last().header("Cookie");
    const QList<QByteArray> sent = cookie.split(';');
    QVERIFY(!cookie.contains("huge="));
    // The newest stay, the oldest went: the last request follows the
    // reply before it, whose cookies are c<last>_0 to c<last>_94.
    const QByteArray last = "c" + QByteArray::number(requests - 1) + "_";
    QVERIFY(cookie.contains(last + QByteArray::number(perReply - 1) + "="));
    QVERIFY(!cookie.contains("c1_"));
    const qsizetype line = QByteArray("Cookie: \r\n").size() + cookie.size();
    if (valueBytes == 10) {
        QCOMPARE(sent.size(), perDomain);
        QVERIFY(cookie.contains(last + QByteArray::number(perReply - perDomain) + "="));
        QVERIFY(!cookie.contains(last + QByteArray::number(perReply - perDomain - 1) + "="));
    } else {
        // At the cap, and one older cookie more would pass it.
        const qsizetype oneMore = sent.first().trimmed().size() + 2;
        QVERIFY2(line <= cookieLine, qPrintable(QString::number(line)));
        QVERIFY2(line + oneMore > cookieLine, qPrintable(QString::number(line)));
    }
}

// Seen at the server by the connections it accepts: a kept-alive connection
// serves the next request, except after a failed transfer or a pause past
// the reuse limit.
void TestExchange::connectionReuse_data()
{
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("connections"); // after three requests
    QTest::newRow("one after another") << 200 << 0 << 1;
    QTest::newRow("after a failure") << 500 << 0 << 2;
    QTest::newRow("pause within the limit") << 200 << 150 << 1;
    QTest::newRow("pause past the limit") << 200 << 600 << 2;
}

void TestExchange::connectionReuse()
{
    QFETCH(int, firstStatus);
    QFETCH(int, pauseMs);
    QFETCH(int, connections);
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        return CannedReply::http(server.requests.size() == 1 ? firstStatus : 200, encrypted(QStringLiteral("ok")));
    };
    ServiceClient client(settingsFor(server.url()));
    client.exchange().transport().setKeepAliveReuse(400);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    for (int i = 0; i < 3; ++i) {
        client.GetLgInfo();
        QTRY_COMPARE(replies.count(), i + 1);
        QTRY_VERIFY(!client.isBusy());
        if (i == 0)
            QTest::qWait(pauseMs);
    }
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(server.connections, connections);
}

void TestExchange::queueIsBounded()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        CannedReply r = CannedReply::http(200, encrypted(QStringLiteral("ok")));
        r.delayMs = 20;
        return r;
    };
    Exchange exchange(server.url(), PassPhrase);
    QList<FailureReason> reasons;
    // One in flight and 8 waiting are taken; the tenth and eleventh are not.
    const int waiting = 8;
    for (int i = 0; i < waiting + 3; ++i)
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { reasons << r.failure.reason; });
    QCOMPARE(exchange.pendingCount(), waiting);
    QTRY_COMPARE(reasons.size(), waiting + 3);
    QCOMPARE(reasons.count(FailureReason::QueueFull), 2);
    QCOMPARE(reasons.count(FailureReason::None), waiting + 1);
    QCOMPARE(server.requests.size(), qsizetype(waiting + 1));
}

// Ending the queue: what waits ends at once, once, as Dropped (and never
// reaches the service), the one in flight has its bound (its one result then Abandoned, on a connection not
// reused), and what is posted after goes after it, never beside it.
void TestExchange::finishInFlightBoundsTheOneInFlight_data()
{
    QTest::addColumn<int>("replyAfterMs"); // -1: never
    QTest::newRow("answered within the bound") << 100;
    QTest::newRow("held past the bound") << -1;
}

void TestExchange::finishInFlightBoundsTheOneInFlight()
{
    QFETCH(int, replyAfterMs);
    constexpr int BoundMs = 400;
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        CannedReply r = CannedReply::http(200, encrypted(QString::number(server.requests.size())));
        if (server.requests.size() == 1) {
            r.silent = replyAfterMs < 0;
            r.delayMs = std::max(replyAfterMs, 0);
        }
        return r;
    };
    Exchange exchange(server.url(), PassPhrase);
    QList<ExchangeResult> first;
    QList<FailureReason> dropped;
    QStringList after;
    QElapsedTimer clock;
    exchange.HttpPost(QStringLiteral("api=first"), [&](const ExchangeResult &r) { first << r; });
    exchange.HttpPost(QStringLiteral("api=waiting"), [&](const ExchangeResult &r) { dropped << r.failure.reason; });
    QTRY_COMPARE(server.requests.size(), 1);
    clock.start();
    exchange.finishInFlight(BoundMs);
    QCOMPARE(dropped, QList<FailureReason>{FailureReason::Dropped});
    qint64 secondAt = -1;
    connect(&server, &RawHttpServer::requestArrived, this, [&] { secondAt = clock.elapsed(); });
    exchange.HttpPost(QStringLiteral("api=after"), [&](const ExchangeResult &r) { after << r.reply; });
    QTRY_COMPARE_WITH_TIMEOUT(after.size(), 1, 5000);
    QTest::qWait(100);
    QCOMPARE(first.size(), 1);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(envelopeOf(server.requests[1].body), QStringLiteral("api=after"));
    QCOMPARE(after.first(), QStringLiteral("2"));
    if (replyAfterMs >= 0) {
        QCOMPARE(first.first().reply, QStringLiteral("1"));
        QVERIFY2(secondAt < BoundMs, qPrintable(QString::number(secondAt)));
    } else {
        QCOMPARE(first.first().failure.reason, FailureReason::Abandoned);
        QVERIFY2(secondAt >= BoundMs - 20 && secondAt < BoundMs + 600, qPrintable(QString::number(secondAt)));
        QCOMPARE(server.connections, 2);
    }
}

// A request refused by a full queue is answered a turn later; an exchange
// destroyed meanwhile calls no handler of it.
void TestExchange::refusalOutlivesNoExchange()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::silence(); };
    auto exchange = std::make_unique<Exchange>(server.url(), PassPhrase);
    int called = 0;
    // One in flight and eight waiting at most: the ninth waiting is refused.
    constexpr int MaxPending = 8;
    for (int i = 0; i < MaxPending + 1; ++i)
        exchange->HttpPost(QStringLiteral("api=x"), [](const ExchangeResult &) {});
    exchange->HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { called += r.failure.reason == FailureReason::QueueFull; });
    QCOMPARE(exchange->pendingCount(), MaxPending);
    exchange.reset();
    QTest::qWait(50);
    QCOMPARE(called, 0);
}

// Each failure starts the next request on a fresh manager. The one it
// replaces is destroyed only after its grace, never at once (that would
// wait for its thread on this one); with the most of them waiting so, the
// next request waits for the oldest to go rather than reuse a connection.
void TestExchange::retiredManagersGoByTime()
{
    RawHttpServer server;
    server.setRefusing(true);
    // Before the exchange: the managers it destroys at its end still report here.
    QElapsedTimer clock;
    clock.start();
    struct Seen
    {
        QPointer<QNetworkAccessManager> manager;
        qint64 createdAt = -1;
        qint64 retiredAt = -1;
        qint64 destroyedAt = -1;
    };
    std::vector<std::unique_ptr<Seen>> seen;
    Exchange exchange(server.url(), PassPhrase);
    auto note = [&] {
        QNetworkAccessManager *current = exchange.networkAccessManager();
        if (!seen.empty() && seen.back()->manager == current)
            return;
        if (!seen.empty())
            seen.back()->retiredAt = clock.elapsed();
        auto entry = std::make_unique<Seen>();
        entry->manager = current;
        entry->createdAt = clock.elapsed();
        Seen *raw = entry.get();
        connect(current, &QObject::destroyed, this, [&clock, raw] { raw->destroyedAt = clock.elapsed(); });
        seen.push_back(std::move(entry));
    };
    note();
    // Two retired managers at most, each for a grace of 250 ms.
    constexpr int MaxRetired = 2;
    constexpr int GraceMs = 250;
    const int requests = MaxRetired + 4;
    int failed = 0;
    std::function<void()> send = [&] {
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) {
            failed += r.failure.isFailure();
            if (failed < requests)
                QTimer::singleShot(0, this, send);
        });
        note();
    };
    // Each new request's manager is noted as it starts, also one that waited.
    connect(&exchange, &Exchange::busyChanged, this, [&] { note(); });
    send();
    QTRY_VERIFY_WITH_TIMEOUT(failed == requests, 20000);
    note();
    // Every request after a failure went on a manager of its own.
    QCOMPARE(seen.size(), std::size_t(requests));
    qint64 alive = 0;
    for (const auto &s : seen) {
        if (s->destroyedAt >= 0)
            QVERIFY2(s->destroyedAt - s->retiredAt >= GraceMs - 50,
                     qPrintable(QStringLiteral("retired at %1, destroyed at %2").arg(s->retiredAt).arg(s->destroyedAt)));
        alive += !s->manager.isNull();
    }
    QVERIFY(alive <= MaxRetired + 1);
    // The cap at its edge: with two retired the third manager came at once;
    // the fourth, one past it, waited for the oldest's grace (a coarse
    // timer, which may fire 5% early).
    const auto since = [&](int made, int retired) { return seen[made]->createdAt - seen[retired]->retiredAt; };
    QVERIFY2(since(2, 0) < GraceMs * 2 / 3, qPrintable(QString::number(since(2, 0))));
    QVERIFY2(since(3, 0) >= GraceMs * 95 / 100, qPrintable(QString::number(since(3, 0))));
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(seen.cbegin(), seen.cend(), [](const auto &s) { return !s->manager.isNull(); }) == 1,
                             GraceMs + 2000);
    QCOMPARE(exchange.networkAccessManager(), seen.back()->manager.data());
}

// Requests queued at once against a service that is down: each failure
// retires a manager, and the requests past the cap wait for the oldest to
// go, then go on; every one of them ends.
void TestExchange::queuedRequestsOutlastTheRetiredManagers()
{
    RawHttpServer server;
    server.setRefusing(true);
    Exchange exchange(server.url(), PassPhrase);
    // Past the two retired managers there may be.
    const int requests = 2 + 4;
    int failed = 0;
    for (int i = 0; i < requests; ++i)
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { failed += r.failure.isFailure(); });
    QTRY_VERIFY_WITH_TIMEOUT(failed == requests, 20000);
    QVERIFY(!exchange.isBusy());
}

// The Cookie header on the wire, at its cap and one byte past it, also
// after a failure has moved the requests to a fresh manager: the oldest
// cookie is left out first, and the cookies go on.
void TestExchange::cookiesOnTheWire_data()
{
    QTest::addColumn<int>("lineBytes"); // of "Cookie: a=...; b=...; c=...\r\n"
    QTest::newRow("8,192 bytes") << 8192;
    QTest::newRow("8,193 bytes") << 8193;
}

void TestExchange::cookiesOnTheWire()
{
    QFETCH(int, lineBytes);
    // "Cookie: " and "\r\n", the three names with their "=", two "; ".
    const int values = lineBytes - 8 - 2 - 3 * 2 - 2 * 2;
    const QByteArray a(values / 3, 'a'), b(values / 3, 'b'), c(values - 2 * (values / 3), 'c');
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        switch (server.requests.size()) {
        case 1:
            return CannedReply::http(200, encrypted(HandshakeReply),
                                     "Set-Cookie: a=" + a + "\r\nSet-Cookie: b=" + b + "\r\nSet-Cookie: c=" + c + "\r\n");
        case 2:
            return CannedReply::closedAtOnce();
        default:
            return CannedReply::http(200, encrypted(QStringLiteral("ok")));
        }
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    client.GetLgInfo();
    client.GetLgInfo();
    QTRY_COMPARE(replies.count(), 3);
    QCOMPARE(replies.at(1).at(2).value<Failure>().reason, FailureReason::Closed);
    // The cap, 8 KiB for the whole line, as a number of its own.
    const int cap = 8192;
    for (int i : {1, 2}) {
        const QByteArray cookie = server.requests.at(i).header("Cookie");
        if (lineBytes <= cap) {
            QCOMPARE(8 + cookie.size() + 2, qsizetype(lineBytes));
        } else {
            QVERIFY2(!cookie.contains("a=") && cookie.contains("b=" + b) && cookie.contains("c=" + c), cookie.left(20).constData());
            QVERIFY(8 + cookie.size() + 2 <= cap);
        }
    }
}

void TestExchange::staleReplySignalsAreIgnored()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        CannedReply r = CannedReply::http(200, encrypted(QString::number(server.requests.size())));
        r.delayMs = server.requests.size() == 1 ? 0 : 300;
        return r;
    };
    Exchange exchange(server.url(), PassPhrase);
    KeepAlive keepAlive;
    QPointer<QNetworkReply> first;
    QStringList replies;
    exchange.HttpPost(QStringLiteral("api=one"), [&](const ExchangeResult &r) { replies << r.reply; });
    first = exchange.networkAccessManager()->findChild<QNetworkReply *>();
    QVERIFY(first);
    first->installEventFilter(&keepAlive);
    QTRY_COMPARE(replies.size(), 1);
    exchange.HttpPost(QStringLiteral("api=two"), [&](const ExchangeResult &r) { replies << r.reply; });
    QTRY_COMPARE(server.requests.size(), 2);

    // The first reply, finished and no longer in flight, signals again.
    QVERIFY(first);
    Q_EMIT first->readyRead();
    Q_EMIT first->finished();
    QCOMPARE(replies, QStringList{QStringLiteral("1")});
    QVERIFY(exchange.isBusy());
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(replies.last(), QStringLiteral("2"));
    QVERIFY(!exchange.isBusy());
    delete first.data();
}

void TestExchange::requestFromAHandlerGoesOnce()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        return CannedReply::http(200, encrypted(QString::number(server.requests.size())));
    };
    Exchange exchange(server.url(), PassPhrase);
    QSignalSpy busy(&exchange, &Exchange::busyChanged);
    QStringList replies;
    std::function<void(const ExchangeResult &)> chain = [&](const ExchangeResult &r) {
        replies << r.reply;
        if (replies.size() == 1 || replies.size() == 3)
            exchange.HttpPost(QStringLiteral("api=next"), chain);
    };
    exchange.HttpPost(QStringLiteral("api=first"), chain);
    // One more waits in the queue behind the chain's first request.
    exchange.HttpPost(QStringLiteral("api=queued"), [&](const ExchangeResult &r) { replies << QStringLiteral("q") + r.reply; });
    QTRY_COMPARE(replies.size(), 4);
    QTest::qWait(100);
    QCOMPARE(replies, (QStringList{"1", "q2", "3", "4"}));
    QCOMPARE(server.requests.size(), 4);
    QCOMPARE(server.maxInFlight, 1);
    QCOMPARE(busy.count(), 2);
    QVERIFY(!exchange.isBusy());
}

void TestExchange::handlerMayEndTheClient()
{
    // The handler deletes the client whose exchange called it; under the
    // address sanitizer any later touch of the exchange is a failure.
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    auto *client = new ServiceClient(settingsFor(server.url()));
    QPointer<ServiceClient> watch(client);
    connect(client, &ServiceClient::replyReceived, client, [client] { delete client; });
    client->GetZAvikSeSsL();
    client->GetLgInfo();
    QTRY_VERIFY(!watch);
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 1);
}

void TestExchange::httpsChecksThePeer()
{
    RawHttpServer server(RawHttpServer::Transport::Tls);
    server.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(QStringLiteral("over tls"))); };

    // The self-signed certificate is not trusted: nothing is sent, the reply is empty.
    {
        Exchange exchange(server.url(), PassPhrase);
        ExchangeResult result;
        result.reply = QStringLiteral("unset");
        bool done = false;
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { result = r; done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(result.reply, QString());
        QCOMPARE(server.requests.size(), 0);
        QCOMPARE(result.failure.reason, FailureReason::Tls);
    }
    // Reached by a name the certificate does not hold: every problem with
    // it is told, not only the first.
    {
        QUrl byName = server.url();
        byName.setHost(QStringLiteral("localhost"));
        Exchange exchange(byName, PassPhrase);
        ExchangeResult result;
        bool done = false;
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { result = r; done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(result.failure.reason, FailureReason::Tls);
        QVERIFY2(result.failure.detail.contains(QLatin1String("self-signed"))
                     && result.failure.detail.contains(QLatin1String("host name")),
                 qPrintable(result.failure.detail));
    }

    // A server that speaks no TLS: the handshake fails with no certificate
    // errors, and Qt's own words say why.
    {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket *socket = plain.nextPendingConnection())
                socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        });
        Exchange exchange(QUrl(QStringLiteral("https://127.0.0.1:%1/app.php").arg(plain.serverPort())), PassPhrase);
        ExchangeResult result;
        bool done = false;
        exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { result = r; done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(result.failure.reason, FailureReason::Tls);
        QVERIFY(!result.failure.detail.isEmpty());
    }

    // Trusted as a CA, it carries the exchange.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    QFile crt(QStringLiteral(ZAVIK_TEST_DATA "/loopback-test.crt"));
    QVERIFY(crt.open(QIODevice::ReadOnly));
    trusting.addCaCertificate(QSslCertificate(crt.readAll()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    Exchange exchange(server.url(), PassPhrase);
    ExchangeResult result;
    bool done = false;
    exchange.HttpPost(QStringLiteral("api=x"), [&](const ExchangeResult &r) { result = r; done = true; });
    QTRY_VERIFY(done);
    QSslConfiguration::setDefaultConfiguration(saved);
    QCOMPARE(result.reply, QStringLiteral("over tls"));
    QCOMPARE(server.requests.size(), 1);
    // HTTP/1.1, as the service speaks it, though the server offers HTTP/2 first.
    QVERIFY(server.requests.first().requestLine.endsWith(" HTTP/1.1"));
}

void TestExchange::closeWithoutReplyArrivesOnce()
{
    // A service that closes without any reply sees the request once; Qt may
    // not send it again on a new connection on its own.
    RawHttpServer server;
    int arrivals = 0;
    server.responder = [&](const RecordedRequest &) {
        if (++arrivals == 1)
            return CannedReply::closedAtOnce();
        return CannedReply::http(200, encrypted(QStringLiteral("second request")));
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.UserTimeOut();
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.first().at(1).toString(), QString());
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::Closed);
    QTest::qWait(200);
    QCOMPARE(server.requests.size(), 1);

    // The next request, the person's own, goes out and is answered.
    client.UserTimeOut();
    QTRY_COMPARE(replies.count(), 2);
    QCOMPARE(replies.last().at(1).toString(), QStringLiteral("second request"));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.maxInFlight, 1);
}

void TestExchange::closeAfterEachReplyStaysAtMostOnce()
{
    // A service that drops the kept-alive connection after every reply,
    // without saying so. A request that meets such a close just as it goes
    // out is not sent again: the person is told, and tries again.
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        CannedReply r = CannedReply::http(200, encrypted(QString::number(server.requests.size())));
        r.close = true;
        return r;
    };
    ServiceClient client(settingsFor(server.url()));
    QStringList replies;
    connect(&client, &ServiceClient::replyReceived, this, [&](Operation, const QString &reply, const Failure &failure) {
        QVERIFY(failure.reason == FailureReason::None || failure.reason == FailureReason::Closed);
        replies << (failure.isFailure() ? QStringLiteral("closed") : reply);
        if (replies.size() < 20)
            client.UserTimeOut();
    });
    client.UserTimeOut();
    QTRY_COMPARE(replies.size(), 20);
    QTest::qWait(100);
    QVERIFY2(replies.count(QStringLiteral("closed")) <= 10, qPrintable(replies.join(u' ')));
    // No body arrives twice (each carries its own appsafecode).
    QSet<QByteArray> bodies;
    for (const RecordedRequest &r : server.requests)
        bodies.insert(r.body);
    QCOMPARE(bodies.size(), server.requests.size());
    QVERIFY(server.requests.size() <= 20);
}

void TestExchange::trickleEndsByTheDeadline()
{
    // One byte at a time, each well inside the idle time-out.
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> sockets;
    QTimer drip;
    connect(&raw, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = raw.nextPendingConnection();
        sockets << s;
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    });
    connect(&drip, &QTimer::timeout, this, [&] {
        for (QTcpSocket *s : sockets)
            s->write("0");
    });
    drip.start(50);
    ServiceClient client(settingsFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(raw.serverPort()))));
    client.exchange().setTransferTimeout(400);
    client.exchange().setDeadline(700);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QElapsedTimer clock;
    clock.start();
    client.GetLgInfo();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 5000);
    QVERIFY(clock.elapsed() >= 650 && clock.elapsed() < 3000);
    QCOMPARE(replies.first().at(1).toString(), QString());
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::DeadlinePassed);
    QVERIFY(!client.isBusy());
}

// The sentence names the limit that ended the transfer: a request's own
// deadline (the log-out's), not the transport's, and the idle time-out.
void TestExchange::limitThatFiredIsNamed_data()
{
    QTest::addColumn<bool>("trickle");      // data every 50 ms, so that only a deadline ends it
    QTest::addColumn<int>("ownDeadlineMs"); // 0: none of its own
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<QString>("named");
    QTest::newRow("its own deadline") << true << 600 << FailureReason::DeadlinePassed << "within 0.6 seconds";
    QTest::newRow("the transport's deadline") << true << 0 << FailureReason::DeadlinePassed << "within 0.9 seconds";
    QTest::newRow("the idle time-out") << false << 600 << FailureReason::TimedOut << "nothing for 0.3 seconds";
}

void TestExchange::limitThatFiredIsNamed()
{
    QFETCH(bool, trickle);
    QFETCH(int, ownDeadlineMs);
    QFETCH(FailureReason, reason);
    QFETCH(QString, named);
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> sockets;
    connect(&raw, &QTcpServer::newConnection, this, [&] {
        sockets << raw.nextPendingConnection();
        if (trickle)
            sockets.last()->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    });
    QTimer drip;
    connect(&drip, &QTimer::timeout, this, [&] {
        for (QTcpSocket *s : sockets)
            s->write("0");
    });
    if (trickle)
        drip.start(50);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(raw.serverPort()));
    Exchange exchange(url, PassPhrase);
    exchange.setTransferTimeout(300);
    exchange.setDeadline(900);
    QList<ExchangeResult> results;
    exchange.HttpPost([] { return QStringLiteral("api=x"); }, [&](const ExchangeResult &r) { results << r; },
                      ownDeadlineMs ? std::optional<int>(ownDeadlineMs) : std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 5000);
    QCOMPARE(results.first().failure.reason, reason);
    const QString line = FailureText::describe(Operation::Logout, results.first().failure, url);
    QVERIFY2(line.contains(named), qPrintable(line));
}

void TestExchange::idleTimeCountsFromTheLastData()
{
    // Part of a reply after 250 ms, then silence: the idle time-out of 1000 ms
    // runs from that part, so the reply ends at about 1250 ms: not at 1000,
    // and not at 2000, a whole time-out after the check that found it still
    // within its time.
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        CannedReply r;
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
        r.delayMs = 250;
        return r;
    };
    ServiceClient client(settingsFor(server.url()));
    client.exchange().setTransferTimeout(1000);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QElapsedTimer clock;
    clock.start();
    client.GetLgInfo();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 5000);
    QVERIFY2(clock.elapsed() >= 1220 && clock.elapsed() < 1750, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::TimedOut);
    QCOMPARE(server.requests.size(), 1);
}

// A kept line is cut between whole characters, never inside a pair: at the
// edge of the cut and one before it, and a line that fits stays whole.
void TestExchange::traceLinesCutBetweenWholeCharacters_data()
{
    QTest::addColumn<int>("pairAt");   // where the two halves of U+1F600 begin
    QTest::addColumn<int>("length");   // of the whole line
    QTest::addColumn<QString>("ends"); // the kept line's end
    const int cut = TraceLog::MaxLineChars - 1; // then the ellipsis
    const QString face = QStringLiteral("\U0001F600");
    QTest::newRow("pair across the cut") << cut - 1 << TraceLog::MaxLineChars + 5 << QStringLiteral("a…");
    QTest::newRow("pair just before the cut") << cut - 2 << TraceLog::MaxLineChars + 5 << face + QStringLiteral("…");
    QTest::newRow("pair ends the line that fits") << TraceLog::MaxLineChars - 2 << TraceLog::MaxLineChars << face;
}

void TestExchange::traceLinesCutBetweenWholeCharacters()
{
    QFETCH(int, pairAt);
    QFETCH(int, length);
    QFETCH(QString, ends);
    QString line(length, u'a');
    line.replace(pairAt, 2, QStringLiteral("\U0001F600"));
    TraceLog::clear();
    TraceLog::append(line);
    const QString kept = TraceLog::lines().value(0);
    QVERIFY2(kept.endsWith(ends), qPrintable(kept.right(4)));
    QVERIFY(kept.size() <= TraceLog::MaxLineChars);
    for (qsizetype i = 0; i < kept.size(); ++i)
        QVERIFY(!kept[i].isHighSurrogate() || (i + 1 < kept.size() && kept[i + 1].isLowSurrogate()));
    TraceLog::clear();
}

void TestExchange::traceEscapesControlCharacters()
{
    RawHttpServer server;
    // C0 (ESC, BEL), DEL and C1 (CSI as U+009B): every class of control
    // character; the paragraph and line separators before a forged request
    // line; a right-to-left override and an isolate.
    const QByteArray hostile = "\x1b]0;owned\x07\x1b[2J\x1b]52;c;ZXZpbA==\x07\x7f\xc2\x9b" "2J"
        + QStringLiteral("\u2029\u2028发送加密数据包:FORGED\u202e\u2066x").toUtf8() + encrypted(HandshakeReply);
    server.responder = [&](const RecordedRequest &) { return CannedReply::http(200, hostile); };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QSignalSpy failures(&client, &ServiceClient::operationFailed);
    g_messages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count() + failures.count(), 1);
    // A valid reply traces exactly as it came.
    server.responder = [&](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    client.GetLgInfo();
    QTRY_COMPARE(replies.count() + failures.count(), 2);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QString all = g_messages.join(u'\n');
    const QList<char16_t> reordering = {0x2028, 0x2029, 0x061c, 0x200e, 0x200f, 0x202a, 0x202e, 0x2066, 0x2069};
    for (QChar c : all)
        QVERIFY2(((c.unicode() >= 0x20 && c.unicode() != 0x7f && (c.unicode() < 0x80 || c.unicode() > 0x9f)) || c == u'\n')
                     && !reordering.contains(c.unicode()),
                 qPrintable(all));
    // One request line only: the forged one stays inside the reply's line.
    QCOMPARE(all.count(QStringLiteral("发送加密数据包:")), 3);
    QVERIFY2(all.contains(QStringLiteral("\\u2029\\u2028发送加密数据包:FORGED\\u202e\\u2066x")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("请求获得内容:\\x1b]0;owned\\x07\\x1b[2J")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("\\x07\\x7f\\x9b2J")), qPrintable(all));
    QVERIFY(g_messages.last().endsWith(QStringLiteral("请求获得内容:") + QString::fromLatin1(encrypted(HandshakeReply))));
}

void TestExchange::traceHoldsNoSecret()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);

    g_messages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const QString typedPassword = QStringLiteral("Typed-Pa55word");
    client.GetZAvikSeSsL();
    client.UserLogin(QStringLiteral("alice"), typedPassword);
    client.RemoteLogout(QStringLiteral("alice"), typedPassword);
    client.UserChangePwd(QStringLiteral("alice"), typedPassword, typedPassword + u'2', typedPassword + u'2');
    client.UserReg({QStringLiteral("bob"), typedPassword, typedPassword});
    QTRY_COMPARE(replies.count(), 5);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(g_messages.size(), 10);
    for (int i = 0; i < g_messages.size(); ++i) {
        const QString prefix = i % 2 == 0 ? QStringLiteral("zavik.trace|发送加密数据包:") : QStringLiteral("zavik.trace|请求获得内容:");
        QVERIFY2(g_messages[i].startsWith(prefix), qPrintable(g_messages[i]));
    }
    QVERIFY(g_messages[0].endsWith(QString::fromLatin1(server.requests[0].body.mid(10))));
    QVERIFY(g_messages[1].endsWith(QString::fromLatin1(encrypted(HandshakeReply))));
    const QString all = g_messages.join(u'\n');
    for (const QString &secret : {PassPhrase, GetDesKey8(PassPhrase), MutualKey, typedPassword})
        QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
}

// A proxy that wants credentials is named as the proxy, whichever way it
// is reached; credentials set for it go with the first and only request.
void TestExchange::proxyFailuresNameTheProxy_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("acceptsThem");
    QTest::addColumn<QByteArrayList>("requestLines");
    QTest::addColumn<FailureReason>("reason");
    const QByteArray post = "POST http://service.invalid:8080/app.php HTTP/1.1";
    const QByteArray connect = "CONNECT service.invalid:8443 HTTP/1.1";
    using R = FailureReason;
    QTest::newRow("http, none set") << "http" << false << false << QByteArrayList{post} << R::ProxyAuth;
    QTest::newRow("http, refused") << "http" << true << false << QByteArrayList{post} << R::ProxyAuth;
    QTest::newRow("http, accepted") << "http" << true << true << QByteArrayList{post} << R::None;
    QTest::newRow("https, none set") << "https" << false << false << QByteArrayList{connect} << R::ProxyAuth;
    // Qt asks again with them itself: nothing of the request is in a CONNECT.
    QTest::newRow("https, refused") << "https" << true << false << QByteArrayList{connect, connect} << R::ProxyAuth;
}

void TestExchange::proxyFailuresNameTheProxy()
{
    QFETCH(QString, scheme);
    QFETCH(bool, credentials);
    QFETCH(bool, acceptsThem);
    QFETCH(QByteArrayList, requestLines);
    QFETCH(FailureReason, reason);

    RawHttpServer proxy;
    const QByteArray expected = "Basic " + QByteArray("user:pass word").toBase64();
    proxy.responder = [&](const RecordedRequest &request) {
        if (acceptsThem && request.header("Proxy-Authorization") == expected)
            return CannedReply::http(200, encrypted(HandshakeReply));
        return CannedReply::http(407, "<html>Who are you?</html>", "Proxy-Authenticate: Basic realm=\"p\"\r\n");
    };
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port(),
                                                     credentials ? QStringLiteral("user") : QString(),
                                                     credentials ? QStringLiteral("pass word") : QString()));
    auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
    const QUrl service(scheme == QLatin1String("http") ? QStringLiteral("http://service.invalid:8080/app.php")
                                                       : QStringLiteral("https://service.invalid:8443/app.php"));
    ServiceClient client(settingsFor(service));
    client.exchange().setTransferTimeout(5000);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);

    const Failure failure = replies.first().at(2).value<Failure>();
    QCOMPARE(failure.reason, reason);
    QByteArrayList seen;
    for (const RecordedRequest &request : std::as_const(proxy.requests))
        seen << request.requestLine;
    QCOMPARE(seen, requestLines);
    if (scheme == QLatin1String("http"))
        QCOMPARE(proxy.requests.first().header("Proxy-Authorization"), credentials ? expected : QByteArray());
    if (reason == FailureReason::None) {
        QCOMPARE(client.session().G_ZAvikSeSsL, QStringLiteral("tok42"));
        return;
    }
    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    QCOMPARE(failure.detail, proxyAddress);
    const QString line = FailureText::describe(Operation::Handshake, failure, service);
    QVERIFY2(line.contains(QStringLiteral("The proxy ") + proxyAddress + QStringLiteral(" asked for a user name and password")),
             qPrintable(line));
    // The next request goes on a fresh connection, set up the same way:
    // once more what the proxy saw, and the same failure.
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 2, 10000);
    QCOMPARE(replies.at(1).at(2).value<Failure>().reason, reason);
    QByteArrayList again;
    for (const RecordedRequest &request : std::as_const(proxy.requests))
        again << request.requestLine;
    QCOMPARE(again, requestLines + requestLines);
    if (scheme == QLatin1String("http"))
        QCOMPARE(proxy.requests.last().header("Proxy-Authorization"), credentials ? expected : QByteArray());
}

// New settings that reach the service without the proxy the old ones went
// through: the next handshake goes straight to it, on a fresh connection,
// and its failures name the service, not the old proxy.
void TestExchange::newSettingsLeaveTheOldProxy()
{
    RawHttpServer proxy;
    RawHttpServer direct;
    for (RawHttpServer *server : {&proxy, &direct})
        server->responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    // The proxy, with credentials, for the old service's host only.
    struct ForOneHost : QNetworkProxyFactory
    {
        QNetworkProxy proxy;
        QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
        {
            if (query.peerHostName() == QLatin1String("service.invalid"))
                return {proxy};
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
    };
    auto *factory = new ForOneHost;
    factory->proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("user"),
                                   QStringLiteral("pass"));
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });

    ServiceClient client(settingsFor(QUrl(QStringLiteral("http://service.invalid:8080/app.php"))));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(proxy.requests.size(), 1);
    client.renewSession(settingsFor(direct.url()));
    QTRY_COMPARE(replies.count(), 3);
    QCOMPARE(proxy.requests.size(), 2);
    QCOMPARE(direct.requests.size(), 1);
    QCOMPARE(apiOf(direct.requests.first()), QStringLiteral("ZAvikSeSsL.in"));

    direct.setRefusing(true);
    client.GetLgInfo();
    QTRY_COMPARE(replies.count(), 4);
    const Failure failure = replies.last().at(2).value<Failure>();
    QVERIFY(failure.reason != FailureReason::ProxyFailed);
    QVERIFY2(failure.via.isEmpty(), qPrintable(failure.via));
}

// A proxy that nothing answers at, or that refuses to connect to the
// service, is named with its address: the service was never reached.
void TestExchange::unreachableProxyIsNamed_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("connectStatus"); // 0: nothing listens at the proxy's address
    QTest::newRow("http, nothing listening") << "http" << 0;
    QTest::newRow("https, nothing listening") << "https" << 0;
    QTest::newRow("https, CONNECT refused with 403") << "https" << 403;
}

void TestExchange::unreachableProxyIsNamed()
{
    QFETCH(QString, scheme);
    QFETCH(int, connectStatus);
    RawHttpServer proxy;
    proxy.responder = [&](const RecordedRequest &) { return CannedReply::http(connectStatus, "<html>No</html>"); };
    if (connectStatus == 0)
        proxy.setRefusing(true);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
    const QUrl service(QStringLiteral("%1://service.invalid:8443/app.php").arg(scheme));
    ServiceClient client(settingsFor(service));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);
    const Failure failure = replies.first().at(2).value<Failure>();
    const QString line = FailureText::describe(Operation::Handshake, failure, service);
    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    QCOMPARE(failure.reason, FailureReason::ProxyFailed);
    QVERIFY2(line.contains(QStringLiteral("The proxy ") + proxyAddress), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1String("service.invalid")), qPrintable(line));
    // Qt gives no status for a refused CONNECT, only its words.
    QVERIFY(!failure.detail.isEmpty());
}

// Through a proxy, what is no failure of the proxy is told as it would be
// without one: a connection closed with no reply, passed on from the service.
void TestExchange::closedThroughAProxyIsTheClose()
{
    RawHttpServer proxy;
    proxy.responder = [](const RecordedRequest &) { return CannedReply::closedAtOnce(); };
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
    ServiceClient client(settingsFor(QUrl(QStringLiteral("http://service.invalid:8080/app.php"))));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::Closed);
}

// A service that asks for a login gets one request, and the person is told
// it asked, also when the url holds a user and password Qt would try.
void TestExchange::loginAskedForIsNamed()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        return CannedReply::http(401, "<html>Log in</html>", "WWW-Authenticate: Basic realm=\"s\"\r\n");
    };
    QUrl url = server.url();
    url.setUserInfo(QStringLiteral("user:password"));
    ServiceClient client(settingsFor(url));
    client.exchange().setTransferTimeout(5000);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);
    QCOMPARE(replies.first().at(2).value<Failure>().reason, FailureReason::ServiceAuth);
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), 1);
}

QTEST_GUILESS_MAIN(TestExchange)
// Where a request had gone out and its reply was lost, the service may have
// carried it out: the person is told how to check before trying again; where
// it never went out, or the service answered, that is not said.
void TestExchange::lostReplyAdvice_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<bool>("mayHaveActed");
    using R = FailureReason;
    const QList<R> lost = {R::TimedOut, R::DeadlinePassed, R::Closed, R::HeadRefused, R::Abandoned};
    const QList<R> notSent = {R::Unreachable, R::QueueFull, R::Tls, R::HttpStatus, R::WrongKey};
    for (const Operation op : {Operation::Register, Operation::ChangePassword, Operation::RemoteLogout}) {
        for (const R reason : lost)
            QTest::addRow("%d after %d", int(op), int(reason)) << op << reason << true;
        for (const R reason : notSent)
            QTest::addRow("%d after %d", int(op), int(reason)) << op << reason << false;
    }
}

void TestExchange::lostReplyAdvice()
{
    QFETCH(Operation, operation);
    QFETCH(FailureReason, reason);
    QFETCH(bool, mayHaveActed);
    const QString line = FailureText::describe(operation, Failure::of(reason), QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QCOMPARE(line.contains(QLatin1String("The request had gone out")), mayHaveActed);
}

// The limit that fired is said in seconds, one second in the singular.
void TestExchange::limitIsSaidInSeconds_data()
{
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("said");
    using R = FailureReason;
    QTest::newRow("idle, 0.999 s") << R::TimedOut << 999 << "sent nothing for 0.999 seconds.";
    QTest::newRow("idle, 1 s") << R::TimedOut << 1000 << "sent nothing for 1 second.";
    QTest::newRow("idle, 1.001 s") << R::TimedOut << 1001 << "sent nothing for 1.001 seconds.";
    QTest::newRow("idle, 2 s") << R::TimedOut << 2000 << "sent nothing for 2 seconds.";
    QTest::newRow("deadline, 1 s") << R::DeadlinePassed << 1000 << "within 1 second, so";
    QTest::newRow("deadline, 1.001 s") << R::DeadlinePassed << 1001 << "within 1.001 seconds, so";
    QTest::newRow("deadline, 30 s") << R::DeadlinePassed << 30000 << "within 30 seconds, so";
}

void TestExchange::limitIsSaidInSeconds()
{
    QFETCH(FailureReason, reason);
    QFETCH(int, limitMs);
    QFETCH(QString, said);
    const QString line = FailureText::describe(Operation::Login, Failure::of(reason, limitMs), QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QVERIFY2(line.startsWith(QLatin1String("The service at 127.0.0.1:9 ")) && line.contains(said), qPrintable(line));
}

// The service is named by host and port, the scheme's own port where the
// address gives none.
void TestExchange::serviceIsNamedWithItsPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("named");
    QTest::newRow("http") << "http://service.example/app.php" << "service.example:80";
    QTest::newRow("https") << "https://service.example/app.php" << "service.example:443";
    QTest::newRow("HTTPS") << "HTTPS://service.example/app.php" << "service.example:443";
    QTest::newRow("http, its own port") << "http://service.example:8080/app.php" << "service.example:8080";
    QTest::newRow("https, port 80") << "https://service.example:80/app.php" << "service.example:80";
}

void TestExchange::serviceIsNamedWithItsPort()
{
    QFETCH(QString, url);
    QFETCH(QString, named);
    const QString line = FailureText::describe(Operation::Login, Failure::of(FailureReason::Unreachable), QUrl(url));
    QVERIFY2(line.startsWith(QStringLiteral("The service at ") + named + QStringLiteral(" refused")), qPrintable(line));
}

// The state that follows from a reply (a session opened, a log-in accepted)
// is set before the reply is reported, so that whoever shows the reply
// shows it with the controls already right.
void TestExchange::stateComesBeforeTheReply()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        return CannedReply::http(200, encrypted(server.requests.size() == 1 ? HandshakeReply : QStringLiteral("{\"code\":\"123\"}")));
    };
    ServiceClient client(settingsFor(server.url()));
    QStringList order;
    connect(&client, &ServiceClient::sessionOpened, this, [&] { order << QStringLiteral("session ") + client.session().G_ZAvikSeSsL; });
    connect(&client, &ServiceClient::loginAccepted, this, [&] { order << QStringLiteral("log-in"); });
    connect(&client, &ServiceClient::replyReceived, this, [&](Operation op) { order << QStringLiteral("reply %1").arg(int(op)); });
    client.GetZAvikSeSsL();
    client.UserLogin(QStringLiteral("u"), QStringLiteral("p"));
    QTRY_COMPARE(order.size(), 4);
    QCOMPARE(order, (QStringList{QStringLiteral("session tok42"), QStringLiteral("reply %1").arg(int(Operation::Handshake)),
                                 QStringLiteral("log-in"), QStringLiteral("reply %1").arg(int(Operation::Login))}));
    // Each reply goes once handled: the manager keeps none of them.
    QTRY_VERIFY(client.exchange().networkAccessManager()->findChildren<QNetworkReply *>().isEmpty());
    // One after the other, answered: both on one kept-alive connection.
    QCOMPARE(server.connections, 1);
}

// A request dropped from the queue as the session ends leaves the one in
// flight alone: once that has gone out, its wait is told, then the
// log-out's. All before the event loop runs, so that nothing is written yet.
void TestExchange::droppedRequestLeavesTheOneInFlight()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(HandshakeReply)); };
    ServiceClient client(settingsFor(server.url()));
    QList<Operation> waits;
    connect(&client, &ServiceClient::awaitingReply, this, [&](Operation op) { waits << op; });
    client.GetZAvikSeSsL();
    client.UserTimeOut();
    client.closeSession();
    // Asked for once the close has begun, a request is refused, never sent.
    QVERIFY(!client.UserLogin(QStringLiteral("u"), QStringLiteral("p")));
    QTRY_COMPARE(client.state(), ServiceClient::SessionState::Closed);
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(waits, (QList<Operation>{Operation::Handshake, Operation::Logout}));
}

// A renewal asked for before anything went out opens the session; asked
// for while a handshake or a close runs, it adds nothing to the wire.
void TestExchange::renewalStartsOnlyFromNewOrOpen_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("apis");
    QTest::newRow("nothing sent yet") << QString() << QStringList{"ZAvikSeSsL.in"};
    QTest::newRow("a handshake on the wire") << "handshake" << QStringList{"ZAvikSeSsL.in"};
    QTest::newRow("a close running") << "close" << QStringList{"cancellation.lg"};
}

void TestExchange::renewalStartsOnlyFromNewOrOpen()
{
    QFETCH(QString, before);
    QFETCH(QStringList, apis);
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        CannedReply reply = CannedReply::http(200, encrypted(HandshakeReply));
        reply.delayMs = 200;
        return reply;
    };
    ServiceClient client(settingsFor(server.url()));
    if (before == QLatin1String("handshake"))
        client.GetZAvikSeSsL();
    else if (before == QLatin1String("close"))
        client.closeSession();
    client.renewSession();
    QTRY_VERIFY(!client.isBusy() && server.requests.size() == apis.size());
    QTest::qWait(300);
    QCOMPARE(apisOf(server.requests), apis);
}

// F5 in a session whose handshake brought no token: what waits is dropped,
// the request in flight is let finish, and the new handshake follows it.
void TestExchange::renewalWithoutATokenDropsWhatWaits()
{
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) {
        CannedReply reply = CannedReply::http(200, encrypted(QStringLiteral("{\"code\":\"100\"}")));
        reply.delayMs = server.requests.size() == 2 ? 300 : 0;
        return reply;
    };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QTRY_COMPARE(replies.count(), 1);
    QVERIFY(client.session().G_ZAvikSeSsL.isEmpty());
    client.GetLgInfo();
    QTRY_COMPARE(server.requests.size(), 2);
    client.UserTimeOut();
    client.renewSession();
    QTRY_VERIFY(server.requests.size() == 3 && !client.isBusy());
    QTest::qWait(200);
    QCOMPARE(apisOf(server.requests), (QStringList{"ZAvikSeSsL.in", "lginfo.lg", "ZAvikSeSsL.in"}));
}

// The trace kept for the window: its count and each line's length at the
// edge and one past it, the oldest going first.
void TestExchange::traceLogIsBounded()
{
    // 200 lines of at most 2,000 characters, as numbers of their own.
    const int maxLines = 200;
    const int maxChars = 2000;
    TraceLog::clear();
    for (int i = 0; i < maxLines; ++i)
        TraceLog::append(QString::number(i));
    QCOMPARE(TraceLog::lines().size(), maxLines);
    QCOMPARE(TraceLog::lines().first(), QStringLiteral("0"));
    TraceLog::append(QStringLiteral("one more"));
    QCOMPARE(TraceLog::lines().size(), maxLines);
    QCOMPARE(TraceLog::lines().first(), QStringLiteral("1"));
    QCOMPARE(TraceLog::lines().last(), QStringLiteral("one more"));
    TraceLog::append(QString(maxChars, u'x'));
    QCOMPARE(TraceLog::lines().last(), QString(maxChars, u'x'));
    TraceLog::append(QString(maxChars + 1, u'y'));
    QCOMPARE(TraceLog::lines().last().size(), maxChars);
    QVERIFY(TraceLog::lines().last().endsWith(u'…'));
    TraceLog::clear();
}

// As the program runs, the trace goes to the window's TraceLog alone, and a
// large reply is not copied whole into it: the line kept is still the
// whole line cut where the TraceLog cuts, also with an escape at the cut.
void TestExchange::traceKeptForTheWindowIsCutAsTheWholeLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("kept");
    const QString prefix = QStringLiteral("请求获得内容:");
    const int room = TraceLog::MaxLineChars - 1 - int(prefix.size()); // before the "…"
    QTest::newRow("short") << QByteArray("AB\x07") << prefix + QStringLiteral("AB\\x07");
    QTest::newRow("at the cap") << QByteArray(TraceLog::MaxLineChars - int(prefix.size()), 'A')
                                << prefix + QString(TraceLog::MaxLineChars - int(prefix.size()), u'A');
    QTest::newRow("one past the cap") << QByteArray(TraceLog::MaxLineChars - int(prefix.size()) + 1, 'A')
                                      << prefix + QString(room, u'A') + u'…';
    // The escape's four characters straddle the cut.
    QTest::newRow("escape at the cut") << QByteArray(room - 2, 'A') + '\x07' + QByteArray(5000, 'B')
                                       << prefix + QString(room - 2, u'A') + QStringLiteral("\\x") + u'…';
    QTest::newRow("1 MiB") << QByteArray(1 << 20, 'C') << prefix + QString(room, u'C') + u'…';
}

void TestExchange::traceKeptForTheWindowIsCutAsTheWholeLine()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, kept);
    installTraceOutput(false);
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &) { return CannedReply::http(200, reply); };
    ServiceClient client(settingsFor(server.url()));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    QSignalSpy failures(&client, &ServiceClient::operationFailed);
    TraceLog::clear();
    client.GetLgInfo();
    QTRY_COMPARE(replies.count() + failures.count(), 1);
    QCOMPARE(TraceLog::lines().size(), 2);
    QCOMPARE(TraceLog::lines().last(), kept);
    TraceLog::clear();
}

#include "tst_exchange.moc"
