// The stand-in service program under bad input and a bounded load, on 127.0.0.1.
#include "tests/support/DevServiceProcess.h"
#include "client/ServiceClient.h"
#include "protocol/Protocol.h"
#include "tests/support/TestKeys.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "tests/support/QuickTry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <vector>

using namespace TestKeys;

namespace {

QString handshakeEnvelope()
{
    const Envelope::Common common{QString(), EnvelopeDate(QDateTime::currentDateTime()), MutualKey, GetSzStr(9)};
    return *Envelope::build(specOf(Operation::Handshake), common, {});
}

QByteArray requestBody(const QString &envelope)
{
    return BodyCodec::requestBody(BodyCodec(PassPhrase).requestData(envelope));
}

QString replyCode(const QByteArray &hexBody)
{
    const QString json = BodyCodec(PassPhrase).decodeReply(QString::fromLatin1(hexBody)).text;
    return QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("code")).toString();
}

// Sends raw bytes on a fresh connection and returns all that comes back
// before the service closes it or the wait ends: up to the end of the first
// reply, or with toClose all of it, and then, once its first bytes have
// come, more.
QByteArray exchangeRaw(quint16 port, const QByteArray &bytes, int waitMs = 5000, bool toClose = false,
                       const QByteArray &then = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(bytes);
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    bool thenSent = then.isEmpty();
    while (t.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
        if (!thenSent && !reply.isEmpty()) {
            socket.write(then);
            socket.flush();
            thenSent = true;
        }
        if (!toClose && reply.contains("\r\n\r\n")) {
            const qsizetype end = reply.indexOf("\r\n\r\n");
            const qsizetype length = reply.toLower().mid(reply.toLower().indexOf("content-length:") + 15).split('\r').first().trimmed().toLongLong();
            if (reply.size() >= end + 4 + length)
                break;
        }
    }
    return reply + socket.readAll();
}

// Everything the service sends until it closes the connection (at most 3 s).
QByteArray readToClose(quint16 port, const QByteArray &bytes, const QByteArray &then = {})
{
    return exchangeRaw(port, bytes, 3000, true, then);
}

QByteArray post(const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class TestDevServiceLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badInput_data();
    void badInput();
    void keepsAnsweringUnderLoad();
    void headersInPiecesAreCapped();
    void slowConnectionsUnderALowDescriptorLimit();
    void connectionsKeptOpen_data();
    void connectionsKeptOpen();
    void requestDeadlineIsTheOneGiven();
    void commandLineBounds_data();
    void commandLineBounds();
    void handshakeFloodLevelsOff();
    void honestRequestsUnderAConnectionFlood_data();
    void honestRequestsUnderAConnectionFlood();
    void warningsAreRateLimited();

private:
    DevServiceProcess m_service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    quint16 m_port = 0;
};

void TestDevServiceLoad::initTestCase()
{
    QVERIFY(m_service.start());
    m_port = quint16(m_service.baseUrl().port());
}

