/*
 * Checks the MD5 functions, and the eight-character DES key made from a pass phrase, against
 * published digests and Qt's QCryptographicHash. Messages go in both through the one-call
 * MD5StringA and through MD5Init, MD5Update and MD5Final, which run in that order on one context.
 * Digests are compared as hexadecimal text. A slot ending in _data fills the rows that the slot of
 * the same name then runs through one by one.
 */
#include "crypto/MD5.h"
#include "protocol/Protocol.h"

#include <QtTest>

namespace {

// Lower-cases the text because MD5Print gives capitals, while the vectors and Qt's toHex() use
// small letters.
QString md5Hex(const QByteArray &bytes)
{
    return MD5Print(MD5StringA(bytes)).toLower();
}

} // namespace

class TestMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rfc1321_data();
    void rfc1321();
    void millionA();
    void paddingBoundaries();
    void printIsUpperCase();
    void desKey8_data();
    void desKey8();
};

void TestMd5::rfc1321_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("digest");
    // RFC 1321 appendix A.5, the test suite.
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << QStringLiteral("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumerics") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                   << QStringLiteral("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("8 x 1234567890") << QByteArray("1234567890").repeated(8)
                                    << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMd5::rfc1321()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, digest);
    QCOMPARE(md5Hex(message), digest);

    // Fed one byte at a time, the digest is the same.
    TMD5Context context;
    MD5Init(context);
    // One byte per call makes the context carry a partial block from call to call; the 80-byte row
    // also fills a 64-byte block on the way.
    for (const char c : message)
        MD5Update(context, reinterpret_cast<const std::uint8_t *>(&c), 1);
    TMD5Digest result;
    MD5Final(context, result);
    QCOMPARE(MD5Print(result).toLower(), digest);
}

void TestMd5::millionA()
{
    // The million 'a' vector (also in FIPS 180 style suites), fed in uneven pieces.
    const QByteArray chunk(1000, 'a');
    TMD5Context context;
    MD5Init(context);
    for (int i = 0; i < 1000; ++i) {
        // The cut moves from 0 to 96 and starts over: i = 0 gives 0 + 1000 bytes, i = 96 gives 96
        // + 904. Each round adds 1000 bytes, a million in all.
        const int first = i % 97;
        MD5Update(context, reinterpret_cast<const std::uint8_t *>(chunk.constData()), first);
        MD5Update(context, reinterpret_cast<const std::uint8_t *>(chunk.constData()), 1000 - first);
    }
    TMD5Digest digest;
    MD5Final(context, digest);
    QCOMPARE(MD5Print(digest).toLower(), QStringLiteral("7707d6ae4e027c70eea2a935c2296f21"));
}

void TestMd5::paddingBoundaries()
{
    // Lengths around the 56-byte padding limit and the 64-byte block, checked
    // against Qt's own MD5 as an independent implementation.
    for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        // Padding takes at least 9 bytes, so 55 still fits one block (55 + 9 = 64) and 56 needs a
        // second; 119 and 120 repeat this one block later.
        const QByteArray message(n, char('A' + n % 26));
        QCOMPARE(md5Hex(message),
                 QString::fromLatin1(QCryptographicHash::hash(message, QCryptographicHash::Md5).toHex()));
    }
}

void TestMd5::printIsUpperCase()
{
    QCOMPARE(MD5Print(MD5StringA("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

void TestMd5::desKey8_data()
{
    QTest::addColumn<QString>("passPhrase");
    QTest::addColumn<QString>("key");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("90015098");
    // A null QString has to give the key of the empty message.
    QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd9");
    QTest::newRow("18 letters and digits") << QStringLiteral("a1b2c3d4e5f6g7h8i9")
        << QString::fromLatin1(QCryptographicHash::hash("a1b2c3d4e5f6g7h8i9", QCryptographicHash::Md5).toHex().left(8));
}

void TestMd5::desKey8()
{
    QFETCH(QString, passPhrase);
    QFETCH(QString, key);
    // Compared without changing case: the key is the first eight digest digits in small letters.
    QCOMPARE(GetDesKey8(passPhrase), key);
}

QTEST_APPLESS_MAIN(TestMd5)
#include "tst_md5.moc"
