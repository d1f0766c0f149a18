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
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace TestKeys;

namespace {

QString handshakeEnvelope()
{
    const Envelope::Common common{QString(), EnvelopeDate(QDateTime::currentDateTime()), MutualKey, GetSzStr(9)};
    return *Envelope::build(specOf(Operation::Handshake), common, {}, nullptr);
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
// before the service closes it or the wait ends.
QByteArray exchangeRaw(quint16 port, const QByteArray &bytes, int waitMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(bytes);
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
        if (reply.contains("\r\n\r\n")) {
            const qsizetype end = reply.indexOf("\r\n\r\n");
            const qsizetype length = reply.toLower().mid(reply.toLower().indexOf("content-length:") + 15).split('\r').first().trimmed().toLongLong();
            if (reply.size() >= end + 4 + length)
                break;
        }
    }
    return reply + socket.readAll();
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
    QTest::newRow("headers too large") << QByteArray("POST / HTTP/1.1\r\nX-Filler: " + QByteArray(20 * 1024, 'x'))
                                       << QByteArray("431") << QString();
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
    if (!code.isEmpty())
        QCOMPARE(replyCode(reply.mid(reply.indexOf("\r\n\r\n") + 4)), code);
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

QTEST_GUILESS_MAIN(TestDevServiceLoad)
#include "tst_devservice_load.moc"
