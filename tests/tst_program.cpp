#include "devservice/DevService.h"
#include "protocol/Protocol.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestKeys.h"
#include "zavik/Version.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDir>
#include <QtTest>

#include "tests/support/QuickTry.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

using namespace TestKeys;

namespace {

// The logging rules are set even when empty, so that a value in the tester's own session can't
// switch the trace on and upset the tests that expect none.
QProcessEnvironment programEnvironment(const QString &loggingRules = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    return env;
}

// A settings file that names this service, with the tests' keys.
QString serviceSettings(const QString &url)
{
    return QStringLiteral("[service]\nurl = %1\nmutual_key = %2\ndes_key = %3\n").arg(url, MutualKey, PassPhrase);
}

// Sends a signal to the program itself. A program that has already ended
// has the process id 0, and a kill of 0 would signal this test's whole
// process group, the test runner among it.
bool signalled(const QProcess &program, int signal)
{
    const qint64 pid = program.processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

// The window probe (the program's own start-up, printing what its window
// shows) run on a settings file, and ended as the desktop ends a program,
// by SIGTERM, when the test is done with it.
class WindowProbeRun
{
public:
    WindowProbeRun(const QString &config, const QProcessEnvironment &env)
    {
        m_probe.setProcessEnvironment(env);
        m_probe.start(QStringLiteral(ZAVIK_WINDOW_PROBE_PATH), {QStringLiteral("--config"), config});
    }
    ~WindowProbeRun()
    {
        signalled(m_probe, SIGTERM);
        if (!QTest::qWaitFor([&] { return m_probe.state() == QProcess::NotRunning; }, 10000))
            m_probe.kill();
    }
    // The lines it has printed so far.
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_probe.readAllStandardOutput());
        return m_output.split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QProcess m_probe;
    QString m_output;
};

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badSettingsExitWithStatus2_data();
    void badSettingsExitWithStatus2();
    void firstRunCancelled();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void defaultPathFollowsXdg_data();
    void defaultPathFollowsXdg();
    void setupWithoutSaving_data();
    void setupWithoutSaving();
    void commandLine_data();
    void commandLine();
    void languageFollowsTheLocale_data();
    void languageFollowsTheLocale();
    void signalLogsOutAndEnds_data();
    void signalLogsOutAndEnds();
    void settingsStartReachesTheRunningWindow();
    void failuresGoToStandardError();
    void systemProxyIsUsed();
    void endsInTimeAgainstAFlood();
    void traceShowsNoSecret_data();
    void traceShowsNoSecret();
    void startUpAsTheWindowShowsIt();
    void windowFaceIsTheFirstInstalled_data();
    void windowFaceIsTheFirstInstalled();
    void windowOnAnXServer_data();
    void windowOnAnXServer();

private:
    QString writeConfig(const QString &name, const QString &content);
    // Shared by the slots and removed with the test object. A name used twice, such as lang.conf,
    // is overwritten.
    QTemporaryDir m_dir;
};

// The start as its window shows it (a probe built on the program's own
// start-up prints the window at each show and each handshake's end): a
// handshake held past the bound gets the window at once with every button
// greyed; its reply then comes with the note on the readable settings file.
void TestProgram::startUpAsTheWindowShowsIt()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        CannedReply reply = CannedReply::http(200, encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"T\"}")));
        reply.delayMs = 800;
        return reply;
    };
    const QString path = writeConfig(QStringLiteral("probe.conf"), serviceSettings(server.url().toString()));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    WindowProbeRun probe(path, programEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(probe.lines().size() >= 2, 20000);
    const QStringList lines = probe.lines();
    const QStringList shown = lines[0].split(u'|');
    QVERIFY2(shown.size() == 5 && shown[0] == QLatin1String("shown") && shown[1] == QLatin1String("-,-,-,-,-,-")
                 && shown[4].isEmpty(),
             qPrintable(lines.join(u'\n')));
    const QStringList handshake = lines[1].split(u'|');
    QCOMPARE(handshake.value(0), QStringLiteral("handshake"));
    QVERIFY2(handshake.value(1).contains(QLatin1String("Button2")), qPrintable(lines[1]));
    QVERIFY2(handshake.value(4).contains(QLatin1String("{\"code\":\"100\",\"data\":\"T\"}"))
                 && handshake.value(4).contains(QLatin1String("can be read by other users")),
             qPrintable(lines[1]));
    QCOMPARE(server.requests.size(), 1);
}

// The face the window's text is drawn in: the first of its list that is
// installed, before a name of the list that the desktop's font
// configuration draws in another face; such a name counts only when none
// of the list is installed. Whatever the face, the captions shown are seen
// whole: Nimbus Sans has taller lines than the form's captions. The desktop
// here: a font configuration of the test's own, over DejaVu's and URW's
// faces and, in the first row, WenQuanYi's.
void TestProgram::windowFaceIsTheFirstInstalled_data()
{
    QTest::addColumn<bool>("wenQuanYiInstalled");
    QTest::addColumn<QString>("face");
    QTest::newRow("installed, before one made another face") << true << QStringLiteral("WenQuanYi Micro Hei");
    QTest::newRow("none installed: the one made another face") << false << QStringLiteral("Nimbus Sans");
}

