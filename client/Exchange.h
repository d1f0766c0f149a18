#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>

class QNetworkReply;

// What one exchange gave: the decrypted reply (empty when the network step
// failed), or the text of the error that aborts the operation.
struct ExchangeResult
{
    QString reply;
    QString error;
    bool failed() const { return !error.isEmpty(); }
};

// The encrypted exchange with the service. One request at a time: a request
// made while another waits is queued and sent after it, in order.
class Exchange : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const ExchangeResult &)>;

    static constexpr int DefaultTransferTimeoutMs = 60000;
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;

    Exchange(const QUrl &serverUrl, const QString &desKey, QObject *parent = nullptr);

    // Idle time-out of one transfer; tests use a short one.
    void setTransferTimeout(int milliseconds);

    // Encrypts the envelope, POSTs it, and calls onDone with the decrypted reply.
    void HttpPost(const QString &Post, Handler onDone);

    // An exchange runs or waits in the queue.
    bool isBusy() const { return m_busy; }
    int pendingCount() const { return static_cast<int>(m_queue.size()); }
    QNetworkAccessManager *networkAccessManager() { return &m_manager; }

Q_SIGNALS:
    // True when the first request starts, false when the queue has drained.
    void busyChanged(bool busy);

private:
    struct Pending
    {
        QString envelope;
        Handler onDone;
    };

    void startNext();
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager m_manager;
    QUrl m_serverUrl;
    QString m_desKey8;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    std::deque<Pending> m_queue;
    QPointer<QNetworkReply> m_current;
    Handler m_currentDone;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_busy = false;
};