void TestDevServiceLoad::badInput_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("code"); // of the decrypted JSON, when the status is 200

    QTest::newRow("declared body too large")
        << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\nparameter=00") << QByteArray("413") << QString();
    QTest::newRow("body too large") << post("parameter=" + QByteArray(200 * 1024, '0')) << QByteArray("413") << QString();
    QTest::newRow("declared body too large, no blank after the colon")
        << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length:10000000\r\n\r\nparameter=00") << QByteArray("413") << QString();
    // No length declared: the bytes that come are counted instead.
    QTest::newRow("chunked body too large")
        << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n32000\r\n" + QByteArray(200 * 1024, '0'))
        << QByteArray("413") << QString();
    // What follows a refused head is never read as a request of its own.
    QTest::newRow("declared body too large, a request inside it")
        << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n") + post(requestBody(handshakeEnvelope()))
        << QByteArray("413") << QString();
    QTest::newRow("head too large, a request after it")
        << QByteArray("POST / HTTP/1.1\r\nX-Filler: " + QByteArray(20 * 1024, 'x') + "\r\n\r\n") + post(requestBody(handshakeEnvelope()))
        << QByteArray("431") << QString();
    QTest::newRow("headers too large") << QByteArray("POST / HTTP/1.1\r\nX-Filler: " + QByteArray(20 * 1024, 'x'))
                                       << QByteArray("431") << QString();
    // The edges: a head of 16 KiB (its blank line included) and a body of
    // 64 KiB are read; one byte more of either is refused.
    auto paddedTo = [](qsizetype headBytes) {
        const QByteArray body = requestBody(handshakeEnvelope());
        const QByteArray bare = post(body, "X-Filler: \r\n");
        const qsizetype head = bare.size() - body.size();
        return post(body, "X-Filler: " + QByteArray(headBytes - head, 'x') + "\r\n");
    };
    QTest::newRow("head of 16 KiB") << paddedTo(16 * 1024) << QByteArray("200") << QStringLiteral("100");
    QTest::newRow("head of 16 KiB and 1") << paddedTo(16 * 1024 + 1) << QByteArray("431") << QString();
    // Not whole blocks (65,526 hex digits), so answered 400 inside a 200.
    QTest::newRow("body of 64 KiB") << post("parameter=" + QByteArray(64 * 1024 - 10, '0')) << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("body of 64 KiB and 1") << post("parameter=" + QByteArray(64 * 1024 - 9, '0')) << QByteArray("413") << QString();
    QTest::newRow("GET") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("405") << QString();
    QTest::newRow("not a form") << post("{\"json\":true}") << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("not hex") << post("parameter=zzzzzzzzzzzzzzzz") << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("repeated field") << post(requestBody(handshakeEnvelope() + QStringLiteral("&md5=")))
                                    << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("unknown field") << post(requestBody(handshakeEnvelope() + QStringLiteral("&extra=1")))
                                   << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("missing field") << post(requestBody(QStringLiteral("api=ZAvikSeSsL.in&sgin=&md5=")))
                                   << QByteArray("200") << QStringLiteral("400");
    QTest::newRow("good handshake") << post(requestBody(handshakeEnvelope())) << QByteArray("200") << QStringLiteral("100");
}

void TestDevServiceLoad::badInput()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QString, code);
    const QByteArray reply = exchangeRaw(m_port, request);
    QVERIFY2(reply.startsWith("HTTP/1.1 " + status), reply.left(200).constData());
    QVERIFY2(reply.contains("\r\nContent-Type: text/plain"), reply.left(200).constData());
    // A refusal closes the connection at once, and that is all that comes.
    // The same when more of the refused request comes after the answer.
    if (status == "413" || status == "431") {
        QElapsedTimer closing;
        closing.start();
        QCOMPARE(readToClose(m_port, request).count("HTTP/1.1 "), 1);
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(readToClose(m_port, request, post(requestBody(handshakeEnvelope()))).count("HTTP/1.1 "), 1);
    }
    if (!code.isEmpty())
        QCOMPARE(replyCode(reply.mid(reply.indexOf("\r\n\r\n") + 4)), code);
    // Only an opened session brings a cookie (here, the handshakes answered 100).
    QCOMPARE(reply.contains("\r\nSet-Cookie: ZAVIKSID="), code == QLatin1String("100"));
    // One answer to a request refused by its method: the next on the same
    // connection gets the next.
    if (status == "405") {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request + post(requestBody(handshakeEnvelope())));
        QByteArray both;
        QTRY_VERIFY_WITH_TIMEOUT((both += socket.readAll()).count("HTTP/1.1 ") >= 2, 5000);
        QTest::qWait(100);
        both += socket.readAll();
        QCOMPARE(both.count("HTTP/1.1 "), 2);
        QVERIFY2(both.mid(both.indexOf("HTTP/1.1 ", 1)).startsWith("HTTP/1.1 200"), both.constData());
    }
    // The service goes on serving.
    const QByteArray next = exchangeRaw(m_port, post(requestBody(handshakeEnvelope())));
    QCOMPARE(replyCode(next.mid(next.indexOf("\r\n\r\n") + 4)), QStringLiteral("100"));
}