void TestProgram::windowFaceIsTheFirstInstalled()
{
    QFETCH(bool, wenQuanYiInstalled);
    QFETCH(QString, face);
    // The folder of a face's file, as the machine's own configuration finds it.
    auto folderOf = [](const QString &family) {
        QProcess match;
        match.start(QStringLiteral("fc-match"), {QStringLiteral("--format=%{file}|%{family[0]}"), family});
        if (!match.waitForFinished(10000))
            return QString();
        const QStringList found = QString::fromUtf8(match.readAllStandardOutput()).split(u'|');
        return found.value(1) == family ? QFileInfo(found.value(0)).absolutePath() : QString();
    };
    QStringList folders = {folderOf(QStringLiteral("DejaVu Sans")), folderOf(QStringLiteral("Nimbus Sans"))};
    if (wenQuanYiInstalled)
        folders << folderOf(QStringLiteral("WenQuanYi Micro Hei"));
    QVERIFY2(!folders.contains(QString()), "fc-match finds no DejaVu Sans, Nimbus Sans or WenQuanYi Micro Hei");
    QString fonts = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                   "<fontconfig>\n");
    for (const QString &folder : folders)
        fonts += QStringLiteral("<dir>%1</dir>\n").arg(folder);
    fonts += QStringLiteral("<cachedir>%1</cachedir>\n").arg(m_dir.filePath(QStringLiteral("fontcache")));
    // SimSun, not installed, drawn in Nimbus Sans; any other name that is
    // not installed in DejaVu Sans.
    fonts += QStringLiteral("<alias><family>SimSun</family><prefer><family>Nimbus Sans</family></prefer></alias>\n"
                            "<match><edit name=\"family\" mode=\"append_last\"><string>DejaVu Sans</string></edit></match>\n"
                            "</fontconfig>\n");
    const QString fontsPath = writeConfig(QStringLiteral("fonts.conf"), fonts);

    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        return CannedReply::http(200, encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"T\"}")));
    };
    const QString path = writeConfig(QStringLiteral("face.conf"), serviceSettings(server.url().toString()));
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fontsPath);
    WindowProbeRun probe(path, env);
    auto shownLine = [&] {
        const QStringList lines = probe.lines();
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(QLatin1String("shown|")); });
        return line == lines.cend() ? QString() : *line;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!shownLine().isEmpty(), 20000);
    const QStringList shown = shownLine().split(u'|');
    // The family, with the foundry Qt adds where two make it.
    QCOMPARE(shown.value(2).section(QLatin1String(" ["), 0, 0), face);
    QCOMPARE(shown.value(3), QString());
}

// What an X server of the test's own sees of the program started as a
// person starts it: one window mapped with its class and icon, the log-out
// at the close as ever, and the dialog of the desktop's settings action.
void TestProgram::windowOnAnXServer_data()
{
    QTest::addColumn<bool>("platformNamed"); // QT_QPA_PLATFORM=xcb, or DISPLAY alone
    QTest::newRow("xcb named") << true;
    QTest::newRow("DISPLAY alone") << false;
}

