#include "app/SettingsHandOver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace {

// A request is one short line; more is not from a start of ours.
constexpr qint64 MaxRequestBytes = 64;

} // namespace

SettingsHandOver::SettingsHandOver(QObject *parent) : QObject(parent)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SettingsHandOver::onNewConnection);
}

QString SettingsHandOver::socketPath(const QString &settingsPath)
{
    // The runtime folder is the user's own (mode 0700), unlike /tmp.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || !QFileInfo(runtime).isDir())
        return QString();
    // The same file by any name: through links, and relative or not.
    QFileInfo file(settingsPath);
    const QString canonical = file.canonicalFilePath();
    const QString name = canonical.isEmpty() ? file.absoluteFilePath() : canonical;
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtime).filePath(QStringLiteral("zavik-%1.socket").arg(QString::fromLatin1(digest)));
}

bool SettingsHandOver::askRunningWindow(const QString &settingsPath)
{
    const QString path = socketPath(settingsPath);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(AnswerDeadlineMs))
        return false;
    socket.write(Request);
    if (!socket.waitForBytesWritten(AnswerDeadlineMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < MaxRequestBytes) {
        if (!socket.waitForReadyRead(AnswerDeadlineMs))
            break;
        answer += socket.read(MaxRequestBytes - answer.size());
    }
    return answer == Taken;
}

void SettingsHandOver::listen(const QString &settingsPath)
{
    const QString path = socketPath(settingsPath);
    if (path.isEmpty() || m_server.isListening())
        return;
    // A window that answers keeps the name; a socket nobody answers on is
    // left from a program that ended without removing it.
    auto *probe = new QLocalSocket(this);
    connect(probe, &QLocalSocket::connected, probe, &QObject::deleteLater);
    connect(probe, &QLocalSocket::errorOccurred, this, [this, probe, path](QLocalSocket::LocalSocketError error) {
        probe->deleteLater();
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
            return;
        QLocalServer::removeServer(path);
        m_server.listen(path);
    });
    probe->connectToServer(path);
}

void SettingsHandOver::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is dropped.
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        QTimer::singleShot(AnswerDeadlineMs, Qt::PreciseTimer, socket, drop);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
            const QByteArray request = socket->peek(MaxRequestBytes);
            if (request.size() < qsizetype(sizeof Request - 1) && QByteArray(Request).startsWith(request))
                return; // more to come
            if (request != Request) {
                drop();
                return;
            }
            socket->read(request.size());
            socket->write(Taken);
            socket->disconnectFromServer();
            Q_EMIT settingsRequested();
        });
    }
}
