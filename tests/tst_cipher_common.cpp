#include "crypto/EConvertError.h"
#include "crypto/cipher_common.h"

#include <QtTest>

class TestCipherCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changCRLFType_data();
    void changCRLFType();
    void strToHex();
    void hexToStr_data();
    void hexToStr();
    void hexToStrRejectsNonHex_data();
    void hexToStrRejectsNonHex();
};

void TestCipherCommon::changCRLFType_data()
{
    QTest::addColumn<QString>("input");
    // The mode travels as an int, and QFETCH must ask for the same type; changCRLFType() casts it
    // back.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");

    // Four kinds of break: CR, LF, CR LF, LF CR.
    const QString mixed = QStringLiteral("a\rb\nc\r\nd\n\re");
    QTest::newRow("mixed CRLF") << mixed << int(rlCRLF) << QStringLiteral("a\r\nb\r\nc\r\nd\r\ne");
    QTest::newRow("mixed LF") << mixed << int(rlLF) << QStringLiteral("a\nb\nc\nd\ne");
    QTest::newRow("mixed CR") << mixed << int(rlCR) << QStringLiteral("a\rb\rc\rd\re");
    // rlNONE drops the breaks and puts nothing in their place.
    QTest::newRow("mixed NONE") << mixed << int(rlNONE) << QStringLiteral("abcde");
    // The input is expected back untouched, with its four kinds of break still mixed.
    QTest::newRow("mixed NoChange") << mixed << int(rlNoChange) << mixed;
    // CR LF goes to LF first, and that LF with the next CR is then LF CR: one break.
    QTest::newRow("CR LF CR") << QStringLiteral("x\r\n\ry") << int(rlCRLF) << QStringLiteral("x\r\ny");
    // Two equal characters are two breaks, unlike the pairs CR LF and LF CR.
    QTest::newRow("LF LF") << QStringLiteral("\n\n") << int(rlCRLF) << QStringLiteral("\r\n\r\n");
    QTest::newRow("already CRLF") << QStringLiteral("p\r\nq") << int(rlCRLF) << QStringLiteral("p\r\nq");
    // Only CR LF and LF, in every form; and the CRs that are not before an LF.
    const QString paired = QStringLiteral("a\r\nb\nc\r\n");
    QTest::newRow("paired CRLF") << paired << int(rlCRLF) << QStringLiteral("a\r\nb\r\nc\r\n");
    QTest::newRow("paired LF") << paired << int(rlLF) << QStringLiteral("a\nb\nc\n");
    QTest::newRow("paired CR") << paired << int(rlCR) << QStringLiteral("a\rb\rc\r");
    QTest::newRow("paired NONE") << paired << int(rlNONE) << QStringLiteral("abc");
    QTest::newRow("LF only, LF") << QStringLiteral("\nx\n") << int(rlLF) << QStringLiteral("\nx\n");
    // A lone LF beside a CR LF: neither the text's first break nor its last
    // says the whole text is in the mode's form.
    QTest::newRow("lone LF, then CR LF, CRLF") << QStringLiteral("p\nq\r\nr") << int(rlCRLF) << QStringLiteral("p\r\nq\r\nr");
    QTest::newRow("CR LF, then a lone LF, CRLF") << QStringLiteral("p\r\nq\nr") << int(rlCRLF) << QStringLiteral("p\r\nq\r\nr");
    QTest::newRow("lone LF, then CR LF, LF") << QStringLiteral("p\nq\r\nr") << int(rlLF) << QStringLiteral("p\nq\nr");
    QTest::newRow("CR LF, then a lone LF, LF") << QStringLiteral("p\r\nq\nr") << int(rlLF) << QStringLiteral("p\nq\nr");
    QTest::newRow("CR at the end") << QStringLiteral("a\r\nb\r") << int(rlCRLF) << QStringLiteral("a\r\nb\r\n");
    // The second CR pairs with the LF and the first stands alone: two breaks. Turning the pair
    // into an LF must not make a new CR LF with the CR before it.
    QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n") << int(rlCRLF) << QStringLiteral("\r\n\r\n");
    // Also two breaks: a lone LF and one that shares its break with the CR.
    QTest::newRow("LF CR LF") << QStringLiteral("\n\r\n") << int(rlLF) << QStringLiteral("\n\n");
    // Text without breaks and empty text must come back unchanged in each mode from rlNoChange to
    // rlNONE. The mode in the row name tells the rows apart.
    for (int mode = rlNoChange; mode <= rlNONE; ++mode) {
        QTest::addRow("no breaks, mode %d", mode) << QStringLiteral("plain text") << mode
                                                  << QStringLiteral("plain text");
        QTest::addRow("empty, mode %d", mode) << QString() << mode << QString();
    }
}

