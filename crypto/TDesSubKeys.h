#pragma once

#include <array>
#include <cstdint>

// The round keys of one DES key; each stream operation owns its own.
struct TDesSubKeys
{
    // K1..K16 as the standard writes them: 48 bits, most significant bit first.
    std::array<std::array<std::uint8_t, 6>, 16> subKey{};
    // The same keys regrouped for the table-driven rounds: two words a round,
    // the even S-box groups in the first, the odd ones in the second.
    std::array<std::uint32_t, 32> packed{};
};
