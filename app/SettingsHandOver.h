#pragma once

#include <QLocalServer>
#include <QObject>

// "Open the settings" handed from a second start (the desktop entry's
// settings action) to the window already running on the same settings
// file, so that it applies them to its own session instead of a second
// window opening one. One socket per user and settings file, in the
// user's runtime folder; without that folder nothing is handed over.
class SettingsHandOver : public QObject
{
    Q_OBJECT

public:
    // How long a start waits for the running window: a local socket
    // answers at once, unless the window's thread is stuck.
    static constexpr int AnswerDeadlineMs = 2000;
    // How long after its first reply the window starts answering: not on
    // the way to the screen, and sooner than a person reaches the menu.
    static constexpr int ListenAfterMs = 500;
    // The one request, and what the window answers when it took it.
    static constexpr char Request[] = "settings\n";
    static constexpr char Taken[] = "ok\n";

    explicit SettingsHandOver(QObject *parent = nullptr);

    // The socket's path for a settings file; empty without a runtime folder.
    static QString socketPath(const QString &settingsPath);
    // From a new start: true when a window running on this settings file
    // took the request. Blocks for at most AnswerDeadlineMs.
    static bool askRunningWindow(const QString &settingsPath);

    // From the window: answer requests for this settings file, unless
    // another window already does (the first one started keeps them).
    void listen(const QString &settingsPath);
    bool isListening() const { return m_server.isListening(); }
    // The window is closing: no more requests, and the socket goes.
    void close() { m_server.close(); }

Q_SIGNALS:
    void settingsRequested();

private:
    void onNewConnection();

    QLocalServer m_server;
};
