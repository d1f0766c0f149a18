/*
 * Derives the key schedule: GetDesKey8 first, then CR LF line breaks, then UTF-8.
 */
#include "protocol/DesKey.h"

#include "crypto/des.h"
#include "protocol/Protocol.h"

DesKey::DesKey(const QString &passPhrase)
    : m_schedule(MakeKeyFromText(ChangCRLFType(GetDesKey8(passPhrase), rlCRLF), QStringConverter::Utf8))
{
}
