#include "client/ServiceClient.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "tests/support/DevServiceProcess.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TestKeys.h"
#include "zavik/Version.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char Mutual[] = "0123456789abcdef0123456789abcdef";
// The m parameter repeats the text of Mutual, so a message that quoted this address would also
// show the key.
const char Url[] = "http://127.0.0.1:8080/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef";

// The des_key lines that every reader must take exactly as written, and
// the value each must give.
void valueRows()
{
    QTest::addColumn<QByteArray>("desKeyLine");
    QTest::addColumn<QString>("desKey"); // empty: refused, naming des_key
    QTest::newRow("semicolon") << QByteArray("des_key = ab;cd") << QStringLiteral("ab;cd");
    QTest::newRow("hash") << QByteArray("des_key = ab#cd") << QStringLiteral("ab#cd");
    QTest::newRow("quote inside") << QByteArray("des_key = a\"b") << QStringLiteral("a\"b");
    QTest::newRow("backslash") << QByteArray("des_key = back\\slash") << QStringLiteral("back\\slash");
    QTest::newRow("commas") << QByteArray("des_key = a,b,c") << QStringLiteral("a,b,c");
    QTest::newRow("percent") << QByteArray("des_key = 100%25") << QStringLiteral("100%25");
    QTest::newRow("at and parentheses") << QByteArray("des_key = @ByteArray(zz)") << QStringLiteral("@ByteArray(zz)");
    QTest::newRow("equals") << QByteArray("des_key = a=b") << QStringLiteral("a=b");
    QTest::newRow("blanks around and inside") << QByteArray("des_key =  \t pass phrase \t ") << QStringLiteral("pass phrase");
    QTest::newRow("no blank around =") << QByteArray("des_key=ab;cd") << QStringLiteral("ab;cd");
    QTest::newRow("in quotes") << QByteArray("des_key = \"ab;cd\"") << QStringLiteral("ab;cd");
    QTest::newRow("one character in quotes") << QByteArray("des_key = \"k\"") << QStringLiteral("k");
    QTest::newRow("empty quotes") << QByteArray("des_key = \"\"") << QString();
    QTest::newRow("a lone quote") << QByteArray("des_key = \"") << QStringLiteral("\"");
    QTest::newRow("only blanks") << QByteArray("des_key =   ") << QString();
    QTest::newRow("control character") << QByteArray("des_key = a\x01" "b") << QString();
    QTest::newRow("not ASCII") << QByteArray("des_key = 密码") << QString();
    QTest::newRow("quote that cannot be resolved") << QByteArray("des_key = \"a\"b\"") << QString();
    QTest::newRow("backslash in quotes") << QByteArray("des_key = \"a\\nb\"") << QString();
    QTest::newRow("1024 characters") << QByteArray("des_key = ") + QByteArray(1024, 'k') << QString(1024, u'k');
    QTest::newRow("longer than 1024") << QByteArray("des_key = ") + QByteArray(1025, 'k') << QString();
    // Every class of control character: C0, DEL, C1 (U+0085, as UTF-8).
    QTest::newRow("DEL") << QByteArray("des_key = a\x7f" "b") << QString();
    QTest::newRow("C1") << QByteArray("des_key = a\xc2\x85" "b") << QString();
}

// Writes the whole file at path, made anew.
bool writeFileAt(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The descriptors this process holds open.
// The values the save tests write.
Settings newValues()
{
    Settings s;
    s.CG_ServerUrl = QUrl(QLatin1String(Url));
    s.CG_MutualKey = QLatin1String(Mutual);
    s.CG_DesKey = QStringLiteral("new phrase");
    return s;
}

QByteArray fileWith(const QByteArray &desKeyLine)
{
    // The pass phrase first: an open quote in it once swallowed the lines after.
    return "[service]\n" + desKeyLine + "\nurl = " + Url + "\nmutual_key = " + Mutual + "\n";
}

// What another program does at the last moment: just before the save's
// next rename with these flags, or its next folder made, once.
std::function<void()> s_beforeRename;
unsigned s_beforeRenameFlags = 0;
// A rename that fails, with this error (a disk that fails as the save ends).
int s_renameFails = 0;
std::function<void()> s_beforeMkdir;
// A file system that keeps no modes (as FAT): each mode set is refused.
bool s_modesRefused = false;

} // namespace

