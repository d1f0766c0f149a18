#pragma once

#include <QByteArray>
#include <QString>

enum TCRLFMode { rlNoChange = 0, rlCRLF = 1, rlLF = 2, rlCR = 3, rlNONE = 4 };

// Rewrites every line break (CR LF, LF CR, CR or LF) as the mode asks.
QString ChangCRLFType(const QString &Value, TCRLFMode CRLFMode);

// Each byte as two upper-case hex digits.
QString StrToHex(const QByteArray &bytes);

// The bytes written by a hex text. An odd trailing character is not read but
// still adds a zero byte. Throws EConvertError naming "0x" plus a bad pair.
QByteArray HexToStr(const QString &text);

// The conversion error's text for a pair that is not hex: "'0x", the pair,
// "' is not a valid hex value".
QString NotHexMessage(QStringView pair);
