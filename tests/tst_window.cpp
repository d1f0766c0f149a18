#include "tests/support/RawHttpServer.h"
#include "client/ServiceClient.h"
#include "app/LazyIconEngine.h"
#include "app/SettingsDialog.h"
#include "app/SettingsHandOver.h"
#include "app/SignalWatcher.h"
#include "app/AccessibleEventFilter.h"
#include "app/AccessibleRole.h"
#include "app/SpokenNotice.h"
#include "app/FittedText.h"
#include "app/TFrmMain.h"
#include "settings/SettingsFile.h"
#include "client/Trace.h"
#include "client/TraceLog.h"
#include "zavik/Version.h"
#include "protocol/BodyCodec.h"
#include "protocol/Protocol.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TestKeys.h"
#include "tests/support/BridgeLog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScrollArea>
#include <QAccessible>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QCheckBox>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QRawFont>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include "tests/support/QuickTry.h"

#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestKeys;

namespace {

// The address of a local socket at this path.
sockaddr_un localAddress(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    return address;
}

// A local socket bound at this path and not listening, as one left by a
// program that ended leaves it; -1 when it cannot be bound.
int boundLocalSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = localAddress(path);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A shown label of the window narrower than its text needs (cut off), or null.
const QLabel *cutOffLabel(const QWidget &window)
{
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible() && label->width() < label->minimumSizeHint().width())
            return label;
    return nullptr;
}

// The window's timings as the program promises them, stated here rather
// than read from the code under test.
constexpr int BusyPointerAfterMs = 250; // the busy pointer, after a wait this long
constexpr int ShowBoundMs = 250;        // the window shows by then, reply or not
constexpr int SignalBurstMs = 100;      // signals this close together are one close
constexpr int AnswerDeadlineMs = 2000;  // the settings hand-over's one deadline

QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Qt's own warnings, apart from the program's categories.
QStringList g_qtWarnings;
void captureQtWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The offscreen platform's own note on every dialog is not the program's.
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (type != QtDebugMsg && !QByteArray(context.category).startsWith("zavik."))
        g_qtWarnings.append(message);
}

// The program's Chinese translation for one test, when asked for.
class ProgramTranslation
{
public:
    explicit ProgramTranslation(bool chinese)
    {
        if (chinese && m_translator.load(QStringLiteral(":/i18n/zavik_zh_CN.qm")))
            m_installed = QCoreApplication::installTranslator(&m_translator);
        m_loaded = !chinese || m_installed;
    }
    ~ProgramTranslation()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_installed = false;
    bool m_loaded = false;
};

// The window against a loopback service that records every request and
// answers with what `answer` returns for its api (raw body bytes).
// A runtime folder of the test's own, as XDG_RUNTIME_DIR while it lives.
struct RuntimeFolder
{
    QTemporaryDir dir;
    QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit()); }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", before); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
};

// Icon themes looked up in a folder of the test's own (hicolor), while it lives.
struct IconThemeFolder
{
    QTemporaryDir dir;
    QStringList searchPaths = QIcon::themeSearchPaths();
    QString themeName = QIcon::themeName();
    IconThemeFolder()
    {
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    ~IconThemeFolder()
    {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }
    // Qt reads the folder again.
    void reread() const { QIcon::setThemeSearchPaths({dir.path()}); }
};

// Calls back on each event of one type that reaches an object.
class EventWatcher : public QObject
{
public:
    EventWatcher(QObject *target, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// What the window tells assistive technology, event by event, as the
// screen reader's bridge receives it: installed before the first window,
// so that the window's filter passes what it lets through to it.
// What the notices tell a screen reader from now on, in order: each
// notification's name as its appearing reaches the platform's bridge.
struct ToldTexts
{
    QStringList texts() const
    {
        QStringList told;
        for (const BridgeLog::Entry &e : BridgeLog::entries())
            if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                told << e.name;
        return told;
    }

    BridgeLog::ScreenReaderOn screenReader;
};

struct Harness
{
    RawHttpServer server;
    std::function<QByteArray(const QString &api)> answer;
    int delayMs = 0;
    QMap<QString, int> delayOfApi;  // the same, for these operations only
    bool silent = false;            // answer nothing, keep the connection
    QStringList silentApis;         // the same, for these operations only
    bool closeWithoutReply = false; // close at once
    QByteArray raw;                 // when set, these bytes instead of an answer
    QString token = QStringLiteral("T0KEN"); // what the handshake hands out
    ServiceClient client{settingsFor(server.url())};
    TFrmMain window{client};

    Harness()
    {
        answer = [this](const QString &api) {
            if (api == QLatin1String("ZAvikSeSsL.in"))
                return encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"%1\"}").arg(token));
            return encrypted(QStringLiteral("{\"code\":\"100\",\"api\":\"%1\"}").arg(api));
        };
        server.responder = [this](const RecordedRequest &request) {
            CannedReply reply = CannedReply::http(200, answer(apiOf(request)));
            if (!raw.isEmpty())
                reply.bytes = raw;
            reply.delayMs = delayOfApi.value(apiOf(request), delayMs);
            reply.silent = silent || silentApis.contains(apiOf(request));
            if (closeWithoutReply) {
                reply.bytes.clear();
                reply.close = true;
            }
            return reply;
        };
    }

    // As the program starts: the window shows, then the handshake runs.
    bool open()
    {
        QSignalSpy finished(&window, &TFrmMain::handshakeFinished);
        window.show();
        window.FormCreate();
        if (!finished.wait(10000))
            return false;
        return QTest::qWaitForWindowExposed(&window);
    }

    // As open(), then the window active, as when a person starts it.
    bool openActive()
    {
        if (!open())
            return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    template <typename T>
    T *child(const char *name) { return window.findChild<T *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    QLineEdit *box(const char *name) { return child<QLineEdit>(name); }
    QPlainTextEdit *memo() { return child<QPlainTextEdit>("Memo1"); }

    // Memo1's text with the breaks made to fit it taken out again.
    QString shownMessage()
    {
        const QStringList lines = memo()->toPlainText().split(u'\n');
        QString joined = lines.value(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const bool wide = (!joined.isEmpty() && joined.back().unicode() >= 0x2e80)
                || (!lines[i].isEmpty() && lines[i].front().unicode() >= 0x2e80);
            joined += (wide ? QString() : QStringLiteral(" ")) + lines[i];
        }
        return joined;
    }

    // Nothing in Memo1 needs scrolling sideways to be read.
    bool memoFits()
    {
        QCoreApplication::processEvents();
        QPlainTextEdit *area = memo();
        for (const QString &line : area->toPlainText().split(u'\n'))
            if (area->fontMetrics().horizontalAdvance(line) > area->viewport()->width())
                return false;
        return area->horizontalScrollBar()->maximum() == 0;
    }

    // The operations of the requests that arrived, in order.
    QStringList apis() const { return apisOf(server.requests); }
    // How many handshakes arrived.
    int handshakes() const { return int(apis().count(QStringLiteral("ZAvikSeSsL.in"))); }
    // The session token a request carried.
    QString tokenOf(int request) const
    {
        return fieldsOf(envelopeOf(server.requests.value(request).body)).value(1).second;
    }

    // Clicks and waits until the service has answered and the client is idle.
    bool clickAndWait(const char *name)
    {
        const qsizetype before = server.requests.size();
        QTest::mouseClick(button(name), Qt::LeftButton);
        return QTest::qWaitFor([&] { return server.requests.size() > before && !client.isBusy(); }, 10000);
    }
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void windowProperties();
    void iconAsDecodedByQt_data();
    void iconAsDecodedByQt();
    void iconLooksNothingUpForBuiltInSizes();
    void tabOrder_data();
    void tabOrder();
    void envelopes_data();
    void envelopes();
    void loginRuleAndHeartbeat();
    void multiLineReplyReplacesThePrevious();
    void notHexReplyShowsTheErrorReport();
    void oneErrorBoxAtATime();
    void notAReplyIsToldInWords_data();
    void notAReplyIsToldInWords();
    void settingsDialogByKeys();
    void noticesKeepTheirText();
    void noNamelessContainers();
    void roleSetAgainKeepsItsObject();
    void windowFitsTheScreen();
    void settingsDialogShowsTheAddressFromItsStart();
    void renewalThatFailsIsToldOnce();
    void lastingWaitIsToldStepByStep();
    void handshakeErrorStillOpensTheWindow();
    void ampersandIsRefused_data();
    void ampersandIsRefused();
    void slowExchangeNeverOverlaps();
    void busyPointerAfterADelay_data();
    void busyPointerAfterADelay();
    void closeLogsOut();
    void closeDuringAnExchange();
    void closeNeverOvertakesALogin();
    void closeLogsOutPastAHeldExchange_data();
    void closeLogsOutPastAHeldExchange();
    void closeDuringTheHandshake_data();
    void closeDuringTheHandshake();
    void signalsTogetherAreOneClose_data();
    void signalsTogetherAreOneClose();
    void closeDuringARenewalEnds();
    void secondCloseEndsAtOnce_data();
    void secondCloseEndsAtOnce();
    void visibleBeforeTheHandshakeEnds();
    void shownWithTheFirstReply_data();
    void shownWithTheFirstReply();
    void faceHasTheButtonsColour();
    void firstPaintIsTheSettledWindow_data();
    void firstPaintIsTheSettledWindow();
    void handshakeSentBeforeTheWindowIsTold();
    void startupNoteFollowsTheFirstReply();
    void failureLines_data();
    void failureLines();
    void lostReplies_data();
    void lostReplies();
    void traceHoldsNoTypedSecret();
    void settingsDialog();
    void settingsDialogPlaceholdersFit_data();
    void settingsDialogPlaceholdersFit();
    void saveOnAFullDisk();
    void settingsDialogKeepsAnotherProgramsEdit();
    void windowsSettingsShowTheFileAsItIs();
    void closeTakesItsChildWindows();
    void settingsOpenWithAFileAndASession_data();
    void settingsOpenWithAFileAndASession();
    void enterSendsTheTabsOperation_data();
    void enterSendsTheTabsOperation();
    void focusComesBackAndCtrlQCloses();
    void chineseTextsAndCaptions();
    void ownMessagesFit_data();
    void ownMessagesFit();
    void fittingKeepsWholeCharacters_data();
    void fittingKeepsWholeCharacters();
    void connectAgain();
    void f5EndsTheSessionFirst_data();
    void f5EndsTheSessionFirst();
    void settingsSavedFromTheWindowApplyAtOnce();
    void settingsErrorOffersTheDialog_data();
    void settingsErrorOffersTheDialog();
    void settingsActionReachesTheRunningWindow_data();
    void settingsActionReachesTheRunningWindow();
    void handOverTakesOnlyItsRequest_data();
    void handOverTakesOnlyItsRequest();
    void handOverPassesToTheNextWindow();
    void handOverOnlyInAPrivateFolder_data();
    void handOverOnlyInAPrivateFolder();
    void handOverTrustsNoOtherUser();
    void handOverAskingHasOneDeadline();
    void handOverSurvivesRunningOutOfDescriptors();
    void focusAndTabKeys();
    void focusStaysPut();
    void accessibleTexts();
    void descriptionsSayWhatEachControlIsFor_data();
    void descriptionsSayWhatEachControlIsFor();
    void outputAreaMenu();
    void traceWindowWithTheTraceOnStderr();
    void waitsAndRepliesAreSpoken_data();
    void waitsAndRepliesAreSpoken();
    void spokenLineOfAReply_data();
    void spokenLineOfAReply();
    void maskedBoxesHandOverNoCharacters_data();
    void maskedBoxesHandOverNoCharacters();
    void focusIsToldBeforeTheCaret();
    void outputMenuByKeys_data();
    void outputMenuByKeys();
    void signalWatcherNeverBlocksAndRestores();
};

// The geometry and captions are the window's requirement, copied on purpose.
void TestWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption"); // button text, or the caption of the box's label
    QTest::addColumn<QPoint>("labelAt");
    QTest::addColumn<bool>("masked");

    auto box = [](const char *name, int x, int y, const char *label, int lx, int ly, bool masked) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, 185, 21) << QString::fromUtf8(label)
                            << QPoint(lx, ly) << masked;
    };
    auto button = [](const char *name, int x, int y, int w, const char *caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, 25) << QString::fromUtf8(caption)
                            << QPoint() << false;
    };
    box("EdtUser", 104, 21, "用户名:", 55, 24, false);
    box("EdtPwd", 104, 48, "密码:", 68, 51, true);
    box("EdtPwdb", 104, 75, "再次输入密码:", 16, 78, true);
    box("EdtQQ", 104, 102, "QQ:", 80, 105, false);
    box("EdtMail", 104, 129, "邮箱:", 68, 132, false);
    box("EdtCoode", 392, 48, "验证码:", 343, 51, false);
    box("EdtMobile", 392, 75, "手机号:", 343, 78, false);
    box("EdtMibao_wenti", 392, 102, "密保问题:", 330, 105, false);
    box("EdtMibao_daan", 392, 129, "密保答案:", 330, 132, false);
    box("EdtExtension", 392, 156, "邀请人:", 343, 159, false);
    button("BtnReg", 256, 198, 75, "注册");
    box("Edit1", 200, 21, "用户名:", 151, 24, false);
    box("Edit2", 200, 48, "密码:", 164, 51, true);
    button("Button2", 262, 96, 75, "登录");
    button("Button7", 68, 144, 129, "获取登录状态信息");
    button("Button9", 404, 144, 75, "心跳包");
    button("Button1", 248, 192, 105, "远程注销账号");
    box("Edit5", 208, 40, "用户名:", 159, 43, false);
    box("Edit6", 208, 67, "密码:", 172, 70, true);
    box("Edit7", 208, 94, "新密码:", 159, 97, true);
    box("Edit8", 208, 121, "再次新密码:", 133, 124, true);
    button("Button5", 248, 168, 75, "修改密码");
}

void TestWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QPoint, labelAt);
    QFETCH(bool, masked);

    Harness h;
    QWidget *w = h.window.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), geometry);
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QCOMPARE(b->text(), caption);
        return;
    }
    auto *edit = qobject_cast<QLineEdit *>(w);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    QLabel *label = nullptr;
    for (QLabel *l : h.window.findChildren<QLabel *>())
        if (l->buddy() == edit)
            label = l;
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), labelAt);
    QCOMPARE(label->parentWidget(), edit->parentWidget());
    // Its caption is seen whole, in the font it is shown in, once its page
    // is in front.
    h.window.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentWidget(edit->parentWidget());
    const QRect shown = label->contentsRect();
    QVERIFY2(shown.width() >= label->fontMetrics().horizontalAdvance(caption) && shown.height() >= label->fontMetrics().height(),
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
}

// The icon made on first use is the one Qt makes from the file, pixel for
// pixel, at the sizes window managers and boxes ask for, in every mode.
namespace {

// An icon theme in `dir` with the package's own icon files, as installed.
void installPackageIcons(const QString &dir)
{
    QByteArray index = "[Icon Theme]\nName=Hicolor\nDirectories=";
    QByteArray sections;
    const QStringList sizes = QDir(QStringLiteral(ZAVIK_PACKAGE_ICONS)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &size : sizes) {
        QDir(dir).mkpath(QStringLiteral("hicolor/%1/apps").arg(size));
        QFile::copy(QStringLiteral(ZAVIK_PACKAGE_ICONS "/%1/zavik.png").arg(size),
                    QStringLiteral("%1/hicolor/%2/apps/zavik.png").arg(dir, size));
        index += size.toLatin1() + "/apps,";
        sections += "\n[" + size.toLatin1() + "/apps]\nSize=" + size.section(u'x', 0, 0).toLatin1() + "\nType=Fixed\n";
    }
    QFile file(dir + QStringLiteral("/hicolor/index.theme"));
    file.open(QIODevice::WriteOnly);
    file.write(index + '\n' + sections);
}

} // namespace

// The icon is Qt's own choice of the theme's icon, else the PNG, at every
// size and mode, drawn or as a pixmap; the sizes window managers ask for
// come from pixels built in, which are the package's own files.
void TestWindow::iconAsDecodedByQt_data()
{
    QTest::addColumn<bool>("themed");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mode");
    for (const bool themed : {true, false})
        for (const int size : {16, 22, 32, 48, 127, 128, 129, 256})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                QTest::addRow("%s, %d px, mode %d", themed ? "installed" : "no theme", size, int(mode))
                    << themed << size << int(mode);
}

void TestWindow::iconAsDecodedByQt()
{
    QFETCH(bool, themed);
    QFETCH(int, size);
    QFETCH(int, mode);
    const IconThemeFolder themes;
    installPackageIcons(themes.dir.path());
    themes.reread();

    const QString png = QStringLiteral(":/zavik/zavik.png");
    // Without the theme's icon, the file is what both fall back to.
    const QString name = themed ? QStringLiteral("zavik") : QStringLiteral("zavik-no-such-icon");
    const QIcon ours(new LazyIconEngine(name, png));
    const bool builtIn = size == 16 || size == 32 || size == 48;
    const QString packaged = QStringLiteral(ZAVIK_PACKAGE_ICONS "/%1x%1/zavik.png").arg(size);
    const QIcon qts = !themed && builtIn ? QIcon(packaged) : QIcon::fromTheme(name, QIcon(png));
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
    QCOMPARE(ours.actualSize(QSize(size, size), QIcon::Mode(mode)), qts.actualSize(QSize(size, size), QIcon::Mode(mode)));
    const QImage got = ours.pixmap(QSize(size, size), QIcon::Mode(mode)).toImage();
    const QImage want = qts.pixmap(QSize(size, size), QIcon::Mode(mode)).toImage();
    QVERIFY(!want.isNull());
    QCOMPARE(got, want);
    // Drawn into a painter, too.
    QImage drawnOurs(size, size, QImage::Format_ARGB32_Premultiplied), drawnQts = drawnOurs;
    drawnOurs.fill(Qt::transparent);
    drawnQts.fill(Qt::transparent);
    {
        QPainter a(&drawnOurs), b(&drawnQts);
        ours.paint(&a, drawnOurs.rect(), Qt::AlignCenter, QIcon::Mode(mode));
        qts.paint(&b, drawnQts.rect(), Qt::AlignCenter, QIcon::Mode(mode));
    }
    QCOMPARE(drawnOurs, drawnQts);
}

// What X11 asks for at start (the sizes, then a pixmap of each) looks
// nothing up: a theme that appears after those calls is still the one a
// later size comes from.
void TestWindow::iconLooksNothingUpForBuiltInSizes()
{
    const IconThemeFolder themes;
    const QIcon ours(new LazyIconEngine(QStringLiteral("zavik"), QStringLiteral(":/zavik/zavik.png")));
    for (const QSize &size : ours.availableSizes())
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
            QVERIFY(!ours.pixmap(size, mode).isNull());

    installPackageIcons(themes.dir.path());
    themes.reread();
    const QImage theme24 = QIcon::fromTheme(QStringLiteral("zavik")).pixmap(QSize(24, 24)).toImage();
    QVERIFY(theme24 != QIcon(QStringLiteral(":/zavik/zavik.png")).pixmap(QSize(24, 24)).toImage());
    QCOMPARE(ours.pixmap(QSize(24, 24)).toImage(), theme24);
}