void TestProgram::windowOnAnXServer()
{
    QFETCH(bool, platformNamed);
    for (const char *tool : {"Xvfb", "xwininfo", "xprop", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/setup test installs it)").arg(QLatin1String(tool))));
    QProcess xserver;
    // The server names its display on standard output once it listens.
    xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1024x768x24")});
    auto stopServer = qScopeGuard([&] {
        xserver.kill();
        xserver.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine() || xserver.state() == QProcess::NotRunning, 10000);
    const QString display = u':' + QString::fromLatin1(xserver.readLine()).trimmed();
    QVERIFY2(display.size() > 1, "Xvfb named no display");

    RawHttpServer server;
    server.responder = [](const RecordedRequest &) {
        return CannedReply::http(200, encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"T\"}")));
    };
    const QString path = writeConfig(QStringLiteral("x11.conf"),
                                     serviceSettings(server.url().toString()));
    QProcessEnvironment env = programEnvironment();
    if (platformNamed)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    const QTemporaryDir runtime; // the hand-over's private folder
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), path});
    QVERIFY(zavik.waitForStarted(10000));
    auto stopProgram = qScopeGuard([&] {
        if (zavik.state() != QProcess::NotRunning) {
            zavik.kill();
            zavik.waitForFinished(5000);
        }
    });
    auto x = [&](const QString &tool, const QStringList &arguments) {
        QProcess run;
        QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
        toolEnv.insert(QStringLiteral("DISPLAY"), display);
        run.setProcessEnvironment(toolEnv);
        run.start(tool, arguments);
        run.waitForFinished(10000);
        return QString::fromUtf8(run.readAllStandardOutput());
    };
    // The program's windows by their class; the one that is mapped.
    auto mappedWindows = [&] {
        QStringList mapped;
        static const QRegularExpression classed(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"zavik\" \"zavik\"\\)"),
                                                QRegularExpression::MultilineOption);
        for (auto it = classed.globalMatch(x(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
             it.hasNext();) {
            const QString id = it.next().captured(1);
            if (x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QLatin1String("Map State: IsViewable")))
                mapped << id;
        }
        return mapped;
    };
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = mappedWindows()).size() == 1, 15000);
    QCOMPARE(server.requests.size(), 1);
    const QString icon = x(QStringLiteral("xprop"), {QStringLiteral("-id"), windows[0], QStringLiteral("_NET_WM_ICON")});
    for (const char *size : {"16 x 16", "32 x 32", "48 x 48"})
        QVERIFY2(icon.contains(QLatin1String(size)), qPrintable(icon.left(200)));
    // The desktop's settings action: the running window shows the dialog.
    auto askForSettings = [&] {
        QProcess settings;
        settings.setProcessEnvironment(env);
        settings.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--settings"), QStringLiteral("--config"), path});
        return settings.waitForFinished(10000) && settings.exitCode() == 0;
    };
    QTest::qWait(1500); // it listens a moment after its handshake
    QVERIFY(askForSettings());
    const QString window = windows[0];
    QTRY_VERIFY_WITH_TIMEOUT((windows = mappedWindows()).size() == 2, 15000);
    // Closed, and F5 in the window: the new session's window still takes the next one.
    const QString dialog = windows[0] == window ? windows[1] : windows[0];
    x(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog, QStringLiteral("key"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT((windows = mappedWindows()).size() == 1, 15000);
    x(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"), QStringLiteral("F5")});
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 3, 15000);
    QCOMPARE(apiOf(server.requests[1]), QStringLiteral("cancellation.lg"));
    QVERIFY(askForSettings());
    QTRY_VERIFY_WITH_TIMEOUT((windows = mappedWindows()).size() == 2, 15000);
    QVERIFY(signalled(zavik, SIGTERM));
    QTRY_VERIFY_WITH_TIMEOUT(zavik.state() == QProcess::NotRunning, 15000);
    QCOMPARE(zavik.exitCode(), 0);
    QCOMPARE(server.requests.size(), 4);
}

// Opening with WriteOnly empties an existing file, and the QFile closes when it goes out of scope,
// so a program started afterwards with the returned path finds the whole content.
QString TestProgram::writeConfig(const QString &name, const QString &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content.toUtf8());
    return path;
}

void TestProgram::badSettingsExitWithStatus2_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("named");
    const QString keys = QStringLiteral("mutual_key = %1\ndes_key = %2\n").arg(MutualKey, PassPhrase);
    // Empty content means that no file is written and the path names one that is absent.
    QTest::newRow("missing file") << QString() << QStringLiteral("does not exist");
    QTest::newRow("folder") << QStringLiteral("FOLDER") << QStringLiteral("is a folder");
    // URL is replaced by the address of the test's server, so a program that wrongly went on would
    // show up there as a request.
    QTest::newRow("no des_key") << QStringLiteral("[service]\nurl = URL\nmutual_key = %1\n").arg(MutualKey) << QStringLiteral("des_key");
    QTest::newRow("no mutual_key") << QStringLiteral("[service]\nurl = URL\ndes_key = %1\n").arg(PassPhrase) << QStringLiteral("mutual_key");
    QTest::newRow("file url") << QStringLiteral("[service]\nurl = file:///etc/passwd\n") + keys << QStringLiteral("url");
    // The tag names the file: a placeholder in a path stays as written.
    QTest::newRow("p%2q%1") << QStringLiteral("[service]\nurl = URL\ntypo = 1\n") << QStringLiteral("line 3: typo");
}

// Without a display the error goes to stderr; with one it is also shown in a
// box, which SIGTERM closes. Exit status 2 both ways, and nothing sent.
void TestProgram::badSettingsExitWithStatus2()
{
    QFETCH(QString, content);
    QFETCH(QString, named);
    RawHttpServer server;
    QString path = m_dir.filePath(QStringLiteral("absent.conf"));
    if (content == QLatin1String("FOLDER"))
        path = m_dir.path();
    else if (!content.isEmpty())
        path = writeConfig(QStringLiteral("%1.conf").arg(QTest::currentDataTag()),
                           QString(content).replace(QStringLiteral("URL"), server.url().toString()));

    for (const bool display : {false, true}) {
        QProcess zavik;
        QProcessEnvironment env = programEnvironment();
        if (!display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        zavik.setProcessEnvironment(env);
        zavik.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), path});
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(zavik.readAllStandardError())).contains(named), 20000);
        if (display) {
            // The box waits for the person.
            QTest::qWait(300);
            QCOMPARE(zavik.state(), QProcess::Running);
            zavik.terminate();
        }
        QVERIFY(zavik.state() == QProcess::NotRunning || zavik.waitForFinished(20000));
        QCOMPARE(zavik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zavik.exitCode(), 2);
        err += QString::fromUtf8(zavik.readAllStandardError());
        QVERIFY2(err.contains(path) && err.contains(named), qPrintable(err));
        QVERIFY(!err.contains(PassPhrase) && !err.contains(MutualKey));
        // A file named on the command line is never a first run's setup.
        QVERIFY2(!err.contains(QLatin1String("Setup cancelled")), qPrintable(err));
    }
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 0);
}

