/*
 * Checks the DES block routine, its key schedule, and the ECB, stream and string layers built on
 * it. The single-block helper is first tied to published answers and to a slow bitwise DES, and
 * the stream and string tests then use it to work out the cipher bytes they expect. A mistake in
 * the block routine therefore tends to fail many tests at once, so the known answers are the place
 * to look first. The tests share no state, and their inputs are constants or come from a generator
 * with a fixed seed.
 */
#include "crypto/EConvertError.h"
#include "crypto/des.h"
#include "crypto/des_tables.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

QByteArray hex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so a typo in a test constant
    // gives a shorter array and not an error.
    return QByteArray::fromHex(text);
}

// Bytes the key does not supply stay zero, so "key" becomes 6B 65 79 and then zeros. The copy is
// bounded by the key's length and not by the array's, so the key must not be longer than TKeyByte.
TKeyByte keyBytes(const QByteArray &key)
{
    TKeyByte k{};
    std::copy(key.begin(), key.end(), k.begin());
    return k;
}

// The input must hold eight bytes, because DesData gets a bare pointer and no length. The output
// is sized beforehand for the same reason.
QByteArray desBlock(TDesMode mode, const QByteArray &key, const QByteArray &in)
{
    QByteArray out(8, '\0');
    DesData(mode, reinterpret_cast<const std::uint8_t *>(in.constData()),
            reinterpret_cast<std::uint8_t *>(out.data()), MakeKey(keyBytes(key)));
    return out;
}

// DES written straight from the standard's tables, one bit at a time; the
// fast rounds must agree with it.
QByteArray referenceDes(TDesMode mode, const QByteArray &key, const QByteArray &in)
{
    // Bits are numbered from the top of the first byte: bit 0 is the 0x80 of byte 0, and bit 9 is
    // in byte 1, shifted down by 6.
    auto bit = [](const QByteArray &b, int i) { return (uchar(b[i / 8]) >> (7 - i % 8)) & 1; };
    // Each byte of these arrays holds a single bit, 0 or 1, so a table entry can be used directly
    // as an index.
    QByteArray cd(56, '\0'), block(64, '\0');
    for (int i = 0; i < 56; ++i)
        cd[i] = char(bit(key, BitPMC1[i]));
    QByteArray k[16];
    // The halves in cd are turned further from where the previous round left them, so the sixteen
    // keys can only be made in ascending order.
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < bitDisplace[r]; ++s) {
            // The first 28 entries and the last 28 rotate left separately; one rotation over all
            // 56 would carry bits from one half into the other.
            std::rotate(cd.begin(), cd.begin() + 1, cd.begin() + 28);
            std::rotate(cd.begin() + 28, cd.begin() + 29, cd.end());
        }
        k[r] = QByteArray(48, '\0');
        for (int i = 0; i < 48; ++i)
            k[r][i] = cd[BitPMC2[i]];
    }
    for (int i = 0; i < 64; ++i)
        block[i] = char(bit(in, BitIP[i]));
    QByteArray l = block.left(32), r = block.mid(32);
    for (int round = 0; round < 16; ++round) {
        // Decryption is the same network with the keys in reverse: its round 0 takes k[15] and its
        // round 15 takes k[0].
        const QByteArray &kr = k[mode == dmEncry ? round : 15 - round];
        QByteArray s(32, '\0');
        for (int box = 0; box < 8; ++box) {
            int e[6];
            for (int j = 0; j < 6; ++j)
                e[j] = r[BitExp[box * 6 + j]] ^ kr[box * 6 + j];
            // The outer two bits pick the row and the inner four the column. Bits 1 0 1 1 0 1 give
            // row 1*2+1 = 3 and column 4+2 = 6, which in box 0 is entry 3*16+6 = 54.
            const int row = e[0] * 2 + e[5];
            const int col = e[1] * 8 + e[2] * 4 + e[3] * 2 + e[4];
            const int v = sBox[box * 64 + row * 16 + col];
            // The four result bits go in high bit first, so 13 is stored as 1 1 0 1.
            for (int j = 0; j < 4; ++j)
                s[box * 4 + j] = char((v >> (3 - j)) & 1);
        }
        QByteArray f(32, '\0');
        for (int i = 0; i < 32; ++i)
            f[i] = char(l[i] ^ s[BitPM[i]]);
        // The old right half moves left before r is overwritten; f was already built from the old
        // l, so the order of these two lines matters.
        l = r;
        r = f;
    }
    // The loop swaps the halves in the last round too, which DES does not do. Joining them as r +
    // l takes that swap back before the final permutation.
    const QByteArray pre = r + l;
    QByteArray out(8, '\0');
    // Packs the bits into bytes again with the numbering that the bit lambda reads: i = 0 lands in
    // the 0x80 of byte 0.
    for (int i = 0; i < 64; ++i)
        out[i / 8] = char(uchar(out[i / 8]) | (pre[BitCP[i]] << (7 - i % 8)));
    return out;
}