// The save's renames and folders made pass here on their way to the C
// library's, so that a test can act between the save's last look and its
// step, which no timing can hit each time.
extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) noexcept
{
    using Rename = int (*)(int, const char *, int, const char *, unsigned);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    if (s_beforeRename && flags == s_beforeRenameFlags)
        std::exchange(s_beforeRename, nullptr)();
    if (s_renameFails) {
        errno = s_renameFails;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int mkdir(const char *path, mode_t mode) noexcept
{
    using Mkdir = int (*)(const char *, mode_t);
    static const auto real = reinterpret_cast<Mkdir>(::dlsym(RTLD_NEXT, "mkdir"));
    if (s_beforeMkdir)
        std::exchange(s_beforeMkdir, nullptr)();
    return real(path, mode);
}

extern "C" int chmod(const char *path, mode_t mode) noexcept
{
    using Chmod = int (*)(const char *, mode_t);
    static const auto real = reinterpret_cast<Chmod>(::dlsym(RTLD_NEXT, "chmod"));
    if (s_modesRefused) {
        errno = EPERM;
        return -1;
    }
    return real(path, mode);
}

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesAsWritten_data() { valueRows(); }
    void valuesAsWritten();
    void refusals_data();
    void refusals();
    void sizeCapEdge_data();
    void sizeCapEdge();
    void desKeyThatCannotBeWritten_data();
    void desKeyThatCannotBeWritten();
    void mutualKeyCharacters_data();
    void mutualKeyCharacters();
    void urlKeepsItsQuery();
    void missingFileAndFolder();
    void writesPrivately();
    void saveWhereAFolderCannotBeMade();
    void saveWhereAFolderAppearsMeanwhile();
    void saveWhereAFolderCannotBeMadePrivate();
    void saveWhoseRenameFails();
    void saveWithoutStandardInput();
    void saveWithoutTheSwap_data();
    void saveWithoutTheSwap();
    void saveKeepsTheOtherLines_data();
    void saveKeepsTheOtherLines();
    void saveKeepsAnotherProgramsEdit_data();
    void saveKeepsAnotherProgramsEdit();
    void saveNeverLosesARenameDuringIt();
    void saveKeepsAChangeAtTheLastMoment_data();
    void saveKeepsAChangeAtTheLastMoment();
    void linksAreFollowed();
    void linkChains_data();
    void linkChains();
    void bothProgramsReadOneFile_data() { valueRows(); }
    void bothProgramsReadOneFile();

private:
    QString write(const QByteArray &content);
    // Shared by all the tests of the class and deleted with its contents when the test object
    // goes, so each test needs file names of its own.
    QTemporaryDir m_dir;
    // Raised before use, so the first file is zavik-1.conf.
    int m_files = 0;
};

// Gives each call a new file name, so no row reads what an earlier row left. The file is closed
// when the function returns, which flushes the content before the caller loads it.
QString TestSettings::write(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("zavik-%1.conf").arg(++m_files));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void TestSettings::valuesAsWritten()
{
    QFETCH(QByteArray, desKeyLine);
    QFETCH(QString, desKey);
    const QString path = write(fileWith(desKeyLine));
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    // An empty expected value marks a refusal. The error must then let a user find the place: the
    // path, the line number and the setting's name.
    if (desKey.isEmpty()) {
        QVERIFY(!settings);
        QVERIFY2(error.contains(path) && error.contains(QLatin1String("line 2")) && error.contains(QLatin1String("des_key")),
                 qPrintable(error));
        return;
    }
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->CG_DesKey, desKey);
    // The two settings after the tested line must come through unharmed, whatever quotes or
    // comment signs that line holds.
    QCOMPARE(settings->CG_MutualKey, QLatin1String(Mutual));
    QCOMPARE(settings->CG_ServerUrl, QUrl(QLatin1String(Url)));
}

void TestSettings::refusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("named"); // each must be in the message

    const QByteArray url = QByteArray("url = ") + Url + "\n";
    const QByteArray mutual = QByteArray("mutual_key = ") + Mutual + "\n";
    const QByteArray des = "des_key = SecretPhrase2026xy\n";
    QTest::newRow("no url") << "[service]\n" + mutual + des << QStringList{"url"};
    QTest::newRow("ftp url") << "[service]\nurl = ftp://service.example/\n" + mutual + des << QStringList{"url", "line 2"};
    QTest::newRow("no host") << "[service]\nurl = http:///app.php\n" + mutual + des << QStringList{"url"};
    QTest::newRow("port 0") << "[service]\nurl = http://service.example:0/\n" + mutual + des << QStringList{"url", "port 0"};
    QTest::newRow("no mutual key") << "[service]\n" + url + des << QStringList{"mutual_key"};
    QTest::newRow("mutual key with &") << "[service]\n" + url + "mutual_key = ab&cd\n" + des << QStringList{"mutual_key", "line 3"};
    QTest::newRow("mutual key with =") << "[service]\n" + url + "mutual_key = ab=cd\n" + des << QStringList{"mutual_key"};
    QTest::newRow("mutual key with a blank") << "[service]\n" + url + "mutual_key = ab cd\n" + des << QStringList{"mutual_key"};
    QTest::newRow("unknown key") << "[service]\n" + url + mutual + "des-key = x\n" << QStringList{"des-key", "des_key", "line 4"};
    // A key of one character is a key all the same: named as unknown.
    QTest::newRow("one-character key") << "[service]\n" + url + mutual + des + "x=1\n" << QStringList{"x is not a setting of [service]", "line 5"};
    QTest::newRow("set twice") << "[service]\n" + url + mutual + des + des << QStringList{"des_key", "line 5", "line 4"};
    QTest::newRow("before any section") << url + "[service]\n" + mutual + des << QStringList{"url", "line 1"};
    QTest::newRow("not key = value") << "[service]\n" + url + "garbage\n" + mutual + des << QStringList{"line 3"};
    QTest::newRow("no key before =") << "[service]\n" + url + " = SecretPhrase2026xy\n" + mutual + des
                                     << QStringList{"line 3", "neither a [section], a comment nor key = value"};
    QTest::newRow("unclosed section") << "[service\n" + url + mutual + des << QStringList{"line 1", "[name]"};
    QTest::newRow("wrong section") << "[other]\n" + url + mutual + des << QStringList{"url"};
    QTest::newRow("larger than 64 KiB") << "[service]\n" + url + mutual + des + "# " + QByteArray(70 * 1024, 'x') + "\n"
                                        << QStringList{"64 KiB"};
    QTest::newRow("not UTF-8") << "[service]\n" + url + mutual + "des_key = \xff\xfe\n" << QStringList{"UTF-8"};
    // Refused as control characters, before any rule of the setting itself.
    QTest::newRow("C0 in a value") << "[service]\n" + url + mutual + "des_key = a\tb\x01\n" << QStringList{"control character", "line 4"};
    QTest::newRow("DEL in a value") << "[service]\n" + url + mutual + "des_key = a\x7f" "b\n" << QStringList{"control character", "line 4"};
    QTest::newRow("C1 in a value") << "[service]\n" + url + mutual + "des_key = a\xc2\x85" "b\n" << QStringList{"control character", "line 4"};
}

