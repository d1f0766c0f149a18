#include "AccountStore.h"

#include <QRandomGenerator>

QString AccountStore::openSession()
{
    QString token;
    do {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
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
