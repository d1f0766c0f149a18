#pragma once

#include <QLocalServer>
#include <QObject>
#include <QTimer>

#include <functional>

// "Open the settings" handed from a second start (the desktop entry's
// settings action) to the window already running on the same settings
// file, so that it applies them to its own session instead of a second
// window opening one. One socket per user and settings file, in the
// user's runtime folder; without that folder (or with one that is not the
// user's own, or open to others) nothing is handed over. A lock beside the
// socket says which window answers: the first that took it, and the next
// once that one ends.
class SettingsHandOver : public QObject
{
    Q_OBJECT

public:
    // How long a start waits for the running window, all its steps
    // together: a local socket answers at once, unless the window's thread
    // is stuck.
    static constexpr int AnswerDeadlineMs = 2000;
    // How long after its first reply the window starts answering: not on
    // the way to the screen, and sooner than a person reaches the menu.
    static constexpr int ListenAfterMs = 500;
    // How often a window that does not answer (another one has the lock,
    // or its socket was lost) tries again.
    static constexpr int RetryMs = 1000;
    // Peers held at once; more are dropped as they come.
    static constexpr int MaxPeers = 8;
    // The one request, and what the window answers when it took it.
    static constexpr char Request[] = "settings\n";
    static constexpr char Taken[] = "ok\n";
    // What a window that cannot show the dialog (it is closing) answers.
    static constexpr char NotTaken[] = "no\n";

    explicit SettingsHandOver(QObject *parent = nullptr);
    ~SettingsHandOver() override;

    // The socket's path for a settings file; empty without a runtime folder
    // that is the user's own.
    static QString socketPath(const QString &settingsPath);
    // From a new start: true when a window running on this settings file
    // took the request. Blocks for at most AnswerDeadlineMs in all.
    static bool askRunningWindow(const QString &settingsPath);

    // From the window: answer requests for this settings file, now or once
    // the window answering them ends.
    void listen(const QString &settingsPath);
    bool isListening() const { return m_server.isListening(); }
    // Whether the window can show the dialog now or soon; a request it
    // cannot take is answered as not taken. Always, when not set.
    void setCanShow(std::function<bool()> canShow) { m_canShow = std::move(canShow); }
    // The window is closing: no more requests, the socket and the lock go.
    void close();

Q_SIGNALS:
    void settingsRequested();

private:
    // Takes the lock and the socket's name, or keeps them; else tries again later.
    void tryToAnswer();
    void onNewConnection();

    QLocalServer m_server;
    QTimer m_retry;
    QString m_socketPath;
    // The answering lock, held alone; the windows' lock, shared.
    int m_lockFd = -1;
    int m_windowsFd = -1;
    int m_peers = 0;
    std::function<bool()> m_canShow;
};
