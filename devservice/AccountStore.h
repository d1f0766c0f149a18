#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// The stand-in service's memory: accounts and sessions, nothing on disk.
class AccountStore
{
public:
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

    // Lower-case hex of `bytes` bytes from the system's secure generator.
    static QString randomHex(int bytes);

    QString openSession();
    bool hasSession(const QString &token) const { return m_sessions.contains(token); }
    SessionState &session(const QString &token) { return m_sessions[token]; }

    bool hasAccount(const QString &user) const { return m_accounts.contains(user); }
    Account &account(const QString &user) { return m_accounts[user]; }
    void addAccount(const QString &user, const Account &account) { m_accounts.insert(user, account); }

    // Ends the logins of user in every session but except; returns how many.
    int logOutOtherSessions(const QString &user, const QString &except);

private:
    QHash<QString, Account> m_accounts;
    QHash<QString, SessionState> m_sessions;
};
