#include "devservice/AccountStore.h"

#include <QRandomGenerator>

QString AccountStore::randomHex(int bytes)
{
    QByteArray random(bytes, '\0');
    for (char &b : random)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toHex());
}

QString AccountStore::openSession()
{
    QString token;
    do {
        token = randomHex(16);
    } while (m_sessions.contains(token));
    m_sessions.insert(token, SessionState{});
    return token;
}

int AccountStore::logOutOtherSessions(const QString &user, const QString &except)
{
    int ended = 0;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it.key() != except && it->user == user) {
            it->user.clear();
            ++ended;
        }
    }
    return ended;
}
