#pragma once

#include "Protocol.h"
#include "Settings.h"
#include "des.h"

#include <QUrl>
#include <QUrlQuery>

// Keys the tests' services share with the client.
namespace TestKeys {

inline const QString MutualKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString PassPhrase = QStringLiteral("TestPassPhrase2026");

inline Settings settingsFor(const QUrl &url)
{
    Settings s;
    s.CG_ServerUrl = url;
    s.CG_MutualKey = MutualKey;
    s.CG_DesKey = PassPhrase;
    return s;
}

// A reply body as the service writes it.
inline QByteArray encrypted(const QString &text, const QString &passPhrase = PassPhrase)
{
    return DESEncryptStrToHex(text, GetDesKey8(passPhrase), QStringConverter::Utf8,
                              QStringConverter::Utf8, rlCRLF, rlCRLF)
        .toLatin1();
}

// The envelope a request body carries.
inline QString envelopeOf(const QByteArray &body)
{
    const QString hex = QUrlQuery(QString::fromLatin1(body)).queryItemValue(QStringLiteral("parameter"));
    return DESDecryptStrFromHex(hex, GetDesKey8(PassPhrase), QStringConverter::Utf8,
                                QStringConverter::Utf8, rlNoChange, rlCRLF);
}

// The envelope's fields in order, split the way the service splits them.
inline QList<QPair<QString, QString>> fieldsOf(const QString &envelope)
{
    QList<QPair<QString, QString>> fields;
    for (const QString &pair : envelope.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        fields.append({pair.left(eq), pair.mid(eq + 1)});
    }
    return fields;
}

} // namespace TestKeys
