// Differential tests: OpenSSL's libcrypto serves only as an independent reference.
#include "crypto/MD5.h"
#include "crypto/des.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <openssl/des.h>
#include <openssl/md5.h>

namespace {

// Compares the project's DES streams and MD5 with libcrypto on pseudo-random input. For DES,
// ourStream runs the project's functions over memory buffers, while opensslEcb computes the
// expected blocks and trimLastBlock applies the tail rule to decrypted ones. For MD5, the same
// message goes to both libraries, whole or in pieces, and the digests must agree. Each test seeds
// its own generator with a constant, so a failure comes back with the same bytes; an extra draw
// shifts all the data drawn after it.
QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray b(n, '\0');
    for (auto &c : b)
        c = char(rng.bounded(256));
    return b;
}

// DES-ECB of libcrypto over the text filled with zeros to whole blocks.
QByteArray opensslEcb(const QByteArray &key8, const QByteArray &plain, int enc)
{
    DES_cblock key;
    // Reads eight bytes whatever the array's size, so key8 must hold at least that many.
    std::memcpy(key, key8.constData(), 8);
    DES_key_schedule schedule;
    // The unchecked variant takes keys with wrong parity bits or weak keys, and random bytes
    // seldom have the right parity.
    DES_set_key_unchecked(&key, &schedule);
    QByteArray padded = plain;
    // The outer % 8 adds nothing to text already in whole blocks: 13 bytes get 3 zeros, 16 get
    // none, and empty text stays empty.
    padded.append(QByteArray((8 - plain.size() % 8) % 8, '\0'));
    QByteArray out(padded.size(), '\0');
    for (qsizetype i = 0; i < padded.size(); i += 8) {
        DES_cblock in, result;
        std::memcpy(in, padded.constData() + i, 8);
        DES_ecb_encrypt(&in, &result, &schedule, enc);
        std::memcpy(out.data() + i, result, 8);
    }
    return out;
}

// Decryption writes whole blocks but for the zero tail of the last one,
// which it keeps whole when it is all zero.
QByteArray trimLastBlock(QByteArray plain)
{
    // An empty array has no last block: blockStart would be -8 and the loop would read before the
    // first byte.
    if (plain.isEmpty())
        return plain;
    const qsizetype blockStart = plain.size() - 8;
    qsizetype keep = plain.size();
    // Stops at the start of the last block, so zeros in earlier blocks stay. With 16 bytes ending
    // in three zeros, keep goes from 16 to 13; with the last eight all zero it reaches 8, which
    // equals blockStart, and nothing is cut.
    while (keep > blockStart && plain[keep - 1] == '\0')
        --keep;
    if (keep > blockStart)
        plain.truncate(keep);
    return plain;
}

QByteArray ourStream(bool encrypt, const QString &key, const QByteArray &input)
{
    // QBuffer needs a non-const array to work on, hence the copy of input.
    QByteArray in = input, out;
    QBuffer inBuf(&in), outBuf(&out);
    inBuf.open(QIODevice::ReadOnly);
    outBuf.open(QIODevice::WriteOnly);
    if (encrypt)
        DESEncryptStream(&inBuf, &outBuf, key, QStringConverter::Latin1);
    else
        DESDecryptStream(&inBuf, &outBuf, key, QStringConverter::Latin1);
    return out;
}

} // namespace

// QtTest runs the private slots as the tests. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class TestOpenSslReference : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desStreamsMatchEcb();
    void desLargeStreamCrossesSlices();
    void md5MatchesOneShot();
    void md5MatchesAtEverySplit();
    void md5MatchesPastTheLengthsLowBytes();
};

void TestOpenSslReference::desStreamsMatchEcb()
{
    QRandomGenerator rng(4631);
    // Covers empty input and every remainder modulo 8, each with four fresh keys and texts.
    for (int length = 0; length <= 300; ++length) {
        for (int round = 0; round < 4; ++round) {
            // Latin-1 maps each key byte to one character and back.
            const QByteArray key8 = randomBytes(rng, 8);
            const QString key = QString::fromLatin1(key8);
            const QByteArray plain = randomBytes(rng, length);

            const QByteArray cipher = ourStream(true, key, plain);
            QCOMPARE(cipher.toHex(), opensslEcb(key8, plain, DES_ENCRYPT).toHex());

            // The expected value is derived from the cipher, not from plain, because zeros at the
            // end of a text do not survive: five bytes ending in one zero come back as four.
            QCOMPARE(ourStream(false, key, cipher).toHex(),
                     trimLastBlock(opensslEcb(key8, cipher, DES_DECRYPT)).toHex());
        }
    }
}

