// What a person who cannot see the screen hears: the real program, driven
// by keys alone (XTEST), with a real screen reader (Orca) speaking into a
// file. Run inside tests/speech/with-screen-reader, which starts the
// desktop, the speech server and Orca.

#include "support/RawHttpServer.h"
#include "support/TestKeys.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace TestKeys;

namespace {

// Every wait on what is heard ends by this; a loaded machine is slower, not red.
constexpr int HearingDeadlineMs = 20000;
// How long the speech must pause before a step is taken as said.
constexpr int QuietMs = 400;
// The settings' credential: a secret, unlike the example in a tooltip.
const QString SecretMutualKey = QStringLiteral("5e1f0c2ab4d3978655aa01f2c3d4e5f6");
// Typed into a password box: none of it may be heard.
const QString TypedPassword = QStringLiteral("qz7wx");

// The speech server is given "..." where a text has an ellipsis, and
// plain punctuation for the full-width forms of Chinese text.
QString asSpoken(QString text)
{
    return text.normalized(QString::NormalizationForm_KC).replace(QChar(0x2026), QLatin1String("..."));
}

// What the speech server was given to say, one utterance at a time.
class Heard
{
public:
    Heard() : m_path(qEnvironmentVariable("ZAVIK_SPOKEN_FILE")) {}

    bool available() const { return !m_path.isEmpty() && QFile::exists(m_path); }

    QStringList all()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList utterances = QString::fromUtf8(file.readAll()).split(QChar(0x1e), Qt::SkipEmptyParts);
        for (QString &u : utterances)
            u = asSpoken(u.trimmed());
        return utterances;
    }
    qsizetype mark() { return all().size(); }
    QStringList since(qsizetype mark) { return all().mid(mark); }

private:
    QString m_path;
};

// The texts of one language that the test listens for.
struct Language
{
    QString locale;
    QString memoName;
    QString waitingFor;  // "%1": the operation
    QString handshake;
    QString connecting;  // "%1": host and port
    QString refused;     // a part of the line for a service that is down
    QString undecryptable;
    QString pressF5;
    QString selectAll;  // Qt's own menu item
    QString traceLines; // the start of the trace window's summary
    QString about;      // About's title
    QString aboutKey;   // one of its lines
    QString settingsTitle;
    QStringList settingsControls; // in Tab order, after the address box
    QString urlBox;
    QString urlRefused; // a part of the refusal of an address without a host
};

Language languageOf(const QString &name)
{
    if (name == QLatin1String("zh"))
        return {QStringLiteral("zh_CN.UTF-8"), QStringLiteral("服务的回复"), QStringLiteral("正在等待%1的回复…"),
                QStringLiteral("握手"), QStringLiteral("正在连接 %1…"), QStringLiteral("拒绝了连接"),
                QStringLiteral("无法用所配置的 des_key 解密"), QStringLiteral("按 F5 重新连接。"), QStringLiteral("全选"),
                QStringLiteral("行跟踪记录"), QStringLiteral("关于 ZAVIK"), QStringLiteral("Ctrl+Q：关闭窗口。"),
                QStringLiteral("ZAVIK 设置"),
                {QStringLiteral("应用凭据（mutual_key）： text"), QStringLiteral("口令（des_key）： password text"),
                 QStringLiteral("显示口令 check box"), QStringLiteral("push button"), QStringLiteral("push button")},
                QStringLiteral("服务地址（url）： text"), QStringLiteral("不是带主机名的 http 或 https 地址")};
    return {QStringLiteral("C.UTF-8"), QStringLiteral("Replies from the service"),
            QStringLiteral("Waiting for the reply to %1…"), QStringLiteral("the handshake"),
            QStringLiteral("Connecting to %1…"), QStringLiteral("refused the connection"),
            QStringLiteral("could not be decrypted with the configured des_key"),
            QStringLiteral("Press F5 to connect again."), QStringLiteral("Select All"), QStringLiteral("trace lines"),
            QStringLiteral("About ZAVIK"), QStringLiteral("Ctrl+Q: close the window."), QStringLiteral("ZAVIK settings"),
            {QStringLiteral("Application credential (mutual_key): text"),
             QStringLiteral("Pass phrase (des_key): password text"), QStringLiteral("Show the pass phrase check box"),
             QStringLiteral("Save push button"), QStringLiteral("Cancel push button")},
            QStringLiteral("Service address (url): text"), QStringLiteral("is not an http or https address with a host")};
}

} // namespace