void TestDevServiceLoad::keepsAnsweringUnderLoad()
{
    // Stalled clients hold connections open with half a request meanwhile.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket->waitForConnected(5000));
        socket->write("POST /app.php HTTP/1.1\r\nContent-Length: 100\r\n\r\nparam");
        socket->flush();
        stalled.push_back(std::move(socket));
    }

    constexpr int Clients = 40;
    constexpr int RequestsEach = 25;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/app.php").arg(m_port));
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    int answered = 0, good = 0;
    std::function<void(QNetworkAccessManager *, int)> send = [&](QNetworkAccessManager *nam, int left) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setTransferTimeout(20000);
        QNetworkReply *reply = nam->post(request, requestBody(handshakeEnvelope()));
        connect(reply, &QNetworkReply::finished, this, [&, reply, nam, left] {
            ++answered;
            good += reply->error() == QNetworkReply::NoError && replyCode(reply->readAll()) == QLatin1String("100");
            reply->deleteLater();
            if (left > 1)
                send(nam, left - 1);
        });
    };
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Clients; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        send(managers.back().get(), RequestsEach);
    }
    QTRY_VERIFY_WITH_TIMEOUT(answered == Clients * RequestsEach, 60000);
    const double seconds = double(timer.elapsed()) / 1000.0;
    QCOMPARE(good, Clients * RequestsEach);
    qInfo("load: %d requests from %d concurrent clients in %.2f s (%.0f requests/s), all answered, %d stalled connections open",
          answered, Clients, seconds, answered / seconds, int(stalled.size()));

    // The real client still gets its handshake through.
    ServiceClient client(settingsFor(url));
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QVERIFY(replies.wait(10000));
    QCOMPARE(client.session().G_ZAvikSeSsL.size(), 32);
}

void TestDevServiceLoad::headersInPiecesAreCapped()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("POST /app.php HTTP/1.1\r\nHost: x\r\n");
    QByteArray reply;
    for (int i = 0; i < 12 && !reply.contains("431"); ++i) {
        socket.write("X-Piece-" + QByteArray::number(i) + ": " + QByteArray(2000, 'x') + "\r\n");
        socket.flush();
        socket.waitForReadyRead(50);
        reply += socket.readAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT((reply += socket.readAll()).startsWith("HTTP/1.1 431"), 5000);

    // Two pieces, the head's end in the second: 20 KB in all is over the cap.
    QTcpSocket twoPieces;
    twoPieces.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(twoPieces.waitForConnected(5000));
    twoPieces.write("POST /app.php HTTP/1.1\r\nHost: x\r\nX-One: " + QByteArray(10000, 'x') + "\r\n");
    twoPieces.flush();
    QTest::qWait(50);
    twoPieces.write("X-Two: " + QByteArray(10000, 'x') + "\r\nContent-Length: 0\r\n\r\n");
    QByteArray second;
    QTRY_VERIFY_WITH_TIMEOUT((second += twoPieces.readAll()).startsWith("HTTP/1.1 431"), 5000);

    // A body larger than the head's cap, in reads after its head's: read as
    // the body, not counted as more head.
    QTcpSocket bodyLater;
    bodyLater.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(bodyLater.waitForConnected(5000));
    const QByteArray body = "parameter=" + QByteArray(20 * 1024, '0');
    bodyLater.write("POST /app.php HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    bodyLater.flush();
    QTest::qWait(50);
    bodyLater.write(body);
    QByteArray third;
    QTRY_VERIFY_WITH_TIMEOUT((third += bodyLater.readAll()).contains("\r\n\r\n"), 5000);
    QVERIFY2(third.startsWith("HTTP/1.1 200"), third.left(200).constData());
}

// Slow clients take every connection the descriptor limit allows, sending a
// byte now and then: fresh requests are still answered, at little CPU cost.
void TestDevServiceLoad::slowConnectionsUnderALowDescriptorLimit()
{
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    service.setDescriptorLimit(128);
    QVERIFY(service.start({QStringLiteral("--request-deadline"), QStringLiteral("1500")}));
    const quint16 port = quint16(service.baseUrl().port());

    std::vector<std::unique_ptr<QTcpSocket>> slow;
    auto openSlow = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write("P");
        slow.push_back(std::move(socket));
    };
    for (int i = 0; i < 200; ++i)
        openSlow();
    QTimer drip;
    connect(&drip, &QTimer::timeout, this, [&] {
        // A dropped slow client comes straight back.
        for (auto &socket : slow) {
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress::LocalHost, port);
            }
            socket->write("O");
        }
    });
    drip.start(200);
    QTest::qWait(500);

    const qint64 cpuBefore = service.cpuMs();
    QElapsedTimer wall;
    wall.start();
    int answered = 0;
    QStringList lost;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        one.start();
        const QByteArray reply = exchangeRaw(port, post(requestBody(handshakeEnvelope())), 3000);
        const qint64 took = one.elapsed();
        const QString code = replyCode(reply.mid(reply.indexOf("\r\n\r\n") + 4));
        if (code == QLatin1String("100") && took < 2000)
            ++answered;
        else
            lost << QStringLiteral("request %1: %2 after %3 ms")
                        .arg(i)
                        .arg(reply.isEmpty() ? QStringLiteral("the connection ended without a reply")
                                             : code == QLatin1String("100") ? QStringLiteral("answered, but late")
                                                                            : QString::fromLatin1(reply.left(40).toPercentEncoding(" /:")))
                        .arg(took);
        QTest::qWait(100);
    }
    const double cpuShare = double(service.cpuMs() - cpuBefore) / double(wall.elapsed());
    drip.stop();
    qInfo("slow clients: 200 held against a limit of 128 descriptors; %d of 20 fresh requests answered, service CPU %.0f%%",
          answered, cpuShare * 100);
    QVERIFY2(answered == 20, qPrintable(lost.join(QStringLiteral("; "))));
    QVERIFY2(cpuShare < 0.3, qPrintable(QString::number(cpuShare)));
}