void TestSettings::refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, named);
    const QString path = write(content);
    QString error;
    QVERIFY(!Settings::load(path, &error).has_value());
    QVERIFY2(error.contains(path), qPrintable(error));
    for (const QString &n : named)
        QVERIFY2(error.contains(n), qPrintable(error + QStringLiteral(" lacks ") + n));
    // Neither key may appear in a message, since errors end up in terminals and logs. This also
    // catches a quoted address, because Url holds the same text as Mutual.
    QVERIFY(!error.contains(QLatin1String(Mutual)));
    QVERIFY(!error.contains(QLatin1String("SecretPhrase2026xy")));
}

// A file of exactly 64 KiB is read; one byte more is refused.
void TestSettings::sizeCapEdge_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("65,536 bytes") << 65536;
    QTest::newRow("65,537 bytes") << 65537;
}

void TestSettings::sizeCapEdge()
{
    QFETCH(int, bytes);
    QByteArray content = fileWith("des_key = SecretPhrase2026xy") + "# ";
    // Fills a comment line up to the wanted size; the 1 taken off leaves room for the final line
    // break. The settings stay valid, so the outcome depends on the size alone.
    content += QByteArray(bytes - content.size() - 1, 'x') + "\n";
    QCOMPARE(content.size(), bytes);
    const QString path = write(content);
    QString error;
    const bool read = Settings::load(path, &error).has_value();
    QCOMPARE(read, bytes <= 65536);
    if (!read)
        QVERIFY2(error.contains(QLatin1String("64 KiB")), qPrintable(error));
}

// A pass phrase that the reader would not give back as it is (quotes
// around it, blanks at an end) is refused before a save; any other is
// saved and read back as it was.
void TestSettings::desKeyThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("desKey");
    QTest::addColumn<bool>("writable");
    QTest::newRow("quoted") << QStringLiteral("\"ab\"") << false;
    QTest::newRow("two quotes") << QStringLiteral("\"\"") << false;
    QTest::newRow("a quote at the end only") << QStringLiteral("ab\"") << true;
    QTest::newRow("a quote at the start only") << QStringLiteral("\"ab") << true;
    QTest::newRow("one quote") << QStringLiteral("\"") << true;
    QTest::newRow("a blank first") << QStringLiteral(" ab") << false;
    QTest::newRow("a tab last") << QStringLiteral("ab\t") << false;
    QTest::newRow("a blank inside") << QStringLiteral("a b") << true;
}

void TestSettings::desKeyThatCannotBeWritten()
{
    QFETCH(QString, desKey);
    QFETCH(bool, writable);
    QCOMPARE(Settings::checkDesKeyWritable(desKey).isEmpty(), writable);
    if (!writable)
        return;
    Settings s = newValues();
    s.CG_DesKey = desKey;
    const QString path = m_dir.filePath(QStringLiteral("deskey-%1.conf").arg(QTest::currentDataTag()));
    QString error;
    QCOMPARE(s.save(path, &error), Settings::SaveResult::Saved);
    const std::optional<Settings> back = Settings::load(path, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->CG_DesKey, desKey);
}

// A mutual key travels as it is written: printable ASCII without blanks,
// "!" (0x21) to "~" (0x7e), each end taken and the character past it refused.
void TestSettings::mutualKeyCharacters_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0x21, the lowest") << QByteArray("ab!") << true;
    QTest::newRow("0x20, a blank inside") << QByteArray("a b") << false;
    QTest::newRow("0x7e, the highest") << QByteArray("ab~") << true;
    QTest::newRow("0x7f, past it") << QByteArray("ab\x7f") << false;
    QTest::newRow("a letter past ASCII") << QByteArray("ab\xc3\xa9") << false;
}

