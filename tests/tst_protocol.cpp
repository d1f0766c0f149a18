#include "protocol/Envelope.h"
#include "protocol/Operations.h"
#include "protocol/Protocol.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <array>

class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getStr_data();
    void getStr();
    void envelopeDate();
    void szStr();
    void trimText_data();
    void trimText();
    void envelopeRefusesAnAmpersand_data();
    void envelopeRefusesAnAmpersand();
    void envelopeErrorsQuoteABoundedPiece_data();
    void envelopeErrorsQuoteABoundedPiece();
    void ownFieldsAsSent_data();
    void ownFieldsAsSent();
    void controlCharacters();
};

void TestProtocol::getStr_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // The marker takes in the value's opening quote. In {"data":"abc"} its 8 characters start at
    // index 1, so the value starts at 9 and ends before the quote at 12.
    const QString marker = QStringLiteral("\"data\":\"");
    const QString quote = QStringLiteral("\"");
    QTest::newRow("token") << marker << quote << QStringLiteral("{\"data\":\"abc\"}") << QStringLiteral("abc");
    QTest::newRow("marker late in the reply") << marker << quote
        << QStringLiteral("{\"code\":\"100\",\"msg\":\"ok\",\"data\":\"abc\"}") << QStringLiteral("abc");
    QTest::newRow("two markers, first wins") << marker << quote
        << QStringLiteral("\"data\":\"first\" \"data\":\"second\"") << QStringLiteral("first");
    // A reply cut off inside the value gives nothing, not the partial "abc".
    QTest::newRow("no closing quote") << marker << quote << QStringLiteral("{\"data\":\"abc") << QString();
    QTest::newRow("no marker") << marker << quote << QStringLiteral("{\"code\":\"100\"}") << QString();
    QTest::newRow("empty input") << marker << quote << QString() << QString();
    // QString compares null and empty as equal, so the expected QString() accepts either.
    QTest::newRow("empty value") << marker << quote << QStringLiteral("\"data\":\"\"") << QString();
    // The quotes inside the marker do not end the value.
    QTest::newRow("end searched after the marker") << marker << quote << QStringLiteral("\"data\":\"x\"") << QStringLiteral("x");
    QTest::newRow("marker cut short") << marker << quote << QStringLiteral("\"data\":abc\"") << QString();
    QTest::newRow("spaced JSON has no marker") << marker << quote << QStringLiteral("{\"data\": \"abc\"}") << QString();
    QTest::newRow("other markers") << QStringLiteral("<b>") << QStringLiteral("</b>")
        << QStringLiteral("a<b>bold</b>c") << QStringLiteral("bold");
    // A plain search finds an empty marker at index 0 and would give "a"; the expected result is
    // empty.
    QTest::newRow("empty start marker") << QString() << quote << QStringLiteral("a\"b") << QString();
}

void TestProtocol::getStr()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(GetStr(start, end, input), expected);
}

void TestProtocol::envelopeDate()
{
    const QDateTime t(QDate(2021, 3, 3), QTime(8, 5, 9), Qt::LocalTime);
    // Date and time are joined without a separator, and single digits are padded to two.
    QCOMPARE(EnvelopeDate(t), QStringLiteral("2021-03-0308:05:09"));
    QCOMPARE(EnvelopeDate(QDateTime(QDate(2020, 9, 22), QTime(20, 30, 41), Qt::LocalTime)),
             QStringLiteral("2020-09-2220:30:41"));
    // A UTC time is written in local time: the suite runs in China's zone
    // (UTC+8, no summer time), far enough from UTC for a UTC date to show.
    const QDateTime utc(QDate(2021, 3, 3), QTime(0, 5, 9), Qt::UTC);
    QCOMPARE(utc.toLocalTime().offsetFromUtc(), 8 * 3600);
    // Eight hours are added: 00:05:09 becomes 08:05:09 on the same day.
    QCOMPARE(EnvelopeDate(utc), QStringLiteral("2021-03-0308:05:09"));
    // Here the shift crosses midnight, so a result that converted the time but kept the UTC date
    // would fail.
    QCOMPARE(EnvelopeDate(QDateTime(QDate(2021, 3, 2), QTime(23, 59, 59), Qt::UTC)), QStringLiteral("2021-03-0307:59:59"));
    QCOMPARE(EnvelopeDate(QDateTime::currentDateTime()).size(), 18);
    // As Qt's own formatter writes it, across the years and the fields' edges.
    const QString form = QStringLiteral("yyyy-MM-ddHH:mm:ss");
    // Years of three and five digits and a negative one are where hand-made padding would differ
    // from Qt's formatter.
    for (const QDateTime &at : {QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(1000, 1, 1), QTime(0, 0)),
                                QDateTime(QDate(2024, 2, 29), QTime(9, 7, 5)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
                                QDateTime(QDate(10000, 1, 1), QTime(0, 0, 1)), QDateTime(QDate(-5, 6, 7), QTime(1, 2, 3))})
        QCOMPARE(EnvelopeDate(at), at.toString(form));
}

