#include "crypto/des.h"

#include "crypto/des_tables.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::uint32_t rotr(std::uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

// The rounds keep both halves rotated right by 3, so that each S-box's six
// input bits of E(R) lie in one byte lane (and, for the odd boxes, after one
// more rotation by 4). E is thus never computed bit by bit.
constexpr unsigned HalfRotation = 3;

// A block is two 32-bit halves; eight S-boxes each take six bits of E(R).
constexpr int HalfBlock = DesBlockSize / 2;
constexpr unsigned SBoxCount = 8;
// PC-2 reads C and D (28 bits each) in groups of 7 bits: eight groups.
constexpr unsigned GroupBits = 7;
constexpr unsigned GroupCount = 56 / GroupBits;

// Index: S-box (0-7), then its 6-bit input; value: the box's output put
// through P, rotated like the halves.
constexpr auto SPBox = [] {
    std::array<std::array<std::uint32_t, 64>, SBoxCount> sp{};
    for (unsigned box = 0; box < SBoxCount; ++box) {
        for (unsigned v = 0; v < 64; ++v) {
            const unsigned row = ((v >> 4) & 2) | (v & 1);
            const unsigned col = (v >> 1) & 0x0f;
            const std::uint32_t s = sBox[box * 64 + row * 16 + col];
            const std::uint32_t beforeP = s << (28 - 4 * box);
            std::uint32_t afterP = 0;
            for (unsigned i = 0; i < 32; ++i)
                afterP |= ((beforeP >> (31 - BitPM[i])) & 1u) << (31 - i);
            sp[box][v] = rotr(afterP, HalfRotation);
        }
    }
    return sp;
}();

// The six E bits of each box, read from BitExp, are R bits 4*box-1 .. 4*box+4
// (cyclic). The rotations in desRound rely on exactly that layout.
constexpr bool expansionIsCyclic = [] {
    for (unsigned i = 0; i < 48; ++i)
        if (BitExp[i] != (4 * (i / 6) + i % 6 + 31) % 32)
            return false;
    return true;
}();
static_assert(expansionIsCyclic, "the table-driven rounds assume the standard's E");

// Index: a Width-bit value, its first bit highest; value: the union of what
// each of its set bits gives (single[j] for the j-th bit from the top). Each
// entry is the one without its lowest bit plus that bit: few enough steps
// for any compiler's constant evaluation.
template <unsigned Width, typename Bits>
constexpr std::array<Bits, (1u << Width)> unionsOfBits(const Bits (&single)[Width])
{
    std::array<Bits, (1u << Width)> t{};
    for (unsigned v = 1; v < (1u << Width); ++v) {
        unsigned low = 0;
        while (((v >> low) & 1u) == 0)
            ++low;
        t[v] = t[v & (v - 1)] | single[Width - 1 - low];
    }
    return t;
}

struct HalfBits
{
    std::uint32_t c, d;
};
constexpr HalfBits operator|(HalfBits a, HalfBits b)
{
    return {a.c | b.c, a.d | b.d};
}
// Index: key byte (0-7), then its value; value: the bits that byte gives to
// C and D of PC-1 (each 28 bits, the standard's first bit highest).
constexpr auto PC1Table = [] {
    HalfBits single[DesBlockSize][8] = {};
    for (unsigned i = 0; i < 56; ++i) {
        const unsigned bit = BitPMC1[i];
        HalfBits &h = single[bit / 8][bit % 8]; // key byte, then its bit
        if (i < 28)
            h.c |= 1u << (27 - i);
        else
            h.d |= 1u << (55 - i);
    }
    std::array<std::array<HalfBits, 256>, DesBlockSize> t{};
    for (unsigned b = 0; b < DesBlockSize; ++b)
        t[b] = unionsOfBits(single[b]);
    return t;
}();

// A round key as the two words the table-driven rounds use (see
// TDesSubKeys::packed).
struct RoundKeyWords
{
    std::uint32_t even, odd;
};
constexpr RoundKeyWords operator|(RoundKeyWords a, RoundKeyWords b)
{
    return {a.even | b.even, a.odd | b.odd};
}
// Index: 7-bit group of C D (0-3 from C, 4-7 from D, highest first), then
// its value; value: the round-key bits PC-2 takes from that group.
constexpr auto PC2Table = [] {
    RoundKeyWords single[GroupCount][GroupBits] = {};
    // Even boxes 0, 2, 4, 6 in the first word; 7, 1, 3, 5 in the second.
    constexpr unsigned lane[SBoxCount] = {24, 16, 16, 8, 8, 0, 0, 24};
    for (unsigned i = 0; i < 48; ++i) {
        const unsigned from = BitPMC2[i];
        const unsigned box = i / 6;
        const std::uint32_t bit = (1u << (5 - i % 6)) << lane[box];
        RoundKeyWords &k = single[from / GroupBits][from % GroupBits];
        if (box % 2 == 0)
            k.even |= bit;
        else
            k.odd |= bit;
    }
    std::array<std::array<RoundKeyWords, (1u << GroupBits)>, GroupCount> t{};
    for (unsigned g = 0; g < GroupCount; ++g)
        t[g] = unionsOfBits(single[g]);
    return t;
}();