// No settings file and a display: the first run asks; cancelling ends with
// status 2 and writes nothing.
void TestProgram::firstRunCancelled()
{
    QTemporaryDir home;
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), QStringList());
    QVERIFY(zavik.waitForStarted(10000));
    QTest::qWait(500);
    QCOMPARE(zavik.state(), QProcess::Running);
    zavik.terminate();
    QVERIFY(zavik.waitForFinished(20000));
    QCOMPARE(zavik.exitCode(), 2);
    const QString err = QString::fromUtf8(zavik.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("does not exist")) && err.contains(home.path())
                 && err.contains(QLatin1String("Setup cancelled; nothing was written.")),
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("zavik/zavik.conf"))));
}

// A pipe as the settings file would block the reader and a device never
// ends: both programs refuse them at once, by name.
void TestProgram::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file"); // FIFO: a pipe made here
    for (const QString &program : {QStringLiteral(ZAVIK_PATH), QStringLiteral(ZAVIK_DEVSERVICE_PATH)}) {
        const QString name = QFileInfo(program).fileName();
        QTest::addRow("%s, a pipe", qPrintable(name)) << program << QStringLiteral("FIFO");
        QTest::addRow("%s, /dev/zero", qPrintable(name)) << program << QStringLiteral("/dev/zero");
    }
}

void TestProgram::onlyRegularFilesAreRead()
{
    QFETCH(QString, program);
    QFETCH(QString, file);
    if (file == QLatin1String("FIFO")) {
        // The program's name in the file name keeps the pipes of the two programs apart.
        file = m_dir.filePath(QStringLiteral("pipe-%1.conf").arg(QFileInfo(program).fileName()));
        // mkfifo fails when the name exists, so anything left there goes first.
        QFile::remove(file);
        // Nobody opens the pipe for writing, so a program that simply opened it for reading would
        // hang.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    QProcessEnvironment env = programEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("--config"), file});
    // The 5 seconds only stop a hung run. The limit that counts is the next one: under a second,
    // measured from before the start.
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(file) && err.contains(QLatin1String("not a regular file")), qPrintable(err));
}

// The default settings file follows the XDG rules: an absolute
// XDG_CONFIG_HOME, else $HOME/.config; a relative XDG_CONFIG_HOME is
// ignored, and without a usable HOME there is no default to offer.
void TestProgram::defaultPathFollowsXdg_data()
{
    QTest::addColumn<QString>("xdgConfigHome"); // "-": unset
    QTest::addColumn<QString>("home");          // "-": unset
    QTest::addColumn<QString>("named");
    QTest::newRow("absolute XDG_CONFIG_HOME") << "/nonexistent/xdg" << "/nonexistent/home" << "/nonexistent/xdg/zavik/zavik.conf";
    // The slash at the end must not be doubled when the rest of the path is joined on; the last
    // check of the test looks for that.
    QTest::newRow("XDG_CONFIG_HOME ending in /") << "/nonexistent/xdg/" << "/nonexistent/home" << "/nonexistent/xdg/zavik/zavik.conf";
    QTest::newRow("relative XDG_CONFIG_HOME") << "relative/xdg" << "/nonexistent/home" << "/nonexistent/home/.config/zavik/zavik.conf";
    QTest::newRow("no XDG_CONFIG_HOME") << "-" << "/nonexistent/home" << "/nonexistent/home/.config/zavik/zavik.conf";
    QTest::newRow("no HOME") << "-" << "-" << "neither HOME nor XDG_CONFIG_HOME";
    QTest::newRow("relative HOME") << "-" << "home" << "neither HOME nor XDG_CONFIG_HOME";
}

