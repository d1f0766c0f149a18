#include "client/Transport.h"

#include "client/BoundedCookieJar.h"
#include "client/OneShotBody.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

// The request headers the service expects on every POST.
QNetworkRequest serviceRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko");
    request.setRawHeader("Connection", "Keep-Alive");
    request.setRawHeader("Accept", "text/html, application/xhtml+xml, */*");
    request.setRawHeader("Accept-Language", "zh-CN");
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

FailureReason failureOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionClosedError:
        return FailureReason::Unreachable;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::OperationCanceledError: // an abort not of this transport's own
        return FailureReason::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return FailureReason::Tls;
    case QNetworkReply::RemoteHostClosedError:
    // Qt would have sent the request again, but the body cannot be rewound.
    case QNetworkReply::ContentReSendError:
        return FailureReason::Closed;
    default:
        return FailureReason::Network;
    }
}

// A body without a length runs to the close, which is its only end. Qt at
// times takes that close, though the whole reply has come, for a lost
// connection and wants to send the request again (which the one-shot body
// refuses).
bool closeEndedTheBody(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    return (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ContentReSendError)
        && !reply->hasRawHeader("Content-Length")
        && !reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

// Where a connection to the proxy failed, or the proxy would not connect on,
// before any reply came.
bool isProxyFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    // What Qt says of a CONNECT the proxy refuses, or a proxy nothing answers at.
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// The proxy the requests to url go through, if any: the first that the
// application's proxy settings (the environment's, by default) give.
QNetworkProxy proxyFor(const QUrl &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

} // namespace

Transport::Transport(const QUrl &serverUrl, QObject *parent) : QObject(parent)
{
    target(serverUrl);
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setCookieJar(new BoundedCookieJar(m_manager.get()));
    prepareManager(m_manager.get());
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &Transport::onWatchdog);
}

void Transport::retarget(const QUrl &serverUrl)
{
    target(serverUrl);
    // Its proxy may differ: the next request starts on a manager set up for it.
    m_freshConnection = true;
}

void Transport::target(const QUrl &serverUrl)
{
    m_serverUrl = serverUrl;
    // This program logs in to no web server: a user and password in the url
    // would only have Qt answer a 401 with a second copy of the request.
    // They are never on the wire before that, so the requests stay the same.
    m_serverUrl.setUserInfo(QString());
    // Made once: each request is a copy with its length.
    m_request = serviceRequest(m_serverUrl);
    // Unbuffered and unrewindable, so that Qt cannot send it a second time.
    m_request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    m_proxyAddress.clear();
    m_proxy.reset();
    const QNetworkProxy proxy = proxyFor(serverUrl);
    if (proxy.type() == QNetworkProxy::HttpProxy) {
        m_proxyAddress = QStringLiteral("%1:%2").arg(proxy.hostName(), QString::number(proxy.port()));
        // Qt would send the proxy's credentials only after a 407, in a second
        // copy of the request, which a one-shot body cannot give. Plain http
        // goes through the proxy as is, so they go with the first; a CONNECT
        // for https Qt may repeat itself, as nothing of the request is in it.
        // Qt itself is left without them, so that a proxy refusing them ends
        // the request as a 407, not as a request Qt could not repeat.
        if (!proxy.user().isEmpty() && serverUrl.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            m_request.setRawHeader("Proxy-Authorization",
                                   "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64());
            m_proxy = proxy;
            m_proxy->setUser(QString());
            m_proxy->setPassword(QString());
        }
    }
}

void Transport::renewManager()
{
    auto fresh = std::make_unique<QNetworkAccessManager>();
    // The jar moves to the new manager, which becomes its parent.
    fresh->setCookieJar(m_manager->cookieJar());
    prepareManager(fresh.get());
    m_retired.push_back(std::move(m_manager));
    m_manager = std::move(fresh);
    // Retired in order, so the oldest is the one whose grace ends first.
    QTimer::singleShot(RetiredGraceMs, this, [this] {
        m_retired.pop_front();
        // Only a start that waits for a manager to go stays Waiting until
        // the event loop runs: it goes on now.
        if (m_state == State::Waiting)
            startNextOrIdle();
    });
}

void Transport::prepareManager(QNetworkAccessManager *manager)
{
    if (m_proxy)
        manager->setProxy(*m_proxy);
}

void Transport::setState(State state)
{
    const bool wasBusy = isBusy();
    m_state = state;
    if (wasBusy != isBusy())
        Q_EMIT busyChanged(isBusy());
}

void Transport::finishInFlight(int boundMs)
{
    // Each waiting request ends here, once, as never sent. Taken out first:
    // a handler that posts again queues behind what follows this call.
    std::deque<Pending> dropped;
    dropped.swap(m_queue);
    for (Pending &request : dropped)
        request.onDone({QString(), Failure::of(FailureReason::Dropped)});
    if (m_state != State::InFlight)
        return;
    const qint64 at = m_transfer.clock.elapsed() + boundMs;
    if (!m_transfer.abandonAtMs || at < *m_transfer.abandonAtMs)
        m_transfer.abandonAtMs = at;
    armWatchdog();
}

void Transport::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

void Transport::post(std::function<QByteArray()> makeBody, Handler onDone, std::optional<int> deadlineMs)
{
    if (isBusy() && int(m_queue.size()) >= MaxPending) {
        QTimer::singleShot(0, this, [onDone = std::move(onDone)] {
            TransportOutcome refused;
            refused.failure = Failure::of(FailureReason::QueueFull);
            onDone(refused);
        });
        return;
    }
    m_queue.push_back({std::move(makeBody), std::move(onDone), deadlineMs});
    // In flight, or between a reply and the next start: it goes after.
    if (isBusy())
        return;
    setState(State::Waiting);
    startNext();
}

void Transport::startNext()
{
    // After a failure, or a pause long enough for the service to drop an idle
    // connection, start on a new one rather than on one that may be closing.
    if (m_freshConnection || (m_sinceLastReply.isValid() && m_sinceLastReply.elapsed() > m_keepAliveReuseMs)) {
        // With too many managers still winding down, wait for the oldest to
        // go: destroying it now would wait for its thread on this one.
        // It stays Waiting, and the oldest's end starts it.
        if (m_retired.size() >= MaxRetired)
            return;
        renewManager();
    }
    Pending next = std::move(m_queue.front());
    m_queue.pop_front();
    const QByteArray body = next.makeBody();

    QNetworkRequest request = m_request;
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto *oneShot = new OneShotBody(body);
    QNetworkReply *reply = m_manager->post(request, oneShot);
    oneShot->setParent(reply);
    m_transfer = Transfer{};
    m_transfer.reply = reply;
    m_transfer.onDone = std::move(next.onDone);
    setState(State::InFlight);
    m_transfer.clock.start();
    m_transfer.deadlineAtMs = next.deadlineMs.value_or(m_deadlineMs);
    armWatchdog();
    // Only the reply in flight may touch the transport's state.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_transfer.reply)
            onReadyRead();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_transfer.reply)
            onMetaDataChanged();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_transfer.reply)
            onFinished();
    });
    // Qt does not emit requestSent on every path; the upload's progress
    // reaching the whole body says the same. Told once.
    connect(reply, &QNetworkReply::requestSent, this, [this, reply] {
        if (reply == m_transfer.reply)
            onRequestWritten();
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
        if (reply == m_transfer.reply && total > 0 && sent >= total)
            onRequestWritten();
    });
    if (m_serverUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
            if (reply != m_transfer.reply)
                return;
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            m_transfer.tlsErrors = texts.join(QStringLiteral("; "));
        });
}