void TestProtocol::szStr()
{
    const QRegularExpression form(QStringLiteral("^[1-9][0-9]{8}$"));
    QSet<QChar> firstDigits, laterDigits;
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString code = GetSzStr(9);
        QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
        firstDigits.insert(code[0]);
        for (int j = 1; j < 9; ++j)
            laterDigits.insert(code[j]);
        seen.insert(code);
    }
    QCOMPARE(firstDigits.size(), 9);
    QCOMPARE(laterDigits.size(), 10);
    QVERIFY(seen.size() > 1990);
    QCOMPARE(GetSzStr(0), QString());
    // The generator given is the one drawn from: it moves on with each
    // code, and a copy of its state draws the same code again.
    QRandomGenerator given(1);
    QRandomGenerator copy = given;
    const QString first = GetSzStr(9, given);
    QCOMPARE(GetSzStr(9, copy), first);
    QCOMPARE(given.generate64(), copy.generate64());
    QVERIFY(GetSzStr(9, given) != first);
    // Every place of a code is even: its chi-square over 3,000 codes (a
    // fixed seed) under the 0.1 % bound, for one draw, the longest one draw
    // makes and the first code made digit by digit. A mapping that favours
    // some digits, or never makes some, fails here though every digit is seen.
    for (const int length : {9, 19, 20}) {
        constexpr int Codes = 3000;
        QRandomGenerator seeded(2027);
        QList<std::array<int, 10>> counts(length, std::array<int, 10>{});
        for (int i = 0; i < Codes; ++i) {
            const QString code = GetSzStr(length, seeded);
            QCOMPARE(code.size(), length);
            for (int j = 0; j < length; ++j)
                ++counts[j][code[j].digitValue()];
        }
        for (int j = 0; j < length; ++j) {
            // The first place has nine digits (df 8), the others ten (df 9).
            const int first = j == 0 ? 1 : 0;
            const double expected = double(Codes) / (10 - first);
            double chiSquare = 0;
            for (int digit = first; digit < 10; ++digit)
                chiSquare += (counts[j][digit] - expected) * (counts[j][digit] - expected) / expected;
            const double bound = j == 0 ? 26.125 : 27.877;
            QVERIFY2(chiSquare < bound, qPrintable(QStringLiteral("length %1, place %2: %3").arg(length).arg(j).arg(chiSquare)));
        }
    }
    // The longest code of one draw and the first one past it: each of its
    // form, the first digit never 0, every digit seen in every place.
    for (const int length : {1, 19, 20}) {
        const QRegularExpression shape(QStringLiteral("^[1-9][0-9]{%1}$").arg(length - 1));
        QList<QSet<QChar>> places(length);
        for (int i = 0; i < 400; ++i) {
            const QString code = GetSzStr(length);
            QVERIFY2(shape.match(code).hasMatch(), qPrintable(code));
            for (int j = 0; j < length; ++j)
                places[j].insert(code[j]);
        }
        for (int j = 0; j < length; ++j)
            QCOMPARE(places[j].size(), j == 0 ? 9 : 10);
    }
}

void TestProtocol::trimText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks and breaks") << QStringLiteral(" \t\r\n x y \r\n") << QStringLiteral("x y");
    // The literals are split because a hex escape would otherwise take in the letters a, b and c
    // as further digits. DEL is not trimmed, unlike the control characters below the space.
    QTest::newRow("control characters") << QStringLiteral("\x01\x1f" "abc" "\x7f") << QStringLiteral("abc\x7f");
    QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("inner breaks kept") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    // QString::trimmed() would remove these, so it cannot stand in for TrimText.
    QTest::newRow("non-breaking space kept") << QStringLiteral("\u00a0a\u00a0") << QStringLiteral("\u00a0a\u00a0");
}

void TestProtocol::trimText()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(input), expected);
}

void TestProtocol::envelopeRefusesAnAmpersand_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("refused"); // the field named, or none
    const int reg = int(Operation::Register);
    QTest::newRow("none") << reg << QStringList{"alice", "pw", "pw"} << QString();
    QTest::newRow("in the first field") << reg << QStringList{"a&b", "pw"} << QStringLiteral("user");
    QTest::newRow("in the last typed field") << reg
        << QStringList{"u", "p", "p", "1", "m", "c", "2", "q", "a", "x&"} << QStringLiteral("extension");
    QTest::newRow("the first of two") << reg << QStringList{"u", "&", "&"} << QStringLiteral("pwd");
    QTest::newRow("kept by the trim") << int(Operation::Login) << QStringList{"u", " \t& "} << QStringLiteral("pwd");
    QTest::newRow("a full-width one is text") << int(Operation::Login) << QStringList{"u", "a\uff06b"} << QString();
    QTest::newRow("past the typed fields") << int(Operation::RemoteLogout) << QStringList{"u", "p", "&"} << QString();
}

