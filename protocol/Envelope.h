#pragma once

#include "protocol/Operations.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// A request envelope: key=value pairs joined by "&", the common fields first,
// then the operation's own fields, in order. Values travel without escaping.
class Envelope
{
public:
    using Field = QPair<QString, QString>;

    // The common values of one request.
    struct Common
    {
        QString token;       // the session token, possibly empty
        QString date;        // EnvelopeDate of the local time
        QString mutualKey;   // the application credential
        QString appSafeCode; // GetSzStr(9), fresh each time
    };

    // The envelope of `spec` with `typed` filling its typed fields in order
    // (missing ones empty), each trimmed with TrimText. Nothing when a typed
    // value holds "&": it would start a field of its own (refusedField
    // names it).
    static std::optional<QString> build(const OperationSpec &spec, const Common &common, const QStringList &typed);

    // The name of the first typed field whose trimmed value holds "&", or
    // nothing: what build would refuse, known before the request is built.
    static std::optional<QString> refusedField(const OperationSpec &spec, const QStringList &typed);

    // Nothing, with *error set, when a pair has no "=" or a key is empty or repeated.
    static std::optional<Envelope> parse(const QString &text, QString *error);

    // The keys an envelope of `spec` holds, in order.
    static QStringList expectedKeys(const OperationSpec &spec);

    bool has(const QString &key) const;
    QString value(const QString &key) const;
    QStringList keys() const;
    const QList<Field> &fields() const { return m_fields; }

private:
    QList<Field> m_fields;
};
