#include "client/Transport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringDecoder>

namespace {

// The request headers the service expects on every POST.
QNetworkRequest serviceRequest(const QUrl &url, int transferTimeoutMs)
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
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

FailureReason reasonOf(QNetworkReply::NetworkError error)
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
    case QNetworkReply::OperationCanceledError: // what the transfer time-out ends in
        return FailureReason::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return FailureReason::Tls;
    case QNetworkReply::RemoteHostClosedError:
        return FailureReason::Closed;
    default:
        return FailureReason::Network;
    }
}

} // namespace

Transport::Transport(const QUrl &serverUrl, QObject *parent) : QObject(parent), m_serverUrl(serverUrl)
{
}

void Transport::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

void Transport::post(const QByteArray &body, std::function<void()> onSend, Handler onDone)
{
    m_queue.push_back({body, std::move(onSend), std::move(onDone)});
    if (m_current)
        return;
    if (!m_busy) {
        m_busy = true;
        Q_EMIT busyChanged(true);
    }
    startNext();
}

void Transport::startNext()
{
    Pending next = std::move(m_queue.front());
    m_queue.pop_front();
    if (next.onSend)
        next.onSend();

    m_body.clear();
    m_tlsErrors.clear();
    m_tooLarge = false;
    m_currentDone = std::move(next.onDone);
    QNetworkReply *reply = m_manager.post(serviceRequest(m_serverUrl, m_transferTimeoutMs), next.body);
    m_current = reply;
    // Only the reply in flight may touch the transport's state.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_current)
            onReadyRead();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_current)
            onFinished();
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        if (reply != m_current)
            return;
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        m_tlsErrors = texts.join(QStringLiteral("; "));
    });
}

void Transport::onReadyRead()
{
    if (m_tooLarge)
        return;
    m_body += m_current->readAll();
    if (m_body.size() > MaxReplyBytes) {
        m_tooLarge = true;
        m_body.clear();
        m_current->abort();
    }
}

TransportOutcome Transport::outcomeOf(QNetworkReply *reply)
{
    TransportOutcome outcome;
    Failure &failure = outcome.failure;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (m_tooLarge) {
        failure.reason = FailureReason::TooLarge;
    } else if (statusAttribute.isValid() && (status < 200 || status >= 300)) {
        failure.httpStatus = status;
        if (status >= 300 && status < 400) {
            failure.reason = FailureReason::Redirect;
            failure.detail = QString::fromLatin1(reply->rawHeader("Location"));
        } else {
            failure.reason = FailureReason::HttpStatus;
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        failure.reason = reasonOf(reply->error());
        failure.detail = failure.reason == FailureReason::Tls && !m_tlsErrors.isEmpty() ? m_tlsErrors
                                                                                      : reply->errorString();
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        outcome.text = utf8.decode(m_body);
        if (utf8.hasError()) {
            outcome.text.clear();
            failure.reason = FailureReason::NotText;
        }
    }
    return outcome;
}

void Transport::onFinished()
{
    QNetworkReply *reply = m_current;
    if (!m_tooLarge)
        m_body += reply->readAll();
    const TransportOutcome outcome = outcomeOf(reply);
    reply->deleteLater();
    m_current = nullptr;
    m_body.clear();
    Handler done = std::move(m_currentDone);
    m_currentDone = nullptr;

    // The handler may post again (post() then starts it at once) or end the
    // transport: touch nothing of this object once it is gone.
    QPointer<Transport> alive(this);
    done(outcome);
    if (!alive || m_current)
        return;
    if (!m_queue.empty()) {
        startNext();
    } else {
        m_busy = false;
        Q_EMIT busyChanged(false);
    }
}