// An "&" in a typed value would start a field of its own: the envelope is
// not built, and the field is named.
void TestProtocol::envelopeRefusesAnAmpersand()
{
    QFETCH(int, operation);
    QFETCH(QStringList, typed);
    QFETCH(QString, refused);
    const OperationSpec &spec = specOf(Operation(operation));
    const std::optional<QString> field = Envelope::refusedField(spec, typed);
    QCOMPARE(field.value_or(QString()), refused);
    const std::optional<QString> built = Envelope::build(spec, {QStringLiteral("T"), QStringLiteral("2026-01-0100:00:00"),
                                                                QStringLiteral("k"), QStringLiteral("123456789")},
                                                          typed);
    QCOMPARE(built.has_value(), refused.isEmpty());
    if (built)
        QCOMPARE(built->count(u'&'), Envelope::expectedKeys(spec).size() - 1);
}

void TestProtocol::envelopeErrorsQuoteABoundedPiece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString forty(40, u'k');
    QTest::newRow("no '=', 40 characters") << QStringLiteral("api=x&") + forty
        << QStringLiteral("the envelope field \"%1\" is not of the form key=value").arg(forty);
    QTest::newRow("no '=', 41 characters") << QStringLiteral("api=x&") + forty + u'z'
        << QStringLiteral("the envelope field \"%1\" is not of the form key=value").arg(forty);
    QTest::newRow("empty key") << QStringLiteral("api=x&=v")
        << QStringLiteral("the envelope field \"=v\" is not of the form key=value");
    QTest::newRow("repeated key of 40") << forty + QStringLiteral("=1&") + forty + QStringLiteral("=2")
        << QStringLiteral("the envelope field %1 appears more than once").arg(forty);
    QTest::newRow("repeated key of 41") << forty + QStringLiteral("z=1&") + forty + QStringLiteral("z=2")
        << QStringLiteral("the envelope field %1 appears more than once").arg(forty);
    QTest::newRow("repeated one-character key") << QStringLiteral("k=1&k=2")
        << QStringLiteral("the envelope field k appears more than once");
}

// What a malformed envelope's error quotes of it: enough to recognise the
// field, at most 40 characters of what was sent.
void TestProtocol::envelopeErrorsQuoteABoundedPiece()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!Envelope::parse(text, &why));
    QCOMPARE(why, error);
}

void TestProtocol::ownFieldsAsSent_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("typed"); // one value more than the person types
    QTest::addColumn<QString>("ownFields"); // how the envelope ends
    QTest::newRow("register") << int(Operation::Register)
        << QStringList{"u", "p", "p2", "q", "m", "c", "t", "w", "d", "e", "extra"}
        << QStringLiteral("&user=u&pwd=p&pwdb=p2&qq=q&mail=m&coode=c&mobile=t&mibao_wenti=w&mibao_daan=d&extension=e");
    QTest::newRow("log-in: its code always empty") << int(Operation::Login) << QStringList{"u", "p", "extra"}
        << QStringLiteral("&user=u&pwd=p&coode=");
    QTest::newRow("password: its image always empty") << int(Operation::ChangePassword)
        << QStringList{"u", "p", "a", "b", "extra"} << QStringLiteral("&user=u&pwd=p&pwda=a&pwdb=b&img=");
    QTest::newRow("remote log-out") << int(Operation::RemoteLogout) << QStringList{"u", "p", "extra"}
        << QStringLiteral("&md5=&user=u&pwd=p");
    QTest::newRow("heartbeat: none") << int(Operation::Heartbeat) << QStringList{"extra"} << QStringLiteral("&md5=");
}

// The operations' own fields on the wire: which are typed, in which order,
// and which always go empty, whatever else is at hand.
void TestProtocol::ownFieldsAsSent()
{
    QFETCH(int, operation);
    QFETCH(QStringList, typed);
    QFETCH(QString, ownFields);
    const std::optional<QString> built = Envelope::build(specOf(Operation(operation)),
                                                          {QStringLiteral("T"), QStringLiteral("2026-01-0100:00:00"),
                                                           QStringLiteral("k"), QStringLiteral("123456789")},
                                                          typed);
    QVERIFY(built);
    QVERIFY2(built->endsWith(ownFields), qPrintable(*built));
    QVERIFY2(!built->contains(QLatin1String("extra")), qPrintable(*built));
}

// The C0 and C1 controls and DEL, each range at its edges and one past.
void TestProtocol::controlCharacters()
{
    for (const char16_t u : {0x00, 0x09, 0x0a, 0x1f, 0x7f, 0x80, 0x9f})
        QVERIFY2(isControlCharacter(QChar(u)), qPrintable(QString::number(u, 16)));
    for (const char16_t u : {0x20, 0x41, 0x7e, 0xa0, 0xff, 0x2028, 0x4e2d})
        QVERIFY2(!isControlCharacter(QChar(u)), qPrintable(QString::number(u, 16)));
}

// No application object is created, as nothing here needs an event loop. The moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