void TestProgram::defaultPathFollowsXdg()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, named);
    QProcessEnvironment env = programEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto &[name, value] : {std::pair{QStringLiteral("XDG_CONFIG_HOME"), xdgConfigHome}, std::pair{QStringLiteral("HOME"), home}}) {
        if (value == QLatin1String("-"))
            env.remove(name);
        else
            env.insert(name, value);
    }
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.setWorkingDirectory(m_dir.path());
    zavik.start(QStringLiteral(ZAVIK_PATH), QStringList());
    QVERIFY(zavik.waitForFinished(10000));
    QCOMPARE(zavik.exitCode(), 2);
    const QString err = QString::fromUtf8(zavik.readAllStandardError());
    QVERIFY2(err.contains(named), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("//")), qPrintable(err));
    if (!named.startsWith(QLatin1String("neither")))
        return;
    // With a display, no default file is also said in a box, which SIGTERM closes: status 2 as well.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess shown;
    shown.setProcessEnvironment(env);
    shown.start(QStringLiteral(ZAVIK_PATH), QStringList());
    QString said;
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(shown.readAllStandardError())).contains(named), 20000);
    QTest::qWait(300);
    QCOMPARE(shown.state(), QProcess::Running);
    shown.terminate();
    QVERIFY(shown.waitForFinished(20000));
    QCOMPARE(shown.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shown.exitCode(), 2);
}

// --setup that writes nothing: without a display it says so at once; with
// one, a cancelled dialog (here by SIGTERM) says so. Status 2, file untouched.
void TestProgram::setupWithoutSaving_data()
{
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("said");
    QTest::newRow("no display") << false << QStringLiteral("there is no display");
    QTest::newRow("cancelled") << true << QStringLiteral("Setup cancelled; nothing was written.");
}

void TestProgram::setupWithoutSaving()
{
    QFETCH(bool, display);
    QFETCH(QString, said);
    // The comment line at the top helps to show that the file is untouched: settings read and
    // written out again could lose it.
    const QByteArray content = QStringLiteral("# mine\n[service]\nurl = http://127.0.0.1:1/\nmutual_key = %1\ndes_key = %2\n")
                                   .arg(MutualKey, PassPhrase)
                                   .toUtf8();
    // The row name puts a space into one of the paths. That needs no quoting, because QProcess
    // hands over the arguments as a list, without a shell.
    const QString path = writeConfig(QStringLiteral("setup-%1.conf").arg(QTest::currentDataTag()), QString::fromUtf8(content));
    QProcessEnvironment env = programEnvironment();
    if (!display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--setup"), QStringLiteral("--config"), path});
    QVERIFY(zavik.waitForStarted(10000));
    // Only the row with a display has a dialog to close. The other one must end by itself, without
    // a signal.
    if (display) {
        QTest::qWait(500);
        QCOMPARE(zavik.state(), QProcess::Running); // the dialog waits
        zavik.terminate();
    }
    QVERIFY(zavik.waitForFinished(20000));
    QCOMPARE(zavik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zavik.exitCode(), 2);
    const QString err = QString::fromUtf8(zavik.readAllStandardError());
    QVERIFY2(err.contains(said), qPrintable(err));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the bytes, so a change in order, spacing or comments would fail as well as a
    // changed value.
    QCOMPARE(file.readAll(), content);
}

void TestProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // part of stdout and stderr
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    QTest::newRow("--help names zavik") << QStringList{"--help"} << 0 << QStringLiteral("Usage: zavik [options]");
    QTest::newRow("--help lists --config") << QStringList{"--help"} << 0 << QStringLiteral("--config <FILE>");
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << QStringLiteral("--qmljsdebugger");
    QTest::newRow("Qt's -style") << QStringList{"-style", "fusion", "--version"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    QTest::newRow("Qt's -reverse") << QStringList{"-reverse", "--version"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    QTest::newRow("Qt's --style") << QStringList{"--style", "fusion", "--version"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    // "GOOD": a settings file that can be used, written by the test.
    QTest::newRow("good settings, no display") << QStringList{"--config", "GOOD"} << 1
                                               << QStringLiteral("There is no display to open the window on.");
    QTest::newRow("Qt's -style, its value missing") << QStringList{"--version", "-style"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    QTest::newRow("Qt's -style last") << QStringList{"--version", "-style", "fusion"} << 0 << QStringLiteral("zavik " ZAVIK_VERSION);
    QTest::newRow("Qt's -platform") << QStringList{"-platform", "xcb", "--help"} << 0 << QStringLiteral("--setup");
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << 2 << QStringLiteral("Run zavik --help");
    QTest::newRow("unexpected argument") << QStringList{"foo.conf"} << 2 << QStringLiteral("zavik --config foo.conf");
    QTest::newRow("missing --config file") << QStringList{"--config", "/nonexistent/zavik.conf"} << 2
                                           << QStringLiteral("does not exist");
}

// Each runs with no display at all: none of these needs one.
void TestProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    if (arguments.contains(QStringLiteral("GOOD")))
        arguments.replace(arguments.indexOf(QStringLiteral("GOOD")),
                          writeConfig(QStringLiteral("good.conf"),
                                      serviceSettings(QStringLiteral("http://127.0.0.1:9/app.php"))));
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), arguments);
    QVERIFY(zavik.waitForFinished(20000));
    QCOMPARE(zavik.exitStatus(), QProcess::NormalExit);
    const QString all = QString::fromUtf8(zavik.readAllStandardOutput() + zavik.readAllStandardError());
    QCOMPARE(zavik.exitCode(), status);
    QVERIFY2(all.contains(output), qPrintable(all));
}

void TestProgram::languageFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("arguments"); // "CONFIG": a settings file without keys
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    const QStringList config = {QStringLiteral("--config"), QStringLiteral("CONFIG")};
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN.UTF-8") << config << 2 << QStringLiteral("缺少设置 mutual_key");
    QTest::newRow("C") << QStringLiteral("C.UTF-8") << config << 2 << QStringLiteral("The setting mutual_key is missing");
    // Qt's own words too (its option's help), from its translations.
    QTest::newRow("zh_CN, Qt's") << QStringLiteral("zh_CN.UTF-8") << QStringList{"--help"} << 0 << QStringLiteral("在命令行选项上显示帮助。");
}

