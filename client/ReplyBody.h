#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The reply body as text; nothing when it is not valid UTF-8.
std::optional<QString> readReplyText(const QByteArray &body);

// The decrypted, trimmed reply. Surrounding white space of the hex is
// ignored, and hex that is not whole 8-byte blocks counts as a cut transfer
// (empty reply). Throws EConvertError when the text holds a non-hex character.
QString decryptReply(const QString &replyText, const QString &desKey8);