void TestSettings::mutualKeyCharacters()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, taken);
    const QString path = write("[service]\nurl = " + QByteArray(Url) + "\nmutual_key = " + key + "\ndes_key = k\n");
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    QCOMPARE(settings.has_value(), taken);
    if (taken)
        QCOMPARE(settings->CG_MutualKey, QString::fromUtf8(key));
    else
        QVERIFY2(error.contains(QLatin1String("mutual_key")) && error.contains(QLatin1String("line 3")), qPrintable(error));
}

void TestSettings::urlKeepsItsQuery()
{
    const QByteArray url = "https://service.example/app.php?appid=1;x=2&m=abc";
    // Mixes both comment signs, a blank line, LF and CR LF endings, and a later section with an
    // unknown key. That key would be refused inside [service] but is ignored in [later].
    const QString path = write("# comment\n; another\n\n[service]\r\nurl = " + url + "\r\nmutual_key = " + Mutual
                               + "\r\ndes_key = k\r\n[later]\nanything = goes\n");
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    QVERIFY2(settings, qPrintable(error));
    // Compared as encoded text, so a semicolon taken for a comment, a changed character or a
    // leftover CR would show.
    QCOMPARE(settings->CG_ServerUrl.toString(QUrl::FullyEncoded), QString::fromLatin1(url));
    QCOMPARE(settings->CG_ServerUrl.query(), QStringLiteral("appid=1;x=2&m=abc"));
}

void TestSettings::missingFileAndFolder()
{
    QString error;
    const QString path = m_dir.filePath(QStringLiteral("absent.conf"));
    QVERIFY(!Settings::load(path, &error).has_value());
    QVERIFY(error.contains(path));
    QVERIFY(error.contains(QLatin1String("does not exist")));
    // It points to an example that is there: the installed one, or where
    // none is installed (a build folder), the one in the sources.
    const QString installed = QStringLiteral(ZAVIK_EXAMPLE_SETTINGS);
    if (QFileInfo::exists(installed))
        QVERIFY2(error.contains(installed), qPrintable(error));
    else
        QVERIFY2(!error.contains(installed) && error.contains(QLatin1String("zavik.conf.example, is in the app folder")),
                 qPrintable(error));
    QVERIFY(!Settings::load(m_dir.path(), &error).has_value());
    QVERIFY2(error.contains(QLatin1String("is a folder")), qPrintable(error));
    QVERIFY(SettingsFile::defaultPath().endsWith(QLatin1String("/zavik/zavik.conf")));
}

