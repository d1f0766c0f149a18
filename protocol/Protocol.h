#pragma once

#include <QDateTime>
#include <QString>

class QRandomGenerator;

// The 8-character DES key for a pass phrase: the first 8 lower-case hex
// digits of the MD5 of its bytes in the system's 8-bit code page.
QString GetDesKey8(const QString &Key);

// SzCount random decimal digits, the first never "0".
QString GetSzStr(int SzCount);
QString GetSzStr(int SzCount, QRandomGenerator &generator);

// The text between the first sStart and the next sEnd after it; empty when
// either is missing.
QString GetStr(const QString &sStart, const QString &sEnd, const QString &InputStr);

// C0 controls, DEL and the C1 controls: never part of a setting, and what a
// terminal acts on.
bool isControlCharacter(QChar c);

// Without leading and trailing blanks and control characters (code <= U+0020).
QString TrimText(const QString &text);

// The handshake reply carries the session token after the first "data":"
// up to the next double quote.
inline const QString TokenStart = QStringLiteral("\"data\":\"");
inline const QString TokenEnd = QStringLiteral("\"");
QString sessionTokenOf(const QString &handshakeReply);

// A log-in reply that holds "123" anywhere counts as accepted.
bool isLoginAccepted(const QString &loginReply);

// Local time as the envelope writes it: yyyy-MM-ddhh:mm:ss, no blank between
// day and hour.
QString EnvelopeDate(const QDateTime &localTime);