void TestWindow::windowProperties()
{
    Harness h;
    QCOMPARE(h.window.windowTitle(), QStringLiteral("ZAVIK"));
    QCOMPARE(h.window.size(), QSize(610, 457));
    QCOMPARE(h.window.minimumSize(), QSize(610, 457));
    QCOMPARE(h.window.maximumSize(), QSize(610, 457));
    const Qt::WindowFlags flags = h.window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(h.window.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());

    auto *pages = h.child<QTabWidget>("PageControl1");
    QCOMPARE(pages->geometry(), QRect(0, 0, 610, 265));
    QCOMPARE(pages->count(), 3);
    const QStringList tabs = {QStringLiteral("注册"), QStringLiteral("登录"), QStringLiteral("修改密码")};
    const QStringList sheets = {QStringLiteral("TabSheet1"), QStringLiteral("TabSheet2"), QStringLiteral("TabSheet5")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pages->tabText(i), tabs[i]);
        QCOMPARE(pages->widget(i)->objectName(), sheets[i]);
    }
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(h.child<QWidget>("Panel1")->geometry(), QRect(0, 265, 610, 192));
    QVERIFY(h.memo()->isReadOnly());
    QCOMPARE(h.memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(h.memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(h.window.Timer1()->interval(), 900000);
    QVERIFY(!h.window.Timer1()->isActive());
    // The face each control is drawn in: 13 px, a Chinese face that is
    // installed and has every character of the control's caption itself,
    // not through a fallback.
    for (QWidget *control : h.window.findChildren<QWidget *>()) {
        QString caption;
        if (auto *label = qobject_cast<QLabel *>(control))
            caption = label->text();
        else if (auto *button = qobject_cast<QPushButton *>(control))
            caption = button->text();
        else if (auto *bar = qobject_cast<QTabBar *>(control))
            for (int i = 0; i < bar->count(); ++i)
                caption += bar->tabText(i);
        else if (!qobject_cast<QLineEdit *>(control) && control != h.memo())
            continue;
        const QFontInfo drawn(control->font());
        QCOMPARE(drawn.pixelSize(), 13);
        QVERIFY2(QFontDatabase::families().contains(drawn.family()), qPrintable(drawn.family()));
        QVERIFY2(QFontDatabase::writingSystems(drawn.family()).contains(QFontDatabase::SimplifiedChinese),
                 qPrintable(drawn.family()));
        const QRawFont face = QRawFont::fromFont(control->font());
        QCOMPARE(face.familyName(), drawn.family());
        for (const QChar c : caption.remove(u'&'))
            QVERIFY2(face.supportsCharacter(c), qPrintable(QStringLiteral("%1 in %2").arg(c).arg(face.familyName())));
    }

    // The handshake reply is in Memo1 when the window shows, the log-in tab in front.
    QVERIFY(h.open());
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"));
    QCOMPARE(h.client.session().G_ZAvikSeSsL, QStringLiteral("T0KEN"));
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(h.memo()->geometry(), QRect(0, 0, 610, 192));
}

void TestWindow::tabOrder_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::newRow("register") << QStringList{"EdtUser", "EdtPwd", "EdtPwdb", "EdtQQ", "EdtMail", "EdtCoode", "EdtMobile",
                                             "EdtMibao_wenti", "EdtMibao_daan", "EdtExtension", "BtnReg"};
    QTest::newRow("log-in") << QStringList{"Edit1", "Edit2", "Button2", "Button7", "Button9", "Button1"};
    // Changed from the button before the last box: Tab then typed the
    // confirmation into the button, and Space sent it empty.
    QTest::newRow("password") << QStringList{"Edit5", "Edit6", "Edit7", "Edit8", "Button5"};
}

void TestWindow::tabOrder()
{
    QFETCH(QStringList, order);
    Harness h;
    QWidget *w = h.window.findChild<QWidget *>(order.first());
    QStringList seen{w->objectName()};
    while (seen.size() < order.size()) {
        w = w->nextInFocusChain();
        if (w == h.window.findChild<QWidget *>(order.first()))
            break;
        if (order.contains(w->objectName()))
            seen << w->objectName();
        else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w))
            seen << w->objectName(); // a stranger in the chain fails the comparison
    }
    QCOMPARE(seen, order);
}

void TestWindow::envelopes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("api");
    QTest::addColumn<QStringList>("own"); // key=value, split at the first "="

    QTest::newRow("register") << QStringLiteral("BtnReg")
        << QStringList{"EdtUser", "EdtPwd", "EdtPwdb", "EdtQQ", "EdtMail", "EdtCoode", "EdtMobile", "EdtMibao_wenti", "EdtMibao_daan", "EdtExtension"}
        << QStringList{" alice smith ", "p=w", "p=w", "   ", "a@b.example", "", "13800000000", "城市?", " 北京 ", "\tbob\t"}
        << QStringLiteral("registration.lg")
        << QStringList{"user=alice smith", "pwd=p=w", "pwdb=p=w", "qq=", "mail=a@b.example", "coode=", "mobile=13800000000",
                       "mibao_wenti=城市?", "mibao_daan=北京", "extension=bob"};
    QTest::newRow("log-in") << QStringLiteral("Button2") << QStringList{"Edit1", "Edit2"} << QStringList{" 张三 ", "pa ss=1"}
        << QStringLiteral("login.lg") << QStringList{"user=张三", "pwd=pa ss=1", "coode="};
    QTest::newRow("remote log-out") << QStringLiteral("Button1") << QStringList{"Edit1", "Edit2"} << QStringList{"bob", " x "}
        << QStringLiteral("remotecancellation.lg") << QStringList{"user=bob", "pwd=x"};
    QTest::newRow("change password") << QStringLiteral("Button5") << QStringList{"Edit5", "Edit6", "Edit7", "Edit8"}
        << QStringList{"bob", "old pw", "new=pw", "  "} << QStringLiteral("password.lg")
        << QStringList{"user=bob", "pwd=old pw", "pwda=new=pw", "pwdb=", "img="};
    QTest::newRow("login state") << QStringLiteral("Button7") << QStringList() << QStringList() << QStringLiteral("lginfo.lg") << QStringList();
    QTest::newRow("heartbeat") << QStringLiteral("Button9") << QStringList() << QStringList() << QStringLiteral("timeout.lg") << QStringList();
}

void TestWindow::envelopes()
{
    QFETCH(QString, button);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, typed);
    QFETCH(QString, api);
    QFETCH(QStringList, own);

    Harness h;
    QVERIFY(h.open());
    for (int i = 0; i < boxes.size(); ++i)
        h.box(boxes[i].toLatin1())->setText(typed[i]);
    QVERIFY(h.clickAndWait(button.toLatin1()));
    QCOMPARE(h.server.requests.size(), 2);

    const auto fields = fieldsOf(envelopeOf(h.server.requests.last().body));
    QCOMPARE(fields.size(), 7 + own.size());
    QCOMPARE(fields[0], qMakePair(QStringLiteral("api"), api));
    QCOMPARE(fields[1], qMakePair(QStringLiteral("ZAvikSeSsL"), QStringLiteral("T0KEN")));
    QCOMPARE(fields[2].first, QStringLiteral("date"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{4}:\\d{2}:\\d{2}$")).match(fields[2].second).hasMatch());
    QCOMPARE(fields[3], qMakePair(QStringLiteral("mutualkey"), MutualKey));
    QCOMPARE(fields[4].first, QStringLiteral("appsafecode"));
    QVERIFY(QRegularExpression(QStringLiteral("^[1-9]\\d{8}$")).match(fields[4].second).hasMatch());
    QCOMPARE(fields[5], qMakePair(QStringLiteral("sgin"), QString()));
    QCOMPARE(fields[6], qMakePair(QStringLiteral("md5"), QString()));
    // Values may hold "=", so the expected pairs are compared as the raw text.
    QStringList sent;
    for (const QString &pair : envelopeOf(h.server.requests.last().body).split(u'&').mid(7))
        sent << pair;
    QCOMPARE(sent, own);
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("{\"code\":\"100\",\"api\":\"%1\"}").arg(api));
}

void TestWindow::loginRuleAndHeartbeat()
{
    Harness h;
    QStringList loginReplies = {QStringLiteral("{\"code\":\"104\"}"), QStringLiteral("wrong password"),
                                QStringLiteral("{\"code\":\"41235\"}")};
    const auto defaultAnswer = h.answer;
    h.answer = [&](const QString &api) {
        if (api == QLatin1String("login.lg"))
            return encrypted(loginReplies.takeFirst());
        return defaultAnswer(api);
    };
    QVERIFY(h.open());
    QPushButton *login = h.button("Button2");

    // Heartbeat by hand before the timer runs.
    QVERIFY(h.clickAndWait("Button9"));
    QCOMPARE(apiOf(h.server.requests.last()), QStringLiteral("timeout.lg"));

    for (int i = 0; i < 2; ++i) {
        QVERIFY(h.clickAndWait("Button2"));
        QVERIFY(login->isEnabled());
        QVERIFY(!h.window.Timer1()->isActive());
    }
    auto description = [&] { return QAccessible::queryAccessibleInterface(login)->text(QAccessible::Description); };
    QVERIFY2(description().contains(QLatin1String("heartbeat")) && !description().contains(QLatin1String("F5")),
             qPrintable(description()));
    // "123" inside another number still counts.
    QVERIFY(h.clickAndWait("Button2"));
    QVERIFY(!login->isEnabled());
    QVERIFY(h.window.Timer1()->isActive());
    QCOMPARE(h.window.Timer1()->interval(), 900000);
    // Greyed, it says why to a screen reader, and how to log in again.
    QVERIFY2(description().contains(QLatin1String("logged in")) && description().contains(QLatin1String("F5")),
             qPrintable(description()));

    // Stays disabled through later exchanges, and after logging out remotely.
    QVERIFY(h.clickAndWait("Button9"));
    QVERIFY(h.clickAndWait("Button1"));
    QVERIFY(!login->isEnabled());
    QVERIFY(h.window.Timer1()->isActive());

    // A tick sends one heartbeat.
    const qsizetype before = h.server.requests.size();
    h.window.Timer1()->setInterval(20);
    QTRY_VERIFY(h.server.requests.size() > before);
    h.window.Timer1()->stop();
    QTRY_VERIFY(!h.client.isBusy());
    for (qsizetype i = before; i < h.server.requests.size(); ++i)
        QCOMPARE(apiOf(h.server.requests[i]), QStringLiteral("timeout.lg"));
}

void TestWindow::multiLineReplyReplacesThePrevious()
{
    Harness h;
    QString next = QStringLiteral("first\nsecond\r\nthird");
    h.answer = [&](const QString &) { return encrypted(next); };
    QVERIFY(h.open());
    QCOMPARE(h.memo()->document()->blockCount(), 3);
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("first\nsecond\nthird"));
    next = QStringLiteral("only line");
    QVERIFY(h.clickAndWait("Button7"));
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("only line"));
    next = QString();
    QVERIFY(h.clickAndWait("Button7"));
    QCOMPARE(h.memo()->toPlainText(), QString());
}

void TestWindow::notHexReplyShowsTheErrorReport()
{
    Harness h;
    QVERIFY(h.open());
    QCOMPARE(h.window.errorsShown(), 0);
    const QString before = h.memo()->toPlainText();
    h.answer = [](const QString &) { return QByteArray("<html>502 Bad Gateway</html>"); };
    QVERIFY(h.clickAndWait("Button2"));
    QCOMPARE(h.window.errorsShown(), 1);
    QMessageBox *box = h.window.findChild<QMessageBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QLatin1String("is a web page")), qPrintable(box->text()));
    QCOMPARE(h.memo()->toPlainText(), before);
    QVERIFY(h.button("Button2")->isEnabled());
    QVERIFY(!h.window.Timer1()->isActive());
    box->accept();

    // The window goes on working.
    h.answer = [](const QString &) { return encrypted(QStringLiteral("fine")); };
    QVERIFY(h.clickAndWait("Button7"));
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("fine"));
}

void TestWindow::oneErrorBoxAtATime()
{
    Harness h;
    QVERIFY(h.open());
    h.answer = [](const QString &) { return QByteArray("<html>captive portal</html>"); };
    for (int i = 0; i < 2; ++i)
        QVERIFY(h.clickAndWait("Button9"));
    const QString first = h.window.findChild<QMessageBox *>()->text();
    // A different one says its own words in the same box.
    h.answer = [](const QString &) { return QByteArray("Proxy error: no route"); };
    QVERIFY(h.clickAndWait("Button9"));
    QCOMPARE(h.window.errorsShown(), 3);
    const QList<QMessageBox *> boxes = h.window.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->informativeText().contains(QLatin1String("3")), qPrintable(boxes.first()->informativeText()));
    QVERIFY2(boxes.first()->text() != first && boxes.first()->text().contains(QLatin1String("does not look like a reply")),
             qPrintable(boxes.first()->text()));
    boxes.first()->accept();
    QTRY_VERIFY(h.window.findChildren<QMessageBox *>().isEmpty());
    QVERIFY(h.clickAndWait("Button9"));
    QCOMPARE(h.window.findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(h.window.findChild<QMessageBox *>()->informativeText(), QString());
}

// What comes back is told in words, without the codec's hex talk, and one
// F5 (a log-out, then a handshake, each answered by the same web page) is
// one thing that happened.
void TestWindow::notAReplyIsToldInWords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("words");
    QTest::newRow("a web page") << QByteArray("<!DOCTYPE html><html>sign in</html>") << "is a web page";
    QTest::newRow("a web page after blanks") << QByteArray("\r\n  <HTML>") << "is a web page";
    QTest::newRow("something else") << QByteArray("Proxy error: no route") << "does not look like a reply";
    // Hex but for its very first character.
    QTest::newRow("not hex at the first character") << QByteArray("x123456789ABCDEF") << "does not look like a reply";
    // What is looked at: the first 64 characters.
    QTest::newRow("a page after 63 blanks") << QByteArray(63, ' ') + "<html>" << "is a web page";
    QTest::newRow("a page after 64 blanks") << QByteArray(64, ' ') + "<html>" << "does not look like a reply";
}

void TestWindow::notAReplyIsToldInWords()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, words);
    Harness h;
    QVERIFY(h.open());
    h.answer = [&](const QString &) { return body; };
    const qsizetype before = h.server.requests.size();
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY(h.server.requests.size() == before + 2 && !h.client.isBusy() && h.client.isOpen());
    QCOMPARE(h.apis().mid(before), (QStringList{"cancellation.lg", "ZAvikSeSsL.in"}));
    QMessageBox *box = h.window.findChild<QMessageBox *>();
    QVERIFY(box);
    QCOMPARE(h.window.errorsShown(), 1);
    QCOMPARE(box->informativeText(), QString());
    QVERIFY2(box->text().contains(words), qPrintable(box->text()));
    for (const char *jargon : {"hex", "0x"})
        QVERIFY2(!box->text().contains(QLatin1String(jargon)), qPrintable(box->text()));
}

void TestWindow::handshakeErrorStillOpensTheWindow()
{
    Harness h;
    h.answer = [](const QString &) { return QByteArray("Proxy error: no route"); };
    QVERIFY(h.open());
    QCOMPARE(h.window.errorsShown(), 1);
    QVERIFY(h.window.findChild<QMessageBox *>());
    QCOMPARE(h.client.session().G_ZAvikSeSsL, QString());
    QCOMPARE(h.memo()->toPlainText(), QString());
    QVERIFY(h.button("Button2")->isEnabled());
}

void TestWindow::ampersandIsRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("label");
    QTest::newRow("log-in password") << QStringLiteral("Button2") << QStringLiteral("Edit2") << QStringLiteral("密码:");
    QTest::newRow("registration answer") << QStringLiteral("BtnReg") << QStringLiteral("EdtMibao_daan") << QStringLiteral("密保答案:");
    QTest::newRow("new password") << QStringLiteral("Button5") << QStringLiteral("Edit7") << QStringLiteral("新密码:");
    QTest::newRow("remote log-out user") << QStringLiteral("Button1") << QStringLiteral("Edit1") << QStringLiteral("用户名:");
}

void TestWindow::ampersandIsRefused()
{
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, label);
    Harness h;
    QVERIFY(h.open());
    h.box(box.toLatin1())->setText(QStringLiteral("a&b"));
    QTest::mouseClick(h.button(button.toLatin1()), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(h.server.requests.size(), 1);
    QVERIFY(!h.client.isBusy());
    const QString shown = h.memo()->toPlainText();
    // Named by its caption, not by an internal name.
    QVERIFY2(!shown.contains(box) && shown.contains(label) && shown.contains(QLatin1String("\"&\"")), qPrintable(shown));
}

void TestWindow::slowExchangeNeverOverlaps()
{
    Harness h;
    QVERIFY(h.open());
    h.delayMs = 300;
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), 2);
    QVERIFY(h.client.isBusy());
    // The pressed button keeps focus, and so stays enabled; it does nothing.
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"})
        QVERIFY2(!h.button(name)->isEnabled() || h.button(name)->hasFocus(), name);
    // Clicks on the buttons do nothing; a timer tick is queued.
    QTest::mouseClick(h.button("Button9"), Qt::LeftButton);
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    // One tick: the window's handler runs first, then this stop.
    connect(h.window.Timer1(), &QTimer::timeout, h.window.Timer1(), &QTimer::stop);
    h.window.Timer1()->start(10);
    QTRY_VERIFY(!h.window.Timer1()->isActive());
    QCOMPARE(h.client.exchange().pendingCount(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QCOMPARE(h.server.requests.size(), 3);
    QCOMPARE(h.server.maxInFlight, 1);
    QCOMPARE(apiOf(h.server.requests[1]), QStringLiteral("lginfo.lg"));
    QCOMPARE(apiOf(h.server.requests[2]), QStringLiteral("timeout.lg"));
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"})
        QVERIFY2(h.button(name)->isEnabled(), name);
    QCOMPARE(h.window.cursor().shape(), Qt::ArrowCursor);
}

// The busy pointer shows once a wait has lasted BusyCursorDelayMs, not
// before, and goes with the reply; a quicker reply never changes it.
void TestWindow::busyPointerAfterADelay_data()
{
    QTest::addColumn<int>("replyAfterMs");
    QTest::newRow("quick reply") << 0;
    QTest::newRow("slow reply") << BusyPointerAfterMs + 750;
}

void TestWindow::busyPointerAfterADelay()
{
    QFETCH(int, replyAfterMs);
    Harness h;
    QVERIFY(h.open());
    QTRY_VERIFY(!h.client.isBusy());
    QCOMPARE(h.window.cursor().shape(), Qt::ArrowCursor);
    struct Change
    {
        qint64 atMs;
        Qt::CursorShape shape;
    };
    QList<Change> changes;
    QElapsedTimer sincePress;
    // Each change, once (Qt may send the event twice for one change).
    EventWatcher watch(&h.window, QEvent::CursorChange, [&] {
        const Qt::CursorShape now = h.window.cursor().shape();
        if (changes.isEmpty() || changes.last().shape != now)
            changes.append({sincePress.elapsed(), now});
    });
    h.delayMs = replyAfterMs;
    sincePress.start();
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QVERIFY(h.client.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 10000);
    QCOMPARE(h.server.requests.size(), 2);
    if (replyAfterMs < BusyPointerAfterMs) {
        // Long enough for a pointer that was due to have shown.
        QTest::qWait(BusyPointerAfterMs + 100);
        QCOMPARE(changes.size(), 0);
        return;
    }
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0].shape, Qt::BusyCursor);
    QVERIFY2(changes[0].atMs >= BusyPointerAfterMs, qPrintable(QString::number(changes[0].atMs)));
    QVERIFY2(changes[0].atMs < replyAfterMs, qPrintable(QString::number(changes[0].atMs)));
    QCOMPARE(changes[1].shape, Qt::ArrowCursor);
    QVERIFY(changes[1].atMs >= replyAfterMs);
}

void TestWindow::closeLogsOut()
{
    Harness h;
    QVERIFY(h.open());
    h.window.Timer1()->start();
    QVERIFY(h.window.Timer1()->isActive());
    h.delayMs = 200;
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QVERIFY(h.window.close());
    QVERIFY(!h.window.isVisible());
    QVERIFY(!h.window.Timer1()->isActive());
    QVERIFY(finished.wait(5000));
    QCOMPARE(h.server.requests.size(), 2);
    QCOMPARE(apiOf(h.server.requests[1]), QStringLiteral("cancellation.lg"));
    QCOMPARE(fieldsOf(envelopeOf(h.server.requests[1].body)).size(), 7);
}

// A slow exchange in flight and two heartbeat ticks queued behind it: the
// ticks are dropped, the exchange is let finish, the log-out goes after its
// reply, nothing follows it.
void TestWindow::closeDuringAnExchange()
{
    Harness h;
    QVERIFY(h.open());
    h.delayMs = 300;
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), 2);
    // Two ticks; this stop runs after the window's own handler.
    auto stopAtTwo = connect(h.window.Timer1(), &QTimer::timeout, this, [&] {
        if (h.client.exchange().pendingCount() == 2)
            h.window.Timer1()->setInterval(TFrmMain::HeartbeatIntervalMs);
    });
    h.window.Timer1()->start(10);
    QTRY_COMPARE(h.window.Timer1()->interval(), TFrmMain::HeartbeatIntervalMs);
    disconnect(stopAtTwo);
    QCOMPARE(h.client.exchange().pendingCount(), 2);

    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.window.close());
    QVERIFY(!h.window.isVisible());
    QVERIFY(!h.window.Timer1()->isActive());
    QVERIFY(finished.wait(5000));
    QVERIFY(clock.elapsed() < 10000); // the close deadline
    QTest::qWait(400);
    QCOMPARE(h.apis(), (QStringList{"ZAvikSeSsL.in", "lginfo.lg", "cancellation.lg"}));
    QCOMPARE(h.server.carriedOut, (QList<int>{0, 1, 2}));
    QCOMPARE(finished.count(), 1);
}

