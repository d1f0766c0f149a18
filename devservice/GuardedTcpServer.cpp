#include "devservice/GuardedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/ioctl.h>

namespace {

void refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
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

// Set on a connection while it is sending a request: it has made progress.
constexpr char InRequest[] = "zavikInRequest";
// When the connection was accepted, on the server's clock.
constexpr char AcceptedAtMs[] = "zavikAcceptedAtMs";

// What one connection's watch knows of the request in progress.
struct RequestState
{
    qint64 received = 0;
    QByteArray headers; // until their end is seen, capped
    bool headersDone = false;
    bool refused = false;
};

} // namespace

GuardedTcpServer::GuardedTcpServer(const Limits &limits, QObject *parent) : QTcpServer(parent), m_limits(limits)
{
    m_clock.start();
    // Out of descriptors: stop accepting for a moment instead of spinning on
    // a listening socket that stays readable.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketResourceError)
            return;
        pauseAccepting();
        QTimer::singleShot(100, this, &QTcpServer::resumeAccepting);
    });
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Full: a connection makes room, chosen by lack of progress. The oldest
    // that has sent nothing of a request for longer than the grace goes
    // first, so that idle connections opened in a flood cannot push out a
    // client that is sending. A connection just accepted has not had the
    // time to send its first byte: a few of them are spared for the grace,
    // and a trickling one goes instead; when more wait than that, a flood is
    // on, and the oldest of them goes. Only when every connection is
    // mid-request does the oldest go (nearly always one that trickles).
    // Were the new one refused instead, slow clients could lock everyone out.
    // Only open connections count: a closed one holds no descriptor.
    m_byAge.remove_if([](const QPointer<QTcpSocket> &s) { return !s || s->state() == QAbstractSocket::UnconnectedState; });
    while (int(m_byAge.size()) >= m_limits.maxConnections && !m_byAge.empty()) {
        const qint64 now = m_clock.elapsed();
        // Bytes that have arrived but are not read yet (the loop was busy
        // accepting) are progress too: such a client is sending, not idle.
        auto idle = [](const QPointer<QTcpSocket> &s) {
            int waiting = 0;
            return !s->property(InRequest).toBool() && s->bytesAvailable() == 0
                && (::ioctl(int(s->socketDescriptor()), FIONREAD, &waiting) != 0 || waiting == 0);
        };
        auto fresh = [now](const QPointer<QTcpSocket> &s) {
            return now - s->property(AcceptedAtMs).toLongLong() < FreshGraceMs;
        };
        auto victim = std::find_if(m_byAge.begin(), m_byAge.end(),
                                   [&](const QPointer<QTcpSocket> &s) { return idle(s) && !fresh(s); });
        const auto freshIdle = std::count_if(m_byAge.begin(), m_byAge.end(),
                                             [&](const QPointer<QTcpSocket> &s) { return idle(s) && fresh(s); });
        if (victim == m_byAge.end() && freshIdle > SparedFresh)
            victim = std::find_if(m_byAge.begin(), m_byAge.end(), idle);
        if (victim == m_byAge.end())
            victim = std::find_if(m_byAge.begin(), m_byAge.end(), [&](const QPointer<QTcpSocket> &s) { return !idle(s); });
        if (victim == m_byAge.end())
            victim = m_byAge.begin();
        const QPointer<QTcpSocket> evicted = *victim;
        m_byAge.erase(victim);
        evicted->abort();
    }
    socket->setProperty(AcceptedAtMs, m_clock.elapsed());
    m_byAge.push_back(socket);
    watch(socket);
    addPendingConnection(socket);
}

void GuardedTcpServer::watch(QTcpSocket *socket)
{
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_limits.idleTimeoutMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    idle->start();
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    deadline->setInterval(m_limits.requestDeadlineMs);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);

    auto state = std::make_shared<RequestState>();
    // A written response ends the request; the next starts afresh. After
    // a refusal there is no next: the rest of what it sent is never a request.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, state, idle, deadline] {
        if (state->refused)
            return;
        *state = RequestState{};
        socket->setProperty(InRequest, false);
        deadline->stop();
        idle->start();
    });
    // Connected before the HTTP server's own slot, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state, idle, deadline] {
        if (state->refused) {
            socket->readAll();
            return;
        }
        idle->start();
        if (state->received == 0) {
            deadline->start();
            socket->setProperty(InRequest, true);
        }
        const qint64 available = socket->bytesAvailable();
        if (!state->headersDone) {
            // The HTTP server takes these bytes after this slot: keep a copy
            // of the head, so that a cap holds across all its reads.
            state->headers += socket->peek(std::min<qint64>(available, MaxHeaderBytes + 4));
            const qsizetype end = state->headers.indexOf("\r\n\r\n");
            // The head, its blank line included, is capped whatever the reads
            // it came in: the read that holds its end counts too.
            if (end >= 0 && end + 4 > MaxHeaderBytes) {
                state->refused = true;
                refuse(socket, "431 Request Header Fields Too Large", "The request's headers are too large for this service.\n");
            } else if (end >= 0) {
                state->headersDone = true;
                if (contentLength(state->headers.left(end)) > m_limits.maxBodyBytes) {
                    state->refused = true;
                    refuse(socket, "413 Payload Too Large", "The request is too large for this service.\n");
                }
                state->headers.clear();
            } else if (state->headers.size() > MaxHeaderBytes) {
                state->refused = true;
                refuse(socket, "431 Request Header Fields Too Large", "The request's headers are too large for this service.\n");
            }
        }
        state->received += available;
        if (!state->refused && state->received > m_limits.maxBodyBytes + MaxHeaderBytes) {
            state->refused = true;
            refuse(socket, "413 Payload Too Large", "The request is too large for this service.\n");
        }
        if (state->refused) {
            deadline->stop();
            socket->readAll();
        }
    });
}
