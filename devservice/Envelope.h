#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A request envelope taken apart: key=value pairs joined by "&", in order.
class Envelope
{
public:
    // Nothing, with *error set, when a pair has no "=" or a key is empty or repeated.
    static std::optional<Envelope> parse(const QString &text, QString *error);

    bool has(const QString &key) const;
    QString value(const QString &key) const;
    QList<QString> keys() const;

private:
    QList<QPair<QString, QString>> m_fields;
};
