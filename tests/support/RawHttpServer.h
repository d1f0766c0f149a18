#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

// One request as it arrived, byte for byte.
struct RecordedRequest
{
    QByteArray raw;
    QByteArray requestLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// What the fixture does with a request.
struct CannedReply
{
    QByteArray bytes;      // written as is
    bool close = false;    // close the connection after writing
    bool silent = false;   // write nothing and keep the connection open
    int delayMs = 0;       // wait before writing

    static CannedReply http(int status, const QByteArray &body, const QByteArray &extraHeaders = {});
    // Nothing written, the connection kept open: a service that holds its reply.
    static CannedReply silence();
    // The connection closed at once, nothing written.
    static CannedReply closedAtOnce();
};

// A loopback HTTP/1.1 server for tests: records the exact request bytes and
// answers with whatever the responder returns.
class RawHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Transport { Plain, Tls };

    // Tls serves the self-signed loopback certificate of the test data.
    explicit RawHttpServer(Transport transport = Transport::Plain, QObject *parent = nullptr);
    ~RawHttpServer() override;

    QUrl url(const QString &pathAndQuery = QStringLiteral("/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef")) const;
    quint16 port() const { return m_port; }

    // While refusing, nothing listens on the port and open connections are cut.
    void setRefusing(bool refusing);

    std::function<CannedReply(const RecordedRequest &)> responder;
    QList<RecordedRequest> requests;
    bool keepRequests = true; // off for long runs; arrivals still counts
    int arrivals = 0;
    int connections = 0; // accepted so far
    int inFlight = 0;
    int maxInFlight = 0;
    // Arrival numbers (from 0), in the order their replies were due: the
    // order in which a service that works on requests at the same time
    // carried them out, whether or not the client still waited.
    QList<int> carriedOut;

Q_SIGNALS:
    void requestArrived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request, int arrival);

    void releaseReserved();

    std::unique_ptr<QTcpServer> m_server;
    int m_reserved = -1; // the port's socket while refusing
    Transport m_transport;
    quint16 m_port = 0;
};