QByteArray decryptStream(const QByteArray &cipher, const QByteArray &key, bool utf16le = false)
{
    QByteArray inBytes = cipher, outBytes;
    QBuffer in(&inBytes), out(&outBytes);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    // The key passes through QString and is encoded as UTF-8 again, so it must be ASCII for its
    // bytes to stay as given.
    DESDecryptStream(&in, &out, QString::fromLatin1(key), QStringConverter::Utf8, utf16le);
    return outBytes;
}

// The plain text must already be padded to a multiple of 8: mid() returns a shorter piece at the
// end, while desBlock reads eight bytes. Empty input gives empty output.
QByteArray encryptBlocks(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); i += 8)
        out += desBlock(dmEncry, key, plain.mid(i, 8));
    return out;
}

// A pipe-like device that hands out at most `slice` bytes per read.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice(const QByteArray &data, qint64 slice) : m_data(data), m_slice(slice)
    {
        // Unbuffered keeps QIODevice from reading ahead and joining slices, which would hide the
        // short reads the tests want.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device cannot be rewound and has no known total size, so code reading it has to
    // go on until the data ends.
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // With 16 bytes, a slice of 7 and larger requests, successive calls yield 7, 7, 2 and then
        // 0.
        const qint64 n = std::min({max, m_slice, qint64(m_data.size()) - m_pos});
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_slice;
    qint64 m_pos = 0;
};

} // namespace

class TestDes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownAnswers_data();
    void knownAnswers();
    void roundKeys();
    void agreesWithBitwiseReference();
    void ecbRunsBlocksInPlace();
    void missingStreams();
    void streamsStartAtTheBeginning();
    void shortReadsChangeNothing_data();
    void shortReadsChangeNothing();
    void lastBlockTrim_data();
    void lastBlockTrim();
    void strings_data();
    void strings();
    void roundTripsWithLineBreaks();
    void keyLength_data();
    void keyLength();
    void undecodableGivesEmptyText();
    void utf16LittleEndianKeepsHighByte();
    void badHexRaises();
};

void TestDes::knownAnswers_data()
{
    // QFETCH finds a column by its name and type, so these must match the declarations in
    // knownAnswers().
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // SP 800-20 table A.1, variable plaintext known answer test.
    QTest::newRow("SP 800-20 A.1 #1") << hex("0101010101010101") << hex("8000000000000000") << hex("95F8A5E5DD31D900");
    QTest::newRow("SP 800-20 A.1 #2") << hex("0101010101010101") << hex("4000000000000000") << hex("DD7F121CA5015619");
    QTest::newRow("SP 800-20 A.1 #3") << hex("0101010101010101") << hex("2000000000000000") << hex("2E8653104F3834EA");
    QTest::newRow("SP 800-20 A.1 #64") << hex("0101010101010101") << hex("0000000000000001") << hex("166B40B44ABA4BD6");
    // SP 800-20 table A.2, variable key known answer test.
    QTest::newRow("SP 800-20 A.2 #1") << hex("8001010101010101") << hex("0000000000000000") << hex("95A8D72813DAA94D");
    QTest::newRow("SP 800-20 A.2 #2") << hex("4001010101010101") << hex("0000000000000000") << hex("0EEC1487DD8C26D5");
    // SP 800-20 table A.3, permutation operation known answer test.
    QTest::newRow("SP 800-20 A.3 #1") << hex("1046913489980131") << hex("0000000000000000") << hex("88D55E54F54C97B4");
    QTest::newRow("SP 800-20 A.3 #2") << hex("1007103489988020") << hex("0000000000000000") << hex("0C0CC00C83EA48FD");
    // SP 800-20 table A.4, substitution table known answer test.
    QTest::newRow("SP 800-20 A.4 #1") << hex("7CA110454A1A6E57") << hex("01A1D6D039776742") << hex("690F5B0D9A26939B");
    QTest::newRow("SP 800-20 A.4 #2") << hex("0131D9619DC1376E") << hex("5CD54CA83DEF57DA") << hex("7A389D10354BD271");
    // FIPS 81 appendix B, ECB example ("Now is the time for all ").
    QTest::newRow("FIPS 81 B.1 block 1") << hex("0123456789ABCDEF") << QByteArray("Now is t") << hex("3FA40E8A984D4815");
    QTest::newRow("FIPS 81 B.1 block 2") << hex("0123456789ABCDEF") << QByteArray("he time ") << hex("6A271787AB8883F9");
    QTest::newRow("FIPS 81 B.1 block 3") << hex("0123456789ABCDEF") << QByteArray("for all ") << hex("893D51EC4B563B53");
}

