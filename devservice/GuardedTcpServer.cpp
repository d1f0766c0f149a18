#include "devservice/GuardedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

void refuse(QTcpSocket *socket, const QByteArray &status)
{
    const QByteArray body = "The request is too large for this service.\n";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

qint64 contentLength(const QByteArray &headers)
{
    for (const QByteArray &line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(qint64 maxBodyBytes, int idleTimeoutMs, QObject *parent)
    : QTcpServer(parent), m_maxBodyBytes(maxBodyBytes), m_idleTimeoutMs(idleTimeoutMs)
{
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeoutMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    idle->start();

    // Bytes of the request in progress; a written response starts the next.
    auto received = std::make_shared<qint64>(0);
    auto refused = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::bytesWritten, socket, [received, idle] {
        *received = 0;
        idle->start();
    });
    // Connected before the HTTP server's own slot, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, refused, idle] {
        if (*refused) {
            socket->readAll();
            return;
        }
        idle->start();
        const qint64 start = *received;
        *received += socket->bytesAvailable();
        const QByteArray head = socket->peek(MaxHeaderBytes + 4);
        const qsizetype headerEnd = head.indexOf("\r\n\r\n");
        if (start == 0 && headerEnd < 0 && head.size() > MaxHeaderBytes) {
            *refused = true;
            refuse(socket, "431 Request Header Fields Too Large");
        } else if ((start == 0 && headerEnd >= 0 && contentLength(head.left(headerEnd)) > m_maxBodyBytes)
                   || *received > m_maxBodyBytes + MaxHeaderBytes) {
            *refused = true;
            refuse(socket, "413 Payload Too Large");
        }
        if (*refused)
            socket->readAll();
    });
    addPendingConnection(socket);
}
