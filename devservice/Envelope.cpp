/*
 * Splits a decrypted request into its fields in one pass and keeps them in the order they came, so
 * that a caller can check the order as well as the values.
 */
#include "Envelope.h"

std::optional<Envelope> Envelope::parse(const QString &text, QString *error)
{
    Envelope envelope;
    if (text.isEmpty()) {
        *error = QStringLiteral("the request envelope is empty");
        return std::nullopt;
    }
    for (const QString &pair : text.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // Covers both a missing "=" (-1) and an empty key (0). Empty pieces count as pairs, so
        // "a=1&" is refused for its trailing "&".
        if (eq <= 0) {
            *error = QStringLiteral("the envelope field \"%1\" is not of the form key=value").arg(pair.left(40));
            return std::nullopt;
        }
        const QString key = pair.left(eq);
        if (envelope.has(key)) {
            *error = QStringLiteral("the envelope field %1 appears more than once").arg(key.left(40));
            return std::nullopt;
        }
        // Only the first "=" separates: "a=b=c" gives key a with value "b=c", and "a=" gives an
        // empty value.
        envelope.m_fields.append({key, pair.mid(eq + 1)});
    }
    return envelope;
}

bool Envelope::has(const QString &key) const
{
    for (const auto &field : m_fields)
        if (field.first == key)
            return true;
    return false;
}

// An absent key and an empty value look alike here; has tells them apart.
QString Envelope::value(const QString &key) const
{
    for (const auto &field : m_fields)
        if (field.first == key)
            return field.second;
    return QString();
}

QList<QString> Envelope::keys() const
{
    QList<QString> result;
    for (const auto &field : m_fields)
        result.append(field.first);
    return result;
}
