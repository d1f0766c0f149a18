#include "Exchange.h"

#include "EConvertError.h"
#include "Protocol.h"
#include "ReplyBody.h"
#include "Trace.h"
#include "des.h"

#include <QNetworkReply>
#include <QNetworkRequest>

Exchange::Exchange(const QUrl &serverUrl, const QString &desKey, QObject *parent)
    : QObject(parent), m_serverUrl(serverUrl), m_desKey8(GetDesKey8(desKey))
{
}

void Exchange::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

void Exchange::HttpPost(const QString &Post, Handler onDone)
{
    m_queue.push_back({Post, std::move(onDone)});
    if (m_current)
        return;
    if (!m_busy) {
        m_busy = true;
        Q_EMIT busyChanged(true);
    }
    startNext();
}

void Exchange::startNext()
{
    Pending next = std::move(m_queue.front());
    m_queue.pop_front();

    QNetworkRequest request(m_serverUrl);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko");
    request.setRawHeader("Connection", "Keep-Alive");
    request.setRawHeader("Accept", "text/html, application/xhtml+xml, */*");
    request.setRawHeader("Accept-Language", "zh-CN");
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_transferTimeoutMs);

    const QString hex = DESEncryptStrToHex(next.envelope, m_desKey8, QStringConverter::Utf8,
                                           QStringConverter::Utf8, rlCRLF, rlCRLF);
    const QByteArray data = QUrl::toPercentEncoding(hex);
    qCDebug(zavikTrace).noquote() << QStringLiteral("发送加密数据包:") + QString::fromLatin1(data);

    m_body.clear();
    m_tooLarge = false;
    m_currentDone = std::move(next.onDone);
    QNetworkReply *reply = m_manager.post(request, QByteArrayLiteral("parameter=") + data);
    m_current = reply;
    // Only the reply in flight may touch the exchange's state.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_current)
            onReadyRead();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_current)
            onFinished();
    });
}

void Exchange::onReadyRead()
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

void Exchange::onFinished()
{
    QNetworkReply *reply = m_current;
    if (!m_tooLarge)
        m_body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !m_tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    reply->deleteLater();
    m_current = nullptr;

    // Every failure of the network step is an empty reply.
    QString text;
    if (ok) {
        if (const std::optional<QString> decoded = readReplyText(m_body)) {
            text = *decoded;
            qCDebug(zavikTrace).noquote() << QStringLiteral("请求获得内容:") + text;
        }
    }
    m_body.clear();

    ExchangeResult result;
    try {
        result.reply = decryptReply(text, m_desKey8);
    } catch (const EConvertError &e) {
        result.error = QStringLiteral("The service's reply could not be read: %1. Check that the "
                                      "url setting points to the account service.")
                           .arg(QString::fromStdString(e.what()));
    }

    Handler done = std::move(m_currentDone);
    m_currentDone = nullptr;
    done(result);
    // done() may already have started the next request.
    if (m_current)
        return;
    if (m_queue.empty()) {
        m_busy = false;
        Q_EMIT busyChanged(false);
    } else {
        startNext();
    }
}
