#include "client/ServiceClient.h"
#include "protocol/Settings.h"
#include "tests/support/DevServiceProcess.h"
#include "tests/support/TestKeys.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char Mutual[] = "0123456789abcdef0123456789abcdef";
const char Pass[] = "SecretPhrase2026xy";

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void missingFile();
    void bothProgramsReadOneFile_data();
    void bothProgramsReadOneFile();

private:
    QTemporaryDir m_dir;
};

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("errorNames"); // empty: loads; "=X": loads with des_key X

    const QByteArray url = "url = http://127.0.0.1:8080/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef\n";
    const QByteArray keys = QByteArray("mutual_key = ") + Mutual + "\ndes_key = " + Pass + "\n";
    QTest::newRow("complete") << "[service]\n" + url + keys << QString();
    QTest::newRow("https") << QByteArray("[service]\nurl = https://service.example/a.php\n") + keys << QString();
    QTest::newRow("no url") << "[service]\n" + keys << QStringLiteral("url");
    QTest::newRow("empty url") << "[service]\nurl =\n" + keys << QStringLiteral("url");
    QTest::newRow("ftp url") << "[service]\nurl = ftp://service.example/\n" + keys << QStringLiteral("url");
    QTest::newRow("no host") << "[service]\nurl = http:///app.php\n" + keys << QStringLiteral("url");
    QTest::newRow("not a url") << "[service]\nurl = service.example\n" + keys << QStringLiteral("url");
    QTest::newRow("no mutual key") << "[service]\n" + url + "des_key = " + Pass + "\n" << QStringLiteral("mutual_key");
    QTest::newRow("blank des key") << "[service]\n" + url + "mutual_key = " + Mutual + "\ndes_key =   \n"
                                   << QStringLiteral("des_key");
    QTest::newRow("pass phrase with commas")
        << "[service]\n" + url + "mutual_key = " + Mutual + "\ndes_key = a,b,c\n" << QStringLiteral("=a,b,c");
    QTest::newRow("wrong section") << "[other]\n" + url + keys << QStringLiteral("url");
    QTest::newRow("unclosed section") << "[service\n" + url + keys << QStringLiteral("valid INI");
}

void TestSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, errorNames);
    const QString path = m_dir.filePath(QStringLiteral("zavik-%1.conf").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    if (errorNames.startsWith(u'=')) {
        QVERIFY2(settings.has_value(), qPrintable(error));
        QCOMPARE(settings->CG_DesKey, errorNames.mid(1));
        return;
    }
    if (errorNames.isEmpty()) {
        QVERIFY2(settings.has_value(), qPrintable(error));
        QCOMPARE(settings->CG_MutualKey, QLatin1String(Mutual));
        QCOMPARE(settings->CG_DesKey, QLatin1String(Pass));
        QVERIFY(settings->CG_ServerUrl.isValid());
        return;
    }
    QVERIFY(!settings.has_value());
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(errorNames), qPrintable(error));
    QVERIFY(!error.contains(QLatin1String(Mutual)));
    QVERIFY(!error.contains(QLatin1String(Pass)));
}

void TestSettings::missingFile()
{
    QString error;
    const QString path = m_dir.filePath(QStringLiteral("absent.conf"));
    QVERIFY(!Settings::load(path, &error).has_value());
    QVERIFY(error.contains(path));
    QVERIFY(error.contains(QLatin1String("does not exist")));
    QVERIFY(Settings::defaultPath().endsWith(QLatin1String("/zavik.conf")));
}

void TestSettings::bothProgramsReadOneFile_data()
{
    QTest::addColumn<QString>("desKeyLine");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("des_key = ") + TestKeys::PassPhrase << true;
    QTest::newRow("blanks around") << QStringLiteral("des_key =   \t") + TestKeys::PassPhrase + QStringLiteral("  ") << true;
    QTest::newRow("commas") << QStringLiteral("des_key = a,b,c") << true;
    QTest::newRow("blank") << QStringLiteral("des_key =") << false;
}

// The client reads the file, and the stand-in program reads the same file:
// a handshake between them works only when both took the same keys.
void TestSettings::bothProgramsReadOneFile()
{
    QFETCH(QString, desKeyLine);
    QFETCH(bool, accepted);
    const QByteArray file = QStringLiteral("[service]\nurl = http://127.0.0.1:9/app.php\nmutual_key = %1\n%2\n")
                                .arg(TestKeys::MutualKey, desKeyLine)
                                .toUtf8();
    DevServiceProcess service(QStringLiteral(ZAVIK_DEVSERVICE_PATH));
    const bool serviceStarted = service.startWithSettings(file);

    QString error;
    std::optional<Settings> settings = Settings::load(service.configPath(), &error);
    QCOMPARE(settings.has_value(), accepted);
    QCOMPARE(serviceStarted, accepted);
    if (!accepted) {
        int status = -1;
        QVERIFY(service.waitForExit(&status));
        QCOMPARE(status, 2);
        QVERIFY(QString::fromLocal8Bit(service.errorOutput()).contains(error));
        return;
    }
    settings->CG_ServerUrl = service.baseUrl();
    ServiceClient client(*settings);
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    QVERIFY(replies.wait(10000));
    QCOMPARE(client.session().G_ZAvikSeSsL.size(), 32);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