// The connections kept open at once: 256, or the descriptor limit less
// the 32 the service keeps for itself, whichever is less. At the bound all
// stay open; one more makes one of them go.
void TestDevServiceLoad::connectionsKeptOpen_data()
{
    QTest::addColumn<int>("descriptorLimit");
    QTest::addColumn<int>("kept");
    QTest::newRow("the cap") << 1024 << 256;
    QTest::newRow("the descriptor limit less 32") << 128 << 96;
    QTest::newRow("one at least, below the 32") << 20 << 1;
}

void TestDevServiceLoad::connectionsKeptOpen()
{
    QFETCH(int, descriptorLimit);
    QFETCH(int, kept);
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    service.setDescriptorLimit(descriptorLimit);
    QVERIFY(service.start());
    const quint16 port = quint16(service.baseUrl().port());
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Each one half a request, so that none is idle.
    auto openOne = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(5000))
            return false;
        socket->write("POST /app.php HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        socket->flush();
        sockets.push_back(std::move(socket));
        return true;
    };
    auto open = [&] {
        QTest::qWait(300); // the service accepts them and reads what came
        return std::count_if(sockets.cbegin(), sockets.cend(),
                             [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    for (int i = 0; i < kept; ++i)
        QVERIFY(openOne());
    QCOMPARE(open(), qsizetype(kept));
    QVERIFY(openOne());
    QCOMPARE(open(), qsizetype(kept));
}

// --request-deadline sets the time from a request's first byte to its
// last: a request that trickles past it is cut then, not at the default.
void TestDevServiceLoad::requestDeadlineIsTheOneGiven()
{
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    QVERIFY(service.start({QStringLiteral("--request-deadline"), QStringLiteral("400")}));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, quint16(service.baseUrl().port()));
    QVERIFY(slow.waitForConnected(5000));
    QElapsedTimer clock;
    clock.start();
    QTimer drip;
    connect(&drip, &QTimer::timeout, &slow, [&] { slow.write("x"); });
    slow.write("P");
    drip.start(50);
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY2(clock.elapsed() >= 380 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

// The command line's numbers at their edges and one past them, and a port
// that another program holds: refused with status 2 and a sentence.
void TestDevServiceLoad::commandLineBounds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal"); // empty: the service starts
    const QString sessions = QStringLiteral("--max-sessions takes a number of at least 1.");
    const QString accounts = QStringLiteral("--max-accounts takes a number of at least 1.");
    const QString deadline = QStringLiteral("--request-deadline takes a number of milliseconds of at least 1.");
    const QString port = QStringLiteral("--port takes a number from 0 to 65535.");
    QTest::newRow("one session") << QStringList{"--max-sessions", "1"} << QString();
    QTest::newRow("no session") << QStringList{"--max-sessions", "0"} << sessions;
    QTest::newRow("one account") << QStringList{"--max-accounts", "1"} << QString();
    QTest::newRow("no account") << QStringList{"--max-accounts", "0"} << accounts;
    QTest::newRow("a deadline of 1 ms") << QStringList{"--request-deadline", "1"} << QString();
    QTest::newRow("a deadline of 0 ms") << QStringList{"--request-deadline", "0"} << deadline;
    QTest::newRow("port 65535") << QStringList{"--port", "65535"} << QString();
    QTest::newRow("port 65536") << QStringList{"--port", "65536"} << port;
    QTest::newRow("a port in use") << QStringList{"--port", "held"} << QStringLiteral("cannot listen on 127.0.0.1 port");
}

void TestDevServiceLoad::commandLineBounds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QTcpServer holder;
    if (arguments.last() == QLatin1String("held")) {
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        arguments.last() = QString::number(holder.serverPort());
    }
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    const bool started = service.start(arguments);
    QCOMPARE(started, refusal.isEmpty());
    if (started)
        return;
    int status = -1;
    QVERIFY(service.waitForExit(&status));
    QCOMPARE(status, 2);
    const QString err = QString::fromLocal8Bit(service.errorOutput());
    QVERIFY2(err.contains(refusal), qPrintable(err));
}

// More handshakes than the session cap: the service's memory levels off.
void TestDevServiceLoad::handshakeFloodLevelsOff()
{
    constexpr int Cap = 1500;
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    QVERIFY(service.start({QStringLiteral("--max-sessions"), QString::number(Cap)}));
    const QUrl url(service.baseUrl().toString() + QStringLiteral("app.php"));
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    for (int i = 0; i < 40; ++i)
        managers.push_back(std::make_unique<QNetworkAccessManager>());
    auto flood = [&](int count) {
        int left = count, done = 0;
        std::function<void(QNetworkAccessManager *)> send = [&](QNetworkAccessManager *nam) {
            if (left <= 0)
                return;
            --left;
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
            QNetworkReply *reply = nam->post(request, requestBody(handshakeEnvelope()));
            connect(reply, &QNetworkReply::finished, this, [&, reply, nam] {
                ++done;
                reply->deleteLater();
                send(nam);
            });
        };
        for (auto &m : managers)
            send(m.get());
        return QTest::qWaitFor([&] { return done == count; }, 60000);
    };
    QVERIFY(flood(Cap));
    QVERIFY(flood(Cap));
    const qint64 atCap = service.residentKiB();
    QVERIFY(flood(2 * Cap));
    const qint64 after = service.residentKiB();
    qInfo("handshake flood: %d KiB after %d sessions, %d KiB after %d more (cap %d)", int(atCap), 2 * Cap, int(after),
          2 * Cap, Cap);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer holds freed memory in quarantine: resident size says nothing here.");
#endif
    // Unbounded, 3,000 more sessions would hold over 600 KiB more.
    QVERIFY2(after - atCap < 256, qPrintable(QStringLiteral("%1 -> %2 KiB").arg(atCap).arg(after)));
}

// Requests that make Qt warn (a WebSocket upgrade nobody takes), many in a
// second: at most one warning a second reaches stderr, with a count.
namespace {

// Opens connections to port at about perSecond, each sending what it is
// given (maybe nothing) and then nothing more, the newest held open, on a
// thread of its own until stopped.
class ConnectionFlood
{
public:
    ConnectionFlood(quint16 port, QByteArray firstBytes, int perSecond)
        : m_thread([this, port, firstBytes = std::move(firstBytes), perSecond] { run(port, firstBytes, perSecond); })
    {
    }
    ~ConnectionFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }

private:
    void run(quint16 port, const QByteArray &firstBytes, int perSecond)
    {
        constexpr std::size_t Held = 300;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::deque<int> open;
        const auto step = std::chrono::microseconds(1000000 / perSecond);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                if (!firstBytes.isEmpty())
                    [[maybe_unused]] const ssize_t n = ::send(fd, firstBytes.constData(), size_t(firstBytes.size()), MSG_NOSIGNAL);
                open.push_back(fd);
                ++m_opened;
            } else if (fd >= 0) {
                ::close(fd);
            }
            while (open.size() > Held) {
                ::close(open.front());
                open.pop_front();
            }
            next += step;
            std::this_thread::sleep_until(next);
        }
        for (int fd : open)
            ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

} // namespace