// Runs every row in both directions, then encrypts once more with the lowest bit of each key byte
// inverted.
void TestDes::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    QCOMPARE(desBlock(dmEncry, key, plain).toHex(), cipher.toHex());
    QCOMPARE(desBlock(dmDecry, key, cipher).toHex(), plain.toHex());
    // Parity bits are dropped by PC-1 and never tested.
    QByteArray flipped = key;
    // Turns 0x01 into 0x00, so the key of the A.1 rows becomes eight zero bytes and must still
    // give the same cipher.
    for (auto &b : flipped)
        b = char(b ^ 1);
    QCOMPARE(desBlock(dmEncry, flipped, plain).toHex(), cipher.toHex());
}

void TestDes::roundKeys()
{
    // The key schedule of the key 133457799BBCDFF1, whose K1 and K16 are the
    // standard's worked example values.
    const TDesSubKeys keys = MakeKey(keyBytes(hex("133457799BBCDFF1")));
    auto asHex = [](const std::array<std::uint8_t, 6> &k) {
        return QByteArray(reinterpret_cast<const char *>(k.data()), 6).toHex().toUpper();
    };
    // Indexes count from 0, so subKey(0) is K1 and subKey(15) is K16. As the rotations accumulate,
    // a wrong shift on the way usually shows in the last key.
    QCOMPARE(asHex(keys.subKey(0)), QByteArray("1B02EFFC7072"));
    QCOMPARE(asHex(keys.subKey(15)), QByteArray("CB3D8B0E17F5"));
    QCOMPARE(desBlock(dmEncry, hex("133457799BBCDFF1"), hex("0123456789ABCDEF")).toHex().toUpper(),
             QByteArray("85E813540F0AB405"));
}

void TestDes::agreesWithBitwiseReference()
{
    // The fixed seed repeats the same 300 keys and blocks on each run, so a failure can be
    // reproduced.
    QRandomGenerator rng(46);
    for (int i = 0; i < 300; ++i) {
        QByteArray key(8, '\0'), block(8, '\0');
        // Two 32-bit values fill the eight bytes.
        rng.fillRange(reinterpret_cast<quint32 *>(key.data()), 2);
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), 2);
        QCOMPARE(desBlock(dmEncry, key, block).toHex(), referenceDes(dmEncry, key, block).toHex());
        // The random block is decrypted as it is. DES maps the 64-bit blocks one to one, so any
        // eight bytes are a valid cipher block.
        QCOMPARE(desBlock(dmDecry, key, block).toHex(), referenceDes(dmDecry, key, block).toHex());
    }
}

void TestDes::ecbRunsBlocksInPlace()
{
    const QByteArray key = hex("0123456789ABCDEF");
    QByteArray data = QByteArray("Now is the time for all ");
    auto *p = reinterpret_cast<std::uint8_t *>(data.data());
    // Source and destination are the same pointer, so each block has to be read before its result
    // is stored. The last argument counts blocks and not bytes: 24 / 8 = 3.
    DesEcb(dmEncry, MakeKey(keyBytes(key)), p, p, 3);
    QCOMPARE(data.toHex().toUpper(), QByteArray("3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"));
    DesEcb(dmDecry, MakeKey(keyBytes(key)), p, p, 3);
    QCOMPARE(data, QByteArray("Now is the time for all "));
}