inline std::uint32_t loadBE(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

inline void storeBE(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Exchanges the bits of a selected by mask << n with the bits of b selected by mask.
inline void deltaSwap(std::uint32_t &a, std::uint32_t &b, unsigned n, std::uint32_t mask)
{
    const std::uint32_t t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// IP as five exchanges of bit groups (a transpose of the 8 x 8 bit matrix).
inline void initialPermutation(std::uint32_t &l, std::uint32_t &r)
{
    deltaSwap(l, r, 4, 0x0f0f0f0f);
    deltaSwap(l, r, 16, 0x0000ffff);
    deltaSwap(r, l, 2, 0x33333333);
    deltaSwap(r, l, 8, 0x00ff00ff);
    deltaSwap(l, r, 1, 0x55555555);
}

// IP^-1: the same exchanges in reverse order.
inline void finalPermutation(std::uint32_t &l, std::uint32_t &r)
{
    deltaSwap(l, r, 1, 0x55555555);
    deltaSwap(r, l, 8, 0x00ff00ff);
    deltaSwap(r, l, 2, 0x33333333);
    deltaSwap(l, r, 16, 0x0000ffff);
    deltaSwap(l, r, 4, 0x0f0f0f0f);
}

inline std::uint32_t feistel(std::uint32_t r, std::uint32_t kEven, std::uint32_t kOdd)
{
    const std::uint32_t y = r ^ kEven;
    const std::uint32_t z = rotr(r, 4) ^ kOdd;
    return SPBox[0][(y >> 24) & 0x3f] ^ SPBox[2][(y >> 16) & 0x3f] ^ SPBox[4][(y >> 8) & 0x3f]
        ^ SPBox[6][y & 0x3f] ^ SPBox[7][(z >> 24) & 0x3f] ^ SPBox[1][(z >> 16) & 0x3f]
        ^ SPBox[3][(z >> 8) & 0x3f] ^ SPBox[5][z & 0x3f];
}

// Runs Lanes blocks side by side: each round waits on the one before, so
// interleaving independent blocks keeps more of the processor busy.
template <TDesMode Mode, int Lanes>
inline void cryptBlocks(const std::uint32_t *k, const std::uint8_t *in, std::uint8_t *out)
{
    std::uint32_t l[Lanes], r[Lanes];
    for (int j = 0; j < Lanes; ++j) {
        l[j] = loadBE(in + DesBlockSize * j);
        r[j] = loadBE(in + DesBlockSize * j + HalfBlock);
        initialPermutation(l[j], r[j]);
        l[j] = rotr(l[j], HalfRotation);
        r[j] = rotr(r[j], HalfRotation);
    }
    if constexpr (Mode == dmEncry) {
        for (int i = 0; i < 32; i += 4) {
            for (int j = 0; j < Lanes; ++j)
                l[j] ^= feistel(r[j], k[i], k[i + 1]);
            for (int j = 0; j < Lanes; ++j)
                r[j] ^= feistel(l[j], k[i + 2], k[i + 3]);
        }
    } else {
        for (int i = 30; i >= 0; i -= 4) {
            for (int j = 0; j < Lanes; ++j)
                l[j] ^= feistel(r[j], k[i], k[i + 1]);
            for (int j = 0; j < Lanes; ++j)
                r[j] ^= feistel(l[j], k[i - 2], k[i - 1]);
        }
    }
    for (int j = 0; j < Lanes; ++j) {
        // The output block is R16 L16.
        l[j] = rotr(l[j], 32 - HalfRotation);
        r[j] = rotr(r[j], 32 - HalfRotation);
        finalPermutation(r[j], l[j]);
        storeBE(out + DesBlockSize * j, r[j]);
        storeBE(out + DesBlockSize * j + HalfBlock, l[j]);
    }
}

// Blocks run side by side where there are enough of them.
constexpr std::size_t Lanes = 4;

template <TDesMode Mode>
void cryptEcb(const std::uint32_t *k, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks)
{
    std::size_t i = 0;
    for (; i + Lanes <= blocks; i += Lanes)
        cryptBlocks<Mode, Lanes>(k, in + DesBlockSize * i, out + DesBlockSize * i);
    for (; i < blocks; ++i)
        cryptBlocks<Mode, 1>(k, in + DesBlockSize * i, out + DesBlockSize * i);
}

QByteArray encodeText(const QString &text, TEncoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

void requireStreams(QIODevice *InStream, QIODevice *OutStream)
{
    if (!InStream)
        throw std::invalid_argument("Error: InStream is nil.");
    if (!OutStream)
        throw std::invalid_argument("Error: OutStream is nil.");
}

// Number of plain bytes the last block keeps: up to its last non-zero byte
// (all of it when every byte is zero), one more to complete a UTF-16 unit.
int lastBlockLength(const std::uint8_t *block, bool UniocdeLEMode)
{
    int n = DesBlockSize;
    while (n > 0 && block[n - 1] == 0)
        --n;
    if (n == 0)
        return DesBlockSize;
    if (UniocdeLEMode && n % 2 == 1)
        ++n;
    return n;
}

// Reads until `want` bytes are in or the input ends, so that the blocks do
// not depend on how many bytes the device hands out per read.
qint64 readFully(QIODevice *in, char *data, qint64 want)
{
    qint64 got = 0;
    while (got < want) {
        const qint64 n = in->read(data + got, want - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

// One slice of `got` bytes in place: zero bytes complete its last block, and
// at the end of the input a decrypted last block keeps what lastBlockLength
// says. `data` has room for the whole blocks. Returns the bytes to keep.
template <TDesMode Mode>
qint64 cryptSlice(std::uint8_t *data, qint64 got, bool atEnd, const TDesSubKeys &keys, bool UniocdeLEMode)
{
    constexpr qint64 Block = DesBlockSize;
    const qint64 blocks = (got + Block - 1) / Block;
    std::fill(data + got, data + blocks * Block, std::uint8_t(0));
    DesEcb(Mode, keys, data, data, static_cast<std::size_t>(blocks));
    qint64 length = blocks * Block;
    if (Mode == dmDecry && atEnd && blocks > 0)
        length = length - Block + lastBlockLength(data + length - Block, UniocdeLEMode);
    return length;
}

// The same in memory: the whole of `bytes` is one slice.
template <TDesMode Mode>
void cryptBytes(QByteArray &bytes, const TDesSubKeys &keys, bool UniocdeLEMode)
{
    const qsizetype got = bytes.size();
    bytes.resize((got + DesBlockSize - 1) / DesBlockSize * DesBlockSize);
    bytes.resize(cryptSlice<Mode>(reinterpret_cast<std::uint8_t *>(bytes.data()), got, true, keys, UniocdeLEMode));
}

// Streams the whole of InStream through DES in large slices; the result is
// the same as reading it one byte at a time.
template <TDesMode Mode>
void cryptStream(QIODevice *InStream, QIODevice *OutStream, const TDesSubKeys &keys, bool UniocdeLEMode)
{
    requireStreams(InStream, OutStream);
    InStream->seek(0);
    qint64 remaining = InStream->size();

    // Large inputs go in slices; small ones need no more than their own size.
    constexpr qint64 MaxSlice = 64 * 1024;
    constexpr qint64 Block = DesBlockSize;
    const qint64 Slice = std::min(MaxSlice, (remaining + Block - 1) & ~(Block - 1));
    QByteArray buffer(std::max<qint64>(Slice, Block), '\0');
    auto *data = reinterpret_cast<std::uint8_t *>(buffer.data());
    while (remaining > 0) {
        const qint64 want = std::min(Slice, remaining);
        const qint64 got = readFully(InStream, buffer.data(), want);
        if (got <= 0)
            break;
        // A short slice is the end of the input.
        remaining = got < want ? 0 : remaining - got;
        OutStream->write(buffer.constData(), cryptSlice<Mode>(data, got, remaining == 0, keys, UniocdeLEMode));
    }
}

QByteArray encryptBytes(QByteArray plain, const TDesSubKeys &keys)
{
    cryptBytes<dmEncry>(plain, keys, false);
    return plain;
}

// Bytes that are not valid in the encoding give the empty text.
QString decryptText(QByteArray cipher, const TDesSubKeys &keys, TEncoding ResultEncoding, TCRLFMode ResultCRLFMode)
{
    QByteArray plain = std::move(cipher);
    cryptBytes<dmDecry>(plain, keys, ResultEncoding == QStringConverter::Utf16LE);

    // Stateless: a sequence cut at the end is an error, not a pending state.
    QStringDecoder decoder(ResultEncoding,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(plain);
    if (decoder.hasError())
        return QString();
    return ChangCRLFType(text, ResultCRLFMode);
}

} // namespace

TDesSubKeys MakeKey(const TKeyByte &key8)
{
    std::uint32_t c = 0, d = 0;
    for (unsigned b = 0; b < DesBlockSize; ++b) {
        c |= PC1Table[b][key8[b]].c;
        d |= PC1Table[b][key8[b]].d;
    }
    TDesSubKeys keys;
    for (unsigned round = 0; round < 16; ++round) {
        const unsigned n = bitDisplace[round];
        c = ((c << n) | (c >> (28 - n))) & 0x0fffffffu;
        d = ((d << n) | (d >> (28 - n))) & 0x0fffffffu;
        std::uint32_t even = 0, odd = 0;
        constexpr unsigned PerHalf = GroupCount / 2;
        constexpr std::uint32_t GroupMask = (1u << GroupBits) - 1;
        for (unsigned g = 0; g < PerHalf; ++g) {
            const unsigned shift = 28 - GroupBits * (g + 1);
            const RoundKeyWords &fromC = PC2Table[g][(c >> shift) & GroupMask];
            const RoundKeyWords &fromD = PC2Table[PerHalf + g][(d >> shift) & GroupMask];
            even |= fromC.even | fromD.even;
            odd |= fromC.odd | fromD.odd;
        }
        keys.packed[2 * round] = even;
        keys.packed[2 * round + 1] = odd;
    }
    return keys;
}

void DesData(TDesMode mode, const std::uint8_t *in8, std::uint8_t *out8, const TDesSubKeys &keys)
{
    DesEcb(mode, keys, in8, out8, 1);
}

void DesEcb(TDesMode mode, const TDesSubKeys &keys, const std::uint8_t *in, std::uint8_t *out,
            std::size_t blocks)
{
    if (mode == dmEncry)
        cryptEcb<dmEncry>(keys.packed.data(), in, out, blocks);
    else
        cryptEcb<dmDecry>(keys.packed.data(), in, out, blocks);
}

TDesSubKeys MakeKeyFromText(const QString &Key, TEncoding KeyEncoding)
{
    const QByteArray bytes = encodeText(Key, KeyEncoding);
    TKeyByte key8{};
    for (qsizetype i = 0; i < bytes.size() && i < DesBlockSize; ++i)
        key8[i] = static_cast<std::uint8_t>(bytes[i]);
    return MakeKey(key8);
}

void DESEncryptStream(QIODevice *InStream, QIODevice *OutStream, const QString &Key,
                      TEncoding KeyEncoding)
{
    cryptStream<dmEncry>(InStream, OutStream, MakeKeyFromText(Key, KeyEncoding), false);
}

void DESDecryptStream(QIODevice *InStream, QIODevice *OutStream, const QString &Key,
                      TEncoding KeyEncoding, bool UniocdeLEMode)
{
    cryptStream<dmDecry>(InStream, OutStream, MakeKeyFromText(Key, KeyEncoding), UniocdeLEMode);
}

QByteArray DESEncryptStr(const QString &Value, const QString &Key, TEncoding StrEncoding,
                         TEncoding KeyEncoding, TCRLFMode ValueCRLFMode, TCRLFMode KeyCRLFMode)
{
    const TDesSubKeys keys = MakeKeyFromText(ChangCRLFType(Key, KeyCRLFMode), KeyEncoding);
    return encryptBytes(encodeText(ChangCRLFType(Value, ValueCRLFMode), StrEncoding), keys);
}

QString DESDecryptStr(const QByteArray &Str, const QString &Key, TEncoding ResultEncoding,
                      TEncoding KeyEncoding, TCRLFMode ResultCRLFMode, TCRLFMode KeyCRLFMode)
{
    const TDesSubKeys keys = MakeKeyFromText(ChangCRLFType(Key, KeyCRLFMode), KeyEncoding);
    return decryptText(Str, keys, ResultEncoding, ResultCRLFMode);
}

QString DESEncryptStrToHex(const QString &Value, const QString &Key, TEncoding StrEncoding,
                           TEncoding KeyEncoding, TCRLFMode ValueCRLFMode, TCRLFMode KeyCRLFMode)
{
    return StrToHex(DESEncryptStr(Value, Key, StrEncoding, KeyEncoding, ValueCRLFMode, KeyCRLFMode));
}

QString DESDecryptStrFromHex(const QString &StrHex, const QString &Key, TEncoding ResultEncoding,
                             TEncoding KeyEncoding, TCRLFMode ResultCRLFMode, TCRLFMode KeyCRLFMode)
{
    return DESDecryptStr(HexToStr(StrHex), Key, ResultEncoding, KeyEncoding, ResultCRLFMode,
                         KeyCRLFMode);
}

QString DESEncryptStrToHex(const QString &Value, const TDesSubKeys &Keys, TEncoding StrEncoding,
                           TCRLFMode ValueCRLFMode)
{
    return StrToHex(encryptBytes(encodeText(ChangCRLFType(Value, ValueCRLFMode), StrEncoding), Keys));
}

QString DESDecryptStrFromHex(const QString &StrHex, const TDesSubKeys &Keys, TEncoding ResultEncoding,
                             TCRLFMode ResultCRLFMode)
{
    return decryptText(HexToStr(StrHex), Keys, ResultEncoding, ResultCRLFMode);
}