// Against a service that works on requests at the same time: a log-in it
// is still working on when the window closes is carried out before the
// log-out, which would otherwise overtake it and leave the account logged in.
void TestWindow::closeNeverOvertakesALogin()
{
    Harness h;
    QVERIFY(h.open());
    h.delayOfApi[QStringLiteral("login.lg")] = 800;
    QTest::mouseClick(h.button("Button2"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), 2);
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QVERIFY(h.window.close());
    QVERIFY(finished.wait(5000));
    QCOMPARE(h.apis(), (QStringList{"ZAvikSeSsL.in", "login.lg", "cancellation.lg"}));
    QCOMPARE(h.server.carriedOut, (QList<int>{0, 1, 2}));
    QCOMPARE(h.tokenOf(2), QStringLiteral("T0KEN"));
}

// An exchange held past its bound is abandoned then, not before, and the
// log-out still goes out, with a deadline of its own from its start.
void TestWindow::closeLogsOutPastAHeldExchange_data()
{
    QTest::addColumn<bool>("logoutAnswered");
    QTest::newRow("log-out answered") << true;
    QTest::newRow("log-out held too") << false;
}

void TestWindow::closeLogsOutPastAHeldExchange()
{
    QFETCH(bool, logoutAnswered);
    const int boundMs = 400;
    const int deadlineMs = 1000;
    Harness h;
    QVERIFY(h.open());
    h.client.setFinishInFlightBound(boundMs);
    h.window.setCloseDeadline(deadlineMs);
    h.silentApis << QStringLiteral("timeout.lg");
    if (!logoutAnswered)
        h.silentApis << QStringLiteral("cancellation.lg");
    QTest::mouseClick(h.button("Button9"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), 2);
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QElapsedTimer clock;
    clock.start();
    qint64 logoutAt = -1;
    connect(&h.server, &RawHttpServer::requestArrived, this, [&] { logoutAt = clock.elapsed(); });
    QVERIFY(h.window.close());
    QVERIFY(finished.wait(5000));
    const qint64 took = clock.elapsed();
    QCOMPARE(h.server.requests.size(), 3);
    QCOMPARE(apiOf(h.server.requests[2]), QStringLiteral("cancellation.lg"));
    // The held exchange had its bound, and no more.
    QVERIFY2(logoutAt >= boundMs - 20 && logoutAt < boundMs + 700, qPrintable(QString::number(logoutAt)));
    if (logoutAnswered)
        QVERIFY2(took < logoutAt + 500, qPrintable(QString::number(took)));
    else
        // The log-out's own deadline runs from its start, at the bound (the
        // service sees it a moment later, on its new connection). Both are
        // coarse timers, which may fire up to 5% early.
        QVERIFY2(took >= (boundMs + deadlineMs) * 95 / 100 && took < logoutAt + deadlineMs + 1000, qPrintable(QString::number(took)));
    QTest::qWait(200);
    QCOMPARE(h.server.requests.size(), 3);
    QCOMPARE(finished.count(), 1);
}

// A close while the handshake runs: the log-out waits for it, within the
// bound any exchange in flight has, and carries its token; a handshake held
// past that bound is abandoned, and the log-out still goes, without a token.
void TestWindow::closeDuringTheHandshake_data()
{
    QTest::addColumn<bool>("handshakeEnds");
    QTest::newRow("handshake answered") << true;
    QTest::newRow("handshake held") << false;
}

void TestWindow::closeDuringTheHandshake()
{
    QFETCH(bool, handshakeEnds);
    constexpr int BoundMs = 400;
    Harness h;
    h.client.setFinishInFlightBound(BoundMs);
    h.window.setCloseDeadline(3000);
    if (handshakeEnds)
        h.delayMs = 200;
    else
        h.silentApis << QStringLiteral("ZAvikSeSsL.in");
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    h.window.show();
    h.window.FormCreate();
    QTRY_COMPARE(h.server.requests.size(), 1);
    QElapsedTimer clock;
    clock.start();
    qint64 logoutAt = -1;
    connect(&h.server, &RawHttpServer::requestArrived, this, [&] { logoutAt = clock.elapsed(); });
    QVERIFY(h.window.close());
    QVERIFY(finished.wait(5000));
    QTest::qWait(200);
    QCOMPARE(h.server.requests.size(), 2);
    const auto logout = fieldsOf(envelopeOf(h.server.requests[1].body));
    QCOMPARE(logout.value(0).second, QStringLiteral("cancellation.lg"));
    QCOMPARE(logout.value(1), (QPair<QString, QString>(QStringLiteral("ZAvikSeSsL"), handshakeEnds ? QStringLiteral("T0KEN") : QString())));
    if (handshakeEnds)
        QVERIFY2(logoutAt < BoundMs, qPrintable(QString::number(logoutAt)));
    else
        QVERIFY2(logoutAt >= BoundMs - 20 && logoutAt < BoundMs + 700, qPrintable(QString::number(logoutAt)));
    QCOMPARE(h.client.state(), ServiceClient::SessionState::Closed);
}

// Closes from outside that come together (SIGTERM and SIGINT at once) are
// one close, whose log-out reaches the service and is waited for; one that
// comes later than that ends the wait at once.
void TestWindow::signalsTogetherAreOneClose_data()
{
    QTest::addColumn<int>("secondAfterMs");
    QTest::addColumn<bool>("waitsForTheLogout");
    QTest::newRow("back to back") << 0 << true;
    QTest::newRow("within the burst") << SignalBurstMs / 2 << true;
    QTest::newRow("past the burst") << SignalBurstMs + 50 << false;
}

void TestWindow::signalsTogetherAreOneClose()
{
    QFETCH(int, secondAfterMs);
    QFETCH(bool, waitsForTheLogout);
    Harness h;
    QVERIFY(h.open());
    h.delayOfApi[QStringLiteral("cancellation.lg")] = 400;
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    h.window.requestClose();
    if (secondAfterMs > 0)
        QTest::qWait(secondAfterMs);
    for (int i = 0; i < 25; ++i)
        h.window.requestClose();
    QCOMPARE(finished.count(), waitsForTheLogout ? 0 : 1);
    QTRY_COMPARE(finished.count(), 1);
    QTest::qWait(100);
    QCOMPARE(h.apis(), (QStringList{"ZAvikSeSsL.in", "cancellation.lg"}));
    QCOMPARE(finished.count(), 1);
}

// A close while a renewal's log-out waits behind an exchange: the renewal
// is dropped with its log-out, one log-out goes, and the close ends on it.
void TestWindow::closeDuringARenewalEnds()
{
    Harness h;
    QVERIFY(h.open());
    h.delayOfApi[QStringLiteral("lginfo.lg")] = 300;
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), 2);
    QTest::keyClick(&h.window, Qt::Key_F5);
    QCOMPARE(h.client.state(), ServiceClient::SessionState::Renewing);
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QVERIFY(h.window.close());
    QCOMPARE(h.client.state(), ServiceClient::SessionState::Closing);
    QVERIFY(finished.wait(5000));
    QTest::qWait(200);
    QCOMPARE(h.apis(), (QStringList{"ZAvikSeSsL.in", "lginfo.lg", "cancellation.lg"}));
    QCOMPARE(h.tokenOf(2), QStringLiteral("T0KEN"));
    QCOMPARE(h.client.state(), ServiceClient::SessionState::Closed);
    QVERIFY(!h.client.isOpening());
}

// A second close, from a signal or as a close event, ends the wait at
// once, while the exchange in flight is held or while the log-out is out.
void TestWindow::secondCloseEndsAtOnce_data()
{
    QTest::addColumn<bool>("asCloseEvent");
    QTest::addColumn<bool>("duringAnExchange");
    QTest::newRow("signal, log-out out") << false << false;
    QTest::newRow("close event, log-out out") << true << false;
    QTest::newRow("close event, exchange held") << true << true;
}

void TestWindow::secondCloseEndsAtOnce()
{
    QFETCH(bool, asCloseEvent);
    QFETCH(bool, duringAnExchange);
    Harness h;
    QVERIFY(h.open());
    h.silent = true;
    if (duringAnExchange) {
        QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
        QTRY_COMPARE(h.server.requests.size(), 2);
    }
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QVERIFY(h.window.close());
    QTRY_COMPARE(h.server.requests.size(), 2);
    QTest::qWait(100);
    QCOMPARE(finished.count(), 0);
    if (asCloseEvent) {
        QCloseEvent again;
        QCoreApplication::sendEvent(&h.window, &again);
    } else {
        h.window.requestClose();
    }
    QCOMPARE(finished.count(), 1);
    QTest::qWait(100);
    QCOMPARE(h.server.requests.size(), 2);
    QCOMPARE(finished.count(), 1);
}

// A warning of the start (the settings file others can read) is shown in
// the window after the first reply, fitted as the program's own lines; a
// desktop start has no terminal to show stderr.
void TestWindow::startupNoteFollowsTheFirstReply()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    Harness h;
    h.window.setStartupNote(SettingsFile::permissionWarning(path));
    QVERIFY(h.open());
    const QString memo = h.memo()->toPlainText();
    QVERIFY2(memo.startsWith(QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}\n")), qPrintable(memo));
    QVERIFY2(memo.simplified().contains(QLatin1String("can be read by other users")), qPrintable(memo));
    QVERIFY(h.memoFits());
    // Only after the first: a later reply replaces it.
    QVERIFY(h.clickAndWait("Button7"));
    QVERIFY(!h.memo()->toPlainText().contains(QLatin1String("other users")));
}

// As the program starts: the handshake goes out before the window shows,
// which shows with the reply in it when the service answers within the
// bound, at the bound with the wait told when it holds the reply, and as
// soon as the failure is known when it is down; F5 and the close then are
// as ever.
void TestWindow::shownWithTheFirstReply_data()
{
    QTest::addColumn<QString>("service"); // "answers", "holds", "down"
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    QTest::newRow("answers at once") << "answers" << 0 << ShowBoundMs - 50;
    QTest::newRow("holds its reply") << "holds" << ShowBoundMs - 5 << ShowBoundMs + 150;
    QTest::newRow("down") << "down" << 0 << ShowBoundMs - 50;
}

void TestWindow::shownWithTheFirstReply()
{
    QFETCH(QString, service);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    Harness h;
    if (service == QLatin1String("holds"))
        h.delayMs = 800;
    if (service == QLatin1String("down"))
        h.server.setRefusing(true);
    QElapsedTimer clock;
    qint64 shownAt = -1;
    QString memoAtShow;
    QString placeholderAtShow;
    bool enabledAtShow = false;
    EventWatcher watch(&h.window, QEvent::Show, [&] {
        shownAt = clock.elapsed();
        memoAtShow = h.memo()->toPlainText();
        placeholderAtShow = h.memo()->placeholderText();
        enabledAtShow = h.button("Button7")->isEnabled();
    });
    clock.start();
    h.window.FormCreate();
    h.window.showWithFirstReply();
    QVERIFY(!h.window.isVisible());
    QTRY_VERIFY(shownAt >= 0);
    QVERIFY2(shownAt >= earliestMs && shownAt <= latestMs, qPrintable(QString::number(shownAt)));
    if (service == QLatin1String("answers")) {
        QCOMPARE(memoAtShow, QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"));
        QVERIFY(enabledAtShow);
    } else if (service == QLatin1String("holds")) {
        QCOMPARE(memoAtShow, QString());
        QVERIFY2(placeholderAtShow.startsWith(QLatin1String("Waiting for the reply to")) || placeholderAtShow.startsWith(QLatin1String("Connecting to")),
                 qPrintable(placeholderAtShow));
        QVERIFY(!enabledAtShow);
        QTRY_COMPARE_WITH_TIMEOUT(h.memo()->toPlainText(), QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"), 3000);
    } else {
        QVERIFY2(memoAtShow.contains(QLatin1String("Press F5 to connect again.")), qPrintable(memoAtShow));
        QVERIFY(h.memoFits());
    }
    // F5 as ever, once the first handshake is over: a new one goes out
    // (after the log-out of a session that was open), its reply shown.
    h.server.setRefusing(false);
    h.delayMs = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 3000);
    const int handshakesBefore = h.handshakes();
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_COMPARE(h.handshakes(), handshakesBefore + 1);
    QTRY_VERIFY(!h.client.isBusy());
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"));
    // Shown once: nothing shows it again, and the close is as ever.
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    QVERIFY(h.window.close());
    QVERIFY(finished.wait(5000));
    QTest::qWait(ShowBoundMs);
    QVERIFY(!h.window.isVisible());
    QVERIFY(!h.apis().isEmpty());
    QCOMPARE(h.apis().last(), QStringLiteral("cancellation.lg"));
}

// As the program starts: the handshake goes out before the window is made,
// and the window shown at the bound tells that wait as its own.
void TestWindow::handshakeSentBeforeTheWindowIsTold()
{
    RawHttpServer server;
    server.responder = [](const RecordedRequest &) { return CannedReply::silence(); };
    ServiceClient client(settingsFor(server.url()));
    client.GetZAvikSeSsL();
    TFrmMain window(client);
    window.FormCreate();
    window.showWithFirstReply();
    auto *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    QCOMPARE(memo->placeholderText(), QStringLiteral("Connecting to 127.0.0.1:%1…").arg(server.port()));
    QTRY_VERIFY(window.isVisible());
    QVERIFY2(memo->placeholderText().startsWith(QLatin1String("Connecting to")) || memo->placeholderText().startsWith(QLatin1String("Waiting for the reply to")),
             qPrintable(memo->placeholderText()));
    QTRY_COMPARE(server.requests.size(), 1);
    // One handshake: the window sent none of its own.
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), 1);
    // Nothing can be sent while it waits: its buttons are greyed.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
}

// The window's face is the colour of the desktop's buttons, as the form
// was drawn: a spot with no control on it shows that colour, not the
// desktop's window colour.
void TestWindow::faceHasTheButtonsColour()
{
    const QPalette saved = QApplication::palette();
    QPalette desktop = saved;
    desktop.setColor(QPalette::Window, QColor(0xd0, 0x40, 0x40));
    desktop.setColor(QPalette::Button, QColor(0x40, 0xb0, 0x60));
    QApplication::setPalette(desktop);
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    Harness h;
    const QImage face = h.window.grab().toImage();
    const QColor spot = face.pixelColor(600, 5);
    QCOMPARE(spot.name(), desktop.color(QPalette::Button).name());
}

// The first paint is the settled window: nothing it shows changes while
// the window idles after it, with the reply in it or, when the service
// holds the reply past the bound, with the wait told.
void TestWindow::firstPaintIsTheSettledWindow_data()
{
    QTest::addColumn<int>("replyAfterMs");
    QTest::addColumn<bool>("replyShown");
    QTest::newRow("answers at once") << 0 << true;
    QTest::newRow("holds its reply") << 3000 << false;
}

void TestWindow::firstPaintIsTheSettledWindow()
{
    QFETCH(int, replyAfterMs);
    QFETCH(bool, replyShown);
    Harness h;
    h.delayMs = replyAfterMs;
    QImage first;
    EventWatcher watch(h.memo()->viewport(), QEvent::Paint, [&] {
        if (first.isNull())
            QTimer::singleShot(0, &h.window, [&] { first = h.window.grab().toImage(); });
    });
    h.window.FormCreate();
    h.window.showWithFirstReply();
    QTRY_VERIFY(!first.isNull());
    QTest::qWait(300);
    QCOMPARE(h.memo()->toPlainText().isEmpty(), !replyShown);
    if (!replyShown)
        QVERIFY(!h.memo()->placeholderText().isEmpty());
    QCOMPARE(h.window.grab().toImage(), first);
}

void TestWindow::visibleBeforeTheHandshakeEnds()
{
    Harness h;
    h.delayMs = 400;
    QSignalSpy finished(&h.window, &TFrmMain::handshakeFinished);
    h.window.show();
    h.window.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QTRY_COMPARE(h.server.requests.size(), 1);
    QCOMPARE(finished.count(), 0);
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"})
        QVERIFY2(!h.button(name)->isEnabled(), name);
    QVERIFY(finished.wait(5000));
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"})
        QVERIFY2(h.button(name)->isEnabled(), name);
    QCOMPARE(h.window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(h.memo()->toPlainText(), QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"));
}

void TestWindow::failureLines_data()
{
    QTest::addColumn<QByteArray>("response"); // empty: see the tag
    QTest::addColumn<QString>("shown");
    auto http = [](int status, const QByteArray &body, const QByteArray &extra = {}) {
        return CannedReply::http(status, body, extra).bytes;
    };
    const QByteArray good = encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}"));
    QTest::newRow("refused") << QByteArray() << QStringLiteral("refused the connection or could not be reached");
    QTest::newRow("silent") << QByteArray() << QStringLiteral("sent nothing for 0.3 seconds");
    QTest::newRow("close without reply") << QByteArray() << QStringLiteral("closed the connection without a reply");
    QTest::newRow("500") << http(500, good) << QStringLiteral("HTTP status 500");
    QTest::newRow("302") << http(302, good, "Location: http://elsewhere.example/app.php\r\n")
                         << QStringLiteral("redirected the request to http://elsewhere.example/app.php");
    QTest::newRow("over 1 MiB") << http(200, QByteArray(1100 * 1024, '0')) << QStringLiteral("larger than 1 MiB");
    QTest::newRow("not UTF-8") << http(200, "\xff\xfe" + good) << QStringLiteral("was not text");
    QTest::newRow("wrong key") << http(200, encrypted(QStringLiteral("{}"), QStringLiteral("Other"))) << QStringLiteral("des_key");
    QTest::newRow("not hex") << http(200, "<html>portal</html>") << QString();
    QTest::newRow("304") << http(304, good) << QStringLiteral("HTTP status 304");
    QTest::newRow("broken gzip") << http(200, "not gzip", "Content-Encoding: gzip\r\n")
                                 << QStringLiteral("The request failed: Decompression failed. Check");
    QTest::newRow("204") << http(204, QByteArray()) << QStringLiteral("answered the handshake with nothing, so no session was opened");
}

// The handshake meets each fault: the token and the reply stay empty, the
// output area says why, and the request arrived once.
void TestWindow::failureLines()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, shown);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    Harness h;
    h.client.exchange().setTransferTimeout(300);
    h.raw = response;
    h.silent = tag == QLatin1String("silent");
    h.closeWithoutReply = tag == QLatin1String("close without reply");
    if (tag == QLatin1String("refused"))
        h.server.setRefusing(true);
    g_qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureQtWarnings);
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    QVERIFY(h.open());
    QCOMPARE(h.client.session().G_ZAvikSeSsL, QString());
    QTest::qWait(100);
    restore.dismiss();
    qInstallMessageHandler(previous);
    QVERIFY2(g_qtWarnings.isEmpty(), qPrintable(g_qtWarnings.join(u'\n')));
    QCOMPARE(h.server.arrivals, tag == QLatin1String("refused") ? 0 : 1);
    const QString memo = h.memo()->toPlainText();
    if (shown.isEmpty()) {
        // Not hex: the conversion error's box, as before.
        QCOMPARE(h.window.errorsShown(), 1);
        QCOMPARE(memo, QString());
        return;
    }
    const QString message = h.shownMessage();
    QVERIFY2(message.contains(shown), qPrintable(memo));
    QVERIFY2(message.contains(QLatin1String("later requests go out without one")), qPrintable(memo));
    QVERIFY2(message.endsWith(QLatin1String("Press F5 to connect again.")), qPrintable(memo));
    QVERIFY2(h.memoFits(), qPrintable(memo));
    if (tag == QLatin1String("refused"))
        QVERIFY2(memo.contains(QStringLiteral("127.0.0.1:%1").arg(h.server.port())), qPrintable(memo));
    for (const QString &secret : {PassPhrase, GetDesKey8(PassPhrase), MutualKey})
        QVERIFY(!memo.contains(secret));
}

// A reply lost after the request went out: where the service may have
// acted on it, the line says so and how to check; elsewhere, try again.
void TestWindow::lostReplies_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("silent"); // else the connection closes without a reply
    QTest::addColumn<QString>("shown");
    QTest::newRow("register, closed") << "BtnReg" << false << QStringLiteral("the account may have been created");
    QTest::newRow("password, silent") << "Button5" << true << QStringLiteral("try logging in with the new password");
    QTest::newRow("password, closed") << "Button5" << false << QStringLiteral("try logging in with the new password");
    QTest::newRow("remote log-out, closed") << "Button1" << false << QStringLiteral("the other sessions may have been logged out");
    QTest::newRow("state, closed") << "Button7" << false << QStringLiteral("The request was not sent again; try again.");
    QTest::newRow("heartbeat, silent") << "Button9" << true << QStringLiteral("Try again later.");
}