void TestProgram::languageFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expected);
    const QString path = writeConfig(QStringLiteral("lang.conf"), QStringLiteral("[service]\nurl = http://127.0.0.1:9/\n"));
    arguments.replaceInStrings(QStringLiteral("CONFIG"), path);
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), arguments);
    QVERIFY(zavik.waitForFinished(20000));
    QCOMPARE(zavik.exitCode(), status);
    const QString all = QString::fromUtf8(zavik.readAllStandardOutput() + zavik.readAllStandardError());
    QVERIFY2(all.contains(expected), qPrintable(all));
}

void TestProgram::signalLogsOutAndEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("silentLogout");
    QTest::addColumn<bool>("fromTheDesktop"); // no arguments, the settings in the default place
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false << false;
    // In this row the log-out gets no reply, so the first signal leaves the program waiting and
    // the second has to end it.
    QTest::newRow("SIGTERM twice, log-out unanswered") << int(SIGTERM) << true << false;
    QTest::newRow("SIGTERM, started as from the desktop") << int(SIGTERM) << false << true;
}

// A signal ends the program as its close button does: the log-out goes out,
// then the program ends; a second signal ends the wait at once.
void TestProgram::signalLogsOutAndEnds()
{
    QFETCH(int, signal);
    QFETCH(bool, silentLogout);
    QFETCH(bool, fromTheDesktop);
    RawHttpServer server;
    server.responder = [&](const RecordedRequest &r) {
        const QString api = apiOf(r);
        CannedReply reply = CannedReply::http(200, encrypted(QStringLiteral("{\"data\":\"T\"}")));
        reply.silent = silentLogout && api == QLatin1String("cancellation.lg");
        return reply;
    };
    const QString path = writeConfig(QStringLiteral("signal.conf"),
                                     serviceSettings(server.url().toString()));
    QProcess zavik;
    QProcessEnvironment env = programEnvironment();
    QTemporaryDir configHome;
    if (fromTheDesktop) {
        QVERIFY(QDir(configHome.path()).mkpath(QStringLiteral("zavik")));
        QVERIFY(QFile::copy(path, configHome.filePath(QStringLiteral("zavik/zavik.conf"))));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    }
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), fromTheDesktop ? QStringList() : QStringList{QStringLiteral("--config"), path});
    QVERIFY(zavik.waitForStarted(10000));
    // The handshake goes out at once: no dialog first.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 20000);
    QTest::qWait(200);
    QVERIFY(signalled(zavik, signal));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 2, 10000);
    QCOMPARE(apiOf(server.requests[1]), QStringLiteral("cancellation.lg"));
    if (silentLogout) {
        QTest::qWait(200);
        QCOMPARE(zavik.state(), QProcess::Running);
        QVERIFY(signalled(zavik, signal));
    }
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(zavik.state() == QProcess::NotRunning, 15000);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(zavik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zavik.exitCode(), 0);
    QCOMPARE(server.requests.size(), 2);
    // Without --trace, no trace line is printed.
    const QString err = QString::fromUtf8(zavik.readAllStandardError());
    QVERIFY2(!err.contains(QStringLiteral("发送加密数据包:")), qPrintable(err));
}