void TestCipherCommon::changCRLFType()
{
    QFETCH(QString, input);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(ChangCRLFType(input, static_cast<TCRLFMode>(mode)), expected);
}

void TestCipherCommon::strToHex()
{
    QCOMPARE(StrToHex(QByteArray()), QString());
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // The digits come out in upper case.
    QCOMPARE(StrToHex(QByteArray("\x0a\x00\xff\x7f", 4)), QStringLiteral("0A00FF7F"));
    // Every byte value once, so values from 128 up, negative where char is signed, are covered
    // too.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QCOMPARE(HexToStr(StrToHex(all)), all);
}

void TestCipherCommon::hexToStr_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("upper") << QStringLiteral("0AFF") << QByteArray("\x0a\xff", 2);
    QTest::newRow("lower") << QStringLiteral("0aff") << QByteArray("\x0a\xff", 2);
    QTest::newRow("every digit") << QStringLiteral("0123456789ABCDEFabcdef")
                                 << QByteArray("\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef", 11);
    // An odd trailing character is not read but keeps a zero byte.
    QTest::newRow("odd 0a1") << QStringLiteral("0a1") << QByteArray("\x0a\x00", 2);
    QTest::newRow("odd single") << QStringLiteral("7") << QByteArray("\x00", 1);
    QTest::newRow("odd non-hex tail") << QStringLiteral("41z") << QByteArray("\x41\x00", 2);
}

void TestCipherCommon::hexToStr()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexToStr(hex), bytes);
}

void TestCipherCommon::hexToStrRejectsNonHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("pair");
    QTest::newRow("zz") << QStringLiteral("zz") << QStringLiteral("0xzz");
    QTest::newRow("second pair") << QStringLiteral("00g1") << QStringLiteral("0xg1");
    QTest::newRow("CR LF after hex") << QStringLiteral("0A\r\n") << QStringLiteral("0x\r\n");
    QTest::newRow("sign") << QStringLiteral("+1") << QStringLiteral("0x+1");
    QTest::newRow("blank") << QStringLiteral(" 1") << QStringLiteral("0x 1");
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0661\u0662") << QStringLiteral("0x\u0661\u0662");
    // One past each end of 0-9, A-F and a-f.
    for (const char *outside : {"/", ":", "@", "G", "`", "g"})
        QTest::addRow("%s", outside) << QStringLiteral("0%1").arg(QLatin1String(outside)) << QStringLiteral("0x0%1").arg(QLatin1String(outside));
}

void TestCipherCommon::hexToStrRejectsNonHex()
{
    QFETCH(QString, hex);
    QFETCH(QString, pair);
    try {
        HexToStr(hex);
        // Reached only when nothing was thrown; without it a conversion that accepts bad input
        // would pass the test.
        QFAIL("no conversion error raised");
    } catch (const EConvertError &e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(pair), e.what());
    }
}

// Runs the slots without creating an application object, as the functions tested here need no
// event loop.
QTEST_APPLESS_MAIN(TestCipherCommon)
#include "tst_cipher_common.moc"
