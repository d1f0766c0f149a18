#include "app/SettingsHandOver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A request is one short line; more is not from a start of ours.
constexpr qint64 MaxRequestBytes = 64;
// Between tries to reach a window that is taking the name over.
constexpr int AskAgainMs = 50;
constexpr mode_t GroupOrOthers = 0077;

// Beside the socket: the lock of the window that answers (held alone), and
// the one every window on the file holds (shared) while it may answer.
QByteArray answeringLockOf(const QString &socketPath)
{
    return QFile::encodeName(socketPath + QStringLiteral(".lock"));
}
QByteArray windowsLockOf(const QString &socketPath)
{
    return QFile::encodeName(socketPath + QStringLiteral(".windows"));
}

// A lock file of ours, opened (and made, when asked) for flock.
int openLock(const QByteArray &path, bool create)
{
    return ::open(path.constData(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The process at the other end of a local socket runs as this user.
bool isSameUser(qintptr fd)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Some window on the file runs: it answers, or will once it has the name.
bool isWindowRunning(const QString &socketPath)
{
    const int fd = openLock(windowsLockOf(socketPath), false);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

SettingsHandOver::SettingsHandOver(QObject *parent) : QObject(parent), m_server(this)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SettingsHandOver::onNewConnection);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SettingsHandOver::tryToAnswer);
}

SettingsHandOver::~SettingsHandOver()
{
    close();
}

QString SettingsHandOver::socketPath(const QString &settingsPath)
{
    // The runtime folder must be the user's own, and closed to others
    // (mode 0700, unlike /tmp): in one that others can write, a socket or
    // lock they planted would answer for the window.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)
        || ::stat(QFile::encodeName(runtime).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid() || (st.st_mode & GroupOrOthers) != 0)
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
    // One deadline for the whole asking, whatever the steps.
    const QDeadlineTimer deadline(AnswerDeadlineMs, Qt::PreciseTimer);
    auto left = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        QByteArray answer;
        if (socket.waitForConnected(left())) {
            if (!isSameUser(socket.socketDescriptor()))
                return false;
            socket.write(Request);
            socket.waitForBytesWritten(left());
            while (!answer.contains('\n') && answer.size() < MaxRequestBytes && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(left()))
                    break;
                answer += socket.read(MaxRequestBytes - answer.size());
            }
            if (!answer.isEmpty())
                return answer == Taken;
        }
        // Nobody answered: the window was closing, or none has the name
        // yet. While one runs on the file, it takes the name within its
        // retry, and is asked again.
        if (deadline.hasExpired() || !isWindowRunning(path))
            return false;
        QThread::msleep(std::min(AskAgainMs, left()));
    }
}

void SettingsHandOver::listen(const QString &settingsPath)
{
    if (!m_socketPath.isEmpty())
        return;
    m_socketPath = socketPath(settingsPath);
    if (m_socketPath.isEmpty())
        return;
    tryToAnswer();
    // Also once listening: a socket lost when descriptors ran out is made anew.
    m_retry.start();
}

namespace {

// A lock of ours taken without waiting, or -1.
int takeLock(const QByteArray &path, int operation)
{
    const int fd = openLock(path, true);
    if (fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

void SettingsHandOver::tryToAnswer()
{
    // Held while this window runs; a start testing it holds it alone for a
    // moment, and then it is taken at the next try.
    if (m_windowsFd < 0)
        m_windowsFd = takeLock(windowsLockOf(m_socketPath), LOCK_SH);
    if (m_lockFd < 0)
        m_lockFd = takeLock(answeringLockOf(m_socketPath), LOCK_EX);
    // Only the lock's holder touches the name: a socket there without it is
    // one left by a window that ended, or that lost its own.
    if (m_lockFd >= 0 && !m_server.isListening()) {
        QLocalServer::removeServer(m_socketPath);
        m_server.listen(m_socketPath);
    }
}

void SettingsHandOver::close()
{
    m_retry.stop();
    m_server.close();
    // The name goes before the locks, so that a start that finds no
    // socket and no lock knows that no window answers.
    for (int *fd : {&m_lockFd, &m_windowsFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SettingsHandOver::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        // Another user's process, or more peers than a start needs, are
        // dropped at once: a flood cannot take the window's descriptors.
        if (m_peers >= MaxPeers || !isSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_peers;
        connect(socket, &QObject::destroyed, this, [this] { --m_peers; });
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
            // Only a window that can show the dialog says it took it; else
            // the start opens its own.
            if (m_canShow && !m_canShow()) {
                socket->write(NotTaken);
                socket->disconnectFromServer();
                return;
            }
            socket->write(Taken);
            socket->disconnectFromServer();
            Q_EMIT settingsRequested();
        });
    }
}