void TestSettings::writesPrivately()
{
    const mode_t umaskBefore = ::umask(022);
    auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
    Settings s;
    s.CG_ServerUrl = QUrl(QStringLiteral("https://service.example/app.php?appid=1;x=2&m=abc"));
    s.CG_MutualKey = QLatin1String(Mutual);
    s.CG_DesKey = QStringLiteral("a;b\"c\\d #e");
    const QString path = m_dir.filePath(QStringLiteral("new/folder/zavik.conf"));
    QString error;
    const qsizetype descriptorsBefore = openDescriptors();
    QVERIFY2(s.save(path, &error) == Settings::SaveResult::Saved, qPrintable(error));
    // Saved again over the file it made, and no descriptor kept by either.
    QVERIFY2(s.save(path, &error) == Settings::SaveResult::Saved, qPrintable(error));
    QCOMPARE(openDescriptors(), descriptorsBefore);
    // A new file, byte for byte: a note to keep it private, then the section.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("# ZAVIK settings. Keep this file private (chmod 600).\n[service]\n"
                                            "url = https://service.example/app.php?appid=1;x=2&m=abc\nmutual_key = ")
                                     + Mutual + "\ndes_key = a;b\"c\\d #e\n");
    }
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // Every folder the save made is the user's own, whatever the umask.
    for (const char *folder : {"new", "new/folder"}) {
        QCOMPARE(::stat(QFile::encodeName(m_dir.filePath(QLatin1String(folder))).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    QCOMPARE(SettingsFile::permissionWarning(path), QString());
    const std::optional<Settings> back = Settings::load(path, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->CG_ServerUrl, s.CG_ServerUrl);
    QCOMPARE(back->CG_MutualKey, s.CG_MutualKey);
    QCOMPARE(back->CG_DesKey, s.CG_DesKey);

    // Any bit for group or others warns, each alone; the owner's own do not.
    for (const mode_t mode : {0600, 0700, 0400, 0640, 0620, 0610, 0604, 0602, 0601, 0644}) {
        ::chmod(QFile::encodeName(path).constData(), mode);
        const QString warning = SettingsFile::permissionWarning(path);
        if ((mode & 0077) == 0)
            QVERIFY2(warning.isEmpty(), qPrintable(QString::number(mode, 8)));
        else
            QVERIFY2(warning.contains(path) && warning.contains(QLatin1String("chmod 600")), qPrintable(QString::number(mode, 8)));
    }
}

// A file where a folder of the path should be: nothing is written, and the
// refusal names the folder that could not be made.
void TestSettings::saveWhereAFolderCannotBeMade()
{
    const QString blocker = write("not a folder\n");
    const QString path = blocker + QStringLiteral("/zavik/zavik.conf");
    const QDir folder(m_dir.path());
    const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    Settings s;
    s.CG_ServerUrl = QUrl(QStringLiteral("https://service.example/app.php"));
    s.CG_MutualKey = QLatin1String(Mutual);
    s.CG_DesKey = QStringLiteral("phrase");
    QString error;
    QCOMPARE(s.save(path, &error), Settings::SaveResult::Refused);
    QCOMPARE(error, QStringLiteral("The folder %1/zavik cannot be created. Check its permissions.").arg(blocker));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not a folder\n"));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// Saving changes the three settings' lines and nothing else of the file,
// bytes as they were; what the reader would refuse is not written at all.
// A folder of the path that another program makes just before the save
// does: the save goes on into it.
void TestSettings::saveWhereAFolderAppearsMeanwhile()
{
    const QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("new"));
    const QString path = folder + QStringLiteral("/zavik.conf");
    bool made = false;
    s_beforeMkdir = [&] { made = QDir().mkdir(folder); };
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error);
    s_beforeMkdir = nullptr;
    QVERIFY(made);
    QCOMPARE(result, Settings::SaveResult::Saved);
    const std::optional<Settings> read = Settings::load(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->CG_DesKey, QStringLiteral("new phrase"));
}

// A save whose last step fails (the disk fails): the old file stays as it
// was, nothing is left beside it, and the refusal says why.
void TestSettings::saveWhoseRenameFails()
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    const QByteArray old = fileWith("des_key = old phrase");
    QVERIFY(writeFileAt(path, old));
    s_renameFails = EIO;
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error);
    s_renameFails = 0;
    QCOMPARE(result, Settings::SaveResult::Refused);
    QVERIFY2(error.contains(path) && error.contains(qt_error_string(EIO)), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zavik.conf")});
}

// Started without a standard input (from a launcher that closes it), the
// program gets descriptor 0 for the first file it opens: a save still
// writes, and keeps nothing open.
void TestSettings::saveWithoutStandardInput()
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    const int input = ::dup(STDIN_FILENO);
    QVERIFY(input >= 0);
    QCOMPARE(::close(STDIN_FILENO), 0);
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error);
    const bool freeAfter = ::fcntl(STDIN_FILENO, F_GETFD) < 0;
    QCOMPARE(::dup2(input, STDIN_FILENO), STDIN_FILENO);
    ::close(input);
    QCOMPARE(result, Settings::SaveResult::Saved);
    QVERIFY(freeAfter);
    const std::optional<Settings> read = Settings::load(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->CG_DesKey, QStringLiteral("new phrase"));
}

// On a file system without the one-step swap and the no-replace rename
// (they fail with EINVAL or ENOSYS there), a save still replaces the file,
// or makes it, with a plain rename.
void TestSettings::saveWithoutTheSwap_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<int>("unsupported");
    for (const bool existed : {true, false}) {
        QTest::addRow("%s, EINVAL", existed ? "over a file" : "a new file") << existed << EINVAL;
        QTest::addRow("%s, ENOSYS", existed ? "over a file" : "a new file") << existed << ENOSYS;
    }
}