void TestDes::missingStreams()
{
    QByteArray bytes("x");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    // Gives the text of a std::invalid_argument, or an empty string if nothing was thrown. Other
    // exception types pass through and fail the test.
    auto message = [](auto &&call) {
        try {
            call();
        } catch (const std::invalid_argument &e) {
            return QString::fromLatin1(e.what());
        }
        return QString();
    };
    QCOMPARE(message([&] { DESEncryptStream(nullptr, &buffer, QStringLiteral("k")); }),
             QStringLiteral("Error: InStream is nil."));
    QCOMPARE(message([&] { DESEncryptStream(&buffer, nullptr, QStringLiteral("k")); }),
             QStringLiteral("Error: OutStream is nil."));
    // With both streams missing, the message must be the one about the input, which fixes the
    // order of the checks.
    QCOMPARE(message([&] { DESDecryptStream(nullptr, nullptr, QStringLiteral("k")); }),
             QStringLiteral("Error: InStream is nil."));
    QCOMPARE(message([&] { DESDecryptStream(&buffer, nullptr, QStringLiteral("k")); }),
             QStringLiteral("Error: OutStream is nil."));
    // The refused calls must not have written to the buffer they were given.
    QCOMPARE(bytes, QByteArray("x"));
}

void TestDes::streamsStartAtTheBeginning()
{
    QByteArray plain("0123456789"), cipher;
    QBuffer in(&plain), out(&cipher);
    in.open(QIODevice::ReadOnly);
    // All ten bytes are expected in the cipher although the device stands at 7, so the routine has
    // to go back to the start itself.
    in.seek(7);
    out.open(QIODevice::WriteOnly);
    DESEncryptStream(&in, &out, QStringLiteral("key"));
    QCOMPARE(cipher.size(), 16);
    // The length is passed because the constructor would otherwise stop at the first zero. Ten
    // bytes and six zeros make two blocks.
    QCOMPARE(cipher, encryptBlocks(QByteArray("0123456789\0\0\0\0\0\0", 16), "key"));
}

void TestDes::shortReadsChangeNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("slice");
    QTest::newRow("25 bytes, 5 a read") << 25 << 5;
    QTest::newRow("25 bytes, 1 a read") << 25 << 1;
    QTest::newRow("16 bytes, 7 a read") << 16 << 7;
    // 70001 is 8750 blocks and one byte, so the padding is tested beyond the first slice as well.
    QTest::newRow("past one 64 KiB slice, 3000 a read") << 70001 << 3000;
}

void TestDes::shortReadsChangeNothing()
{
    QFETCH(int, length);
    QFETCH(int, slice);
    QByteArray plain(length, '\0');
    // Letters only, so the zeros that decryption strips from the end can only be padding.
    for (int i = 0; i < length; ++i)
        plain[i] = char('a' + i % 26);
    // The outer % 8 turns a padding of 8 into none: 25 bytes get 7 zeros and 16 bytes get 0.
    const QByteArray expected = encryptBlocks(plain + QByteArray((8 - length % 8) % 8, '\0'), "key");

    TrickleDevice in(plain, slice);
    QByteArray cipher;
    QBuffer out(&cipher);
    out.open(QIODevice::WriteOnly);
    DESEncryptStream(&in, &out, QStringLiteral("key"));
    QCOMPARE(cipher.size(), expected.size());
    QCOMPARE(cipher, expected);

    TrickleDevice back(cipher, slice);
    QByteArray decrypted;
    QBuffer plainOut(&decrypted);
    plainOut.open(QIODevice::WriteOnly);
    DESDecryptStream(&back, &plainOut, QStringLiteral("key"));
    QCOMPARE(decrypted, plain);
}

