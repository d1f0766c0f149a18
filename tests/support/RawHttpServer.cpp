#include "tests/support/RawHttpServer.h"

#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The first match wins, whatever its case. A missing header and an empty one both give an empty
// array.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

CannedReply CannedReply::http(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    CannedReply r;
    // Each line in extraHeaders must bring its own CR LF, since the blank line that ends the head
    // follows directly.
    r.bytes = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n"
        + "Content-Type: text/html; charset=utf-8\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    return r;
}

CannedReply CannedReply::silence()
{
    CannedReply r;
    r.silent = true;
    return r;
}

CannedReply CannedReply::closedAtOnce()
{
    CannedReply r;
    r.close = true;
    return r;
}

RawHttpServer::RawHttpServer(Transport transport, QObject *parent) : QObject(parent), m_transport(transport)
{
    responder = [](const RecordedRequest &) { return CannedReply::http(200, QByteArray()); };
    if (transport == Transport::Tls) {
        auto readFile = [](const char *name) {
            QFile f(QStringLiteral(ZAVIK_TEST_DATA "/") + QLatin1String(name));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readFile("loopback-test.crt")));
        config.setPrivateKey(QSslKey(readFile("loopback-test.key"), QSsl::Rsa));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        // HTTP/2 offered first, as a service of today would: a client that
        // speaks only HTTP/1.1 is still served.
        config.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(config);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &RawHttpServer::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
}

void RawHttpServer::setRefusing(bool refusing)
{
    if (refusing) {
        if (!m_server->isListening())
            return;
        m_server->close();
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
        // The port stays this server's while it refuses: bound, not
        // listening, so that a connection is refused and no other program
        // of a parallel run is given it meanwhile.
        m_reserved = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_reserved, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_reserved, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } else if (!m_server->isListening()) {
        releaseReserved();
        m_server->listen(QHostAddress::LocalHost, m_port);
    }
}

void RawHttpServer::releaseReserved()
{
    if (m_reserved >= 0)
        ::close(std::exchange(m_reserved, -1));
}

RawHttpServer::~RawHttpServer()
{
    releaseReserved();
}

QUrl RawHttpServer::url(const QString &pathAndQuery) const
{
    const QString scheme = m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(pathAndQuery));
}

void RawHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void RawHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Takes up the incomplete rest that an earlier call stored on this socket.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    // One read may hold several requests, or only part of one; the loop ends when no whole request
    // is left.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        RecordedRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // Without the header this is 0, and the request ends at the blank line. With the head
        // ending at 100 and a length of 20, 124 bytes are needed.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        request.raw = buffer.left(headerEnd + 4 + length);
        buffer.remove(0, headerEnd + 4 + length);
        ++arrivals;
        if (keepRequests)
            requests.append(request);
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        Q_EMIT requestArrived();
        // arrivals is already raised, so the number passed on counts from 0.
        answer(socket, request, arrivals - 1);
    }
    socket->setProperty("pending", buffer);
}

void RawHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request, int arrival)
{
    const CannedReply reply = responder(request);
    if (reply.silent) {
        // Counted in flight until the client gives up and closes.
        connect(socket, &QTcpSocket::disconnected, this, [this] { --inFlight; });
        return;
    }
    // In flight until it is answered or the client gives up and closes.
    auto pending = std::make_shared<bool>(true);
    auto settle = [this, pending] {
        if (*pending) {
            *pending = false;
            --inFlight;
        }
    };
    connect(socket, &QTcpSocket::disconnected, this, settle);
    // A delayed reply may fall due after the socket has been deleted; the guarded pointer is then
    // null.
    QPointer<QTcpSocket> guarded(socket);
    auto write = [this, settle, guarded, reply, arrival] {
        // Noted before the connection is checked, so a request whose client has gone still counts
        // as carried out.
        carriedOut.append(arrival);
        // Lowered before the write, so a client that reacts to the reply cannot find its old
        // request still counted.
        settle();
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write(reply.bytes);
        if (reply.close) {
            guarded->flush();
            guarded->disconnectFromHost();
        }
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this, write);
    else
        write();
}