void TestSettings::saveWithoutTheSwap()
{
    QFETCH(bool, existed);
    QFETCH(int, unsupported);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    if (existed)
        QVERIFY(writeFileAt(path, fileWith("des_key = old phrase")));
    s_renameFails = unsupported;
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error);
    s_renameFails = 0;
    QCOMPARE(result, Settings::SaveResult::Saved);
    const std::optional<Settings> read = Settings::load(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->CG_DesKey, QStringLiteral("new phrase"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zavik.conf")});
}

// A folder made where its mode cannot be set, so that it would not be
// private: the save is refused, naming it, and writes nothing.
void TestSettings::saveWhereAFolderCannotBeMadePrivate()
{
    const QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("new"));
    const QString path = folder + QStringLiteral("/zavik.conf");
    s_modesRefused = true;
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error);
    s_modesRefused = false;
    QCOMPARE(result, Settings::SaveResult::Refused);
    QVERIFY2(error.contains(folder) && error.contains(QLatin1String("cannot be created")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettings::saveKeepsTheOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");   // URL, MUTUAL and NEW stand for the saved values
    QTest::addColumn<QString>("refusedFor"); // what the error names; empty when saved
    QTest::newRow("comments and a second section")
        << QByteArray("# mine\n[service]\n; the address\nurl = http://old.example/\nmutual_key = old\n"
                      "des_key = old phrase\n\n[other]\nurl = kept\n# end\n")
        << QByteArray("# mine\n[service]\n; the address\nurl = URL\nmutual_key = MUTUAL\n"
                      "des_key = NEW\n\n[other]\nurl = kept\n# end\n") << QString();
    QTest::newRow("missing settings added to [service]")
        << QByteArray("[other]\nx = 1\n[service]\nmutual_key = old\n\n[more]\ny = 2")
        << QByteArray("[other]\nx = 1\n[service]\nmutual_key = MUTUAL\nurl = URL\ndes_key = NEW\n\n[more]\ny = 2") << QString();
    QTest::newRow("no [service] section")
        << QByteArray("# only a comment")
        << QByteArray("# only a comment\n[service]\nurl = URL\nmutual_key = MUTUAL\ndes_key = NEW\n") << QString();
    QTest::newRow("CR LF lines")
        << QByteArray("[service]\r\nurl = x\r\nmutual_key = y\r\ndes_key = z\r\n")
        << QByteArray("[service]\r\nurl = URL\r\nmutual_key = MUTUAL\r\ndes_key = NEW\r\n") << QString();
    // Added lines end as the file's lines do.
    QTest::newRow("CR LF, a setting added")
        << QByteArray("[service]\r\nurl = x\r\nmutual_key = y\r\n[more]\r\n")
        << QByteArray("[service]\r\nurl = URL\r\nmutual_key = MUTUAL\r\ndes_key = NEW\r\n[more]\r\n") << QString();
    QTest::newRow("CR LF, added after a last line without an end")
        << QByteArray("[service]\r\nurl = x\r\nmutual_key = y")
        << QByteArray("[service]\r\nurl = URL\r\nmutual_key = MUTUAL\r\ndes_key = NEW") << QString();
    QTest::newRow("CR LF, no [service] section")
        << QByteArray("# only a comment\r\n")
        << QByteArray("# only a comment\r\n[service]\r\nurl = URL\r\nmutual_key = MUTUAL\r\ndes_key = NEW\r\n") << QString();
    // The section on the file's first line, with nothing in it.
    QTest::newRow("only the section's head")
        << QByteArray("[service]")
        << QByteArray("[service]\nurl = URL\nmutual_key = MUTUAL\ndes_key = NEW") << QString();
    QTest::newRow("only the section's head, a line end")
        << QByteArray("[service]\n")
        << QByteArray("[service]\nurl = URL\nmutual_key = MUTUAL\ndes_key = NEW\n") << QString();
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[service]\nurl = x\n")
        << QByteArray("\xEF\xBB\xBF[service]\nurl = URL\nmutual_key = MUTUAL\ndes_key = NEW\n") << QString();
    QTest::newRow("a line the reader refuses") << QByteArray("[service]\ndes-key = typo\n") << QByteArray()
                                               << QStringLiteral("des-key");
    QTest::newRow("a key alone") << QByteArray("[service]\nurl = x\ndes_key\n") << QByteArray()
                                 << QStringLiteral("des_key stands alone");
    // The reader's cap: a result of exactly 64 KiB is written, one byte more is not.
    const QByteArray settings = QByteArray("[service]\nurl = ") + Url + "\nmutual_key = " + Mutual + "\ndes_key = ";
    auto padded = [&](const QByteArray &desKey, int total) {
        QByteArray content = settings + desKey + "\n# ";
        return content + QByteArray(total - content.size() - 1, 'x') + "\n";
    };
    QTest::newRow("64 KiB before and after") << padded("new phrase", 65536) << padded("new phrase", 65536) << QString();
    QTest::newRow("64 KiB before, one byte more after") << padded("new phras", 65536) << QByteArray()
                                                        << QStringLiteral("larger than 64 KiB");
}

void TestSettings::saveKeepsTheOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, refusedFor);
    // The row's name becomes part of the file name, so a new row must not have a slash in it.
    const QString path = m_dir.filePath(QStringLiteral("keep-%1.conf").arg(QTest::currentDataTag()));
    {
        // The inner scope closes the file, so all its bytes are on disk before the save reads
        // them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const Settings s = newValues();
    QString error;
    const Settings::SaveResult saved = s.save(path, &error);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    if (!refusedFor.isEmpty()) {
        QCOMPARE(saved, Settings::SaveResult::Refused);
        QVERIFY2(error.contains(refusedFor), qPrintable(error));
        // A refused save must leave the file exactly as it was, not partly updated.
        QCOMPARE(written, before);
        return;
    }
    QVERIFY2(saved == Settings::SaveResult::Saved, qPrintable(error));
    QCOMPARE(written, QByteArray(after).replace("URL", Url).replace("MUTUAL", Mutual).replace("NEW", "new phrase"));
    QVERIFY2(Settings::load(path, &error), qPrintable(error));
    // The file was created with the process's default permissions; saving has to narrow an
    // existing file to 0600 too.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

// A file another program changed after it was read is not overwritten:
// replaced (a new inode) or written in place (a new size).
void TestSettings::saveKeepsAnotherProgramsEdit_data()
{
    QTest::addColumn<QString>("edit");  // replaced (renamed over), appended to, or rewritten in place
    QTest::addColumn<QString>("time");  // as the system sets it, kept (the old one put back, as a copy that
                                        // keeps times does), or the old one a nanosecond or a second later
    for (const char *time : {"own", "kept"}) {
        QTest::addRow("replaced, time %s", time) << "replaced" << time;
        QTest::addRow("appended to, time %s", time) << "appended" << time;
    }
    QTest::newRow("rewritten in place, 1 ns later") << "in place" << "1 ns";
    QTest::newRow("rewritten in place, 1 s later") << "in place" << "1 s";
}

void TestSettings::saveKeepsAnotherProgramsEdit()
{
    QFETCH(QString, edit);
    QFETCH(QString, time);
    const QString path = write(fileWith("des_key = old phrase"));
    const FileStamp readAs = FileStamp::of(path);
    // Of the same size as the old file where replaced or rewritten: only
    // what file it is, or its time, tells.
    const QByteArray same = fileWith("des_key = odd phrase");
    if (edit == QLatin1String("replaced")) {
        const QString other = path + QStringLiteral(".theirs");
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(same);
        file.close();
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(edit == QLatin1String("appended") ? QIODevice::Append : QIODevice::ReadWrite));
        file.write(edit == QLatin1String("appended") ? QByteArray("# their edit\n") : same);
    }
    if (time != QLatin1String("own")) {
        struct timespec modified = {time_t(readAs.modifiedSeconds), long(readAs.modifiedNanoseconds)};
        if (time == QLatin1String("1 s"))
            ++modified.tv_sec;
        else if (time == QLatin1String("1 ns") && ++modified.tv_nsec == 1000000000)
            modified = {modified.tv_sec + 1, 0};
        const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const FileStamp now = FileStamp::of(path);
        QCOMPARE(now.modifiedSeconds, qint64(modified.tv_sec));
        QCOMPARE(now.modifiedNanoseconds, qint64(modified.tv_nsec));
    }
    QVERIFY(FileStamp::of(path) != readAs);
    const QByteArray now = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const Settings s = newValues();
    QString error;
    QCOMPARE(s.save(path, &error, readAs), Settings::SaveResult::Changed);
    QVERIFY2(error.contains(path) && error.contains(QLatin1String("changed by another program")), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), now);
    // Read again, the save goes through.
    QCOMPARE(s.save(path, &error, FileStamp::of(path)), Settings::SaveResult::Saved);
}

