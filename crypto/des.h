#pragma once

#include "crypto/TDesSubKeys.h"
#include "crypto/cipher_common.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <array>
#include <cstddef>
#include <cstdint>

class QIODevice;

enum TDesMode { dmEncry = 0, dmDecry = 1 };

// Bytes in one DES block, and in a key.
inline constexpr int DesBlockSize = 8;

using TKeyByte = std::array<std::uint8_t, DesBlockSize>;
using TEncoding = QStringConverter::Encoding;

// Single DES, ECB, the last block filled with zero bytes. An absent encoding
// means UTF-8; QStringConverter::System stands for the system's 8-bit code page.

TDesSubKeys MakeKey(const TKeyByte &key8);
void DesData(TDesMode mode, const std::uint8_t *in8, std::uint8_t *out8, const TDesSubKeys &keys);
// Runs DesData over `blocks` consecutive 8-byte blocks; in and out may be the same.
void DesEcb(TDesMode mode, const TDesSubKeys &keys, const std::uint8_t *in, std::uint8_t *out,
            std::size_t blocks);

// Throws std::invalid_argument for a missing stream.
void DESEncryptStream(QIODevice *InStream, QIODevice *OutStream, const QString &Key,
                      TEncoding KeyEncoding = QStringConverter::Utf8);
void DESDecryptStream(QIODevice *InStream, QIODevice *OutStream, const QString &Key,
                      TEncoding KeyEncoding = QStringConverter::Utf8, bool UniocdeLEMode = false);

QByteArray DESEncryptStr(const QString &Value, const QString &Key,
                         TEncoding StrEncoding = QStringConverter::Utf8,
                         TEncoding KeyEncoding = QStringConverter::Utf8,
                         TCRLFMode ValueCRLFMode = rlNoChange, TCRLFMode KeyCRLFMode = rlNoChange);
// Bytes that are not valid in ResultEncoding give the empty text.
QString DESDecryptStr(const QByteArray &Str, const QString &Key,
                      TEncoding ResultEncoding = QStringConverter::Utf8,
                      TEncoding KeyEncoding = QStringConverter::Utf8,
                      TCRLFMode ResultCRLFMode = rlNoChange, TCRLFMode KeyCRLFMode = rlNoChange);

QString DESEncryptStrToHex(const QString &Value, const QString &Key,
                           TEncoding StrEncoding = QStringConverter::Utf8,
                           TEncoding KeyEncoding = QStringConverter::Utf8,
                           TCRLFMode ValueCRLFMode = rlNoChange, TCRLFMode KeyCRLFMode = rlNoChange);
// Throws EConvertError when StrHex is not hex text.
QString DESDecryptStrFromHex(const QString &StrHex, const QString &Key,
                             TEncoding ResultEncoding = QStringConverter::Utf8,
                             TEncoding KeyEncoding = QStringConverter::Utf8,
                             TCRLFMode ResultCRLFMode = rlNoChange,
                             TCRLFMode KeyCRLFMode = rlNoChange);

// The same two with round keys that the caller made once with MakeKey and
// keeps, so that a key used for every message is scheduled only once.
QString DESEncryptStrToHex(const QString &Value, const TDesSubKeys &Keys, TEncoding StrEncoding,
                           TCRLFMode ValueCRLFMode);
QString DESDecryptStrFromHex(const QString &StrHex, const TDesSubKeys &Keys, TEncoding ResultEncoding,
                             TCRLFMode ResultCRLFMode);

// The round keys for a key text: its first 8 bytes in KeyEncoding, zero filled.
TDesSubKeys MakeKeyFromText(const QString &Key, TEncoding KeyEncoding = QStringConverter::Utf8);
