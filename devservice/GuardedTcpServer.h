#pragma once

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <list>

// The listening socket of the stand-in service. Each connection it accepts
// is watched before the HTTP server reads it: a request whose headers (over
// all their reads) or body pass the caps is answered 431 or 413 and closed;
// a request not complete within its deadline, or a connection idle for
// longer than the idle time-out, is dropped; past the connection cap the
// oldest connection is dropped to make room.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    // The request line, the headers and the blank line after them.
    static constexpr qint64 MaxHeaderBytes = 16 * 1024;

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
    int m_open = 0;
    int m_evicted = 0; // aborted, not yet destroyed
    std::list<QPointer<QTcpSocket>> m_byAge;
};
