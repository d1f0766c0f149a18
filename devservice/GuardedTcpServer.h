#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <list>

// The listening socket of the stand-in service. Each connection it accepts
// is watched before the HTTP server reads it: a request whose headers (over
// all their reads) or body pass the caps is answered 431 or 413 and closed;
// a request not complete within its deadline, or a connection idle for
// longer than the idle time-out, is dropped; past the connection cap the
// connection with the least progress is dropped to make room (see
// incomingConnection), a few just accepted spared for a moment.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    // The request line, the headers and the blank line after them.
    static constexpr qint64 MaxHeaderBytes = 16 * 1024;
    // How long a connection just accepted may take to send its first byte
    // and still count as fresh, and how many fresh ones are spared.
    static constexpr int FreshGraceMs = 1000;
    static constexpr int SparedFresh = 4;

    struct Limits
    {
        qint64 maxBodyBytes;
        int idleTimeoutMs;
        int requestDeadlineMs;
        int maxConnections;
    };

    explicit GuardedTcpServer(const Limits &limits, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void watch(QTcpSocket *socket);

    Limits m_limits;
    QElapsedTimer m_clock;
    // The open connections, oldest first.
    std::list<QPointer<QTcpSocket>> m_byAge;
};
