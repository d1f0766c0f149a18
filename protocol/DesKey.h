#pragma once

#include "crypto/TDesSubKeys.h"

#include <QString>

// The cipher key of a pass phrase: GetDesKey8's eight characters, scheduled
// once. Whoever holds the pass phrase owns one and uses it for every message.
class DesKey
{
public:
    explicit DesKey(const QString &passPhrase);

    const TDesSubKeys &schedule() const { return m_schedule; }

private:
    TDesSubKeys m_schedule;
};
