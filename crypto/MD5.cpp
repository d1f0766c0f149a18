/*
 * Computes MD5 digests of byte sequences, in one call or piece by piece, and prints them as hex. A
 * context runs through MD5Init, then MD5Update for each piece in message order, then MD5Final,
 * which pads by way of MD5Update itself. The context carries the four state words, the message
 * length in bits and the bytes that do not yet fill a 64-byte block; transform folds each full
 * block into the state.
 */
#include "crypto/MD5.h"

#include <cstring>

namespace {

// RFC 1321 section 3.4: T[i] = floor(2^32 * abs(sin(i + 1))), index = step.
constexpr std::array<std::uint32_t, 64> T = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must be 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The shifts used here run from 4 to 23.
constexpr std::uint32_t rotl(std::uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// The auxiliary functions F, H, I of RFC 1321 section 3.4; G is in stepG.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Only a changes. The calls in transform pass the four words in rotated order, so each step's
// result becomes the b of the next one. Function, shift and table index are template arguments,
// fixed at compile time.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t), unsigned S, unsigned Step>
inline void step(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x)
{
    a = b + rotl(a + Fn(b, c, d) + x + T[Step], S);
}

// G's two terms never share a set bit, so they can be added one at a time;
// that shortens the chain that waits on b.
template <unsigned S, unsigned Step>
inline void stepG(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x)
{
    a = b + rotl(a + x + T[Step] + (~d & c) + (d & b), S);
}

// Copies rather than casts the pointer, since MD5Update passes blocks straight from the caller's
// input, at whatever alignment. MD5 reads its words little-endian, so 01 00 00 00 must give 1 on
// every host.
inline std::uint32_t loadLE(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

void transform(std::array<std::uint32_t, 4> &state, const std::uint8_t *block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE(block + 4 * i);
    // The rounds work on copies, because the old state is needed again at the end, where it is
    // added to their result modulo 2^32.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1 (shifts S11..S14 = 7, 12, 17, 22).
    step<F, 7, 0>(a, b, c, d, x[0]);    step<F, 12, 1>(d, a, b, c, x[1]);
    step<F, 17, 2>(c, d, a, b, x[2]);   step<F, 22, 3>(b, c, d, a, x[3]);
    step<F, 7, 4>(a, b, c, d, x[4]);    step<F, 12, 5>(d, a, b, c, x[5]);
    step<F, 17, 6>(c, d, a, b, x[6]);   step<F, 22, 7>(b, c, d, a, x[7]);
    step<F, 7, 8>(a, b, c, d, x[8]);    step<F, 12, 9>(d, a, b, c, x[9]);
    step<F, 17, 10>(c, d, a, b, x[10]); step<F, 22, 11>(b, c, d, a, x[11]);
    step<F, 7, 12>(a, b, c, d, x[12]);  step<F, 12, 13>(d, a, b, c, x[13]);
    step<F, 17, 14>(c, d, a, b, x[14]); step<F, 22, 15>(b, c, d, a, x[15]);

    // Round 2 (S21..S24 = 5, 9, 14, 20).
    stepG<5, 16>(a, b, c, d, x[1]);   stepG<9, 17>(d, a, b, c, x[6]);
    stepG<14, 18>(c, d, a, b, x[11]); stepG<20, 19>(b, c, d, a, x[0]);
    stepG<5, 20>(a, b, c, d, x[5]);   stepG<9, 21>(d, a, b, c, x[10]);
    stepG<14, 22>(c, d, a, b, x[15]); stepG<20, 23>(b, c, d, a, x[4]);
    stepG<5, 24>(a, b, c, d, x[9]);   stepG<9, 25>(d, a, b, c, x[14]);
    stepG<14, 26>(c, d, a, b, x[3]);  stepG<20, 27>(b, c, d, a, x[8]);
    stepG<5, 28>(a, b, c, d, x[13]);  stepG<9, 29>(d, a, b, c, x[2]);
    stepG<14, 30>(c, d, a, b, x[7]);  stepG<20, 31>(b, c, d, a, x[12]);

    // Round 3 (S31..S34 = 4, 11, 16, 23).
    step<H, 4, 32>(a, b, c, d, x[5]);   step<H, 11, 33>(d, a, b, c, x[8]);
    step<H, 16, 34>(c, d, a, b, x[11]); step<H, 23, 35>(b, c, d, a, x[14]);
    step<H, 4, 36>(a, b, c, d, x[1]);   step<H, 11, 37>(d, a, b, c, x[4]);
    step<H, 16, 38>(c, d, a, b, x[7]);  step<H, 23, 39>(b, c, d, a, x[10]);
    step<H, 4, 40>(a, b, c, d, x[13]);  step<H, 11, 41>(d, a, b, c, x[0]);
    step<H, 16, 42>(c, d, a, b, x[3]);  step<H, 23, 43>(b, c, d, a, x[6]);
    step<H, 4, 44>(a, b, c, d, x[9]);   step<H, 11, 45>(d, a, b, c, x[12]);
    step<H, 16, 46>(c, d, a, b, x[15]); step<H, 23, 47>(b, c, d, a, x[2]);

    // Round 4 (S41..S44 = 6, 10, 15, 21).
    step<I, 6, 48>(a, b, c, d, x[0]);   step<I, 10, 49>(d, a, b, c, x[7]);
    step<I, 15, 50>(c, d, a, b, x[14]); step<I, 21, 51>(b, c, d, a, x[5]);
    step<I, 6, 52>(a, b, c, d, x[12]);  step<I, 10, 53>(d, a, b, c, x[3]);
    step<I, 15, 54>(c, d, a, b, x[10]); step<I, 21, 55>(b, c, d, a, x[1]);
    step<I, 6, 56>(a, b, c, d, x[8]);   step<I, 10, 57>(d, a, b, c, x[15]);
    step<I, 15, 58>(c, d, a, b, x[6]);  step<I, 21, 59>(b, c, d, a, x[13]);
    step<I, 6, 60>(a, b, c, d, x[4]);   step<I, 10, 61>(d, a, b, c, x[11]);
    step<I, 15, 62>(c, d, a, b, x[2]);  step<I, 21, 63>(b, c, d, a, x[9]);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5Init(TMD5Context &context)
{
    context.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    context.count = {0, 0};
    context.buffer.fill(0);
}

void MD5Update(TMD5Context &context, const std::uint8_t *input, std::size_t length)
{
    // The count is in bits, so shifting by 3 gives bytes and the mask gives the fill of the
    // buffer: after 101 bytes it is 808, and 101 & 63 is 37. This must be read before the count
    // moves on.
    const std::size_t used = (context.count[0] >> 3) & 0x3f;
    // Joined to 64 bits so that a carry out of the low word reaches the high one; beyond that the
    // length wraps, as MD5 defines it.
    const std::uint64_t bits = (std::uint64_t(context.count[1]) << 32 | context.count[0])
        + (std::uint64_t(length) << 3);
    context.count[0] = static_cast<std::uint32_t>(bits);
    context.count[1] = static_cast<std::uint32_t>(bits >> 32);

    std::size_t i = 0;
    if (used > 0) {
        const std::size_t room = 64 - used;
        // Too little to complete the block: the bytes wait in the buffer. Otherwise, with 60 bytes
        // held and 10 given, 4 complete the block and the loop below goes on from i = 4.
        if (length < room) {
            std::memcpy(context.buffer.data() + used, input, length);
            return;
        }
        std::memcpy(context.buffer.data() + used, input, room);
        transform(context.state, context.buffer.data());
        i = room;
    }
    for (; i + 64 <= length; i += 64)
        transform(context.state, input + i);
    // Fewer than 64 bytes are left here, and they go to the start of the buffer, where the next
    // call finds them by the count.
    std::memcpy(context.buffer.data(), input + i, length - i);
}

void MD5Final(TMD5Context &context, TMD5Digest &digest)
{
    // The length is saved first, low byte first, because the padding below goes through MD5Update
    // and raises the count.
    std::uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<std::uint8_t>(context.count[0] >> (8 * i));
        bits[4 + i] = static_cast<std::uint8_t>(context.count[1] >> (8 * i));
    }
    static constexpr std::uint8_t padding[64] = {0x80};
    const std::size_t used = (context.count[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, so that the 8 length bytes end a block exactly. With 3 bytes
    // held it adds 53; with 60 it adds 60, running into a second block. At 56 it adds 64, the
    // whole array, as at least the 0x80 byte must go in.
    MD5Update(context, padding, used < 56 ? 56 - used : 120 - used);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(context.state[i] >> (8 * j));
    // As RFC 1321 does: leave nothing of the message behind.
    context = TMD5Context{};
}

// Hashes the bytes as they stand, up to size(), so embedded zero bytes count too.
TMD5Digest MD5StringA(const QByteArray &S)
{
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, reinterpret_cast<const std::uint8_t *>(S.constData()),
              static_cast<std::size_t>(S.size()));
    TMD5Digest digest;
    MD5Final(context, digest);
    return digest;
}

QString MD5Print(const TMD5Digest &digest)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Starts uninitialized, which holds only because the loop writes all 32 places, two for each
    // of the 16 bytes.
    QString hex(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        // High half first, in upper case: 0x3d becomes "3D".
        hex[2 * i] = QChar(digits[digest[i] >> 4]);
        hex[2 * i + 1] = QChar(digits[digest[i] & 0x0f]);
    }
    return hex;
}
