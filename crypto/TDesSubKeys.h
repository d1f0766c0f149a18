#pragma once

#include <array>
#include <cstdint>

// The round keys of one DES key; whoever holds the key owns its schedule.
struct TDesSubKeys
{
    // K1..K16 regrouped for the table-driven rounds: two words a round, the
    // even S-box groups (1, 3, 5, 7 of the standard) in the first, the odd
    // ones (8, 2, 4, 6) in the second, each group in one byte lane.
    std::array<std::uint32_t, 32> packed{};

    // Round key `round` (0-15) as the standard writes it: 48 bits, most
    // significant bit first.
    std::array<std::uint8_t, 6> subKey(unsigned round) const
    {
        const std::uint32_t even = packed[2 * round], odd = packed[2 * round + 1];
        const std::uint32_t groups[8] = {even >> 24, (odd >> 16) & 0x3f, (even >> 16) & 0x3f, (odd >> 8) & 0x3f,
                                         (even >> 8) & 0x3f, odd & 0x3f, even & 0x3f, odd >> 24};
        std::uint64_t bits = 0;
        for (std::uint32_t g : groups)
            bits = (bits << 6) | g;
        std::array<std::uint8_t, 6> key{};
        for (unsigned i = 0; i < 6; ++i)
            key[i] = static_cast<std::uint8_t>(bits >> (40 - 8 * i));
        return key;
    }
};
