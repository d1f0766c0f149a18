#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <list>

// The stand-in service's memory: accounts and sessions, nothing on disk,
// each bounded. A session unused for the idle time expires, and when the
// store is full a session never used since its handshake goes first (the
// oldest of them), then the least recently used: a flood of handshakes
// cannot push out sessions in use. A full account store takes no more.
class AccountStore
{
public:
    static constexpr int DefaultMaxSessions = 10000;
    static constexpr int DefaultMaxAccounts = 10000;
    static constexpr qint64 DefaultSessionIdleMs = 60 * 60 * 1000;

    struct Account
    {
        QString password;
        QString qq, mail, mobile, question, answer, inviter;
    };

    struct SessionState
    {
        QString user; // empty while not logged in
        QDateTime loginTime;
        QDateTime lastHeartbeat;
    };

    explicit AccountStore(int maxSessions = DefaultMaxSessions, int maxAccounts = DefaultMaxAccounts,
                          qint64 sessionIdleMs = DefaultSessionIdleMs);

    // Lower-case hex of `bytes` bytes from the system's secure generator.
    static QString randomHex(int bytes);

    QString openSession();
    // Marks the session used; false when it is unknown or has expired.
    bool touchSession(const QString &token);
    const SessionState &session(const QString &token) const;
    void logIn(const QString &token, const QString &user);
    void logOut(const QString &token);
    void heartbeat(const QString &token);
    int sessionCount() const { return int(m_sessions.size()); }

    bool hasAccount(const QString &user) const { return m_accounts.contains(user); }
    const Account &account(const QString &user) const { return m_accounts.find(user).value(); }
    void setPassword(const QString &user, const QString &password) { m_accounts[user].password = password; }
    // False when the store is full.
    bool addAccount(const QString &user, const Account &account);
    int maxAccounts() const { return m_maxAccounts; }

    // Ends the logins of user in every session but except; returns how many.
    int logOutOtherSessions(const QString &user, const QString &except);

private:
    struct Entry
    {
        SessionState state;
        qint64 lastUsedMs = 0;
        bool used = false; // since its handshake
        std::list<QString>::iterator order; // in m_fresh or m_order, as used says
    };

    void expireIdle(qint64 nowMs);
    std::list<QString> &listOf(const Entry &entry) { return entry.used ? m_order : m_fresh; }
    void remove(const QString &token);

    int m_maxSessions;
    int m_maxAccounts;
    qint64 m_sessionIdleMs;
    QHash<QString, Account> m_accounts;
    QHash<QString, Entry> m_sessions;
    // Sessions used since their handshake, least recently used first.
    std::list<QString> m_order;
    // Sessions never used since their handshake, oldest first.
    std::list<QString> m_fresh;
    // The sessions each user is logged in to.
    QHash<QString, QSet<QString>> m_byUser;
};
