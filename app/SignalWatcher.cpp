#include "app/SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end is touched by the handler only. The pipe and the handlers
// are the process's: one watcher at a time, which the constructor enforces.
int g_pipe[2] = {-1, -1};
bool g_watching = false;
// What the two signals did before, put back when the watcher goes.
struct sigaction g_previousTerm = {};
struct sigaction g_previousInt = {};

void onSignal(int)
{
    // The interrupted code may be about to read errno. The write end does
    // not block: with the pipe full, a byte is already waiting to be read.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    if (g_watching)
        qFatal("SignalWatcher: a second one while the first exists; they would share one pipe");
    g_watching = true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
}

SignalWatcher::~SignalWatcher()
{
    g_watching = false;
    if (g_pipe[0] >= 0) {
        ::sigaction(SIGTERM, &g_previousTerm, nullptr);
        ::sigaction(SIGINT, &g_previousInt, nullptr);
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void SignalWatcher::onReadable()
{
    char byte;
    if (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested();
}
