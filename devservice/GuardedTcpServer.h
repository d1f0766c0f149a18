#pragma once

#include <QTcpServer>

// The listening socket of the stand-in service. Each connection it accepts
// is watched before the HTTP server reads it: a request whose headers or
// body pass the caps is answered 431 or 413 and closed, and a connection
// idle for longer than the idle time-out is dropped.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr qint64 MaxHeaderBytes = 16 * 1024;

    GuardedTcpServer(qint64 maxBodyBytes, int idleTimeoutMs, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxBodyBytes;
    int m_idleTimeoutMs;
};