void TestWindow::lostReplies()
{
    QFETCH(QString, button);
    QFETCH(bool, silent);
    QFETCH(QString, shown);
    Harness h;
    QVERIFY(h.open());
    h.client.exchange().setTransferTimeout(300);
    h.silent = silent;
    h.closeWithoutReply = !silent;
    QVERIFY(h.clickAndWait(qPrintable(button)));
    const QString memo = h.shownMessage();
    QVERIFY2(memo.contains(shown), qPrintable(memo));
    QCOMPARE(memo.contains(QLatin1String("may have been")), shown.contains(QLatin1String("may have been")) || shown.contains(QLatin1String("new password")));
}

void TestWindow::traceHoldsNoTypedSecret()
{
    Harness h;
    g_messages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    QVERIFY(h.open());
    const QString secret = QStringLiteral("Typed-Secret-1");
    for (const char *name : {"EdtPwd", "EdtPwdb", "Edit2", "Edit6", "Edit7", "Edit8"})
        h.box(name)->setText(secret);
    for (const char *name : {"BtnReg", "Button2", "Button7", "Button9", "Button1", "Button5"})
        QVERIFY(h.clickAndWait(name));
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    h.window.close();
    QVERIFY(finished.wait(5000));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(h.server.requests.size(), 8);
    QCOMPARE(g_messages.size(), 16);
    const QString all = g_messages.join(u'\n');
    for (const QString &s : {secret, PassPhrase, GetDesKey8(PassPhrase), MutualKey})
        QVERIFY2(!all.contains(s, Qt::CaseInsensitive), qPrintable(s));
}

void TestWindow::settingsDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xdg/zavik/zavik.conf"));
    {
        // Cancelled: nothing written.
        SettingsDialog dialog(path, Settings());
        dialog.open();
        // Its Cancel button cancels.
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!QFileInfo::exists(path));
    }
    SettingsDialog dialog(path, Settings());
    dialog.open();
    auto *url = dialog.findChild<QLineEdit *>(QStringLiteral("url"));
    auto *mutual = dialog.findChild<QLineEdit *>(QStringLiteral("mutual_key"));
    auto *des = dialog.findChild<QLineEdit *>(QStringLiteral("des_key"));
    auto *show = dialog.findChild<QCheckBox *>(QStringLiteral("showPassPhrase"));
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("problem"));
    QVERIFY(url && mutual && des && show && problem);
    QCOMPARE(des->echoMode(), QLineEdit::Password);
    show->setChecked(true);
    QCOMPARE(des->echoMode(), QLineEdit::Normal);
    show->setChecked(false);

    // Checked with the reader's rules: the dialog stays, nothing is written.
    url->setText(QStringLiteral("https://service.example/app.php?appid=1;x=2&m=abc"));
    mutual->setText(QStringLiteral("ab&cd"));
    des->setText(QStringLiteral("pass;phrase\\1"));
    QCoreApplication::processEvents();
    const int widthBefore = dialog.width();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY(problem->isVisible() && problem->text().contains(QLatin1String("mutual_key")));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!dialog.windowTitle().contains(QLatin1String("pass")));
    // The box at fault has focus, each setting shows its form, and the
    // dialog grew with the text: no box or line of it is squeezed.
    QCOMPARE(dialog.focusWidget(), mutual);
    for (QLineEdit *box : {url, mutual, des})
        QVERIFY2(!box->placeholderText().isEmpty() && !box->toolTip().isEmpty(), qPrintable(box->objectName()));
    QCoreApplication::processEvents();
    for (QLineEdit *box : {url, mutual, des})
        QVERIFY2(box->height() >= box->sizeHint().height(), qPrintable(box->objectName()));
    QVERIFY(problem->height() >= problem->heightForWidth(problem->width()));
    // Grew down, not across: the problem's lines wrap within the dialog.
    QCOMPARE(dialog.width(), widthBefore);
    url->setText(QStringLiteral("ftp://service.example/"));
    dialog.accept();
    QCOMPARE(dialog.focusWidget(), url);
    // The complaint goes as soon as the box changes.
    QVERIFY(problem->isVisible());
    QTest::keyClick(url, Qt::Key_Backspace);
    QVERIFY(!problem->isVisible());
    url->setText(QStringLiteral("https://service.example/app.php?appid=1;x=2&m=abc"));

    mutual->setText(MutualKey);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QFile::Permissions perms = QFileInfo(path).permissions();
    QCOMPARE(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    QVERIFY(perms & QFile::ReadOwner);
    QString error;
    const std::optional<Settings> back = Settings::load(path, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->CG_ServerUrl, QUrl(QStringLiteral("https://service.example/app.php?appid=1;x=2&m=abc")));
    QCOMPARE(back->CG_MutualKey, MutualKey);
    QCOMPARE(back->CG_DesKey, QStringLiteral("pass;phrase\\1"));
}

// Each box's grey placeholder is read whole, in both languages: none is
// cut off with "…" (the whole form is in the tooltip).
void TestWindow::settingsDialogPlaceholdersFit_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << false;
    QTest::newRow("Chinese") << true;
}

void TestWindow::settingsDialogPlaceholdersFit()
{
    QFETCH(bool, chinese);
    const ProgramTranslation language(chinese);
    QVERIFY(language.loaded());
    QTemporaryDir dir;
    SettingsDialog dialog(dir.filePath(QStringLiteral("zavik.conf")), Settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const char *name : {"url", "mutual_key", "des_key"}) {
        auto *box = dialog.findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(box);
        // The box's text area: its width less the frame and the text margins.
        QStyleOptionFrame option;
        option.initFrom(box);
        const QRect area = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box)
                               .marginsRemoved(box->textMargins());
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->placeholderText()) <= area.width() - 4,
                 qPrintable(QStringLiteral("%1: %2 in %3").arg(box->placeholderText()).arg(box->fontMetrics().horizontalAdvance(box->placeholderText())).arg(area.width())));
    }
}

// Another program changes the file while the dialog is open: Save writes
// nothing and offers to read the file again, which shows its values; the
// dialog names the file a link leads to.
// The window's settings dialog shows the file as it is when it opens, not
// the values the session started with: another program's edit since then
// is shown and kept.
void TestWindow::windowsSettingsShowTheFileAsItIs()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    Harness h;
    auto writeFile = [&](const QString &desKey) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[service]\nurl = " + h.server.url().toEncoded() + "\nmutual_key = " + MutualKey.toLatin1()
                   + "\ndes_key = " + desKey.toLatin1() + "\n");
    };
    writeFile(PassPhrase);
    h.window.setSettingsPath(path);
    QVERIFY(h.open());
    writeFile(QStringLiteral("their new phrase"));
    h.window.openSettings();
    auto *dialog = h.window.findChild<SettingsDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("des_key"))->text(), QStringLiteral("their new phrase"));
    dialog->findChild<QLineEdit *>(QStringLiteral("mutual_key"))->setText(QStringLiteral("fedcba9876543210fedcba9876543210"));
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QString error;
    const std::optional<Settings> written = Settings::load(path, &error);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(written->CG_DesKey, QStringLiteral("their new phrase"));
    QCOMPARE(written->CG_MutualKey, QStringLiteral("fedcba9876543210fedcba9876543210"));
    // Closed, the dialog is gone; the settings open again, shown.
    QTRY_VERIFY(!h.window.findChild<SettingsDialog *>());
    QTRY_VERIFY(h.window.mayOpenSettings());
    h.window.openSettings();
    dialog = h.window.findChild<SettingsDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    // Asked for again from the window, the one dialog comes to the front.
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    h.window.openSettings();
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QCOMPARE(h.window.findChildren<SettingsDialog *>().size(), 1);
    dialog->reject();
    QTRY_VERIFY(!h.window.findChild<SettingsDialog *>());
}

// The settings open from the window only with a file to write and a
// session that has had its handshake (its menu entry greyed otherwise); a
// request from outside during the handshake opens them once it has ended.
void TestWindow::settingsOpenWithAFileAndASession_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("handshakeHeld");
    QTest::addColumn<bool>("opens");
    QTest::newRow("file, session open") << true << false << true;
    QTest::newRow("no file") << false << false << false;
    QTest::newRow("file, handshake held") << true << true << false;
}

void TestWindow::settingsOpenWithAFileAndASession()
{
    QFETCH(bool, withFile);
    QFETCH(bool, handshakeHeld);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    Harness h;
    if (withFile)
        h.window.setSettingsPath(dir.filePath(QStringLiteral("zavik.conf")));
    if (handshakeHeld) {
        h.delayMs = 400;
        h.window.show();
        h.window.FormCreate();
        QTRY_COMPARE(h.server.requests.size(), 1);
    } else {
        QVERIFY(h.open());
    }
    std::unique_ptr<QMenu> menu(h.window.outputMenu());
    QCOMPARE(menu->findChild<QAction *>(QStringLiteral("settings"))->isEnabled(), opens);
    // The menu entry shows its key.
    QCOMPARE(menu->findChild<QAction *>(QStringLiteral("settings"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QTest::keyClick(&h.window, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(h.window.findChild<SettingsDialog *>() != nullptr, opens);
    if (!handshakeHeld)
        return;
    h.window.showSettingsWhenReady();
    QVERIFY(!h.window.findChild<SettingsDialog *>());
    QTRY_VERIFY(h.window.findChild<SettingsDialog *>());
    QVERIFY(h.client.isOpen());
    // Once: closed, it stays closed through the exchanges after.
    h.window.findChild<SettingsDialog *>()->reject();
    QTRY_VERIFY(!h.window.findChild<SettingsDialog *>());
    h.delayMs = 0;
    QVERIFY(h.clickAndWait("Button7"));
    QTest::qWait(50);
    QVERIFY(!h.window.findChild<SettingsDialog *>());
}

// The close takes the settings dialog, the trace window and an error box
// with it; nothing of a Save can happen after.
void TestWindow::closeTakesItsChildWindows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    Harness h;
    h.window.setSettingsPath(path);
    QVERIFY(h.open());
    h.window.openSettings();
    h.window.showTrace();
    h.window.reportError(QStringLiteral("an error"));
    // The output area's menu, as a right click opens it.
    Q_EMIT h.memo()->customContextMenuRequested(QPoint(5, 5));
    auto visibleWindows = [] {
        QStringList names;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                names << w->objectName();
        names.sort();
        return names;
    };
    QTRY_COMPARE(visibleWindows().size(), 5);
    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    h.window.requestClose();
    QCOMPARE(visibleWindows(), QStringList());
    QVERIFY(finished.wait(5000));
    QVERIFY(!QFileInfo::exists(path));
}

void TestWindow::settingsDialogKeepsAnotherProgramsEdit()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.conf"));
    const QString link = dir.filePath(QStringLiteral("zavik.conf"));
    auto writeFile = [&](const QByteArray &desKey) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[service]\nurl = http://127.0.0.1:1/app.php\nmutual_key = " + MutualKey.toLatin1()
                   + "\ndes_key = " + desKey + "\n");
    };
    writeFile("first phrase");
    QVERIFY(QFile::link(target, link));
    QString error;
    const std::optional<Settings> current = Settings::load(link, &error);
    QVERIFY2(current, qPrintable(error));
    SettingsDialog dialog(link, *current);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [&](QLabel *l) { return l->text().contains(target); }));
    // The longer intro is not cut off either, and it makes the dialog
    // taller, not wider.
    const QLabel *cut = cutOffLabel(dialog);
    QVERIFY2(!cut, qPrintable(cut ? cut->text() : QString()));
    {
        SettingsDialog plain(target, *current);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QCOMPARE(dialog.width(), plain.width());
        QVERIFY(dialog.height() > plain.height());
    }
    auto *des = dialog.findChild<QLineEdit *>(QStringLiteral("des_key"));
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("problem"));
    QVERIFY(des && problem);
    // Not there until offered: a hidden button would end Tab before it.
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("readAgain")), nullptr);

    // A different size, so that the change shows whatever the clock's grain.
    writeFile("their longer phrase");
    des->setText(QStringLiteral("my phrase"));
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY2(problem->isVisible() && problem->text().contains(QLatin1String("changed by another program")),
             qPrintable(problem->text()));
    QPointer<QPushButton> readAgain = dialog.findChild<QPushButton *>(QStringLiteral("readAgain"));
    QVERIFY(readAgain && readAgain->isVisible());
    QCOMPARE(Settings::load(link, &error)->CG_DesKey, QStringLiteral("their longer phrase"));
    // Refused again: still the one button.
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.findChildren<QPushButton *>(QStringLiteral("readAgain")), QList<QPushButton *>{readAgain.data()});
    QCOMPARE(dialog.findChild<QDialogButtonBox *>()->buttons().count(readAgain.data()), 1);
    // Read again while the file cannot be used: why is said, and the offer stays.
    {
        QFile broken(target);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("[service]\ntypo = 1\n");
    }
    QTest::mouseClick(readAgain, Qt::LeftButton);
    QVERIFY2(problem->isVisible() && problem->text().contains(QLatin1String("typo")), qPrintable(problem->text()));
    QVERIFY(readAgain && readAgain->isVisible());
    QCOMPARE(des->text(), QStringLiteral("my phrase"));
    writeFile("their longer phrase");

    QTest::mouseClick(readAgain, Qt::LeftButton);
    QCOMPARE(des->text(), QStringLiteral("their longer phrase"));
    // Out of the box at once, and then gone.
    QVERIFY(!dialog.findChild<QDialogButtonBox *>()->buttons().contains(readAgain));
    QTRY_VERIFY(!readAgain);
    QVERIFY(!problem->isVisible());
    des->setText(QStringLiteral("my phrase"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(Settings::load(link, &error)->CG_DesKey, QStringLiteral("my phrase"));
}

void TestWindow::enterSendsTheTabsOperation_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("api");
    QTest::newRow("register") << 0
        << QStringList{"EdtUser", "EdtPwd", "EdtPwdb", "EdtQQ", "EdtMail", "EdtCoode", "EdtMobile", "EdtMibao_wenti", "EdtMibao_daan", "EdtExtension"}
        << QStringLiteral("registration.lg");
    QTest::newRow("log-in") << 1 << QStringList{"Edit1", "Edit2"} << QStringLiteral("login.lg");
    QTest::newRow("change password") << 2 << QStringList{"Edit5", "Edit6", "Edit7", "Edit8"} << QStringLiteral("password.lg");
}

void TestWindow::enterSendsTheTabsOperation()
{
    QFETCH(int, tab);
    QFETCH(QStringList, boxes);
    QFETCH(QString, api);
    Harness h;
    QVERIFY(h.open());
    h.child<QTabWidget>("PageControl1")->setCurrentIndex(tab);
    for (const QString &name : boxes) {
        QLineEdit *box = h.box(name.toLatin1());
        box->setFocus();
        const qsizetype before = h.server.requests.size();
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return h.server.requests.size() > before && !h.client.isBusy(); }, 5000));
        QTest::qWait(20);
        QCOMPARE(h.server.requests.size(), before + 1);
        QCOMPARE(apiOf(h.server.requests.last()), api);
        // Focus is back where it was.
        QCOMPARE(QApplication::focusWidget(), box);
    }
}

void TestWindow::focusComesBackAndCtrlQCloses()
{
    Harness h;
    QVERIFY(h.open());
    QPushButton *state = h.button("Button7");
    state->setFocus();
    QTest::keyClick(state, Qt::Key_Return);
    QTRY_COMPARE(h.server.requests.size(), 2);
    QTRY_VERIFY(!h.client.isBusy());
    QCOMPARE(apiOf(h.server.requests.last()), QStringLiteral("lginfo.lg"));
    QCOMPARE(QApplication::focusWidget(), state);

    QSignalSpy finished(&h.window, &TFrmMain::closeFinished);
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    QTest::keyClick(&h.window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!h.window.isVisible());
    QVERIFY(finished.wait(5000));
    QCOMPARE(apiOf(h.server.requests.last()), QStringLiteral("cancellation.lg"));
}

// The shipped translation and Qt's own, as the program installs them for zh_CN.
void TestWindow::chineseTextsAndCaptions()
{
    auto captions = [](QWidget &w) {
        QStringList all{w.windowTitle()};
        for (QLabel *l : w.findChildren<QLabel *>())
            all << l->text();
        for (QPushButton *b : w.findChildren<QPushButton *>())
            all << b->text();
        auto *pages = w.findChild<QTabWidget *>();
        for (int i = 0; i < pages->count(); ++i)
            all << pages->tabText(i);
        return all;
    };
    QStringList english;
    {
        Harness h;
        english = captions(h.window);
    }
    QTranslator ours, qt;
    QVERIFY(ours.load(QStringLiteral(":/i18n/zavik_zh_CN.qm")));
    QVERIFY(qt.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qt);
    QCoreApplication::installTranslator(&ours);
    auto cleanup = qScopeGuard([&] {
        QCoreApplication::removeTranslator(&ours);
        QCoreApplication::removeTranslator(&qt);
    });

    Harness h;
    QCOMPARE(captions(h.window), english);
    QVERIFY(h.open());
    h.box("Edit2")->setText(QStringLiteral("a&b"));
    QTest::mouseClick(h.button("Button2"), Qt::LeftButton);
    QVERIFY2(h.shownMessage().startsWith(QStringLiteral("未发送任何内容：输入框 密码:")), qPrintable(h.memo()->toPlainText()));

    h.answer = [](const QString &) { return encrypted(QStringLiteral("{}"), QStringLiteral("OtherKey")); };
    QVERIFY(h.clickAndWait("Button7"));
    QVERIFY2(h.shownMessage().contains(QStringLiteral("无法用所配置的 des_key 解密")), qPrintable(h.memo()->toPlainText()));

    h.answer = [](const QString &) { return QByteArray("<html>portal</html>"); };
    QVERIFY(h.clickAndWait("Button7"));
    QMessageBox *box = h.window.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY2(box->button(QMessageBox::Ok)->text().contains(QStringLiteral("确定")), qPrintable(box->button(QMessageBox::Ok)->text()));
    QVERIFY2(box->text().contains(QStringLiteral("收到的是一个网页，而不是账号服务的回复")), qPrintable(box->text()));
}

// The program's own lines fit Memo1's visible width in both languages; the
// service's lines are shown as they came.
void TestWindow::ownMessagesFit_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("reason"); // None: the "&" note; -1: a service's reply
    const QList<FailureReason> reasons = {
        FailureReason::Unreachable, FailureReason::TimedOut, FailureReason::DeadlinePassed,
        FailureReason::Tls, FailureReason::HttpStatus, FailureReason::Redirect, FailureReason::TooLarge,
        FailureReason::NotText, FailureReason::Closed, FailureReason::Network, FailureReason::QueueFull,
        FailureReason::NotWholeBlocks, FailureReason::WrongKey, FailureReason::HeadRefused,
        FailureReason::ProxyAuth, FailureReason::ServiceAuth, FailureReason::Abandoned, FailureReason::ProxyFailed};
    for (const bool chinese : {false, true}) {
        const char *language = chinese ? "zh" : "en";
        for (const FailureReason reason : reasons)
            QTest::addRow("%s handshake %d", language, int(reason)) << chinese << int(Operation::Handshake) << int(reason);
        for (const Operation op : {Operation::Register, Operation::ChangePassword, Operation::RemoteLogout})
            QTest::addRow("%s lost reply %d", language, int(op)) << chinese << int(op) << int(FailureReason::DeadlinePassed);
        QTest::addRow("%s ampersand", language) << chinese << int(Operation::Register) << int(FailureReason::None);
    }
    QTest::newRow("a service's wide line") << false << int(Operation::Register) << -1;
}

