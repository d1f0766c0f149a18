#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// One MD5 computation in progress (RFC 1321); the caller owns it.
struct TMD5Context
{
    std::array<std::uint32_t, 4> state{};
    // Message length in bits, low word first.
    std::array<std::uint32_t, 2> count{};
    std::array<std::uint8_t, 64> buffer{};
};

using TMD5Digest = std::array<std::uint8_t, 16>;

void MD5Init(TMD5Context &context);
void MD5Update(TMD5Context &context, const std::uint8_t *input, std::size_t length);
void MD5Final(TMD5Context &context, TMD5Digest &digest);

// Digest of the bytes of an 8-bit string.
TMD5Digest MD5StringA(const QByteArray &S);
// 32 upper-case hex digits, high half of each byte first.
QString MD5Print(const TMD5Digest &digest);