// The desktop entry's settings action while a window runs on the file:
// the window takes it once its handshake has ended, and the start ends at
// once, opening no session of its own.
void TestProgram::settingsStartReachesTheRunningWindow()
{
    RawHttpServer server;
    // The log-out is held: a window that closes stays closing for a while.
    server.responder = [](const RecordedRequest &request) {
        CannedReply reply = CannedReply::http(200, encrypted(QStringLiteral("{\"data\":\"T\"}")));
        reply.silent = apiOf(request) == QLatin1String("cancellation.lg");
        return reply;
    };
    const QString path = writeConfig(QStringLiteral("handover.conf"),
                                     serviceSettings(server.url().toString()));
    // The hand-over's socket lives in the user's private runtime folder.
    const QTemporaryDir runtime;
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    std::vector<std::unique_ptr<QProcess>> windows;
    auto endWindows = qScopeGuard([&] {
        for (const auto &window : windows)
            window->kill();
        for (const auto &window : windows)
            window->waitForFinished(5000);
    });
    auto startWindow = [&] {
        windows.push_back(std::make_unique<QProcess>());
        windows.back()->setProcessEnvironment(env);
        windows.back()->start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), path});
        return windows.back()->waitForStarted(10000);
    };
    auto askForSettings = [&] {
        QProcess settings;
        settings.setProcessEnvironment(env);
        settings.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--settings"), QStringLiteral("--config"), path});
        const bool ended = QTest::qWaitFor([&] { return settings.state() == QProcess::NotRunning; }, 10000);
        if (!ended)
            settings.kill();
        return ended && settings.exitCode() == 0
            && QString::fromUtf8(settings.readAllStandardOutput()).contains(QLatin1String("already running"));
    };
    QVERIFY(startWindow());
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, 20000);
    // The window listens a moment after its handshake has ended.
    QTest::qWait(1500);
    QVERIFY2(askForSettings(), "the settings start opened a dialog of its own");
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(windows[0]->state(), QProcess::Running);

    // A second window on the file; the first one closes, and while its
    // log-out waits the second takes the name (within its retry of a second).
    QVERIFY(startWindow());
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 2, 20000);
    QTest::qWait(1500);
    QVERIFY(signalled(*windows[0], SIGTERM));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 3, 10000);
    QCOMPARE(apiOf(server.requests[2]), QStringLiteral("cancellation.lg"));
    QTest::qWait(1500);
    QCOMPARE(windows[0]->state(), QProcess::Running); // still closing
    QVERIFY2(askForSettings(), "the settings start did not reach the second window");
}

// The program's own messages keep their category and reach stderr beside
// the trace's handling: a service that is down is said there.
void TestProgram::failuresGoToStandardError()
{
    RawHttpServer server;
    server.setRefusing(true);
    const QString path = writeConfig(QStringLiteral("down.conf"),
                                     serviceSettings(server.url().toString()));
    // A settings file others can read is warned of there too; a private one
    // is not. A -platform left without its value at the end is Qt's to pass
    // over: the platform is still the one of the environment.
    for (const auto &[othersRead, extra] : {std::pair{true, QStringList()}, std::pair{false, QStringList()},
                                            std::pair{false, QStringList{QStringLiteral("-platform")}}}) {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                                | (othersRead ? QFile::ReadGroup | QFile::ReadOther : QFile::Permissions())));
        QProcess zavik;
        zavik.setProcessEnvironment(programEnvironment());
        zavik.start(QStringLiteral(ZAVIK_PATH), QStringList{QStringLiteral("--config"), path} + extra);
        QVERIFY(zavik.waitForStarted(10000));
        QString err;
        const QString said = QStringLiteral("zavik.network: The service at 127.0.0.1:%1 refused the connection").arg(server.port());
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(zavik.readAllStandardError())).contains(said), 20000);
        QVERIFY(signalled(zavik, SIGTERM));
        QTRY_VERIFY_WITH_TIMEOUT(zavik.state() == QProcess::NotRunning, 15000);
        err += QString::fromUtf8(zavik.readAllStandardError());
        const QString warning = QStringLiteral("zavik: The settings file %1 can be read by other users").arg(path);
        QVERIFY2(err.contains(warning) == othersRead, qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("zavik: \n")), qPrintable(err));
    }
}

// The desktop's proxy (here, http_proxy in the environment) carries the
// requests, as in every other program of the desktop.
void TestProgram::systemProxyIsUsed()
{
    RawHttpServer proxy;
    proxy.responder = [](const RecordedRequest &) { return CannedReply::http(200, encrypted(QStringLiteral("{\"data\":\"T\"}"))); };
    const QString path = writeConfig(QStringLiteral("proxied.conf"),
                                     serviceSettings(QStringLiteral("http://service.invalid:8080/app.php")));
    QProcessEnvironment env = programEnvironment();
    env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    env.remove(QStringLiteral("no_proxy"));
    QProcess zavik;
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), path});
    QVERIFY(zavik.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(proxy.requests.size(), 1, 20000);
    QCOMPARE(proxy.requests.first().requestLine, QByteArray("POST http://service.invalid:8080/app.php HTTP/1.1"));
    QVERIFY(signalled(zavik, SIGTERM));
    QTRY_VERIFY_WITH_TIMEOUT(zavik.state() == QProcess::NotRunning, 15000);
}