void TestWindow::ownMessagesFit()
{
    QFETCH(bool, chinese);
    QFETCH(int, operation);
    QFETCH(int, reason);
    const ProgramTranslation language(chinese);
    QVERIFY(language.loaded());
    Harness h;
    QVERIFY(h.open());
    if (reason == -1) {
        // A service's line wider than the area stays one line, as it came.
        const QString wide = QStringLiteral("{\"code\":\"100\",\"msg\":\"%1\"}").arg(QString(300, u'x'));
        h.answer = [&](const QString &) { return encrypted(wide); };
        QVERIFY(h.clickAndWait("Button7"));
        QCOMPARE(h.memo()->toPlainText(), wide);
        QVERIFY(!h.memoFits());
        return;
    }
    QString message; // as the window was given it, before fitting
    if (FailureReason(reason) == FailureReason::None) {
        h.window.findChild<QTabWidget *>()->setCurrentIndex(0);
        h.box("EdtMibao_wenti")->setText(QStringLiteral("a&b"));
        QTest::mouseClick(h.button("BtnReg"), Qt::LeftButton);
    } else {
        Failure failure = Failure::of(FailureReason(reason));
        failure.httpStatus = 503;
        failure.via = QStringLiteral("proxy.branch-office.example.internal:3128");
        failure.detail = FailureReason(reason) == FailureReason::Redirect
            ? QStringLiteral("http://elsewhere.example/a/much/longer/path/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef")
            : FailureReason(reason) == FailureReason::ProxyAuth
            ? QStringLiteral("proxy.branch-office.example.internal:3128")
            : QStringLiteral("The host name was not found, and the certificate chain was not complete either");
        message = h.window.failureMessage(Operation(operation), failure);
        h.window.showOwnMessage(message);
    }
    const QString memo = h.memo()->toPlainText();
    QVERIFY(!memo.isEmpty());
    QVERIFY2(h.memoFits(), qPrintable(memo));
    QVERIFY2(memo.count(u'\n') >= 1, qPrintable(memo)); // what happened, then what to do
    // Nor is a line broken early: the text keeps a right margin as wide as
    // its left one (the caret's pixel aside), and where a line was broken
    // to fit, the next word (in Chinese, the next character) would cross it.
    QPlainTextEdit *area = h.memo();
    const int margin = int(area->document()->documentMargin());
    auto withinMargins = [&](const QString &text) {
        return margin + area->fontMetrics().horizontalAdvance(text) + area->cursorWidth() <= area->viewport()->width() - margin;
    };
    const QStringList lines = memo.split(u'\n');
    for (qsizetype i = 0; !message.isEmpty() && i + 1 < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString &next = lines[i + 1];
        QVERIFY2(withinMargins(line), qPrintable(line));
        const bool wide = line.back().unicode() >= 0x2e80 || next.front().unicode() >= 0x2e80;
        if (line.endsWith(u'.') || line.endsWith(u'。')
            || !message.contains(line + (wide ? QString() : QStringLiteral(" ")) + next.left(1)))
            continue; // a sentence's or a paragraph's end
        qsizetype taken = wide ? 1 : next.indexOf(u' ');
        if (taken < 0)
            taken = next.size();
        while (taken < next.size() && QStringLiteral("，。；：、！？）,.;:!?)").contains(next[taken]))
            ++taken;
        const QString longer = line + (wide ? QString() : QStringLiteral(" ")) + next.left(taken);
        QVERIFY2(!withinMargins(longer), qPrintable(longer));
    }
}

// Line fitting on its own, across widths, languages and punctuation: every
// line fits unless one character or word alone is wider, no line begins with
// closing punctuation or inside a character, and nothing but the blanks at a
// break is lost.
void TestWindow::fittingKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ems"); // the width, in widths of 中
    const QString english = QStringLiteral("The service at 127.0.0.1:8080 refused the connection, or could not be "
                                           "reached; check that it is running.");
    const QString chinese = QStringLiteral("服务（127.0.0.1:8080）拒绝了连接，或无法连接；请检查它是否正在运行。"
                                           "请稍后再试，或者检查设置！");
    // Ideographs outside the BMP (each a surrogate pair), an accented letter
    // made of two code points, and an emoji sequence of five.
    const QString beyond = QStringLiteral("𠀀𠀁𠀂，𠀃𠀄𠀅𠀆。𠀇𠀈𠀉𠀊𠀋，𠀌𠀍𠀎𠀏𠀐𠀑𠀒");
    const QString composed = QStringLiteral("Cafe\u0301 cafe\u0301 cafe\u0301 👩\u200d👩\u200d👧 👩\u200d👩\u200d👧 "
                                            "cafe\u0301cafe\u0301cafe\u0301cafe\u0301cafe\u0301.");
    for (const int ems : {1, 2, 3, 5, 8, 13, 40}) {
        QTest::addRow("english, %d", ems) << english << ems;
        QTest::addRow("chinese, %d", ems) << chinese << ems;
        QTest::addRow("beyond the BMP, %d", ems) << beyond << ems;
        QTest::addRow("composed, %d", ems) << composed << ems;
    }
    QTest::newRow("a comma after a word wider than the area") << QStringLiteral("Unbreakablewordhere，next") << 3;
    // A paragraph's last sentence ends it: no empty line after its "。".
    QTest::newRow("ending in 。") << QStringLiteral("服务拒绝了连接。请稍后再试。") << 40;
}

void TestWindow::fittingKeepsWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, ems);
    QFont font(TFrmMain::windowFamily());
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int width = ems * metrics.horizontalAdvance(QStringLiteral("中"));
    const QStringList lines = fittedText(text, metrics, width).split(u'\n');

    QString rejoined;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    const QString closing = QStringLiteral("，。；：、！？）,.;:!?)");
    qsizetype at = 0;
    for (const QString &line : lines) {
        QVERIFY2(!line.isEmpty(), qPrintable(lines.join(u'|')));
        // Where the line begins in the text: past the blanks of the break.
        while (text[at] == u' ' && !line.startsWith(u' '))
            ++at;
        QVERIFY2(text.mid(at, line.size()) == line, qPrintable(line));
        characters.setPosition(at);
        QVERIFY2(characters.isAtBoundary(), qPrintable(line));
        QVERIFY2(at == 0 || !closing.contains(line.front()), qPrintable(lines.join(u'|')));
        // One character with the closing punctuation that stays with it.
        QString unit = line;
        while (unit.size() > 1 && closing.contains(unit.back()))
            unit.chop(1);
        const bool oneUnit = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, unit).toNextBoundary() == unit.size();
        const bool oneWord = !line.contains(u' ') && line.front().unicode() < 0x2e80;
        QVERIFY2(metrics.horizontalAdvance(line) <= width || oneUnit || oneWord, qPrintable(line));
        at += line.size();
        rejoined += line;
    }
    QCOMPARE(at, text.size());
    QCOMPARE(QString(rejoined).remove(u' '), QString(text).remove(u' '));
    // A sentence exactly as wide as the area stays one line; a pixel less breaks it.
    if (!text.contains(u'。') && !text.contains(QLatin1String(". "))) {
        const int whole = metrics.horizontalAdvance(text);
        QCOMPARE(fittedText(text, metrics, whole), text);
        QVERIFY(fittedText(text, metrics, whole - 1).contains(u'\n'));
    }
}

// F5 after a failed start opens a session, as at start.
void TestWindow::connectAgain()
{
    Harness h;
    h.server.setRefusing(true);
    QVERIFY(h.open());
    QCOMPARE(h.client.session().G_ZAvikSeSsL, QString());
    QVERIFY(h.shownMessage().contains(QLatin1String("Press F5 to connect again.")));
    auto pressF5 = [&] { QTest::keyClick(&h.window, Qt::Key_F5); };

    h.server.setRefusing(false);
    h.delayMs = 300;
    pressF5();
    // Pressed again while that handshake is out: nothing more goes.
    QTRY_COMPARE(h.handshakes(), 1);
    pressF5();
    QTRY_COMPARE(h.client.session().G_ZAvikSeSsL, QStringLiteral("T0KEN"));
    QTest::qWait(100);
    QCOMPARE(h.handshakes(), 1);
    QTRY_VERIFY(!h.client.isBusy());

    QVERIFY(h.button("Button2")->isEnabled());
    QVERIFY(!h.window.Timer1()->isActive());
}

// F5 while logged in ends the session as a close does, then opens a new
// one: the log-out of the old token reaches the service first, whatever
// the new handshake meets, and the window follows the token the client holds.
void TestWindow::f5EndsTheSessionFirst_data()
{
    QTest::addColumn<QString>("handshake"); // what the new handshake meets
    QTest::addColumn<bool>("pressedWhileBusy");
    QTest::newRow("answered") << QStringLiteral("answered") << false;
    QTest::newRow("answered, pressed during an exchange") << QStringLiteral("answered") << true;
    QTest::newRow("503") << QStringLiteral("503") << false;
    QTest::newRow("connection refused") << QStringLiteral("refused") << false;
    QTest::newRow("time-out") << QStringLiteral("time-out") << false;
    // What came back is no reply: nothing of it is taken for a token.
    QTest::newRow("not a reply") << QStringLiteral("not hex") << false;
}

void TestWindow::f5EndsTheSessionFirst()
{
    QFETCH(QString, handshake);
    QFETCH(bool, pressedWhileBusy);
    Harness h;
    h.client.exchange().setTransferTimeout(500);
    h.answer = [&](const QString &api) {
        if (api == QLatin1String("ZAvikSeSsL.in"))
            return encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"%1\"}").arg(h.token));
        return encrypted(QStringLiteral("{\"code\":\"123\"}"));
    };
    QVERIFY(h.open());
    QVERIFY(h.clickAndWait("Button2"));
    QVERIFY(!h.button("Button2")->isEnabled());
    QVERIFY(h.window.Timer1()->isActive());
    // Greyed, 登录 says why and how to log in again.
    QVERIFY2(h.button("Button2")->toolTip().contains(QLatin1String("press F5")), qPrintable(h.button("Button2")->toolTip()));
    const qsizetype before = h.server.requests.size();

    h.token = QStringLiteral("T1KEN");
    bool renewing = false;
    const auto answerAsUsual = h.server.responder;
    h.server.responder = [&, answerAsUsual](const RecordedRequest &request) {
        CannedReply reply = answerAsUsual(request);
        const QString api = apiOf(request);
        if (api == QLatin1String("cancellation.lg") && handshake == QLatin1String("refused")) {
            // Answered, then nothing listens any more.
            reply = CannedReply::http(200, h.answer(api), "Connection: close\r\n");
            reply.close = true;
            QTimer::singleShot(0, &h.server, [&] { h.server.setRefusing(true); });
        } else if (api == QLatin1String("ZAvikSeSsL.in") && renewing) {
            if (handshake == QLatin1String("503"))
                reply = CannedReply::http(503, QByteArray());
            else if (handshake == QLatin1String("time-out"))
                reply.silent = true;
            else if (handshake == QLatin1String("not hex"))
                reply = CannedReply::http(200, "<html>Sign in first</html>");
        }
        return reply;
    };
    renewing = true;
    if (pressedWhileBusy) {
        h.delayOfApi[QStringLiteral("lginfo.lg")] = 300;
        QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
        QTRY_COMPARE(h.server.requests.size(), before + 1);
    }
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QTest::qWait(100);

    QStringList expected{QStringLiteral("cancellation.lg")};
    if (pressedWhileBusy)
        expected.prepend(QStringLiteral("lginfo.lg"));
    if (handshake != QLatin1String("refused"))
        expected << QStringLiteral("ZAvikSeSsL.in");
    QCOMPARE(h.apis().mid(before), expected);
    // Each went out after the one before it was carried out.
    for (qsizetype i = before; i < h.server.requests.size() - 1; ++i)
        QCOMPARE(h.server.carriedOut.value(i), int(i));
    const qsizetype logout = before + (pressedWhileBusy ? 1 : 0);
    QCOMPARE(h.tokenOf(logout), QStringLiteral("T0KEN"));

    const bool opened = handshake == QLatin1String("answered");
    QCOMPARE(h.client.session().G_ZAvikSeSsL, opened ? QStringLiteral("T1KEN") : QString());
    QVERIFY(!h.window.Timer1()->isActive());
    QVERIFY(h.button("Button2")->isEnabled());
    QVERIFY(!h.button("Button2")->accessibleDescription().contains(QLatin1String("press F5")));
    if (handshake == QLatin1String("not hex")) {
        // Told as the error report it is, in a box of its own.
        QMessageBox *box = h.window.findChild<QMessageBox *>();
        QVERIFY(box);
        QVERIFY2(box->text().contains(QLatin1String("is a web page")), qPrintable(box->text()));
        box->accept();
    } else if (!opened) {
        QVERIFY2(h.shownMessage().contains(QLatin1String("Press F5 to connect again.")), qPrintable(h.shownMessage()));
    }

    // Nothing later carries the token that was logged out.
    h.server.setRefusing(false);
    QVERIFY(h.clickAndWait("Button7"));
    QCOMPARE(h.tokenOf(int(h.server.requests.size()) - 1), opened ? QStringLiteral("T1KEN") : QString());
}

// Settings saved from the running window take effect as F5 does: the old
// session is logged out under the old settings first, then the handshake
// goes to the new address under the new pass phrase.
void TestWindow::settingsSavedFromTheWindowApplyAtOnce()
{
    const QString newPhrase = QStringLiteral("AnotherPhrase2027");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    Harness h;
    h.window.setSettingsPath(path);
    h.answer = [&](const QString &api) {
        if (api == QLatin1String("ZAvikSeSsL.in"))
            return encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"%1\"}").arg(h.token));
        return encrypted(QStringLiteral("{\"code\":\"123\"}"));
    };
    RawHttpServer other;
    bool oldLoggedOutFirst = false;
    other.responder = [&](const RecordedRequest &request) {
        oldLoggedOutFirst = !h.server.carriedOut.isEmpty() && h.server.carriedOut.last() == int(h.server.requests.size()) - 1
            && apiOf(h.server.requests.last()) == QLatin1String("cancellation.lg");
        const QString envelope = BodyCodec(newPhrase).decodeRequest(request.body).text;
        return CannedReply::http(200, encrypted(envelope.startsWith(QLatin1String("api=ZAvikSeSsL.in&"))
                                                    ? QStringLiteral("{\"code\":\"100\",\"data\":\"N3W\"}")
                                                    : QStringLiteral("{\"code\":\"100\"}"),
                                                newPhrase));
    };
    QVERIFY(h.open());
    QVERIFY(h.clickAndWait("Button2"));
    QVERIFY(h.window.Timer1()->isActive());

    h.window.openSettings();
    auto *dialog = h.window.findChild<SettingsDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("url"))->setText(other.url().toString());
    dialog->findChild<QLineEdit *>(QStringLiteral("des_key"))->setText(newPhrase);
    dialog->accept();
    QTRY_COMPARE(h.client.session().G_ZAvikSeSsL, QStringLiteral("N3W"));
    QTRY_VERIFY(!h.client.isBusy());
    QCOMPARE(apiOf(h.server.requests.last()), QStringLiteral("cancellation.lg"));
    QCOMPARE(h.tokenOf(int(h.server.requests.size()) - 1), QStringLiteral("T0KEN"));
    QCOMPARE(other.requests.size(), 1);
    QVERIFY(oldLoggedOutFirst);
    QVERIFY(!h.window.Timer1()->isActive());
    QVERIFY(h.button("Button2")->isEnabled());
    QString error;
    const std::optional<Settings> written = Settings::load(path, &error);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(written->CG_DesKey, newPhrase);
    // Later requests go to the new service only.
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QTRY_COMPARE(other.requests.size(), 2);
    QTRY_VERIFY(!h.client.isBusy());
    QCOMPARE(fieldsOf(BodyCodec(newPhrase).decodeRequest(other.requests.last().body).text).value(1).second, QStringLiteral("N3W"));
}

// A settings file that cannot be used, at start: the box offers the
// dialog, and the file is read again after a save. At each box the person
// opens the dialog ("open") or closes the box ("close"); in the dialog they
// type good values and save, and cancel when it says why it will not.
void TestWindow::settingsErrorOffersTheDialog_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QStringList>("atEachBox");
    QTest::addColumn<QString>("dialogRefused"); // part of the dialog's reason, if it gave one
    QTest::newRow("missing file, saved") << QByteArray() << QStringList{"open"} << QString();
    QTest::newRow("closed at once") << QByteArray("[service]\ntypo = 1\n") << QStringList{"close"} << QString();
    // The save would keep a line the reader refuses: the dialog names it.
    QTest::newRow("unknown key, refused, cancelled") << QByteArray("[service]\ntypo = 1\n") << QStringList{"open"}
                                                     << QStringLiteral("typo");
}

void TestWindow::settingsErrorOffersTheDialog()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, atEachBox);
    QFETCH(QString, dialogRefused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zavik.conf"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    QVERIFY(!Settings::load(path, &error));

    int boxes = 0;
    int dialogs = 0;
    QString refused;
    bool enterOpens = true;
    QTimer person;
    person.setInterval(20);
    connect(&person, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QCOMPARE(box->text(), error);
            // Enter opens the settings (checked after: the box is answered either way).
            enterOpens = enterOpens && box->defaultButton() == box->findChild<QPushButton *>(QStringLiteral("openSettings"));
            const QString action = atEachBox.value(boxes++, QStringLiteral("close"));
            if (action == QLatin1String("open"))
                box->findChild<QPushButton *>(QStringLiteral("openSettings"))->click();
            else
                box->button(QMessageBox::Close)->click();
        } else if (auto *dialog = qobject_cast<SettingsDialog *>(modal)) {
            auto *problem = dialog->findChild<QLabel *>(QStringLiteral("problem"));
            if (problem->isVisible()) {
                refused = problem->text();
                dialog->reject();
                return;
            }
            ++dialogs;
            dialog->findChild<QLineEdit *>(QStringLiteral("url"))->setText(QStringLiteral("http://127.0.0.1:1/"));
            dialog->findChild<QLineEdit *>(QStringLiteral("mutual_key"))->setText(MutualKey);
            dialog->findChild<QLineEdit *>(QStringLiteral("des_key"))->setText(PassPhrase);
            dialog->accept();
        }
    });
    person.start();
    const std::optional<Settings> settings = SettingsDialog::repairAfter(path, error);
    person.stop();
    QVERIFY(enterOpens);
    QCOMPARE(boxes, atEachBox.size());
    QCOMPARE(dialogs, int(atEachBox.count(QStringLiteral("open"))));
    QCOMPARE(refused.isEmpty(), dialogRefused.isEmpty());
    QVERIFY2(refused.contains(dialogRefused), qPrintable(refused));
    const bool saved = dialogs > 0 && refused.isEmpty();
    QCOMPARE(bool(settings), saved);
    QFile file(path);
    QCOMPARE(file.exists(), saved || !content.isEmpty());
    if (saved)
        QCOMPARE(settings->CG_DesKey, PassPhrase);
    else if (file.exists()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

// The desktop entry's settings action, run while a window is open on the
// same file: the window opens its settings, and the new start ends without
// a window or a request of its own. With no window answering (none, or a
// socket left by one that crashed), the start opens the dialog itself. A
// second window on the same file leaves the requests to the first.
void TestWindow::settingsActionReachesTheRunningWindow_data()
{
    QTest::addColumn<QString>("before"); // what is on the socket's path
    QTest::addColumn<bool>("reached");
    QTest::newRow("window running") << QStringLiteral("window") << true;
    QTest::newRow("socket left over, then a window") << QStringLiteral("left over") << true;
    QTest::newRow("a second window too") << QStringLiteral("two windows") << true;
    QTest::newRow("no window") << QStringLiteral("none") << false;
}

void TestWindow::settingsActionReachesTheRunningWindow()
{
    QFETCH(QString, before);
    QFETCH(bool, reached);
    const RuntimeFolder runtime;

    Harness h;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    Settings current;
    current.CG_ServerUrl = h.server.url();
    current.CG_MutualKey = MutualKey;
    current.CG_DesKey = PassPhrase;
    QString error;
    QCOMPARE(current.save(path, &error), Settings::SaveResult::Saved);
    h.window.setSettingsPath(path);
    QVERIFY(h.open());
    const qsizetype requests = h.server.requests.size();

    const QString socket = SettingsHandOver::socketPath(path);
    QVERIFY(!socket.isEmpty());
    if (before == QLatin1String("left over")) {
        // Bound and never listened on: connecting is refused.
        const int fd = boundLocalSocket(socket);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socket));
    }
    SettingsHandOver first;
    SettingsHandOver second;
    int secondTook = 0;
    connect(&first, &SettingsHandOver::settingsRequested, &h.window, &TFrmMain::showSettingsWhenReady);
    connect(&second, &SettingsHandOver::settingsRequested, this, [&] { ++secondTook; });
    if (before != QLatin1String("none")) {
        first.listen(path);
        QTRY_VERIFY(first.isListening());
    }
    if (before == QLatin1String("two windows")) {
        second.listen(path);
        QTest::qWait(200);
        QVERIFY(!second.isListening());
    }

    QProcess zavik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zavik.setProcessEnvironment(env);
    zavik.start(QStringLiteral(ZAVIK_PATH), {QStringLiteral("--settings"), QStringLiteral("--config"), path});
    QVERIFY(zavik.waitForStarted(10000));
    if (reached) {
        QTRY_VERIFY_WITH_TIMEOUT(zavik.state() == QProcess::NotRunning, 20000);
        QCOMPARE(zavik.exitCode(), 0);
        QVERIFY(QString::fromUtf8(zavik.readAllStandardOutput()).contains(QLatin1String("already running")));
        auto *dialog = h.window.findChild<SettingsDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->reject();
    } else {
        // Its own dialog waits for the person; SIGTERM cancels it.
        QTest::qWait(500);
        QCOMPARE(zavik.state(), QProcess::Running);
        zavik.terminate();
        QVERIFY(zavik.waitForFinished(20000));
        QCOMPARE(zavik.exitCode(), 2);
        QVERIFY(QString::fromUtf8(zavik.readAllStandardError()).contains(QLatin1String("Nothing was written.")));
        QVERIFY(!h.window.findChild<SettingsDialog *>());
    }
    QCOMPARE(secondTook, 0);
    // No second session from the new start.
    QCOMPARE(h.server.requests.size(), requests);
}