class TestSpeech : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void walkTheWindow_data();
    void walkTheWindow();
    void firstRunDialog_data();
    void firstRunDialog();

private:
    // Presses keys, then waits until each wanted text has been heard in one
    // utterance, and until a marker key's echo shows that what the keys
    // caused has been said; fails on a wanted text heard other than once.
    void step(const QStringList &keys, const QStringList &wanted, const QString &what);
    void press(const QString &key);
    void type(const QString &text);
    // Types into the box that has focus; fails if any of it is heard.
    void typeUnheard(const QString &secret);
    // Shift+Tab from the last of a tab's controls back to its first box.
    void shiftTabBack(const QStringList &tabControls, const QString &tab);
    // The utterances since the last step, up to its marker.
    QStringList m_lastStep;
    Heard m_heard;
};

void TestSpeech::initTestCase()
{
    if (!m_heard.available())
        QSKIP("not inside tests/speech/with-screen-reader (no ZAVIK_SPOKEN_FILE)");
}

void TestSpeech::press(const QString &key)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key}), 0);
}

void TestSpeech::type(const QString &text)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                          QStringLiteral("80"), text}),
             0);
    // Each key reaches the box only once the screen reader has answered for
    // it, and on a busy machine a key pressed next overtook the last ones:
    // the next key waits until all of these have been said.
    step({}, {}, QStringLiteral("%1 characters typed").arg(text.size()));
}

void TestSpeech::step(const QStringList &keys, const QStringList &wantedAsWritten, const QString &what)
{
    QStringList wanted;
    for (const QString &text : wantedAsWritten)
        wanted << asSpoken(text);
    const qsizetype mark = m_heard.mark();
    for (const QString &key : keys)
        press(key);
    auto heardAll = [&] {
        const QStringList heard = m_heard.since(mark);
        for (const QString &text : wanted)
            if (std::none_of(heard.begin(), heard.end(), [&](const QString &u) { return u.contains(text); }))
                return false;
        return true;
    };
    const bool done = QTest::qWaitFor(heardAll, HearingDeadlineMs);
    // Then a pause in the speech, so that the marker interrupts nothing: a
    // key press stops the speech server, which says an interrupted
    // notification again after the key.
    QDeadlineTimer quietDeadline(HearingDeadlineMs);
    for (qsizetype count = m_heard.mark(); !quietDeadline.hasExpired();) {
        QTest::qWait(QuietMs);
        const qsizetype now = m_heard.mark();
        if (now == count)
            break;
        count = now;
    }
    // The marker: Orca echoes Num Lock, also in a password box, after it
    // has said what came before. Pressed twice, so that it ends as it began.
    const qsizetype before = m_heard.mark();
    press(QStringLiteral("Num_Lock"));
    press(QStringLiteral("Num_Lock"));
    auto isMarker = [](const QString &u) { return u.contains(QLatin1String("lock"), Qt::CaseInsensitive); };
    auto markers = [&] {
        const QStringList heard = m_heard.since(before);
        return std::count_if(heard.begin(), heard.end(), isMarker);
    };
    // On a busy machine Orca now and then misses a key whose report to it
    // timed out (Qt logs "keyEventError"): one echo of the two marks it too.
    const bool marked = QTest::qWaitFor([&] { return markers() >= 2; }, HearingDeadlineMs) || markers() >= 1;
    // What the step made heard: up to the marker.
    const QStringList raw = m_heard.since(mark);
    QStringList heard;
    for (const QString &u : raw) {
        if (isMarker(u))
            break;
        heard << u;
    }
    m_lastStep = heard;
    QVERIFY2(marked, qPrintable(what + QStringLiteral(": the marker key was not heard")));
    QVERIFY2(done, qPrintable(QStringLiteral("%1: not heard: %2; heard: %3").arg(what, wanted.join(u'|'), heard.join(u'|'))));
    for (const QString &text : wanted) {
        const auto times = std::count_if(heard.begin(), heard.end(), [&](const QString &u) { return u.contains(text); });
        QVERIFY2(times == 1, qPrintable(QStringLiteral("%1: \"%2\" heard %3 times: %4").arg(what, text).arg(times).arg(raw.join(u'|'))));
    }
}

