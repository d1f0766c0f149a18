/*
 * Keeps accounts, sessions and logins in memory, with the session token as the key that ties them
 * together. m_sessions holds each session's state plus an iterator into one of two lists: m_fresh
 * until the first touchSession, m_order from then on. m_byUser maps a user back to the tokens
 * logged in under that name, so logIn and logOut change it together with the session's state. Idle
 * sessions are dropped only when openSession or touchSession runs, so a caller touches a token
 * before reading its session.
 */
#include "devservice/AccountStore.h"

#include <QRandomGenerator>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

const AccountStore::SessionState NoSession;

} // namespace

AccountStore::AccountStore(int maxSessions, int maxAccounts, qint64 sessionIdleMs)
    : m_maxSessions(maxSessions), m_maxAccounts(maxAccounts), m_sessionIdleMs(sessionIdleMs)
{
}

QString AccountStore::randomHex(int bytes)
{
    QByteArray random(bytes, '\0');
    for (char &b : random)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toHex());
}

// The limit itself still counts as in use: with the default hour, a session last used at 0
// survives at 3600000 ms and goes at 3600001.
void AccountStore::expireIdle(qint64 now)
{
    // Each list is in order of last use: its front is the longest idle.
    for (std::list<QString> *list : {&m_fresh, &m_order})
        while (!list->empty() && now - m_sessions.value(list->front()).lastUsedMs > m_sessionIdleMs)
            remove(list->front());
}

void AccountStore::remove(const QString &token)
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return;
    // Callers pass a reference to a list's own front, which dies with the erase below. Whatever
    // reads token must come first; the last step uses only the iterator.
    logOut(token);
    listOf(*it).erase(it->order);
    m_sessions.erase(it);
}

QString AccountStore::openSession()
{
    const qint64 now = nowMs();
    expireIdle(now);
    while (int(m_sessions.size()) >= m_maxSessions && !(m_fresh.empty() && m_order.empty()))
        remove(!m_fresh.empty() ? m_fresh.front() : m_order.front());
    QString token;
    do {
        token = randomHex(16);
    } while (m_sessions.contains(token));
    m_fresh.push_back(token);
    m_sessions.insert(token, Entry{SessionState{}, now, false, std::prev(m_fresh.end())});
    return token;
}

bool AccountStore::touchSession(const QString &token)
{
    const qint64 now = nowMs();
    expireIdle(now);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return false;
    it->lastUsedMs = now;
    // listOf goes by the used flag, so the splice must run before the flag is set. Splicing moves
    // the node itself, which keeps the stored iterator valid.
    m_order.splice(m_order.end(), listOf(*it), it->order);
    it->used = true;
    return true;
}

const AccountStore::SessionState &AccountStore::session(const QString &token) const
{
    const auto it = m_sessions.find(token);
    return it == m_sessions.end() ? NoSession : it->state;
}

void AccountStore::logIn(const QString &token, const QString &user)
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return;
    // Without this, a session that changes user would stay listed in m_byUser under the former
    // one.
    logOut(token);
    const QDateTime now = QDateTime::currentDateTime();
    it->state = {user, now, now};
    m_byUser[user].insert(token);
}

void AccountStore::logOut(const QString &token)
{
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end() || it->state.user.isEmpty())
        return;
    const auto users = m_byUser.find(it->state.user);
    if (users != m_byUser.end()) {
        users->remove(token);
        if (users->isEmpty())
            m_byUser.erase(users);
    }
    it->state.user.clear();
}

void AccountStore::heartbeat(const QString &token)
{
    const auto it = m_sessions.find(token);
    if (it != m_sessions.end())
        it->state.lastHeartbeat = QDateTime::currentDateTime();
}

bool AccountStore::addAccount(const QString &user, const Account &account)
{
    if (m_accounts.size() >= m_maxAccounts)
        return false;
    m_accounts.insert(user, account);
    return true;
}

int AccountStore::logOutOtherSessions(const QString &user, const QString &except)
{
    // A copy, because logOut removes tokens from the set in m_byUser, and erases the set once
    // empty, while this loop runs.
    const QSet<QString> tokens = m_byUser.value(user);
    int ended = 0;
    for (const QString &token : tokens) {
        if (token != except) {
            logOut(token);
            ++ended;
        }
    }
    return ended;
}