// Honest clients are served while connections that send one byte and stop
// come at 2,000 a second, alone and beside as many that send nothing: a
// request that has arrived and waits to be read is not taken for an idle
// connection to drop.
void TestDevServiceLoad::honestRequestsUnderAConnectionFlood_data()
{
    QTest::addColumn<bool>("idleFloodToo");
    QTest::newRow("one-byte flood") << false;
    QTest::newRow("one-byte and idle floods") << true;
}

void TestDevServiceLoad::honestRequestsUnderAConnectionFlood()
{
    QFETCH(bool, idleFloodToo);
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the service is several times slower, and the two
    // floods together at 2,000 a second each can still push out an honest
    // connection whose request has not arrived yet.
    if (idleFloodToo)
        QSKIP("Both floods at once are measured in the normal build only.");
#endif
    constexpr int PerSecond = 2000;
    constexpr int Honest = 40;
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    QVERIFY(service.start());
    const quint16 port = quint16(service.baseUrl().port());
    ConnectionFlood oneByte(port, "P", PerSecond);
    std::unique_ptr<ConnectionFlood> idle;
    if (idleFloodToo)
        idle = std::make_unique<ConnectionFlood>(port, QByteArray(), PerSecond);
    // The flood has filled the server before the first honest request: more
    // one-byte connections than it holds (a slow build takes longer).
    QTRY_VERIFY_WITH_TIMEOUT(oneByte.opened() > 300, 20000);
    int answered = 0;
    QStringList lost;
    for (int i = 0; i < Honest; ++i) {
        const QByteArray reply = exchangeRaw(port, post(requestBody(handshakeEnvelope())), 5000);
        const QString code = replyCode(reply.mid(reply.indexOf("\r\n\r\n") + 4));
        if (code == QLatin1String("100"))
            ++answered;
        else
            lost << QStringLiteral("request %1: %2").arg(i).arg(reply.isEmpty() ? QStringLiteral("no reply")
                                                                                : QString::fromLatin1(reply.left(40)));
        // Spread over a second and more, so that the flood fills the server.
        QTest::qWait(25);
    }
    qInfo("connection flood: %d of %d honest requests answered beside %d one-byte connections%s", answered, Honest,
          oneByte.opened(), idleFloodToo ? " and an idle flood" : "");
    QVERIFY2(answered == Honest, qPrintable(lost.join(QStringLiteral("; "))));
}