// The window's socket answers its one request, also in parts, and drops
// anything else at once and a peer that says nothing once its deadline
// has passed, not before.
void TestWindow::handOverTakesOnlyItsRequest_data()
{
    QTest::addColumn<QByteArrayList>("parts");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the request") << QByteArrayList{"settings\n"} << true;
    QTest::newRow("in two parts") << QByteArrayList{"sett", "ings\n"} << true;
    QTest::newRow("another request") << QByteArrayList{"open\n"} << false;
    QTest::newRow("the request and more") << QByteArrayList{"settings\nsettings\n"} << false;
    QTest::newRow("nothing") << QByteArrayList{} << false;
}

void TestWindow::handOverTakesOnlyItsRequest()
{
    QFETCH(QByteArrayList, parts);
    QFETCH(bool, taken);
    const RuntimeFolder runtime;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    SettingsHandOver handOver;
    int requests = 0;
    connect(&handOver, &SettingsHandOver::settingsRequested, this, [&] { ++requests; });
    handOver.listen(path);
    QTRY_VERIFY(handOver.isListening());

    QLocalSocket peer;
    QElapsedTimer sinceConnected;
    peer.connectToServer(SettingsHandOver::socketPath(path));
    QVERIFY(peer.waitForConnected(2000));
    sinceConnected.start();
    for (const QByteArray &part : parts) {
        peer.write(part);
        peer.flush();
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QLocalSocket::UnconnectedState || peer.bytesAvailable() > 0,
                             AnswerDeadlineMs + 2000);
    QCOMPARE(peer.readAll(), taken ? QByteArray(SettingsHandOver::Taken) : QByteArray());
    QCOMPARE(requests, taken ? 1 : 0);
    if (parts.isEmpty())
        QVERIFY2(sinceConnected.elapsed() >= AnswerDeadlineMs,
                 qPrintable(QString::number(sinceConnected.elapsed())));
    else
        QVERIFY2(sinceConnected.elapsed() < AnswerDeadlineMs, qPrintable(QString::number(sinceConnected.elapsed())));
}

namespace {

// The asking side, as a new start does it, on a thread of its own so that
// the hand-overs of this one can answer meanwhile.
std::future<bool> askInThread(const QString &path)
{
    return std::async(std::launch::async, [path] { return SettingsHandOver::askRunningWindow(path); });
}

bool answered(std::future<bool> asked)
{
    if (!QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         AnswerDeadlineMs + 3000))
        return false;
    return asked.get();
}

} // namespace

// Two windows on one file that start together: one answers. Once it
// closes (it is closing, or ended), the other takes over, and a start
// reaches it; a window that cannot show the dialog answers that it did not.
void TestWindow::handOverPassesToTheNextWindow()
{
    const RuntimeFolder runtime;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    SettingsHandOver first;
    SettingsHandOver second;
    int firstTook = 0, secondTook = 0;
    connect(&first, &SettingsHandOver::settingsRequested, this, [&] { ++firstTook; });
    connect(&second, &SettingsHandOver::settingsRequested, this, [&] { ++secondTook; });
    first.listen(path);
    second.listen(path);
    QTRY_VERIFY(first.isListening() || second.isListening());
    QTest::qWait(SettingsHandOver::RetryMs + 200);
    QVERIFY(first.isListening() != second.isListening());
    // Listening costs nothing while idle: its retry is a timer of a second,
    // not a loop, and the one that waits keeps no descriptor of its tries.
    const qsizetype descriptors = openDescriptors();
    const std::clock_t cpuBefore = std::clock();
    QTest::qWait(SettingsHandOver::RetryMs + 200);
    const double cpuMs = double(std::clock() - cpuBefore) * 1000 / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
    QCOMPARE(openDescriptors(), descriptors);
    // Their lock files are the user's alone.
    const QString socket = SettingsHandOver::socketPath(path);
    for (const QString &lock : {socket + QStringLiteral(".lock"), socket + QStringLiteral(".windows")}) {
        QVERIFY2(QFileInfo::exists(lock), qPrintable(lock));
        QCOMPARE(QFile::permissions(lock) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
    // So is the socket: nobody else may even connect to it.
    struct stat socketStat = {};
    QCOMPARE(::stat(QFile::encodeName(socket).constData(), &socketStat), 0);
    QVERIFY(S_ISSOCK(socketStat.st_mode));
    QCOMPARE(socketStat.st_mode & 0077, mode_t(0));
    SettingsHandOver &answering = first.isListening() ? first : second;
    SettingsHandOver &next = first.isListening() ? second : first;
    int &answeringTook = first.isListening() ? firstTook : secondTook;
    int &nextTook = first.isListening() ? secondTook : firstTook;

    QVERIFY(answered(askInThread(path)));
    QCOMPARE(answeringTook, 1);
    answering.setCanShow([] { return false; });
    QVERIFY(!answered(askInThread(path)));
    QCOMPARE(answeringTook, 1);

    // Asked just as it closes: the next one is reached all the same.
    std::future<bool> asked = askInThread(path);
    answering.close();
    QVERIFY(answered(std::move(asked)));
    QVERIFY(next.isListening());
    QCOMPARE(nextTook, 1);
    next.close();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!answered(askInThread(path)));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFileInfo::exists(SettingsHandOver::socketPath(path)));
    // The asking holds nothing: a window started after it answers.
    SettingsHandOver third;
    third.listen(path);
    QTRY_VERIFY(third.isListening());
    QVERIFY(answered(askInThread(path)));
    third.close();
    clock.restart();
    QVERIFY(!answered(askInThread(path)));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // A window that goes without a close leaves the name free as well, and
    // the socket of one that crashed is no hindrance.
    {
        SettingsHandOver fourth;
        fourth.listen(path);
        QTRY_VERIFY(fourth.isListening());
    }
    const int stale = boundLocalSocket(socket);
    QVERIFY(stale >= 0);
    ::close(stale);
    SettingsHandOver fifth;
    fifth.listen(path);
    QTRY_VERIFY(fifth.isListening());
    QVERIFY(answered(askInThread(path)));
}

// A socket at the name whose listener runs as another user is not a
// window of ours: its "ok" is not believed, and the start opens its own dialog.
void TestWindow::handOverTrustsNoOtherUser()
{
    if (::geteuid() != 0)
        QSKIP("Listening as another user needs root; nothing was tried.");
    const RuntimeFolder runtime;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    const QString socketPath = SettingsHandOver::socketPath(path);
    const int listener = boundLocalSocket(socketPath);
    QVERIFY(listener >= 0);
    // The listener's credentials are those of the process that listens.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 4) != 0)
            ::_exit(1);
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                ::_exit(1);
            char request[64];
            [[maybe_unused]] const ssize_t got = ::read(peer, request, sizeof request);
            [[maybe_unused]] const ssize_t sent = ::write(peer, SettingsHandOver::Taken, sizeof SettingsHandOver::Taken - 1);
            ::close(peer);
        }
    }
    ::close(listener);
    auto endChild = qScopeGuard([&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    QVERIFY(child > 0);
    QTRY_VERIFY(QFileInfo::exists(socketPath));
    QTest::qWait(100); // listening by now
    QVERIFY(!answered(askInThread(path)));
}

// Only a runtime folder that is the user's own and closed to others holds
// the socket: in one others can write, a socket they planted would answer.
void TestWindow::handOverOnlyInAPrivateFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("used");
    QTest::newRow("0700") << 0700 << true;
    QTest::newRow("0710") << 0710 << false;
    QTest::newRow("1777") << 01777 << false;
}

void TestWindow::handOverOnlyInAPrivateFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, used);
    const RuntimeFolder runtime;
    QCOMPARE(::chmod(QFile::encodeName(runtime.dir.path()).constData(), mode_t(mode)), 0);
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    QCOMPARE(!SettingsHandOver::socketPath(path).isEmpty(), used);
    if (used) {
        // With no window, the asking finds none at once and leaves nothing behind.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!answered(askInThread(path)));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(QDir(runtime.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden),
                 QStringList());
        // Nor is a private folder of another user's, whatever its mode.
        if (::geteuid() == 0) {
            QCOMPARE(::chown(QFile::encodeName(runtime.dir.path()).constData(), 65534, 65534), 0);
            const QString foreign = SettingsHandOver::socketPath(path);
            QCOMPARE(::chown(QFile::encodeName(runtime.dir.path()).constData(), 0, 0), 0);
            QCOMPARE(foreign, QString());
        }
        // The same folder named relatively is not the user's runtime folder.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QFileInfo(runtime.dir.path()).path()));
        qputenv("XDG_RUNTIME_DIR", QFileInfo(runtime.dir.path()).fileName().toLocal8Bit());
        const QString relative = SettingsHandOver::socketPath(path);
        qputenv("XDG_RUNTIME_DIR", runtime.dir.path().toLocal8Bit());
        QDir::setCurrent(cwd);
        QCOMPARE(relative, QString());
        return;
    }
    // A socket planted where the window's would be, that answers "ok".
    QLocalServer planted;
    QVERIFY(planted.listen(runtime.filePath(QStringLiteral("zavik-planted.socket"))));
    SettingsHandOver window;
    window.listen(path);
    QTest::qWait(100);
    QVERIFY(!window.isListening());
    QVERIFY(!answered(askInThread(path)));
}

// The asking side waits once, for all its steps: a peer that answers a
// byte at a time, each within the deadline, is given up at the deadline.
void TestWindow::handOverAskingHasOneDeadline()
{
    const RuntimeFolder runtime;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    QLocalServer slow;
    slow.setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY(slow.listen(SettingsHandOver::socketPath(path)));
    QList<QLocalSocket *> peers;
    connect(&slow, &QLocalServer::newConnection, this, [&] { peers << slow.nextPendingConnection(); });
    QTimer drip;
    int sent = 0;
    connect(&drip, &QTimer::timeout, this, [&] {
        for (QLocalSocket *peer : peers)
            peer->write(QByteArray(1, SettingsHandOver::Taken[std::min(sent, 2)]));
        ++sent;
    });
    drip.start(AnswerDeadlineMs * 3 / 4);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!answered(askInThread(path)));
    QVERIFY2(clock.elapsed() >= AnswerDeadlineMs - 50
                 && clock.elapsed() < AnswerDeadlineMs + 700,
             qPrintable(QString::number(clock.elapsed())));
}

// A flood of peers is held to eight (one more is dropped at once), and
// a socket lost when the descriptors ran out comes back once they are free.
void TestWindow::handOverSurvivesRunningOutOfDescriptors()
{
    const RuntimeFolder runtime;
    const QString path = runtime.filePath(QStringLiteral("zavik.conf"));
    const QString socketPath = SettingsHandOver::socketPath(path);
    SettingsHandOver window;
    window.listen(path);
    QTRY_VERIFY(window.isListening());

    // Eight peers at most, as a number of its own.
    const int maxPeers = 8;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    auto connectPeers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(socketPath);
            if (!peers.back()->waitForConnected(2000))
                return false;
        }
        return true;
    };
    QVERIFY(connectPeers(maxPeers + 1));
    QTRY_COMPARE(peers.back()->state(), QLocalSocket::UnconnectedState);
    QTest::qWait(100);
    for (int i = 0; i < maxPeers; ++i)
        QCOMPARE(peers[std::size_t(i)]->state(), QLocalSocket::ConnectedState);
    // Peers that leave make room at once, long before their deadline, and
    // none is kept: the one dropped at once neither.
    peers.clear();
    QTRY_VERIFY(window.findChildren<QLocalSocket *>().isEmpty());
    QTest::qWait(100);
    QVERIFY(connectPeers(maxPeers));
    QTest::qWait(100);
    for (const auto &peer : peers)
        QCOMPARE(peer->state(), QLocalSocket::ConnectedState);
    peers.clear();

    // Out of descriptors: Qt's server gives up its name when it cannot accept.
    rlimit before = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int open = int(openDescriptors());
    rlimit tight = before;
    tight.rlim_cur = rlim_t(open + 4);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        const sockaddr_un address = localAddress(socketPath);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        held.push_back(fd);
    }
    QTest::qWait(200);
    for (int fd : held)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window.isListening() && QFileInfo::exists(socketPath), SettingsHandOver::RetryMs + 2000);
    QVERIFY(answered(askInThread(path)));
}

// Focus moves only where the person moves it: a press, its exchange and
// its end leave it on the pressed button; a tab switch puts it straight
// into the new page's first box. Each change is one a screen reader reads.
void TestWindow::focusStaysPut()
{
    Harness h;
    QVERIFY(h.openActive());
    QStringList moves;
    const QMetaObject::Connection watch = connect(qApp, &QApplication::focusChanged, this, [&](QWidget *, QWidget *now) {
        moves << (now ? now->objectName() : QStringLiteral("(none)"));
    });
    auto stopWatching = qScopeGuard([&] { disconnect(watch); });
    QPushButton *state = h.button("Button7");
    state->setFocus(Qt::TabFocusReason);
    moves.clear();
    h.delayMs = 300;
    QTest::keyClick(state, Qt::Key_Space);
    QTRY_VERIFY(h.client.isBusy());
    QCOMPARE(QApplication::focusWidget(), state);
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QCOMPARE(h.server.requests.size(), 2);
    QCOMPARE(QApplication::focusWidget(), state);
    QCOMPARE(moves, QStringList());
    // Pressed again while busy, it sends nothing more.
    QTest::keyClick(state, Qt::Key_Space);
    QTRY_VERIFY(h.client.isBusy());
    QTest::keyClick(state, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QTest::qWait(50);
    QCOMPARE(h.server.requests.size(), 3);
    // Moved on by the person during the wait, it stays where it was put.
    QTest::keyClick(state, Qt::Key_Space);
    QTRY_VERIFY(h.client.isBusy());
    QTest::keyClick(state, Qt::Key_Tab);
    QWidget *movedTo = QApplication::focusWidget();
    QVERIFY(movedTo != state);
    moves.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QCOMPARE(h.server.requests.size(), 4);
    QTest::qWait(50);
    QCOMPARE(QApplication::focusWidget(), movedTo);
    QCOMPARE(moves, QStringList());

    const QList<QPair<Qt::Key, Qt::KeyboardModifiers>> switches = {
        {Qt::Key_PageDown, Qt::ControlModifier}, {Qt::Key_PageUp, Qt::ControlModifier}, {Qt::Key_Tab, Qt::ControlModifier},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto &[key, modifiers] : switches) {
        h.box("Edit1")->setFocus(Qt::TabFocusReason);
        h.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        moves.clear();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        const bool back = key == Qt::Key_PageUp || key == Qt::Key_Backtab;
        const QString expected = back ? QStringLiteral("EdtUser") : QStringLiteral("Edit5");
        QVERIFY2(moves == QStringList{expected}, qPrintable(moves.join(u',')));
    }
}

void TestWindow::focusAndTabKeys()
{
    Harness h;
    QVERIFY(h.openActive());
    QCOMPARE(QApplication::focusWidget(), h.box("Edit1"));
    auto *pages = h.child<QTabWidget>("PageControl1");
    const QList<QPair<Qt::Key, QPair<int, const char *>>> steps = {
        {Qt::Key_PageDown, {2, "Edit5"}}, {Qt::Key_PageDown, {0, "EdtUser"}},
        {Qt::Key_PageUp, {2, "Edit5"}}, {Qt::Key_PageUp, {1, "Edit1"}}};
    for (const auto &[key, where] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), where.first);
        QCOMPARE(QApplication::focusWidget(), h.box(where.second));
    }
    // A tab chosen with the mouse too, from a page or from the output area.
    for (const auto &[tab, box] : {std::pair{0, "EdtUser"}, std::pair{2, "Edit5"}, std::pair{1, "Edit1"}}) {
        if (tab == 2)
            h.memo()->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(tab).center());
        QCOMPARE(pages->currentIndex(), tab);
        QCOMPARE(QApplication::focusWidget(), h.box(box));
    }
}

// The output area's menu: Qt's Copy and Select All, then Copy all, Clear,
// the trace window (the recent trace lines, no secret in them) and About.
void TestWindow::outputAreaMenu()
{
    installTraceOutput(false);
    TraceLog::clear();
    Harness h;
    h.window.setSettingsPath(QStringLiteral("/home/someone/.config/zavik/zavik.conf"));
    // Before anything went out, the trace window says so.
    {
        std::unique_ptr<QMenu> early(h.window.outputMenu());
        early->findChild<QAction *>(QStringLiteral("showTrace"))->trigger();
        auto *trace = h.window.findChild<QDialog *>(QStringLiteral("traceWindow"));
        QVERIFY(trace);
        QCOMPARE(trace->findChild<QLabel *>(QStringLiteral("traceSummary"))->text(), QStringLiteral("No request has gone out yet."));
        trace->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(!h.window.findChild<QDialog *>(QStringLiteral("traceWindow")));
    }
    QVERIFY(h.open());
    std::unique_ptr<QMenu> menu(h.window.outputMenu());
    auto action = [&](const char *name) { return menu->findChild<QAction *>(QLatin1String(name)); };
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QVERIFY2(texts.size() >= 6, qPrintable(texts.join(u'|')));
    QVERIFY(action("copyAll") && action("clear") && action("showTrace") && action("about"));
    // As it is seen: Qt's own items, then ours in two groups, each set off.
    QStringList seen;
    for (QAction *a : menu->actions())
        seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
    const QStringList ours = {"-", "Copy all", "Clear", "-", "Settings…", "Show trace", "About ZAVIK"};
    QVERIFY2(seen.size() > ours.size() && seen.mid(seen.size() - ours.size()) == ours && seen[seen.size() - ours.size() - 1] != u'-',
             qPrintable(seen.join(u'|')));

    action("copyAll")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), h.memo()->toPlainText());
    action("showTrace")->trigger();
    auto *trace = h.window.findChild<QDialog *>(QStringLiteral("traceWindow"));
    QVERIFY(trace && trace->isVisible());
    const QString lines = trace->findChild<QPlainTextEdit *>()->toPlainText();
    QVERIFY2(lines.contains(QStringLiteral("发送加密数据包:")) && lines.contains(QStringLiteral("请求获得内容:")), qPrintable(lines));
    for (const QString &secret : {PassPhrase, GetDesKey8(PassPhrase), MutualKey})
        QVERIFY(!lines.contains(secret, Qt::CaseInsensitive));
    // What the lines are, with the trace's bound: a hundred of each.
    QVERIFY2(trace->findChildren<QLabel *>().value(1)->text().startsWith(QLatin1String("The last 100 requests and replies")),
             qPrintable(trace->findChildren<QLabel *>().value(1)->text()));
    // It opens on a summary and on its Close button, not on the hex.
    const QString summary = trace->findChild<QLabel *>(QStringLiteral("traceSummary"))->text();
    QVERIFY2(summary.startsWith(QStringLiteral("%1 trace lines").arg(lines.count(u'\n') + 1))
                 && summary.endsWith(QLatin1String("the latest request was the handshake.")),
             qPrintable(summary));
    QCOMPARE(trace->focusWidget(), trace->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close));
    // Asked for again from the window, the one trace window comes to the front.
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    action("showTrace")->trigger();
    QTRY_COMPARE(QApplication::activeWindow(), trace);
    QCOMPARE(h.window.findChildren<QDialog *>(QStringLiteral("traceWindow")).size(), 1);
    // Read from the top: the summary, the note on what the lines are, the
    // lines, then Close, each below the one before, none over another.
    QVERIFY(QTest::qWaitForWindowExposed(trace));
    const QList<QWidget *> fromTheTop = {trace->findChild<QLabel *>(QStringLiteral("traceSummary")),
                                         trace->findChildren<QLabel *>().value(1), trace->findChild<QPlainTextEdit *>(),
                                         trace->findChild<QDialogButtonBox *>()};
    for (qsizetype i = 1; i < fromTheTop.size(); ++i)
        QVERIFY2(fromTheTop[i] && fromTheTop[i]->geometry().top() > fromTheTop[i - 1]->geometry().bottom(),
                 qPrintable(QString::number(i)));
    QVERIFY(trace->rect().contains(fromTheTop.last()->geometry()));
    // Its notes wrap within its width, and its lines are read, not edited.
    QVERIFY2(trace->width() <= 640, qPrintable(QString::number(trace->width())));
    auto *traceLines = trace->findChild<QPlainTextEdit *>();
    const QString before = traceLines->toPlainText();
    QTest::keyClicks(traceLines, QStringLiteral("xyz"));
    QCOMPARE(traceLines->toPlainText(), before);
    // Each trace line is one line on screen: a long one scrolls, unwrapped.
    QVERIFY(trace->findChild<QPlainTextEdit *>()->horizontalScrollBar()->maximum() > 0);
    action("about")->trigger();
    auto *about = h.window.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About ZAVIK"));
    // Each key on a line of its own.
    QVERIFY2(about->text().split(u'\n').contains(QStringLiteral("Ctrl+,: open the settings.")), qPrintable(about->text()));
    QVERIFY2(about->text().contains(QStringLiteral(ZAVIK_VERSION)) && about->text().contains(QLatin1String("zavik.conf"))
                 && about->text().contains(QLatin1String("F5")),
             qPrintable(about->text()));
    about->close();
    action("clear")->trigger();
    QVERIFY(h.memo()->toPlainText().isEmpty());
    std::unique_ptr<QMenu> emptied(h.window.outputMenu());
    QVERIFY(!emptied->findChild<QAction *>(QStringLiteral("copyAll"))->isEnabled());
    QLoggingCategory::setFilterRules(QString());
}