void TestSpeech::typeUnheard(const QString &secret)
{
    const qsizetype before = m_heard.mark();
    type(secret);
    for (const QString &u : m_heard.since(before))
        QVERIFY2(!u.contains(secret) && !(u.size() == 1 && secret.contains(u, Qt::CaseInsensitive)), qPrintable(u));
}

void TestSpeech::shiftTabBack(const QStringList &tabControls, const QString &tab)
{
    for (qsizetype i = tabControls.size() - 2; i >= 0; --i) {
        step({QStringLiteral("shift+Tab")}, {tabControls[i]}, tab + QStringLiteral(": Shift+Tab to ") + tabControls[i]);
        if (QTest::currentTestFailed())
            return;
    }
    step({QStringLiteral("shift+Tab")}, {QStringLiteral("用户名: text")}, tab + QStringLiteral(": Shift+Tab to 用户名"));
}

void TestSpeech::walkTheWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Chinese") << "zh";
}

// A step that failed leaves the walk out of step with the window: stop there.
#define STEP(...)                                                                                                     \
    do {                                                                                                              \
        step(__VA_ARGS__);                                                                                            \
        if (QTest::currentTestFailed())                                                                               \
            return;                                                                                                   \
    } while (false)

void TestSpeech::walkTheWindow()
{
    QFETCH(QString, language);
    const Language words = languageOf(language);

    RawHttpServer server;
    QString passPhrase = PassPhrase;
    QMap<QString, int> holdMs;
    const QMap<QString, QString> replies = {
        {QStringLiteral("ZAvikSeSsL.in"), QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\",\"msg\":\"session opened\"}")},
        {QStringLiteral("login.lg"), QStringLiteral("{\"code\":\"123\",\"msg\":\"welcome alice\"}")},
        {QStringLiteral("lginfo.lg"), QStringLiteral("{\"code\":\"100\",\"msg\":\"alice since noon\"}")},
        {QStringLiteral("timeout.lg"), QStringLiteral("{\"code\":\"100\",\"msg\":\"heartbeat kept\"}")},
        {QStringLiteral("remotecancellation.lg"), QStringLiteral("{\"code\":\"100\",\"msg\":\"others logged out\"}")},
        {QStringLiteral("registration.lg"), QStringLiteral("{\"code\":\"100\",\"msg\":\"account created\"}")},
        {QStringLiteral("password.lg"), QStringLiteral("{\"code\":\"100\",\"msg\":\"password changed\"}")},
    };
    server.responder = [&](const RecordedRequest &request) {
        const QString api = apiOf(request);
        CannedReply reply = CannedReply::http(200, encrypted(replies.value(api, QStringLiteral("{\"code\":\"100\"}")), passPhrase));
        reply.delayMs = holdMs.value(api);
        return reply;
    };

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("zavik.conf"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QStringLiteral("[service]\nurl = %1\nmutual_key = %2\ndes_key = %3\n")
                       .arg(server.url().toString(), SecretMutualKey, PassPhrase)
                       .toUtf8());
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), words.locale);
    env.insert(QStringLiteral("LC_ALL"), words.locale);
    env.remove(QStringLiteral("LANGUAGE"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const qsizetype start = m_heard.mark();
    auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // The start, with the handshake held: the window, the wait, then the reply.
    holdMs[QStringLiteral("ZAvikSeSsL.in")] = 1500;
    const qsizetype mark = m_heard.mark();
    program.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--config"), config});
    QVERIFY(program.waitForStarted());
    STEP({}, {QStringLiteral("ZAVIK frame"), QStringLiteral("登录 page tab"), QStringLiteral("用户名: text"),
              QStringLiteral("session opened")},
         QStringLiteral("the start"));
    {
        const QStringList heard = m_heard.since(mark);
        const QString connecting = asSpoken(words.connecting.arg(QStringLiteral("127.0.0.1:%1").arg(server.port())));
        const QString waiting = asSpoken(words.waitingFor.arg(words.handshake));
        const auto waits = std::count_if(heard.begin(), heard.end(), [&](const QString &u) {
            return u.contains(connecting) || u.contains(waiting);
        });
        QVERIFY2(waits == 1, qPrintable(heard.join(u'|')));
    }
    holdMs.clear();

    // The log-in tab by Tab and Shift+Tab, every control named with its role.
    const QStringList loginTab = {QStringLiteral("密码: password text"), QStringLiteral("登录 push button"),
                                  QStringLiteral("获取登录状态信息 push button"), QStringLiteral("心跳包 push button"),
                                  QStringLiteral("远程注销账号 push button"), words.memoName,
                                  QStringLiteral("登录 page tab list")};
    for (const QString &control : loginTab)
        STEP({QStringLiteral("Tab")}, {control}, QStringLiteral("Tab to ") + control);
    for (qsizetype i = loginTab.size() - 2; i >= 0; --i)
        STEP({QStringLiteral("shift+Tab")}, {loginTab[i]}, QStringLiteral("Shift+Tab to ") + loginTab[i]);
    STEP({QStringLiteral("shift+Tab")}, {QStringLiteral("用户名: text")}, QStringLiteral("Shift+Tab to 用户名"));

    // A user name, then a password: none of the password is heard.
    type(QStringLiteral("alice"));
    if (QTest::currentTestFailed())
        return;
    STEP({QStringLiteral("Tab")}, {QStringLiteral("密码: password text")}, QStringLiteral("to the password"));
    typeUnheard(TypedPassword);
    if (QTest::currentTestFailed())
        return;

    // Each operation's reply, once, wherever focus is.
    STEP({QStringLiteral("Return")}, {QStringLiteral("welcome alice")}, QStringLiteral("登录's reply"));
    STEP({QStringLiteral("Tab")}, {QStringLiteral("获取登录状态信息 push button")}, QStringLiteral("past the greyed 登录"));
    STEP({QStringLiteral("space")}, {QStringLiteral("alice since noon")}, QStringLiteral("the state's reply"));
    STEP({QStringLiteral("Tab")}, {QStringLiteral("心跳包 push button")}, QStringLiteral("to 心跳包"));
    // A held reply: the wait is heard, then the reply.
    holdMs[QStringLiteral("timeout.lg")] = 1500;
    STEP({QStringLiteral("space")}, {words.waitingFor.arg(QStringLiteral("心跳包")), QStringLiteral("heartbeat kept")},
         QStringLiteral("a held heartbeat"));
    holdMs.clear();
    STEP({QStringLiteral("Tab")}, {QStringLiteral("远程注销账号 push button")}, QStringLiteral("to 远程注销账号"));
    STEP({QStringLiteral("space")}, {QStringLiteral("others logged out")}, QStringLiteral("the remote log-out's reply"));

    // Every tab switch key names the page, then the box that takes focus.
    STEP({QStringLiteral("ctrl+Next")}, {QStringLiteral("修改密码 page tab"), QStringLiteral("用户名: text")},
         QStringLiteral("Ctrl+PgDown"));
    STEP({QStringLiteral("ctrl+Prior")}, {QStringLiteral("登录 page tab"), QStringLiteral("用户名: text")},
         QStringLiteral("Ctrl+PgUp"));
    STEP({QStringLiteral("ctrl+Tab")}, {QStringLiteral("修改密码 page tab"), QStringLiteral("用户名: text")},
         QStringLiteral("Ctrl+Tab"));
    STEP({QStringLiteral("ctrl+shift+Tab")}, {QStringLiteral("登录 page tab"), QStringLiteral("用户名: text")},
         QStringLiteral("Ctrl+Shift+Tab"));

    // The password tab: the four boxes, then the button.
    STEP({QStringLiteral("ctrl+Next")}, {QStringLiteral("修改密码 page tab")}, QStringLiteral("to 修改密码"));
    const QStringList passwordTab = {QStringLiteral("密码: password text"), QStringLiteral("新密码: password text"),
                                     QStringLiteral("再次新密码: password text"), QStringLiteral("修改密码 push button")};
    for (const QString &control : passwordTab)
        STEP({QStringLiteral("Tab")}, {control}, QStringLiteral("修改密码: Tab to ") + control);
    STEP({QStringLiteral("space")}, {QStringLiteral("password changed")}, QStringLiteral("the change's reply"));
    shiftTabBack(passwordTab, QStringLiteral("修改密码"));
    if (QTest::currentTestFailed())
        return;

    // The register tab: every box, left column first, then the button.
    STEP({QStringLiteral("ctrl+Next")}, {QStringLiteral("注册 page tab"), QStringLiteral("用户名: text")},
         QStringLiteral("to 注册"));
    const QStringList registerTab = {QStringLiteral("密码: password text"), QStringLiteral("再次输入密码: password text"),
                                     QStringLiteral("QQ: text"), QStringLiteral("邮箱: text"),
                                     QStringLiteral("验证码: text"), QStringLiteral("手机号: text"),
                                     QStringLiteral("密保问题: text"), QStringLiteral("密保答案: text"),
                                     QStringLiteral("邀请人: text"), QStringLiteral("注册 push button")};
    for (const QString &control : registerTab)
        STEP({QStringLiteral("Tab")}, {control}, QStringLiteral("注册: Tab to ") + control);
    STEP({QStringLiteral("space")}, {QStringLiteral("account created")}, QStringLiteral("the registration's reply"));
    shiftTabBack(registerTab, QStringLiteral("注册"));
    if (QTest::currentTestFailed())
        return;

    // The output area's menu, by the menu key and by Shift+F10.
    STEP({QStringLiteral("ctrl+Next"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")}, {words.memoName},
         QStringLiteral("to the output area"));
    for (const QString &key : {QStringLiteral("Menu"), QStringLiteral("shift+F10")}) {
        STEP({key}, {words.selectAll}, key + QStringLiteral(" opens the menu"));
        STEP({QStringLiteral("Escape")}, {words.memoName}, key + QStringLiteral(": Escape back to the output area"));
    }

    // A choice that leaves focus in the output area (Copy all, below the
    // first item) says what it did, not the output area again. Not Select
    // All: a selection left in the area makes the screen reader read its
    // new text as the selection goes, when the next reply replaces it.
    STEP({QStringLiteral("Menu"), QStringLiteral("Down"), QStringLiteral("Return")}, {}, QStringLiteral("Copy all chosen"));
    QVERIFY2(!m_lastStep.join(u'|').contains(asSpoken(words.memoName)), qPrintable(m_lastStep.join(u'|')));

    // The trace window, from the menu's last items: a summary, not hex.
    {
        const qsizetype before = m_heard.mark();
        STEP({QStringLiteral("Menu"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")},
             {words.traceLines}, QStringLiteral("the trace window"));
        // A choice says what it does, not the output area it came from.
        QVERIFY2(!m_lastStep.join(u'|').contains(asSpoken(words.memoName)), qPrintable(m_lastStep.join(u'|')));
        static const QRegularExpression hexRun(QStringLiteral("[0-9a-fA-F]{32}"));
        for (const QString &u : m_heard.since(before))
            QVERIFY2(!hexRun.match(u).hasMatch() || u.contains(QLatin1String("T0KEN")), qPrintable(u));
        STEP({QStringLiteral("Escape")}, {words.memoName}, QStringLiteral("the trace window closed"));
    }
    // About, titled, its keys read.
    STEP({QStringLiteral("Menu"), QStringLiteral("Up"), QStringLiteral("Return")}, {words.about, words.aboutKey},
         QStringLiteral("About"));
    QVERIFY2(!m_lastStep.join(u'|').contains(asSpoken(words.memoName)), qPrintable(m_lastStep.join(u'|')));
    STEP({QStringLiteral("Escape")}, {words.memoName}, QStringLiteral("About closed"));

    // The settings dialog (Ctrl+,): every control on Tab and round again,
    // and a refused Save says why.
    STEP({QStringLiteral("ctrl+comma")}, {words.settingsTitle, words.urlBox}, QStringLiteral("the settings dialog"));
    for (const QString &control : words.settingsControls)
        STEP({QStringLiteral("Tab")}, {control}, QStringLiteral("settings: Tab to ") + control);
    STEP({QStringLiteral("Tab")}, {words.urlBox}, QStringLiteral("settings: Tab round to the address"));
    for (qsizetype i = words.settingsControls.size() - 1; i >= 0; --i)
        STEP({QStringLiteral("shift+Tab")}, {words.settingsControls[i]},
             QStringLiteral("settings: Shift+Tab to ") + words.settingsControls[i]);
    STEP({QStringLiteral("shift+Tab")}, {words.urlBox}, QStringLiteral("settings: Shift+Tab round to the address"));
    press(QStringLiteral("ctrl+a"));
    if (QTest::currentTestFailed())
        return;
    type(QStringLiteral("nope"));
    if (QTest::currentTestFailed())
        return;
    STEP({QStringLiteral("Return")}, {words.urlRefused}, QStringLiteral("a refused Save"));
    STEP({QStringLiteral("Escape")}, {words.memoName}, QStringLiteral("the settings dialog closed"));

    // A reply that does not decrypt, and a service that is down: F5 each time.
    passPhrase = QStringLiteral("not the pass phrase");
    STEP({QStringLiteral("F5")}, {words.undecryptable}, QStringLiteral("a wrong pass phrase"));
    passPhrase = PassPhrase;
    server.setRefusing(true);
    STEP({QStringLiteral("F5")}, {words.refused}, QStringLiteral("a service that is down"));

    // Ctrl+Q ends it.
    press(QStringLiteral("ctrl+q"));
    QVERIFY(program.waitForFinished(15000));

    // Over all of it: no secret, no jargon.
    const QStringList all = m_heard.since(start);
    static const QStringList jargon = {QStringLiteral("layered pane"), QStringLiteral("filler"),
                                       QStringLiteral("is not a valid hex"), QStringLiteral("0x")};
    for (const QString &u : all) {
        for (const QString &secret : {PassPhrase, SecretMutualKey, TypedPassword})
            QVERIFY2(!u.contains(secret), qPrintable(u));
        for (const QString &word : jargon)
            QVERIFY2(!u.contains(word, Qt::CaseInsensitive), qPrintable(u));
    }
}

void TestSpeech::firstRunDialog_data()
{
    walkTheWindow_data();
}

// A start without a settings file: the dialog alone, every control named
// on Tab and Shift+Tab, and Escape ends it.
void TestSpeech::firstRunDialog()
{
    QFETCH(QString, language);
    const Language words = languageOf(language);
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), words.locale);
    env.insert(QStringLiteral("LC_ALL"), words.locale);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.remove(QStringLiteral("LANGUAGE"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    program.start(QStringLiteral(ZAVIK_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    STEP({}, {words.settingsTitle, words.urlBox}, QStringLiteral("the first-run dialog"));
    for (const QString &control : words.settingsControls) {
        STEP({QStringLiteral("Tab")}, {control}, QStringLiteral("first run: Tab to ") + control);
        // The pass phrase box: what is typed there is not heard either.
        if (control == words.settingsControls[1]) {
            typeUnheard(TypedPassword);
            if (QTest::currentTestFailed())
                return;
        }
    }
    STEP({QStringLiteral("Tab")}, {words.urlBox}, QStringLiteral("first run: Tab round to the address"));
    for (qsizetype i = words.settingsControls.size() - 1; i >= 0; --i) {
        // The two buttons share their role: the order tells them apart.
        STEP({QStringLiteral("shift+Tab")}, {words.settingsControls[i]},
             QStringLiteral("first run: Shift+Tab to ") + words.settingsControls[i]);
    }
    press(QStringLiteral("Escape"));
    QVERIFY(program.waitForFinished(15000));
}

QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