void TestOpenSslReference::desLargeStreamCrossesSlices()
{
    QRandomGenerator rng(7);
    const QByteArray key8 = randomBytes(rng, 8);
    const QString key = QString::fromLatin1(key8);
    // Lengths just below, at and past multiples of 65536. The odd ones also need filling: 65539
    // bytes become 65544 of cipher.
    for (int length : {65536 - 1, 65536, 65536 + 3, 3 * 65536 + 17}) {
        const QByteArray plain = randomBytes(rng, length);
        const QByteArray cipher = ourStream(true, key, plain);
        QCOMPARE(cipher, opensslEcb(key8, plain, DES_ENCRYPT));
        QCOMPARE(ourStream(false, key, cipher), trimLastBlock(opensslEcb(key8, cipher, DES_DECRYPT)));
    }
}

void TestOpenSslReference::md5MatchesOneShot()
{
    QRandomGenerator rng(1321);
    // Passes every remainder modulo MD5's 64-byte block several times, including 55 and 56 bytes,
    // where the padding starts to need a second block.
    for (int length = 0; length <= 1100; ++length) {
        const QByteArray message = randomBytes(rng, length);
        unsigned char reference[MD5_DIGEST_LENGTH];
        MD5(reinterpret_cast<const unsigned char *>(message.constData()), message.size(), reference);
        const TMD5Digest ours = MD5StringA(message);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ours.data()), 16).toHex(),
                 QByteArray(reinterpret_cast<const char *>(reference), 16).toHex());
    }
}

// Messages long enough that their length in bits fills the length field's
// fourth byte (2 MiB) and its high word (512 MiB), fed a mebibyte at a time.
void TestOpenSslReference::md5MatchesPastTheLengthsLowBytes()
{
    QRandomGenerator rng(1992);
    const QByteArray chunk = randomBytes(rng, 1024 * 1024);
    const QByteArray tail = randomBytes(rng, 5);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(chunk.constData());
    for (int mebibytes : {2, 512}) {
        TMD5Context context;
        MD5Init(context);
        MD5_CTX reference;
        MD5_Init(&reference);
        for (int i = 0; i < mebibytes; ++i) {
            MD5Update(context, bytes, std::size_t(chunk.size()));
            MD5_Update(&reference, chunk.constData(), std::size_t(chunk.size()));
        }
        // The five bytes leave a partial block for the final step, after chunks that are whole
        // multiples of 64 bytes.
        MD5Update(context, reinterpret_cast<const std::uint8_t *>(tail.constData()), std::size_t(tail.size()));
        MD5_Update(&reference, tail.constData(), std::size_t(tail.size()));
        TMD5Digest ours;
        MD5Final(context, ours);
        unsigned char theirs[MD5_DIGEST_LENGTH];
        MD5_Final(theirs, &reference);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ours.data()), 16).toHex(),
                 QByteArray(reinterpret_cast<const char *>(theirs), 16).toHex());
    }
}

void TestOpenSslReference::md5MatchesAtEverySplit()
{
    QRandomGenerator rng(5);
    const QByteArray message = randomBytes(rng, 300);
    unsigned char reference[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char *>(message.constData()), message.size(), reference);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(message.constData());
    for (int first = 0; first <= message.size(); ++first) {
        // Cuts the message into three pieces at first and second. Pieces may be empty: the middle
        // one is whenever second equals first, and the last one when second reaches 300, as with
        // first = 1 after 23 steps of 13.
        for (int second = first; second <= message.size(); second += 13) {
            TMD5Context context;
            MD5Init(context);
            MD5Update(context, bytes, first);
            MD5Update(context, bytes + first, second - first);
            MD5Update(context, bytes + second, message.size() - second);
            TMD5Digest digest;
            MD5Final(context, digest);
            QVERIFY(std::memcmp(digest.data(), reference, 16) == 0);
        }
    }
}

// Creates no application object; the tests use only memory buffers and direct calls.
QTEST_APPLESS_MAIN(TestOpenSslReference)
#include "tst_openssl_reference.moc"