// Another program that renames its copy over the file while a save runs,
// at any moment after the save's own read, keeps its change: the save is
// refused, or their rename comes after it. The file ends as theirs.
void TestSettings::saveNeverLosesARenameDuringIt()
{
    const QString path = write(fileWith("des_key = old phrase"));
    const QByteArray theirs = fileWith("des_key = their phrase");
    const QString other = path + QStringLiteral(".theirs");
    const Settings s = newValues();
    const qsizetype descriptorsBefore = openDescriptors();
    constexpr int Tries = 25;
    constexpr int StepUs = 125; // 0 to 3 ms after the save begins
    int refused = 0;
    for (int i = 0; i < Tries; ++i) {
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(fileWith("des_key = old phrase"));
        }
        {
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(theirs);
        }
        const FileStamp readAs = FileStamp::of(path);
        std::thread renamer([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(i * StepUs));
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData());
        });
        QString error;
        refused += s.save(path, &error, readAs) == Settings::SaveResult::Changed;
        renamer.join();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == theirs, qPrintable(QStringLiteral("their change lost at %1 us").arg(i * StepUs)));
    }
    // The first tries rename before the save looks: those are refused.
    QVERIFY(refused > 0);
    // No descriptor is kept by a save, whatever its end.
    QCOMPARE(openDescriptors(), descriptorsBefore);
    // Nothing of the saves is left beside the file: no new copy, no old one.
    const QFileInfo info(path);
    QCOMPARE(info.dir().entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
}

// Another program's file that takes the place of the old one, or appears
// where there was none, just before the save puts its own there: theirs
// stays, the save says the file changed, and nothing is left beside it.
void TestSettings::saveKeepsAChangeAtTheLastMoment_data()
{
    QTest::addColumn<bool>("existed");
    QTest::newRow("renamed over the old file") << true;
    QTest::newRow("created where there was none") << false;
}

void TestSettings::saveKeepsAChangeAtTheLastMoment()
{
    QFETCH(bool, existed);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    const QString other = path + QStringLiteral(".theirs");
    const QByteArray theirs = fileWith("des_key = their phrase");
    if (existed)
        QVERIFY(writeFileAt(path, fileWith("des_key = old phrase")));
    QVERIFY(writeFileAt(other, theirs));
    const FileStamp readAs = FileStamp::of(path);
    bool done = false;
    s_beforeRenameFlags = existed ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    s_beforeRename = [&] { done = ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0; };
    QString error;
    const Settings::SaveResult result = newValues().save(path, &error, readAs);
    s_beforeRename = nullptr;
    QVERIFY(done);
    QCOMPARE(result, Settings::SaveResult::Changed);
    QVERIFY2(error.contains(QLatin1String("was changed by another program")), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), theirs);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zavik.conf")});
}