// Every reply a body without end, as fast as loopback takes it: ten
// programs at once, each closed by SIGTERM, each ends well within the close
// deadline, and no call on the window's thread waits on Qt's HTTP thread.
void TestProgram::endsInTimeAgainstAFlood()
{
    QTcpServer flood;
    QVERIFY(flood.listen(QHostAddress::LocalHost, 0));
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, '0') + "\r\n";
    connect(&flood, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = flood.nextPendingConnection()) {
            socket->setParent(&flood);
            connect(socket, &QTcpSocket::readyRead, socket, [socket, chunk] {
                if (socket->property("streaming").toBool()) {
                    socket->readAll();
                    return;
                }
                socket->readAll();
                socket->setProperty("streaming", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk);
            });
            // Keep the pipe full for as long as the client reads.
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
                if (socket->bytesToWrite() < 4 * chunk.size())
                    socket->write(chunk);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString path = writeConfig(QStringLiteral("flood.conf"),
                                     serviceSettings(QStringLiteral("http://127.0.0.1:%1/app.php").arg(QString::number(flood.serverPort()))));
    constexpr int Runs = 10;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < Runs; ++i) {
        auto zavik = std::make_unique<QProcess>();
        zavik->setProcessEnvironment(programEnvironment());
        zavik->start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), path});
        QVERIFY(zavik->waitForStarted(10000));
        programs.push_back(std::move(zavik));
    }
    QTest::qWait(2000);
    QElapsedTimer clock;
    clock.start();
    for (auto &zavik : programs)
        zavik->terminate();
    QList<qint64> ended;
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(programs.cbegin(), programs.cend(), [&](const auto &z) {
        if (z->state() == QProcess::NotRunning && z->property("endedAt").isNull()) {
            z->setProperty("endedAt", clock.elapsed());
            ended << clock.elapsed();
        }
        return z->state() == QProcess::NotRunning;
    }), 30000);
    std::sort(ended.begin(), ended.end());
    qInfo("flood: %d programs closed by SIGTERM ended %lld to %lld ms after it", Runs, ended.first(), ended.last());
    for (auto &zavik : programs)
        QCOMPARE(zavik->exitCode(), 0);
    // The close deadline is 10 s; without a thread to wait on, far less.
    QVERIFY2(ended.last() < 5000, qPrintable(QString::number(ended.last())));
}

void TestProgram::traceShowsNoSecret_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loggingRules");
    QTest::addColumn<bool>("traced");
    QTest::newRow("--trace") << QStringList{QStringLiteral("--trace")} << QString() << true;
    // The trace can also be switched on from the environment alone, without an argument, and must
    // hide the secrets just the same.
    QTest::newRow("QT_LOGGING_RULES") << QStringList() << QStringLiteral("zavik.trace.debug=true") << true;
    QTest::newRow("off by default") << QStringList() << QString() << false;
}

void TestProgram::traceShowsNoSecret()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loggingRules);
    QFETCH(bool, traced);

    // Gets the same two keys as the settings file below, so the program and the service can read
    // each other's messages.
    DevService service(MutualKey, PassPhrase);
    const quint16 port = service.listenOnLoopback();
    const QString path = writeConfig(QStringLiteral("trace.conf"),
                                     QStringLiteral("[service]\nurl = http://127.0.0.1:%1/app.php?appid=12345678&m=fedcba9876543210fedcba9876543210\n"
                                                    "mutual_key = %2\ndes_key = %3\n")
                                         .arg(port)
                                         .arg(MutualKey, PassPhrase));
    QProcess zavik;
    zavik.setProcessEnvironment(programEnvironment(loggingRules));
    zavik.start(QStringLiteral(ZAVIK_PATH), QStringList{QStringLiteral("--config"), path} + arguments);
    QVERIFY(zavik.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(service.requestCount() == 1, 20000);
    QString output;
    if (traced) {
        // Waits for the line about the reply, which comes after the one about the request, so both
        // can be looked for once it is there.
        QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(zavik.readAllStandardError())).contains(QStringLiteral("请求获得内容:")), 20000);
        QVERIFY(output.contains(QStringLiteral("发送加密数据包:")));
        // Each trace line is its prefix directly followed by the data.
        const QStringList lines = output.split(u'\n');
        for (const QString &prefix : {QStringLiteral("发送加密数据包:"), QStringLiteral("请求获得内容:")}) {
            // Looks for the prefix anywhere in a line and tests its position afterwards: a line
            // with a category or time in front is found and fails, with the output shown.
            const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(prefix); });
            QVERIFY2(line != lines.cend() && line->startsWith(prefix) && line->size() > prefix.size(), qPrintable(output));
        }
    } else {
        // With no line to wait for, this gives an unwanted one time to appear.
        QTest::qWait(300);
    }
    // A hard stop, without the log-out; the exit status is not looked at. Once the process has
    // ended, the rest of both streams can be read.
    zavik.kill();
    zavik.waitForFinished(5000);
    output += QString::fromUtf8(zavik.readAllStandardError() + zavik.readAllStandardOutput());
    if (!traced)
        QVERIFY2(!output.contains(QStringLiteral("发送加密数据包:")), qPrintable(output));
    // The derived DES key is searched for as well as the two settings. Case is ignored because
    // hexadecimal digits could be printed in either.
    for (const QString &secret : {PassPhrase, GetDesKey8(PassPhrase), MutualKey})
        QVERIFY2(!output.contains(secret, Qt::CaseInsensitive), qPrintable(output));
}

// Sets up a QCoreApplication: the servers and processes need an event loop, but the test itself
// needs no display.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
