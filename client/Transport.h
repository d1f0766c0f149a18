#pragma once

#include "client/Failure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <functional>

class QNetworkReply;

// What one transfer gave: the reply body as text, or why there is none.
struct TransportOutcome
{
    QString text;
    Failure failure;
};

// HTTP POSTs to one endpoint, one at a time: a request made while another
// waits is queued and sent after it, in order. The service's fixed headers
// go with each; HTTP/1.1, no redirects followed, 2xx only, a size cap and an
// idle time-out on the reply.
class Transport : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const TransportOutcome &)>;

    static constexpr int DefaultTransferTimeoutMs = 60000;
    // Bounds a reply that trickles in below the idle time-out.
    static constexpr int DefaultDeadlineMs = 120000;
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;
    // A kept-alive connection idle for longer is not reused: a service may
    // close it just as a request goes out, and that request is not re-sent.
    static constexpr int KeepAliveReuseMs = 4000;
    // A reply without header lines may be honest (HTTP/1.0 and a close) or
    // a head Qt dropped, after which the body runs to a close that a
    // kept-alive connection never brings: silence this long tells them apart.
    static constexpr int HeadlessSilenceMs = 1000;
    // A manager replaced for a fresh connection is destroyed this long
    // after, and this many at most wait so; with that many, a request that
    // needs a fresh connection waits for the oldest to go.
    static constexpr int RetiredGraceMs = 250;
    static constexpr std::size_t MaxRetired = 2;
    // Requests that may wait behind the one in flight; more are refused.
    static constexpr int MaxPending = 8;

    explicit Transport(const QUrl &serverUrl, QObject *parent = nullptr);

    // Later requests go to serverUrl, on a fresh connection; the one in
    // flight, if any, goes on as it was.
    void retarget(const QUrl &serverUrl);

    // Idle time-out of one transfer; tests use a short one.
    void setTransferTimeout(int milliseconds);
    int transferTimeout() const { return m_transferTimeoutMs; }
    // How long a kept-alive connection may idle and still be reused.
    void setKeepAliveReuse(int milliseconds) { m_keepAliveReuseMs = milliseconds; }
    // Longest time one transfer may take from start to end, whatever its pace.
    void setDeadline(int milliseconds) { m_deadlineMs = milliseconds; }
    int deadline() const { return m_deadlineMs; }

    // Drops the requests that wait, each handler told Dropped at once, and
    // gives the one in flight boundMs more to finish (or its own time-outs,
    // when they come sooner); past that it ends as Abandoned, on a
    // connection that is not reused. What is posted after goes after it.
    void finishInFlight(int boundMs);

    // Queues a request; makeBody builds its body just before it goes out,
    // so that it holds the values of that moment, and onDone gets the
    // outcome, once. With the queue full, onDone soon gets QueueFull
    // instead. deadlineMs, when given, replaces the deadline for this one.
    void post(std::function<QByteArray()> makeBody, Handler onDone, std::optional<int> deadlineMs = {});

    // Where the transport is. Busy is every state but Idle.
    enum class State {
        Idle,       // nothing in flight, nothing queued
        InFlight,   // a transfer is on the wire
        Delivering, // a finished transfer's handler runs
        Waiting,    // between a transfer and the next start, which may wait for a retired manager to go
    };
    State state() const { return m_state; }
    // A transfer runs or waits in the queue.
    bool isBusy() const { return m_state != State::Idle; }
    int pendingCount() const { return static_cast<int>(m_queue.size()); }
    QNetworkAccessManager *networkAccessManager() { return m_manager.get(); }

Q_SIGNALS:
    // True when the first request starts, false when the queue has drained.
    void busyChanged(bool busy);
    // The request in flight has been written out whole: its reply is awaited.
    void requestWritten();

private:
    struct Pending
    {
        std::function<QByteArray()> makeBody;
        Handler onDone;
        std::optional<int> deadlineMs;
    };

    // Why the transport ended a transfer itself; the first cause wins.
    enum class Stop {
        None,
        TooLarge,    // the body passed the cap
        Deadline,    // the transfer's deadline passed
        Idle,        // nothing came within the idle time-out
        HeadRefused, // a head Qt dropped: no header line, then silence
        Abandoned,   // its bound after finishInFlight passed
    };

    // The transfer in flight; a new one starts from Transfer{}.
    struct Transfer
    {
        QPointer<QNetworkReply> reply;
        Handler onDone;
        QByteArray body;
        QString tlsErrors;
        Stop stop = Stop::None;
        // Since the transfer started, and at its last data.
        QElapsedTimer clock;
        qint64 lastDataMs = 0;
        // On the clock: the end of its deadline, and of its bound once given one.
        qint64 deadlineAtMs = 0;
        std::optional<qint64> abandonAtMs;
        // A status came with no header line: a head Qt dropped, or a reply
        // that has none. Since when, on the clock.
        std::optional<qint64> headlessSinceMs;
        // requestWritten has been emitted.
        bool written = false;
    };

    // The url, the request made for it, and its proxy.
    void target(const QUrl &serverUrl);
    void startNext();
    // From Waiting: the next in the queue, or Idle.
    void startNextOrIdle();
    // Ends the transfer in flight for the given reason, unless one was given.
    void stopTransfer(Stop why);
    // Sleeps until the nearest of the transfer's time limits.
    void armWatchdog();
    void onWatchdog();
    void onRequestWritten();
    void onReadyRead();
    void onMetaDataChanged();
    void onFinished();
    TransportOutcome outcomeOf(QNetworkReply *reply) const;
    void setState(State state);

    // Starts the next request on a new connection: a fresh manager, the
    // cookies carried over. Clearing the manager's connection cache would
    // wait on Qt's HTTP thread, which may be busy with a service that floods.
    void renewManager();
    // Sets up a new manager: the proxy, when the transport chose it.
    void prepareManager(QNetworkAccessManager *manager);

    static constexpr int HttpUnauthorized = 401;
    static constexpr int HttpProxyAuthenticationRequired = 407;

    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Managers replaced by renewManager, each kept for RetiredGraceMs, so
    // that its thread has wound down when it is destroyed: destroying it
    // waits for that thread. MaxRetired at most.
    std::deque<std::unique_ptr<QNetworkAccessManager>> m_retired;
    QUrl m_serverUrl;
    // The service's request, every header but the length set (with the
    // proxy's credentials, when they go in the header).
    QNetworkRequest m_request;
    // host:port of the http proxy the requests go through; empty without one.
    QString m_proxyAddress;
    // That proxy without its credentials, set on every manager when they go
    // in the header instead.
    std::optional<QNetworkProxy> m_proxy;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_deadlineMs = DefaultDeadlineMs;
    int m_keepAliveReuseMs = KeepAliveReuseMs;
    // The idle time-out and the deadline, in one timer.
    QTimer m_watchdog;
    QElapsedTimer m_sinceLastReply;
    bool m_freshConnection = false;
    std::deque<Pending> m_queue;
    Transfer m_transfer;
    State m_state = State::Idle;
};