void Transport::stopTransfer(Stop why)
{
    if (m_state != State::InFlight || m_transfer.stop != Stop::None)
        return;
    m_transfer.stop = why;
    m_transfer.body.clear();
    // Qt ends the reply at once, and its finished() delivers the outcome.
    m_transfer.reply->abort();
}

void Transport::armWatchdog()
{
    // Armed for the nearest limit, not at every chunk: when it fires, it
    // looks at the clock and sleeps again for the rest where none has passed.
    const qint64 elapsed = m_transfer.clock.elapsed();
    qint64 next = std::min(m_transfer.deadlineAtMs, m_transfer.lastDataMs + m_transferTimeoutMs);
    if (m_transfer.abandonAtMs)
        next = std::min(next, *m_transfer.abandonAtMs);
    if (m_transfer.headlessSinceMs)
        next = std::min(next, std::max(*m_transfer.headlessSinceMs, m_transfer.lastDataMs) + HeadlessSilenceMs);
    m_watchdog.start(int(std::max<qint64>(next - elapsed, 0)));
}

void Transport::onWatchdog()
{
    if (m_state != State::InFlight)
        return;
    const qint64 elapsed = m_transfer.clock.elapsed();
    if (elapsed >= m_transfer.deadlineAtMs)
        stopTransfer(Stop::Deadline);
    else if (m_transfer.abandonAtMs && elapsed >= *m_transfer.abandonAtMs)
        stopTransfer(Stop::Abandoned);
    else if (elapsed - m_transfer.lastDataMs >= m_transferTimeoutMs)
        stopTransfer(Stop::Idle);
    else if (m_transfer.headlessSinceMs
             && elapsed - std::max(*m_transfer.headlessSinceMs, m_transfer.lastDataMs) >= HeadlessSilenceMs)
        stopTransfer(Stop::HeadRefused);
    else
        armWatchdog();
}

void Transport::onRequestWritten()
{
    if (std::exchange(m_transfer.written, true))
        return;
    Q_EMIT requestWritten();
}

void Transport::onReadyRead()
{
    m_transfer.lastDataMs = m_transfer.clock.elapsed();
    if (m_transfer.stop != Stop::None)
        return;
    m_transfer.body += m_transfer.reply->readAll();
    if (m_transfer.body.size() > MaxReplyBytes)
        stopTransfer(Stop::TooLarge);
}