// With --trace the lines go to stderr, and to the trace window all the same.
void TestWindow::traceWindowWithTheTraceOnStderr()
{
    installTraceOutput(true);
    auto restore = qScopeGuard([] {
        QLoggingCategory::setFilterRules(QString());
        installTraceOutput(false);
        QLoggingCategory::setFilterRules(QString());
    });
    TraceLog::clear();
    Harness h;
    QVERIFY(h.open());
    std::unique_ptr<QMenu> menu(h.window.outputMenu());
    menu->findChild<QAction *>(QStringLiteral("showTrace"))->trigger();
    auto *trace = h.window.findChild<QDialog *>(QStringLiteral("traceWindow"));
    QVERIFY(trace);
    const QString lines = trace->findChild<QPlainTextEdit *>()->toPlainText();
    QVERIFY2(lines.contains(QStringLiteral("发送加密数据包:")) && lines.contains(QStringLiteral("请求获得内容:")), qPrintable(lines));
}

// While a request is out the window is busy to a screen reader and the
// empty output area says what is happening and where; a reply is announced
// by its first line; the tab list is named after the tab in front.
void TestWindow::waitsAndRepliesAreSpoken_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("connecting");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<bool>("silent"); // else the reply is held, then sent
    for (const bool silent : {true, false}) {
        QTest::addRow("English, %s", silent ? "silent" : "held") << false << QStringLiteral("Connecting to 127.0.0.1:%1…")
                                 << QStringLiteral("Waiting for the reply to the handshake…") << silent;
        QTest::addRow("Chinese, %s", silent ? "silent" : "held") << true << QStringLiteral("正在连接 127.0.0.1:%1…")
                                 << QStringLiteral("正在等待握手的回复…") << silent;
    }
}

void TestWindow::waitsAndRepliesAreSpoken()
{
    QFETCH(bool, chinese);
    QFETCH(QString, connecting);
    QFETCH(QString, waiting);
    QFETCH(bool, silent);
    const ProgramTranslation language(chinese);
    QVERIFY(language.loaded());
    Harness h;
    if (silent)
        h.silentApis << QStringLiteral("ZAvikSeSsL.in");
    else
        h.delayMs = 1500;
    h.client.exchange().setTransferTimeout(1000);
    QString placeholderAtSend;
    connect(&h.client, &ServiceClient::requestSent, this, [&] { placeholderAtSend = h.memo()->placeholderText(); });
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&h.window);
    const ToldTexts told;
    // As the program starts: the handshake goes out, then the window shows.
    h.window.FormCreate();
    h.window.show();
    h.window.activateWindow();
    QTRY_COMPARE(h.server.requests.size(), 1);
    QCOMPARE(placeholderAtSend, connecting.arg(h.server.port()));
    QTRY_COMPARE(h.memo()->placeholderText(), waiting);
    QVERIFY(window->state().busy);

    // The handshake ends (by its idle time-out): not busy, nothing said in
    // the placeholder; then a reply's first line is announced.
    h.silentApis.clear();
    h.delayMs = 0;
    h.answer = [](const QString &) { return encrypted(QStringLiteral("first line\nsecond")); };
    QTRY_VERIFY_WITH_TIMEOUT(!h.client.isBusy(), 5000);
    QVERIFY(!window->state().busy);
    // Each change of it told, busy and then not.
    const QList<BridgeLog::Entry> changes = BridgeLog::entriesOf(&h.window, {QAccessible::StateChanged});
    QCOMPARE(std::count_if(changes.begin(), changes.end(), [](const BridgeLog::Entry &e) { return e.changed.busy; }), 2);
    QVERIFY(h.clickAndWait("Button7"));
    QCOMPARE(h.memo()->placeholderText(), QString());
    // Each is told once, as a notification, which a screen reader speaks
    // wherever focus is: the wait, then (the handshake's own end aside)
    // the reply's first line.
    QCOMPARE(told.texts().count(waiting), 1);
    QCOMPARE(told.texts().count(QStringLiteral("first line")), 1);
    QVERIFY2(told.texts().indexOf(waiting) < told.texts().indexOf(QStringLiteral("first line")), qPrintable(told.texts().join(u'|')));

    auto *pages = h.child<QTabWidget>("PageControl1");
    // The tab list is named by its front tab, from the start (Qt names it so).
    QCOMPARE(QAccessible::queryAccessibleInterface(pages->tabBar())->text(QAccessible::Name), QStringLiteral("登录"));
    for (int tab = 0; tab < pages->count(); ++tab) {
        pages->setCurrentIndex(tab);
        QCOMPARE(QAccessible::queryAccessibleInterface(pages->tabBar())->text(QAccessible::Name), pages->tabText(tab));
        QCOMPARE(QAccessible::queryAccessibleInterface(pages->widget(tab))->text(QAccessible::Name), pages->tabText(tab));
        // A page tab, which a screen reader names when focus moves into it.
        QCOMPARE(QAccessible::queryAccessibleInterface(pages->widget(tab))->role(), QAccessible::PageTab);
    }
}

namespace {
int g_ownHandlerCalls = 0;
void ownHandler(int)
{
    ++g_ownHandlerCalls;
}
} // namespace

// A flood of signals never blocks the handler (the pipe is full long before
// the end), the program still hears of them, and the handlers the program
// had before come back when the watcher goes, which leaves no descriptor.
void TestWindow::signalWatcherNeverBlocksAndRestores()
{
    struct sigaction own = {};
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    struct sigaction beforeTerm = {};
    struct sigaction beforeInt = {};
    QCOMPARE(::sigaction(SIGTERM, &own, &beforeTerm), 0);
    QCOMPARE(::sigaction(SIGINT, &own, &beforeInt), 0);
    auto restore = qScopeGuard([&] {
        ::sigaction(SIGTERM, &beforeTerm, nullptr);
        ::sigaction(SIGINT, &beforeInt, nullptr);
    });
    const qsizetype descriptors = openDescriptors();
    {
        SignalWatcher watcher;
        QSignalSpy heard(&watcher, &SignalWatcher::terminationRequested);
        QCOMPARE(openDescriptors(), descriptors + 2);
        // A blocked handler ends the test by the alarm's default action.
        ::alarm(20);
        for (int i = 0; i < 500000; ++i)
            ::raise(SIGTERM);
        ::alarm(0);
        QTRY_VERIFY(heard.count() >= 2);
        const qsizetype heardOfTerm = heard.count();
        ::raise(SIGINT);
        QTRY_VERIFY(heard.count() > heardOfTerm);
        QCOMPARE(g_ownHandlerCalls, 0);
    }
    QCOMPARE(openDescriptors(), descriptors);
    ::raise(SIGTERM);
    QCOMPARE(g_ownHandlerCalls, 1);
    ::raise(SIGINT);
    QCOMPARE(g_ownHandlerCalls, 2);
    // One after another, as a start's dialog and then its window have them.
    {
        SignalWatcher next;
        QSignalSpy heard(&next, &SignalWatcher::terminationRequested);
        ::raise(SIGTERM);
        QTRY_COMPARE(heard.count(), 1);
    }
    QCOMPARE(g_ownHandlerCalls, 2);
}

// What a screen reader finds: each box named by its label and described,
// each button described, Memo1 named, the window a frame.
void TestWindow::accessibleTexts()
{
    Harness h;
    QVERIFY(h.open());
    const QList<QLabel *> labels = h.window.findChildren<QLabel *>();
    const QList<QLineEdit *> boxes = h.window.findChildren<QLineEdit *>();
    QCOMPARE(boxes.size(), 16);
    for (QLineEdit *box : boxes) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        const auto label = std::find_if(labels.cbegin(), labels.cend(), [&](QLabel *l) { return l->buddy() == box; });
        QVERIFY2(label != labels.cend(), qPrintable(box->objectName()));
        QCOMPARE(a->text(QAccessible::Name), (*label)->text());
        QVERIFY2(!a->text(QAccessible::Description).isEmpty(), qPrintable(box->objectName()));
        QVERIFY2(!box->toolTip().isEmpty(), qPrintable(box->objectName()));
    }
    for (QPushButton *button : h.window.findChildren<QPushButton *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(a->text(QAccessible::Name), button->text());
        QVERIFY2(!a->text(QAccessible::Description).isEmpty(), qPrintable(button->objectName()));
        QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }
    QVERIFY(!QAccessible::queryAccessibleInterface(h.memo())->text(QAccessible::Name).isEmpty());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&h.window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("ZAVIK"));
}

void TestWindow::descriptionsSayWhatEachControlIsFor_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Chinese") << "zh";
}

// Each control's description, which a screen reader reads after its name,
// speaks of that control's own purpose (two swapped or one copied fail),
// is its tooltip too, and is in the person's language.
void TestWindow::descriptionsSayWhatEachControlIsFor()
{
    QFETCH(QString, language);
    // What a person must hear for each control: the words that tell it
    // from its neighbours.
    const QList<QPair<const char *, QStringList>> purposes = {
        {"EdtUser", {"user name", "new account"}},
        {"EdtPwd", {"password", "new account"}},
        {"EdtPwdb", {"same password", "again"}},
        {"EdtQQ", {"QQ"}},
        {"EdtMail", {"e-mail"}},
        {"EdtCoode", {"verification code"}},
        {"EdtMobile", {"mobile"}},
        {"EdtMibao_wenti", {"security question"}},
        {"EdtMibao_daan", {"answer"}},
        {"EdtExtension", {"invited"}},
        {"BtnReg", {"Create the account"}},
        {"Edit1", {"user name", "log in"}},
        {"Edit2", {"password"}},
        {"Button2", {"Log in", "heartbeat"}},
        {"Button7", {"state"}},
        {"Button9", {"heartbeat", "now"}},
        {"Button1", {"other sessions"}},
        {"Edit5", {"user name", "change"}},
        {"Edit6", {"current password"}},
        {"Edit7", {"new password"}},
        {"Edit8", {"new password", "again"}},
        {"Button5", {"Change the password"}},
    };
    QTranslator ours;
    auto cleanup = qScopeGuard([&] { QCoreApplication::removeTranslator(&ours); });
    if (language == QLatin1String("zh")) {
        QVERIFY(ours.load(QStringLiteral(":/i18n/zavik_zh_CN.qm")));
        QCoreApplication::installTranslator(&ours);
    }
    Harness h;
    QSet<QString> told;
    for (const auto &[name, words] : purposes) {
        auto *control = h.window.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control, name);
        const QString description = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description);
        QCOMPARE(control->toolTip(), description);
        QVERIFY2(!told.contains(description), qPrintable(QStringLiteral("%1 shares its description").arg(QLatin1String(name))));
        told.insert(description);
        if (language == QLatin1String("zh")) {
            QVERIFY2(std::any_of(description.cbegin(), description.cend(), [](QChar c) { return c.script() == QChar::Script_Han; }),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), description)));
            continue;
        }
        for (const QString &word : words)
            QVERIFY2(description.contains(word, Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("%1: \"%2\" lacks \"%3\"").arg(QLatin1String(name), description, word)));
    }
    QCOMPARE(told.size(), purposes.size());
}

namespace {

// Run inside the private mount namespace by saveOnAFullDisk: the dialog,
// filled with good values, saves to PATH on a file system with no room.
// Prints the dialog's problem; status 0 when the dialog stayed open with it.
int saveFromTheDialog(const QString &path)
{
    SettingsDialog dialog(path, Settings());
    dialog.open();
    dialog.findChild<QLineEdit *>(QStringLiteral("url"))->setText(QStringLiteral("http://127.0.0.1:9/app.php"));
    dialog.findChild<QLineEdit *>(QStringLiteral("mutual_key"))->setText(MutualKey);
    dialog.findChild<QLineEdit *>(QStringLiteral("des_key"))->setText(QStringLiteral("A new pass phrase that is long enough to need room"));
    dialog.accept();
    const QLabel *problem = dialog.findChild<QLabel *>(QStringLiteral("problem"));
    std::fprintf(stdout, "%s\n", qPrintable(problem->text()));
    return dialog.isVisible() && problem->isVisible() && !problem->text().isEmpty() ? 0 : 1;
}

} // namespace

// Save on a full file system (a 64 KiB tmpfs in a private mount namespace,
// filled up): the old file stays byte for byte, and the dialog says why.
void TestWindow::saveOnAFullDisk()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("Mounting a small file system needs root and unshare(1); nothing was tried.");
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mountPoint));
    const QByteArray old = "# mine\n[service]\nurl = http://127.0.0.1:9/\nmutual_key = " + MutualKey.toLatin1()
        + "\ndes_key = old\n";
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 77; printf '%s' \"$2\" >\"$1/zavik.conf\"; "
        "dd if=/dev/zero of=\"$1/filler\" bs=1k 2>/dev/null; sync; "
        "QT_QPA_PLATFORM=offscreen \"$3\" -save-on-full-disk \"$1/zavik.conf\"; status=$?; "
        "cat \"$1/zavik.conf\" >\"$4\"; exit $status");
    QProcess run;
    // --kill-child: a save that never ends is ended with the test, not left behind.
    run.start(QStringLiteral("unshare"), {QStringLiteral("--kill-child"), QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                          QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mountPoint,
                                          QString::fromLatin1(old), QCoreApplication::applicationFilePath(),
                                          dir.filePath(QStringLiteral("after.conf"))});
    const bool finished = run.waitForFinished(30000);
    if (!finished)
        run.kill();
    QVERIFY(finished);
    if (run.exitCode() == 77)
        QSKIP("This machine does not let a test mount a tmpfs; nothing was tried.");
    const QString said = QString::fromUtf8(run.readAllStandardOutput());
    QVERIFY2(run.exitCode() == 0, qPrintable(said + QString::fromUtf8(run.readAllStandardError())));
    QVERIFY2(said.contains(QLatin1String("cannot be written")), qPrintable(said));
    QFile after(dir.filePath(QStringLiteral("after.conf")));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), old);
}

// What of a reply a screen reader is given: its first line that is not
// empty, bounded, with what could forge or reorder a line escaped.
void TestWindow::spokenLineOfAReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("spoken");
    const QString empty = QStringLiteral("(empty)");
    const QString a199(199, u'a');
    QTest::newRow("one line") << "ok" << "ok";
    QTest::newRow("first of two") << "first\nsecond" << "first";
    QTest::newRow("CR LF") << "first\r\nsecond" << "first";
    QTest::newRow("empty lines first") << "\n\r\nthird" << "third";
    QTest::newRow("nothing") << "" << empty;
    QTest::newRow("only breaks") << "\n\n" << empty;
    QTest::newRow("200 characters, the bound") << QString(200, u'b') << QString(200, u'b');
    QTest::newRow("201 characters") << QString(201, u'b') << QString(200, u'b') + u'…';
    QTest::newRow("a pair across the bound") << a199 + QStringLiteral("😀tail") << a199 + u'…';
    QTest::newRow("a pair just inside") << QString(198, u'a') + QStringLiteral("😀tail") << QString(198, u'a') + QStringLiteral("😀…");
    QTest::newRow("escape sequence") << "a\x1b[2Jb" << "a\\x1b[2Jb";
    QTest::newRow("bidi override") << QStringLiteral("x\u202Ey") << "x\\u202ey";
    QTest::newRow("line separator") << QStringLiteral("x\u2028y") << "x\\u2028y";
}

void TestWindow::spokenLineOfAReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, spoken);
    QCOMPARE(SpokenNotice::firstLineOf(reply, QStringLiteral("(empty)")), spoken);
}

// A masked box hands a screen reader its mask, never what was typed: not
// in its text events (which a screen reader echoes) nor when asked for its
// text. A plain box, as the contrast, hands over what was typed.
void TestWindow::maskedBoxesHandOverNoCharacters_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("noEcho"); // the box set to show nothing at all
    for (const char *name : {"EdtPwd", "EdtPwdb", "Edit2", "Edit6", "Edit7", "Edit8"})
        QTest::newRow(name) << QString::fromLatin1(name) << true << false;
    QTest::newRow("Edit2, no echo") << QStringLiteral("Edit2") << true << true;
    QTest::newRow("EdtUser, plain") << QStringLiteral("EdtUser") << false << false;
}

void TestWindow::maskedBoxesHandOverNoCharacters()
{
    QFETCH(QString, box);
    QFETCH(bool, masked);
    QFETCH(bool, noEcho);
    Harness h;
    QVERIFY(h.open());
    auto *edit = h.window.findChild<QLineEdit *>(box);
    if (noEcho)
        edit->setEchoMode(QLineEdit::NoEcho);
    h.child<QTabWidget>("PageControl1")->setCurrentWidget(edit->parentWidget());
    edit->setFocus();
    const QString typed = QStringLiteral("qz7wx");
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
    const BridgeLog::ScreenReaderOn screenReader;

    // Typed and a character taken back, as a person does.
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_X);
    QCOMPARE(edit->text(), typed);
    QString typedOver;
    for (const BridgeLog::Entry &e : BridgeLog::entriesOf(edit, {QAccessible::TextInserted, QAccessible::TextRemoved,
                                                                  QAccessible::TextUpdated}))
        typedOver += e.inserted + e.removed;
    if (noEcho)
        QCOMPARE(typedOver, QString());
    else if (masked)
        QCOMPARE(typedOver, QString(7, mask)); // six characters in, one out
    else
        QCOMPARE(typedOver, typed + QStringLiteral("xx"));

    // The text events as a box sends them when edited and set.
    QAccessibleTextInsertEvent inserted(edit, 0, typed);
    QAccessibleTextRemoveEvent removed(edit, 4, QStringLiteral("x"));
    QAccessibleTextUpdateEvent updated(edit, 0, QStringLiteral("qz7w"), QStringLiteral("q7"));
    for (QAccessibleEvent *event : std::initializer_list<QAccessibleEvent *>{&inserted, &removed, &updated})
        AccessibleEventFilter::filter(event);
    QStringList handedOver;
    for (const BridgeLog::Entry &e : BridgeLog::entriesOf(edit, {QAccessible::TextInserted, QAccessible::TextRemoved,
                                                                  QAccessible::TextUpdated}).mid(noEcho ? 0 : 7))
        handedOver << e.inserted + u'|' + e.removed;
    const QString m5(5, mask), m4(4, mask), m2(2, mask), m1(1, mask);
    if (noEcho)
        QCOMPARE(handedOver, QStringList());
    else if (masked)
        QCOMPARE(handedOver, (QStringList{m5 + u'|', u'|' + m1, m2 + u'|' + m4}));
    else
        QCOMPARE(handedOver, (QStringList{typed + u'|', QStringLiteral("|x"), QStringLiteral("q7|qz7w")}));

    // What a screen reader reads of it when it asks.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(edit);
    QAccessibleTextInterface *text = a->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), typed.size());
    QStringList read{a->text(QAccessible::Value), a->text(QAccessible::Name), text->text(0, text->characterCount())};
    for (int offset = 0; offset < text->characterCount(); ++offset) {
        for (const auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary,
                                    QAccessible::NoBoundary}) {
            int start = 0;
            int end = 0;
            read << text->textAtOffset(offset, boundary, &start, &end)
                 << text->textBeforeOffset(offset, boundary, &start, &end)
                 << text->textAfterOffset(offset, boundary, &start, &end);
        }
    }
    const QString all = read.join(QString());
    QCOMPARE(all.contains(typed), !masked);
    if (masked) {
        for (const QChar c : typed)
            QVERIFY2(!all.contains(c), qPrintable(all));
    }
}