// The rows set out the rule for the last block: trailing zeros go, but a block of nothing except
// zeros stays whole. In UTF-16LE mode an odd count left after the trim gets one zero back.
void TestDes::lastBlockTrim_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("utf16le");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray eight("ABCDEFGH");
    QTest::newRow("second block all zero") << eight + QByteArray(8, '\0') << false << eight + QByteArray(8, '\0');
    QTest::newRow("one byte then seven zeros") << eight + QByteArray("Z\0\0\0\0\0\0\0", 8) << false << eight + "Z";
    QTest::newRow("inner zeros survive") << QByteArray("a\0\0b", 4) << false << QByteArray("a\0\0b", 4);
    QTest::newRow("trailing zeros of the text are lost") << QByteArray("ab\0", 3) << false << QByteArray("ab");
    QTest::newRow("full last block") << eight << false << eight;
    QTest::newRow("UTF-16LE odd count keeps a zero") << QByteArray("a\0b\0c", 5) << true << QByteArray("a\0b\0c\0", 6);
    // The trim leaves 3 bytes, the high byte of b being zero, and the odd count brings them back
    // to 4.
    QTest::newRow("UTF-16LE even count") << QByteArray("a\0b\0", 4) << true << QByteArray("a\0b\0", 4);
    QTest::newRow("not UTF-16LE, odd count") << QByteArray("a\0b\0c", 5) << false << QByteArray("a\0b\0c", 5);
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestDes::lastBlockTrim()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, utf16le);
    QFETCH(QByteArray, expected);
    const QByteArray key("8 bytes!");
    QByteArray padded = plain;
    padded.append(QByteArray((8 - plain.size() % 8) % 8, '\0'));
    // The cipher comes from the block helper and not from DESEncryptStream, so only the decrypting
    // side is under test. Hex makes zero bytes visible in a failure message.
    QCOMPARE(decryptStream(encryptBlocks(padded, key), key, utf16le).toHex(), expected.toHex());
}

void TestDes::strings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cipherBytes");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("8 bytes") << QStringLiteral("12345678") << 8;
    QTest::newRow("9 bytes") << QStringLiteral("123456789") << 16;
    // Three characters of three UTF-8 bytes each: 9 bytes.
    QTest::newRow("9 UTF-8 bytes") << QStringLiteral("登录框") << 16;
    // 300 bytes need 37.5 blocks, so 38 blocks or 304 bytes come out.
    QTest::newRow("long") << QString(300, u'x') << 304;
}

void TestDes::strings()
{
    QFETCH(QString, text);
    QFETCH(int, cipherBytes);
    const QString key = QStringLiteral("90015098");
    const QByteArray cipher = DESEncryptStr(text, key);
    QCOMPARE(cipher.size(), cipherBytes);
    QCOMPARE(cipher, encryptBlocks(text.toUtf8() + QByteArray((8 - text.toUtf8().size() % 8) % 8, '\0'),
                                   key.toLatin1()));
    const QString hexText = DESEncryptStrToHex(text, key);
    QCOMPARE(hexText, QString::fromLatin1(cipher.toHex().toUpper()));
    QCOMPARE(DESDecryptStr(cipher, key), text);
    QCOMPARE(DESDecryptStrFromHex(hexText, key), text);
    // Encryption writes upper-case hex, while decryption has to take either case.
    QCOMPARE(DESDecryptStrFromHex(hexText.toLower(), key), text);
}

// The text mixes LF, a lone CR and CRLF. Each counts as one break, so CRLF must not be doubled on
// conversion. The two decryptions set one of the last two arguments each and leave the other at
// rlNoChange.
void TestDes::roundTripsWithLineBreaks()
{
    const QString key = QStringLiteral("k");
    const QString text = QStringLiteral("line one\nline two\rthree\r\nfour");
    const QString hexText = DESEncryptStrToHex(text, key, QStringConverter::Utf8,
                                               QStringConverter::Utf8, rlCRLF, rlCRLF);
    QCOMPARE(DESDecryptStrFromHex(hexText, key, QStringConverter::Utf8, QStringConverter::Utf8,
                                  rlNoChange, rlCRLF),
             QStringLiteral("line one\r\nline two\r\nthree\r\nfour"));
    QCOMPARE(DESDecryptStrFromHex(hexText, key, QStringConverter::Utf8, QStringConverter::Utf8,
                                  rlLF, rlNoChange),
             QStringLiteral("line one\nline two\nthree\nfour"));

    // The text has 12 characters. In UTF-16LE its 24 bytes fill three blocks and end in a zero
    // that belongs to the t, so the round trip depends on the odd-count rule.
    for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Latin1}) {
        const QString latin = QStringLiteral("caf\u00e9 au lait");
        QCOMPARE(DESDecryptStr(DESEncryptStr(latin, key, encoding), key, encoding), latin);
    }
}