void Transport::onMetaDataChanged()
{
    QNetworkReply *reply = m_transfer.reply;
    // A head Qt will not take (more than 100 lines, or too large) it drops
    // whole and then reads the body up to a close that a kept-alive
    // connection never brings. A reply without header lines is also what
    // an HTTP/1.0 server may honestly send, its body ended by a close: the
    // watchdog ends it only after a short silence.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && reply->rawHeaderList().isEmpty()) {
        m_transfer.headlessSinceMs = m_transfer.clock.elapsed();
        armWatchdog();
    }
}

TransportOutcome Transport::outcomeOf(QNetworkReply *reply) const
{
    TransportOutcome outcome;
    Failure &failure = outcome.failure;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const bool success = statusAttribute.isValid() && status >= 200 && status < 300;
    switch (m_transfer.stop) {
    case Stop::Deadline:
        return {QString(), Failure::of(FailureReason::DeadlinePassed, int(m_transfer.deadlineAtMs))};
    case Stop::Idle:
        return {QString(), Failure::of(FailureReason::TimedOut, m_transferTimeoutMs)};
    case Stop::TooLarge:
        return {QString(), Failure::of(FailureReason::TooLarge)};
    case Stop::Abandoned:
        return {QString(), Failure::of(FailureReason::Abandoned)};
    case Stop::HeadRefused:
        // A status other than 2xx says enough by itself.
        if (success)
            return {QString(), Failure::of(FailureReason::HeadRefused)};
        break;
    case Stop::None:
        break;
    }
    if (status == HttpProxyAuthenticationRequired || reply->error() == QNetworkReply::ProxyAuthenticationRequiredError) {
        // Qt ends a refused CONNECT without a status.
        failure.reason = FailureReason::ProxyAuth;
        failure.httpStatus = HttpProxyAuthenticationRequired;
        failure.detail = m_proxyAddress;
    } else if (status == HttpUnauthorized || reply->error() == QNetworkReply::AuthenticationRequiredError) {
        failure.reason = FailureReason::ServiceAuth;
        failure.httpStatus = HttpUnauthorized;
    } else if (statusAttribute.isValid() && (status < 200 || status >= 300)) {
        failure.httpStatus = status;
        // A 3xx is a redirect only with somewhere to go; 304 and the like are statuses.
        const QByteArray location = reply->rawHeader("Location");
        if (status >= 300 && status < 400 && !location.isEmpty()) {
            failure.reason = FailureReason::Redirect;
            failure.detail = QString::fromLatin1(location);
        } else {
            failure.reason = FailureReason::HttpStatus;
        }
    } else if (!m_proxyAddress.isEmpty() && !statusAttribute.isValid() && isProxyFailure(reply->error())) {
        // With a proxy set, every connection goes to the proxy.
        failure.reason = FailureReason::ProxyFailed;
        failure.via = m_proxyAddress;
        failure.detail = reply->errorString();
    } else if (reply->error() != QNetworkReply::NoError && !(success && closeEndedTheBody(reply))) {
        failure.reason = failureOfNetworkError(reply->error());
        // Qt's own time-out stands in for the idle one.
        if (failure.reason == FailureReason::TimedOut)
            failure.limitMs = m_transferTimeoutMs;
        failure.detail = failure.reason == FailureReason::Tls && !m_transfer.tlsErrors.isEmpty()
            ? m_transfer.tlsErrors
            : reply->errorString();
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(m_transfer.body);
        if (utf8.hasError())
            failure.reason = FailureReason::NotText;
        else
            outcome.text = text;
    }
    return outcome;
}

void Transport::onFinished()
{
    QNetworkReply *reply = m_transfer.reply;
    m_watchdog.stop();
    // A reply that Qt ended itself (a time-out, an abort) is closed: nothing
    // to read. The last bytes count against the cap like every other.
    if (m_transfer.stop == Stop::None && reply->isOpen()) {
        m_transfer.body += reply->read(MaxReplyBytes + 1 - m_transfer.body.size());
        if (m_transfer.body.size() > MaxReplyBytes)
            m_transfer.stop = Stop::TooLarge;
    }
    const TransportOutcome outcome = outcomeOf(reply);
    // The next request's connection follows from how this one ended.
    m_freshConnection = outcome.failure.isFailure();
    m_sinceLastReply.start();
    reply->deleteLater();
    const Handler done = std::move(m_transfer.onDone);
    m_transfer = Transfer{};

    // The handler may post again or end the transport: touch nothing of
    // this object once it is gone. The next request starts when it has
    // returned. Waiting a turn of the event loop first does not help against
    // a service that closes after its reply: Qt's HTTP thread, not this one,
    // sees the close, and Qt starts each request from the event loop anyway.
    QPointer<Transport> alive(this);
    setState(State::Delivering);
    done(outcome);
    if (!alive)
        return;
    setState(State::Waiting);
    startNextOrIdle();
}

void Transport::startNextOrIdle()
{
    if (!m_queue.empty())
        startNext();
    else
        setState(State::Idle);
}