// A link stays a link and its target is written; a link to nothing is named
// as such when read, and a save writes its target.
void TestSettings::linksAreFollowed()
{
    const QString target = m_dir.filePath(QStringLiteral("linked/target.conf"));
    const QString link = m_dir.filePath(QStringLiteral("link.conf"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("linked"))));
    // The target does not exist yet, so the link points to nothing until the save below.
    QVERIFY(QFile::link(target, link));
    QString error;
    QVERIFY(!Settings::load(link, &error));
    QVERIFY2(error.contains(link) && error.contains(target) && error.contains(QLatin1String("does not exist")),
             qPrintable(error));
    // For a link to nothing, the message names the missing target and leaves out the advice to run
    // the setup.
    QVERIFY(!error.contains(QLatin1String("run zavik --setup, or")));
    QCOMPARE(SettingsFile::linkTarget(link), target);

    const Settings s = newValues();
    // The stamp of a link without a target must still match when the save checks it, or creating
    // the target would be taken for another program's edit.
    QCOMPARE(s.save(link, &error, FileStamp::of(link)), Settings::SaveResult::Saved);
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the target missing.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
    const std::optional<Settings> back = Settings::load(link, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->CG_DesKey, QStringLiteral("new phrase"));
}

// A chain of links as long as the system follows (40) is saved through to
// its file, every link kept; one link more the system cannot open, and the
// save does not go through, with nothing changed.
void TestSettings::linkChains_data()
{
    QTest::addColumn<int>("links");
    QTest::newRow("40 links") << 40;
    QTest::newRow("41 links") << 41;
}

void TestSettings::linkChains()
{
    QFETCH(int, links);
    const QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.conf"));
    const QByteArray old = fileWith("des_key = old phrase");
    QVERIFY(writeFileAt(target, old));
    QString next = target;
    for (int i = links; i >= 1; --i) {
        const QString link = dir.filePath(QStringLiteral("link%1.conf").arg(i));
        QVERIFY(QFile::link(next, link));
        next = link;
    }
    const QString first = next;
    QString error;
    const Settings::SaveResult result = newValues().save(first, &error, FileStamp::of(first));
    for (int i = 1; i <= links; ++i)
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link%1.conf").arg(i))).isSymLink());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (links <= 40) {
        QCOMPARE(result, Settings::SaveResult::Saved);
        QVERIFY(file.readAll().contains("des_key = new phrase"));
    } else {
        QCOMPARE(result, Settings::SaveResult::Refused);
        QVERIFY2(error.contains(first) && error.contains(QLatin1String("a chain of more than 40 links")), qPrintable(error));
        QCOMPARE(file.readAll(), old);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), links + 1);
}

// The client reads the file, and the stand-in program reads the same file:
// a handshake between them works only when both took the same keys.
void TestSettings::bothProgramsReadOneFile()
{
    QFETCH(QByteArray, desKeyLine);
    QFETCH(QString, desKey);
    const bool accepted = !desKey.isEmpty();
    DevServiceProcess service(QStringLiteral(ZAVIK_DEVSERVICE_PATH));
    // The service writes the content to its own configuration file before starting; the client
    // side then loads that same path.
    const bool serviceStarted = service.startWithSettings(fileWith(desKeyLine));

    QString error;
    std::optional<Settings> settings = Settings::load(service.configPath(), &error);
    QCOMPARE(settings.has_value(), accepted);
    QCOMPARE(serviceStarted, accepted);
    if (!accepted) {
        int status = -1;
        QVERIFY(service.waitForExit(&status));
        QCOMPARE(status, 2);
        // The service ends with status 2, and its output must hold the client's error word for
        // word, so both refuse for the same reason and on the same line.
        QVERIFY(QString::fromLocal8Bit(service.errorOutput()).contains(error));
        return;
    }
    QCOMPARE(settings->CG_DesKey, desKey);
    // The address in the file has a fixed port. The client needs the one this service process
    // gives, while both keys stay as read from the file.
    settings->CG_ServerUrl = service.baseUrl();
    ServiceClient client(ServiceSettings{settings->CG_ServerUrl, settings->CG_MutualKey, settings->CG_DesKey});
    // Connected before the request is sent, so that the reply cannot be missed.
    QSignalSpy replies(&client, &ServiceClient::replyReceived);
    client.GetZAvikSeSsL();
    // Runs the event loop until the reply arrives, and fails after ten seconds without one.
    QVERIFY(replies.wait(10000));
    // A session value of 32 characters shows that the client could read the reply, which takes the
    // same keys on both sides.
    QCOMPARE(client.session().G_ZAvikSeSsL.size(), 32);
}

// Creates a QCoreApplication, whose event loop the handshake needs, without requiring a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