void TestDes::keyLength_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("keyBytes");
    QTest::newRow("empty key is eight zero bytes") << QString() << QByteArray(8, '\0');
    QTest::newRow("short key is zero-filled") << QStringLiteral("abc") << QByteArray("abc\0\0\0\0\0", 8);
    QTest::newRow("long key is cut at 8 bytes") << QStringLiteral("abcdefghXYZ") << QByteArray("abcdefgh");
    // Six letters and the two bytes C3 A9 make exactly eight, so nothing is cut.
    QTest::newRow("two-byte character ends the key") << QStringLiteral("abcdef\u00e9") << QByteArray("abcdef\xc3\xa9");
    // The cut is in bytes, so it may fall inside a character.
    QTest::newRow("cut inside a CJK character") << QStringLiteral("abcdef\u767b") << QByteArray("abcdef\xe7\x99");
}

void TestDes::keyLength()
{
    QFETCH(QString, key);
    // This variable hides the keyBytes() helper inside this function; encryptBlocks still calls
    // the helper.
    QFETCH(QByteArray, keyBytes);
    const QString text = QStringLiteral("the same eight-byte key");
    // The text is 23 bytes long, so one zero completes the third block.
    QCOMPARE(DESEncryptStr(text, key), encryptBlocks(text.toUtf8() + QByteArray(1, '\0'), keyBytes));
}

void TestDes::undecodableGivesEmptyText()
{
    const QString key = QStringLiteral("k");
    QByteArray bad("\xff\xfe\x80 not UTF-8");
    // Padding with x and not with zeros leaves nothing for the trim to remove.
    bad.append(QByteArray((8 - bad.size() % 8) % 8, 'x'));
    QCOMPARE(DESDecryptStr(encryptBlocks(bad, "k"), key), QString());
    // A multi-byte sequence cut short by the end of the text is also invalid.
    QByteArray cut("abcdefg\xe7", 8);
    QCOMPARE(DESDecryptStr(encryptBlocks(cut, "k"), key), QString());
    // A reply under another key is almost always undecodable.
    const QByteArray cipher = DESEncryptStr(QStringLiteral("{\"code\":\"123\",\"msg\":\"ok\"}"), QStringLiteral("service"));
    QCOMPARE(DESDecryptStr(cipher, QStringLiteral("another")), QString());
}

void TestDes::utf16LittleEndianKeepsHighByte()
{
    const QString key = QStringLiteral("k");
    // "abc" in UTF-16LE is 6 bytes; the last non-zero byte is the low byte of c.
    const QByteArray cipher = DESEncryptStr(QStringLiteral("abc"), key, QStringConverter::Utf16LE);
    // The trim stops after the c with 5 bytes, and the odd count adds the high byte back.
    QCOMPARE(decryptStream(cipher, "k", true), QByteArray("a\0b\0c\0", 6));
    QCOMPARE(DESDecryptStr(cipher, key, QStringConverter::Utf16LE), QStringLiteral("abc"));
    // Without the mode the high byte is lost and the text would be cut.
    QCOMPARE(decryptStream(cipher, "k", false), QByteArray("a\0b\0c", 5));
}

void TestDes::badHexRaises()
{
    // Good digits followed by a line break must throw; QByteArray::fromHex would skip the break
    // silently.
    QVERIFY_THROWS_EXCEPTION(EConvertError, DESDecryptStrFromHex(QStringLiteral("0A\r\n"), QStringLiteral("k")));
    QCOMPARE(DESDecryptStrFromHex(QString(), QStringLiteral("k")), QString());
}

// No application object is created, since these tests need no event loop.
QTEST_APPLESS_MAIN(TestDes)
#include "tst_des.moc"