// Tab into a box: the screen reader is told of the focus before the
// box's caret, which it would otherwise take for the focus change and
// say nothing of the box.
void TestWindow::focusIsToldBeforeTheCaret()
{
    Harness h;
    QVERIFY(h.openActive());
    QTRY_VERIFY(h.box("Edit1")->hasFocus());
    h.box("Edit1")->setText(QStringLiteral("alice"));
    QTest::keyClick(h.box("Edit1"), Qt::Key_Tab);
    QLineEdit *box = h.box("Edit2");
    QVERIFY(box->hasFocus());
    {
        // As Qt sends them on a Tab: the caret and selection first, then the focus.
        const BridgeLog::ScreenReaderOn screenReader;
        QAccessibleTextCursorEvent caret(box, 0);
        QAccessibleTextSelectionEvent selection(box, 0, 0);
        QAccessibleEvent focus(box, QAccessible::Focus);
        QAccessibleTextCursorEvent caretAfter(box, 0);
        // A box without focus: its caret is told as it moves.
        QAccessibleTextCursorEvent elsewhere(h.box("Edit1"), 2);
        for (QAccessibleEvent *event :
             std::initializer_list<QAccessibleEvent *>{&caret, &selection, &elsewhere, &focus, &caretAfter})
            AccessibleEventFilter::filter(event);
        QList<QPair<QObject *, QAccessible::Event>> told;
        for (const BridgeLog::Entry &e : BridgeLog::entries())
            told << qMakePair(e.object.data(), e.type);
        const QList<QPair<QObject *, QAccessible::Event>> wanted = {
            {h.box("Edit1"), QAccessible::TextCaretMoved}, {box, QAccessible::Focus}, {box, QAccessible::TextCaretMoved}};
        QCOMPARE(told, wanted);
    }

    // Qt's own events, Shift+Tab back into the filled box and its caret
    // moved; and the caret of a box without focus, set by the program.
    const BridgeLog::ScreenReaderOn screenReader;
    QLineEdit *user = h.box("Edit1");
    QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(user->hasFocus());
    QTest::keyClick(user, Qt::Key_Home);
    box->setText(QStringLiteral("pw"));
    box->setCursorPosition(1);
    const auto caretAndFocus = {QAccessible::Focus, QAccessible::TextCaretMoved, QAccessible::TextSelectionChanged};
    const QList<BridgeLog::Entry> back = BridgeLog::entriesOf(user, caretAndFocus);
    QVERIFY(back.size() >= 2);
    QCOMPARE(back.first().type, QAccessible::Focus);
    QCOMPARE(back.last().type, QAccessible::TextCaretMoved);
    QVERIFY(!BridgeLog::entriesOf(box, {QAccessible::TextCaretMoved}).isEmpty());
}

// The output area's menu by the menu key and Shift+F10 opens with its
// first item chosen (what a screen reader then speaks), by the mouse with
// none; Escape gives focus back to the output area, told as a focus.
void TestWindow::outputMenuByKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("menu key") << "menu key";
    QTest::newRow("Shift+F10") << "Shift+F10";
    QTest::newRow("mouse") << "mouse";
}

void TestWindow::outputMenuByKeys()
{
    QFETCH(QString, how);
    Harness h;
    QVERIFY(h.openActive());
    h.memo()->setFocus();
    QTRY_VERIFY(h.memo()->hasFocus());
    if (how == QLatin1String("menu key")) {
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5), h.memo()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(h.memo(), &byKey);
    } else if (how == QLatin1String("Shift+F10")) {
        QTest::keyClick(h.memo(), Qt::Key_F10, Qt::ShiftModifier);
    } else {
        // A right click, as the viewport gets it.
        QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(5, 5), h.memo()->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(h.memo()->viewport(), &byMouse);
    }
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    // The program's menu, not Qt's plain one.
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("copyAll")));
    // Made anew for each opening, so gone once closed, however closed.
    const QPointer<QMenu> opened = menu;
    if (how == QLatin1String("mouse")) {
        QTest::qWait(50);
        QCOMPARE(menu->activeAction(), nullptr);
        menu->close();
        QTRY_VERIFY(opened.isNull());
        return;
    }
    // Copy is greyed with nothing selected: the first item that can be chosen.
    QTRY_VERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->text().remove(u'&').section(u'\t', 0, 0), QStringLiteral("Select All"));
    const BridgeLog::ScreenReaderOn screenReader;
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(h.memo()->hasFocus());
    QTRY_VERIFY(opened.isNull());
    QTRY_COMPARE(BridgeLog::entriesOf(h.memo(), {QAccessible::Focus}).size(), 1);
}

// Once a wait has lasted (the pointer busy), each later step of it is
// told as it comes: F5's log-out held, then the handshake after it.
void TestWindow::lastingWaitIsToldStepByStep()
{
    Harness h;
    QVERIFY(h.openActive());
    const ToldTexts told;
    h.delayOfApi[QStringLiteral("cancellation.lg")] = 700;
    const qsizetype before = h.server.requests.size();
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY(h.server.requests.size() == before + 2 && !h.client.isBusy() && h.client.isOpen());
    const QString connecting = QStringLiteral("Connecting to 127.0.0.1:%1…").arg(h.server.port());
    // The log-out's wait once it lasted (by then written, so waiting for its
    // reply), its reply; then the handshake's steps at once, and its reply.
    QVERIFY2(!told.texts().isEmpty() && (told.texts().first() == QStringLiteral("Waiting for the reply to the log-out…") || told.texts().first() == connecting),
             qPrintable(told.texts().join(u'|')));
    QCOMPARE(told.texts().mid(1), (QStringList{QStringLiteral("{\"code\":\"100\",\"api\":\"cancellation.lg\"}"), connecting,
                                       QStringLiteral("Waiting for the reply to the handshake…"),
                                       QStringLiteral("{\"code\":\"100\",\"data\":\"T0KEN\"}")}));
    // A screen reader that gets to them only now reads each as it was told.
    for (const BridgeLog::Entry &e : BridgeLog::entries())
        if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) {
            QVERIFY(e.object);
            QCOMPARE(QAccessible::queryAccessibleInterface(e.object)->text(QAccessible::Name), e.name);
        }
}

// F5 against a service whose replies do not decrypt: the log-out and the
// handshake both fail the same way, and the person is told once, by the
// handshake, with what to do.
void TestWindow::renewalThatFailsIsToldOnce()
{
    Harness h;
    QVERIFY(h.open());
    const ToldTexts told;
    h.answer = [&](const QString &) { return encrypted(QStringLiteral("x"), QStringLiteral("another phrase")); };
    const qsizetype before = h.server.requests.size();
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY(h.server.requests.size() == before + 2 && !h.client.isBusy() && h.client.isOpen());
    QCOMPARE(h.apis().mid(before), (QStringList{"cancellation.lg", "ZAvikSeSsL.in"}));
    QCOMPARE(told.texts().size(), 1);
    QVERIFY2(told.texts().first().contains(QLatin1String("des_key")) && told.texts().first().endsWith(QLatin1String("Press F5 to connect again.")),
             qPrintable(told.texts().first()));
    QVERIFY(h.shownMessage().contains(QLatin1String("des_key")));

    // F5 during an exchange lets it finish, and its failure is told before
    // the renewal's own steps.
    h.answer = [&](const QString &api) {
        if (api == QLatin1String("lginfo.lg"))
            return encrypted(QStringLiteral("x"), QStringLiteral("another phrase"));
        return encrypted(QStringLiteral("{\"code\":\"100\",\"data\":\"T\"}"));
    };
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY(h.server.requests.size() == before + 3 && !h.client.isBusy() && h.client.isOpen());
    h.delayOfApi[QStringLiteral("lginfo.lg")] = 300;
    const qsizetype toldBefore = told.texts().size();
    QTest::mouseClick(h.button("Button7"), Qt::LeftButton);
    QTRY_COMPARE(h.server.requests.size(), before + 4);
    QTest::keyClick(&h.window, Qt::Key_F5);
    QTRY_VERIFY(h.server.requests.size() == before + 6 && !h.client.isBusy() && h.client.isOpen());
    QCOMPARE(h.apis().mid(before + 3), (QStringList{"lginfo.lg", "cancellation.lg", "ZAvikSeSsL.in"}));
    const QStringList toldNow = told.texts().mid(toldBefore);
    auto firstWith = [&](const char *part) {
        return std::find_if(toldNow.begin(), toldNow.end(), [&](const QString &t) { return t.contains(QLatin1String(part)); })
            - toldNow.begin();
    };
    const qsizetype failure = firstWith("des_key");
    const qsizetype logout = firstWith("log-out");
    QVERIFY2(failure < logout && !toldNow[failure].endsWith(QLatin1String("Press F5 to connect again.")),
             qPrintable(toldNow.join(u'|')));
}

// Tab and Shift+Tab run through every control of the settings dialog and
// round again; a refused Save says why, out loud too, with focus on the
// box at fault.
void TestWindow::settingsDialogByKeys()
{
    QTemporaryDir dir;
    SettingsDialog dialog(dir.filePath(QStringLiteral("zavik.conf")), Settings());
    const ToldTexts told;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // No text is cut off: each label has at least the width it needs.
    const QLabel *cut = cutOffLabel(dialog);
    QVERIFY2(!cut, qPrintable(cut ? cut->text() : QString()));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    const QList<QWidget *> controls = {dialog.findChild<QLineEdit *>(QStringLiteral("url")),
                                       dialog.findChild<QLineEdit *>(QStringLiteral("mutual_key")),
                                       dialog.findChild<QLineEdit *>(QStringLiteral("des_key")),
                                       dialog.findChild<QCheckBox *>(QStringLiteral("showPassPhrase")),
                                       buttons->button(QDialogButtonBox::Save), buttons->button(QDialogButtonBox::Cancel)};
    controls.first()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), controls.first());
    for (int step = 1; step <= controls.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), controls[step % controls.size()]);
    }
    for (int step = controls.size() - 1; step >= 0; --step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), controls[step]);
    }

    auto *url = static_cast<QLineEdit *>(controls.first());
    url->setText(QStringLiteral("nope"));
    buttons->button(QDialogButtonBox::Save)->setFocus();
    QTest::keyClick(buttons->button(QDialogButtonBox::Save), Qt::Key_Space);
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), url);
    // Selected, so that what is typed replaces it.
    QCOMPARE(url->selectedText(), url->text());
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("problem"));
    QVERIFY(problem->isVisible() && !problem->text().isEmpty());
    QCOMPARE(told.texts(), QStringList{problem->text()});
}

// A long address shows from its start, where the host is.
void TestWindow::settingsDialogShowsTheAddressFromItsStart()
{
    QTemporaryDir dir;
    Settings values;
    values.CG_ServerUrl = QUrl(QStringLiteral("https://service.example/app.php?appid=12345678&m=0123456789abcdef0123456789abcdef"));
    SettingsDialog dialog(dir.filePath(QStringLiteral("zavik.conf")), values);
    auto *url = dialog.findChild<QLineEdit *>(QStringLiteral("url"));
    QCOMPARE(url->text(), values.CG_ServerUrl.toString());
    QCOMPARE(url->cursorPosition(), 0);
}

// The notices: each of the last sixteen texts stays readable on a
// notification of its own while the next come (a screen reader reads one
// when it gets to it), the seventeenth takes the first one's place; while
// the window is not active a text waits, and is told once it is.
void TestWindow::noticesKeepTheirText()
{
    QWidget window;
    SpokenNotice notice(&window);
    const ToldTexts told;
    notice.tell(QStringLiteral("before the window"));
    QCOMPARE(told.texts(), QStringList());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(told.texts(), QStringList{QStringLiteral("before the window")});
    auto readable = [] {
        QStringList names;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("spokenNotice") && !w->accessibleName().isEmpty())
                names << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        names.sort();
        return names;
    };
    QStringList texts{QStringLiteral("before the window")};
    auto tellNext = [&] {
        texts << QStringLiteral("text %1").arg(texts.size() + 1);
        notice.tell(texts.last());
    };
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    while (texts.size() < 16)
        tellNext();
    QCOMPARE(readable(), sorted(texts));
    tellNext();
    QCOMPARE(readable(), sorted(texts.mid(1)));
    tellNext();
    QCOMPARE(readable(), sorted(texts.mid(2)));
    QCOMPARE(told.texts(), texts);

    // Elsewhere: activations that do not make the window active tell nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    notice.tell(QStringLiteral("while elsewhere"));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    QApplication::sendEvent(&window, &activate);
    QCoreApplication::processEvents();
    QCOMPARE(told.texts().size(), 18);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(told.texts().size(), 19);
    QCOMPARE(told.texts().last(), QStringLiteral("while elsewhere"));
    QCoreApplication::processEvents();
    QCOMPARE(told.texts().size(), 19);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("spokenNotice"))
            QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::Notification);
}

// A screen reader passes over the containers that mean nothing to a
// person (it said "layered pane" for the tab widget's pages, "frame" for
// the output area's panel): every container in the window's tree is named,
// or a filler, which it passes over.
// A role set again keeps the object a screen reader already holds; a new
// role is told with a new one.
void TestWindow::roleSetAgainKeepsItsObject()
{
    QWidget page;
    setAccessibleRole(&page, QAccessible::PageTab);
    QAccessibleInterface *first = QAccessible::queryAccessibleInterface(&page);
    QCOMPARE(first->role(), QAccessible::PageTab);
    const QAccessible::Id id = QAccessible::uniqueId(first);
    setAccessibleRole(&page, QAccessible::PageTab);
    QCOMPARE(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&page)), id);
    setAccessibleRole(&page, QAccessible::Client);
    QAccessibleInterface *changed = QAccessible::queryAccessibleInterface(&page);
    QCOMPARE(changed->role(), QAccessible::Client);
    QVERIFY(QAccessible::uniqueId(changed) != id);
}

void TestWindow::noNamelessContainers()
{
    Harness h;
    QVERIFY(h.open());
    QStringList nameless;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface *child = a->child(i);
            if (!child || child->state().invisible)
                continue;
            if (child->childCount() > 0 && child->text(QAccessible::Name).isEmpty()
                && child->role() != QAccessible::Client && child->role() != QAccessible::ScrollBar
                && child->role() != QAccessible::EditableText)
                nameless << QStringLiteral("%1 (role %2)").arg(child->object() ? child->object()->objectName() : QString())
                                .arg(int(child->role()), 0, 16);
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&h.window));
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u'|')));
}

// The window on screens of several sizes, each a CTest entry of its own (a
// screen is the process's): ZAVIK_EXPECT_FORM_VIEW=1 where the window and
// its title bar do not fit, so that the form sits in a view of the room
// there is (2: a view with room to move); unset where they do, and the window is as it always is. In the
// view every box and button of every tab comes into view as it takes focus,
// walked forwards and backwards; where the view moves, the control ends
// exactly ViewMarginPx from the edge it came in at.
void TestWindow::windowFitsTheScreen()
{
    constexpr int ViewMarginPx = 8;
    const bool expectView = qEnvironmentVariableIntValue("ZAVIK_EXPECT_FORM_VIEW") >= 1;
    Harness h;
    QVERIFY(h.open());
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    auto *view = h.window.findChild<QScrollArea *>(QStringLiteral("formView"));
    if (!expectView) {
        QCOMPARE(view, nullptr);
        QCOMPARE(h.window.size(), QSize(610, 457));
        return;
    }
    QVERIFY(view);
    QCOMPARE(view->frameShape(), QFrame::NoFrame);
    // The room there is, less a title bar of 40 px.
    QCOMPARE(h.window.size(), QSize(610, 457).boundedTo(room.size() - QSize(0, 40)));
    QCOMPARE(view->geometry(), h.window.rect());
    QCOMPARE(view->widget()->size(), QSize(610, 457));
    // The form's parts where the window has them.
    QCOMPARE(h.child<QWidget>("PageControl1")->geometry(), QRect(0, 0, 610, 265));
    QCOMPARE(h.child<QWidget>("Panel1")->geometry(), QRect(0, 265, 610, 192));
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    auto *pages = h.child<QTabWidget>("PageControl1");
    QScrollBar *across = view->horizontalScrollBar();
    QScrollBar *down = view->verticalScrollBar();
    int seen = 0;
    int moved = 0;
    // Where the view moved along one axis, the control's near edge is the
    // margin from the viewport's edge, unless the view is at its end.
    auto checkMargin = [&](QScrollBar *bar, int before, int start, int length, int viewLength, const QString &what) {
        if (bar->value() == before || bar->value() == bar->minimum() || bar->value() == bar->maximum())
            return true;
        ++moved;
        return start == ViewMarginPx || viewLength - (start + length) == ViewMarginPx
            || (qWarning("%s: %d..%d in %d", qPrintable(what), start, start + length, viewLength), false);
    };
    for (int tab = 0; tab < pages->count(); ++tab) {
        pages->setCurrentIndex(tab);
        QList<QWidget *> controls;
        for (QWidget *control : pages->widget(tab)->findChildren<QWidget *>())
            if (qobject_cast<QLineEdit *>(control) || qobject_cast<QPushButton *>(control))
                controls << control;
        for (int pass = 0; pass < 2; ++pass) {
            for (qsizetype i = 0; i < controls.size(); ++i) {
                QWidget *control = pass == 0 ? controls[i] : controls[controls.size() - 1 - i];
                const int acrossBefore = across->value();
                const int downBefore = down->value();
                control->setFocus(pass == 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                QCoreApplication::processEvents();
                const QRect shown(control->mapTo(view->viewport(), QPoint(0, 0)), control->size());
                QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
                QVERIFY2(view->viewport()->rect().contains(shown),
                         qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(control->objectName()).arg(shown.x())
                                        .arg(shown.y()).arg(shown.width()).arg(shown.height())));
                QVERIFY(checkMargin(across, acrossBefore, shown.x(), shown.width(), view->viewport()->width(),
                                    control->objectName()));
                QVERIFY(checkMargin(down, downBefore, shown.y(), shown.height(), view->viewport()->height(),
                                    control->objectName()));
                seen += pass == 0;
            }
        }
    }
    QCOMPARE(seen, 10 + 1 + 2 + 4 + 4 + 1);
    // Where the view has room to move, the margin was seen.
    if (qEnvironmentVariableIntValue("ZAVIK_EXPECT_FORM_VIEW") == 2)
        QVERIFY(moved > 0);
    // The output area, at the form's bottom, comes into view too, whole
    // where it fits.
    {
        const int downBefore = down->value();
        h.memo()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QRect shown(h.memo()->mapTo(view->viewport(), QPoint(0, 0)), h.memo()->size());
        if (shown.height() + 2 * ViewMarginPx <= view->viewport()->height())
            QVERIFY2(view->viewport()->rect().contains(QRect(0, shown.y(), 1, shown.height())),
                     qPrintable(QStringLiteral("%1..%2 in %3").arg(shown.y()).arg(shown.bottom()).arg(view->viewport()->height())));
        else
            QCOMPARE(shown.y(), ViewMarginPx);
        QVERIFY(checkMargin(down, downBefore, shown.y(), shown.height(), view->viewport()->height(), QStringLiteral("Memo1")));
    }
    // Focus in another window leaves the view where it is.
    pages->setCurrentIndex(0);
    pages->widget(0)->findChildren<QLineEdit *>().constFirst()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QPoint at(across->value(), down->value());
    QLineEdit elsewhere;
    elsewhere.setGeometry(room.right() - 200, room.bottom() - 40, 200, 30);
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    elsewhere.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &elsewhere);
    QCOMPARE(QPoint(across->value(), down->value()), at);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "-save-on-full-disk") == 0)
        return saveFromTheDialog(QString::fromLocal8Bit(argv[2]));
    TestWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window.moc"