void TestDevServiceLoad::warningsAreRateLimited()
{
    DevServiceProcess service{QStringLiteral(ZAVIK_DEVSERVICE_PATH)};
    QVERIFY(service.start());
    const quint16 port = quint16(service.baseUrl().port());
    const QByteArray upgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        exchangeRaw(port, upgrade, 200);
    const qint64 took = clock.elapsed();
    QTest::qWait(1100);
    // One more after the second has passed carries the count of the rest.
    exchangeRaw(port, upgrade, 200);
    QTest::qWait(300);
    const QString err = QString::fromLocal8Bit(service.errorOutput());
    // The settings file the fixture writes is readable by others: said first.
    QVERIFY2(err.startsWith(QStringLiteral("zavik-devservice: The settings file %1 can be read by other users").arg(service.configPath())),
             qPrintable(err));
    // The first warning of all has none before it to count.
    const QString first = err.mid(err.indexOf(QLatin1String("WebSocket received"))).section(u'\n', 0, 0);
    QVERIFY2(!first.isEmpty() && !first.contains(QLatin1String("more warnings")), qPrintable(err));
    const int shown = int(err.count(QLatin1String("WebSocket received")));
    QVERIFY2(shown >= 1 && shown <= 2 + int(took / 1000), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("more warnings since the last one shown were not shown")), qPrintable(err));
    // After a quiet second the count starts again: the next one carries none.
    QTest::qWait(1100);
    exchangeRaw(port, upgrade, 200);
    QTest::qWait(300);
    const QStringList lines = QString::fromLocal8Bit(service.errorOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().contains(QLatin1String("WebSocket received")) && !lines.last().contains(QLatin1String("more warnings")),
             qPrintable(lines.join(u'\n')));
    // That one shown, exactly one more held back in its second: counted as one.
    exchangeRaw(port, upgrade, 200);
    QTest::qWait(1100);
    exchangeRaw(port, upgrade, 200);
    QTest::qWait(300);
    const QStringList after = QString::fromLocal8Bit(service.errorOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!after.isEmpty());
    QVERIFY2(after.last().contains(QLatin1String("(1 more warnings since the last one shown were not shown)")),
             qPrintable(after.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestDevServiceLoad)
#include "tst_devservice_load.moc"
