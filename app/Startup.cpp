#include "app/Startup.h"

#include "app/LazyIconEngine.h"
#include "app/ServiceSettingsOf.h"
#include "app/SettingsDialog.h"
#include "app/SettingsHandOver.h"
#include "app/SignalWatcher.h"
#include "app/TFrmMain.h"
#include "client/ServiceClient.h"
#include "client/Trace.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "zavik/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <vector>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether a window can be shown: a platform that needs no display server
// (offscreen, vnc...), or the display server its platform needs. The
// platform is the -platform argument, else QT_QPA_PLATFORM.
bool hasDisplay(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x11 || wayland;
    if (platform.startsWith("xcb"))
        return x11;
    if (platform.startsWith("wayland"))
        return wayland;
    return true;
}

// Qt's own texts (standard buttons) and ours, in the system's language.
void installTranslations(QCoreApplication &app)
{
    const QLocale locale;
    auto *qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto *ours = new QTranslator(&app);
    if (ours->load(locale, QStringLiteral("zavik"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(ours);
}

// Qt's window options, taken by QApplication when there is a display; without
// one they are set aside, so that --help and the settings still work.
QStringList withoutWindowOptions(QStringList arguments)
{
    static const QStringList withValue = {
        QStringLiteral("-style"), QStringLiteral("-stylesheet"), QStringLiteral("-platform"),
        QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"), QStringLiteral("-display"),
        QStringLiteral("-geometry"), QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
        QStringLiteral("-qwindowicon"), QStringLiteral("-session"), QStringLiteral("-plugin"),
    };
    static const QStringList bare = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount"),
                                     QStringLiteral("-nograb"), QStringLiteral("-dograb"), QStringLiteral("-sync")};
    for (qsizetype i = 1; i < arguments.size();) {
        QString name = arguments[i];
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 1);
        if (withValue.contains(name) && i + 1 < arguments.size())
            arguments.remove(i, 2);
        else if (bare.contains(name) || withValue.contains(name))
            arguments.remove(i);
        else
            ++i;
    }
    return arguments;
}

void printError(const QString &message)
{
    std::fprintf(stderr, "zavik: %s\n", qPrintable(message));
}

// Runs a dialog before the window's loop; SIGTERM or SIGINT rejects it.
int execUntilSignalled(QDialog &dialog)
{
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &dialog, &QDialog::reject);
    return dialog.exec();
}

// A settings error: on stderr always, and in a message box when a person may
// not be looking at a terminal.
int settingsError(const QString &message, QApplication *app)
{
    printError(message);
    if (!app)
        return 2;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ZAVIK"), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("SettingsError"));
    execUntilSignalled(box);
    return 2;
}

// Before the window, SIGTERM or SIGINT rejects whichever box or dialog is up.
std::optional<Settings> repairUntilSignalled(const QString &path, const QString &error)
{
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    return SettingsDialog::repairAfter(path, error);
}

// The desktop entry's settings action: the window already running on this
// file takes it, so that its session gets the new values; without one the
// dialog opens alone. The program ends either way.
int openSettingsOnly(const QString &path)
{
    if (SettingsHandOver::askRunningWindow(path)) {
        std::fprintf(stdout, "%s\n",
                     qPrintable(QCoreApplication::translate("Startup", "The settings are open in the window already "
                                                                       "running on %1.")
                                    .arg(path)));
        return 0;
    }
    SettingsDialog dialog(path, Settings());
    if (execUntilSignalled(dialog) != QDialog::Accepted) {
        printError(QCoreApplication::translate("Startup", "Nothing was written."));
        return 2;
    }
    return 0;
}

// What the command line asks for; all off for a start without arguments.
struct Options
{
    bool namedFile = false;
    QString config;
    bool trace = false;
    bool setup = false;
    bool settingsOnly = false;
};

// Reads the command line into *options; the exit status when the program
// ends here (--help, --version, a wrong argument).
std::optional<int> parseCommandLine(QCoreApplication &app, bool display, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("Startup", "Desktop client for the ZAVIK account service.") + u'\n'
        + QCoreApplication::translate("Startup",
                                      "Keys in the window: F5 ends the session and opens a new one; Enter presses the "
                                      "tab's own button; Ctrl+PgDown and Ctrl+PgUp switch tabs; Ctrl+Q closes the "
                                      "window (after the log-out); Ctrl+, opens the settings. The output area's menu "
                                      "has the trace and About.")
        + u'\n' + QCoreApplication::translate("Startup", "More in the manual: man zavik"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QCoreApplication::translate("Startup", "Read the settings from FILE instead of %1.")
                                        .arg(SettingsFile::defaultPath().isEmpty() ? QStringLiteral("~/.config/zavik/zavik.conf")
                                                                                   : SettingsFile::defaultPath()),
                                    QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QCoreApplication::translate("Startup", "Print the encrypted requests and the raw replies (category zavik.trace)."));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QCoreApplication::translate("Startup", "Ask for the settings in a dialog and write them, then start."));
    const QCommandLineOption settingsOnly(
        QStringLiteral("settings"),
        QCoreApplication::translate("Startup", "Open the settings in the window already running on the settings "
                                               "file, or else in a dialog of their own, and end."));
    parser.addOption(config);
    parser.addOption(trace);
    parser.addOption(setup);
    parser.addOption(settingsOnly);
    if (!parser.parse(display ? app.arguments() : withoutWindowOptions(app.arguments()))) {
        printError(parser.errorText() + u'\n' + QCoreApplication::translate("Startup", "Run zavik --help to see the options."));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        const QString first = parser.positionalArguments().first();
        printError(QCoreApplication::translate("Startup", "unexpected argument \"%1\". To read the settings from a file, write: zavik --config %1")
                       .arg(first));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(app); // prints the help with Qt's options, and exits
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zavik %s\n", ZAVIK_VERSION);
        return 0;
    }
    options->namedFile = parser.isSet(config);
    options->config = parser.value(config);
    options->trace = parser.isSet(trace);
    options->setup = parser.isSet(setup);
    options->settingsOnly = parser.isSet(settingsOnly);
    return std::nullopt;

}

} // namespace

int runZavik(int argc, char **argv, const StartupHooks *hooks)
{
    QCoreApplication::setApplicationName(QStringLiteral("zavik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZAVIK_VERSION));

    // Without a display, a core application reads the command line and the
    // settings, so --help, --version and a settings error need none. With
    // one, QApplication takes Qt's own options (-style, -platform...) first.
    const bool display = hasDisplay(argc, argv);
    // The program is "zavik" in the usage line however it was started.
    std::vector<char *> args(argv, argv + argc);
    char name[] = "zavik";
    if (argc > 0)
        args[0] = name;
    args.push_back(nullptr);
    std::unique_ptr<QCoreApplication> application(display ? new QApplication(argc, args.data())
                                                           : new QCoreApplication(argc, args.data()));
    QApplication *gui = qobject_cast<QApplication *>(application.get());
    installTranslations(*application);
    // One icon for every window and box the program opens. A Wayland
    // compositor takes it from the desktop entry (the app id), not from
    // the program: nothing to make there.
    if (gui && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QApplication::setWindowIcon(QIcon(new LazyIconEngine(QStringLiteral("zavik"), QStringLiteral(":/zavik/zavik.png"))));

    // A start without arguments, as from the desktop, needs no parser.
    Options options;
    if (application->arguments().size() > 1) {
        if (const std::optional<int> status = parseCommandLine(*application, display, &options))
            return *status;
    }

    const bool namedFile = options.namedFile;
    const QString path = namedFile ? options.config : SettingsFile::defaultPath();
    if (path.isEmpty())
        return settingsError(SettingsFile::noDefaultPathMessage(), gui);
    installTraceOutput(options.trace);

    // Without a display, settings errors go to stderr and nothing else is
    // tried; with one, a person sees them, and a first run asks for them.
    const bool firstRun = !namedFile && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    QString error;
    std::optional<Settings> settings;
    if (!firstRun || !display)
        settings = Settings::load(path, &error);
    if (!display && !settings)
        return settingsError(error, nullptr);

    const bool askOnly = options.settingsOnly;
    if ((options.setup || askOnly) && !display) {
        printError(QCoreApplication::translate("Startup", "%1 asks for the settings in a window, and there is no display. "
                                                          "Run it from a desktop session, or edit %2 by hand.")
                       .arg(askOnly ? QStringLiteral("--settings") : QStringLiteral("--setup"), path));
        return 2;
    }
    if (askOnly)
        return openSettingsOnly(path);
    if (firstRun || options.setup) {
        SettingsDialog dialog(path, settings.value_or(Settings()));
        if (execUntilSignalled(dialog) != QDialog::Accepted) {
            printError(QCoreApplication::translate("Startup", "Setup cancelled; nothing was written."));
            if (firstRun)
                printError(SettingsFile::missingFileMessage(path));
            return 2;
        }
        settings = dialog.settings();
    }
    if (!settings && gui) {
        printError(error);
        settings = repairUntilSignalled(path, error);
    }
    if (!settings)
        return 2;
    if (!gui) {
        printError(QCoreApplication::translate("Startup", "There is no display to open the window on. Start zavik from a desktop session."));
        return 1;
    }
    const QString warning = SettingsFile::permissionWarning(path);
    if (!warning.isEmpty())
        printError(warning);

    // Qt sizes its image-work pool by the CPU count and starts it on the
    // first paint; a window of this size gains nothing from more than one.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QApplication::setDesktopFileName(QStringLiteral("example.zavik.zavik"));
    // The window hides at once on close; the program ends after the log-out.
    QApplication::setQuitOnLastWindowClosed(false);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    ServiceClient client(serviceSettingsOf(*settings));
    // The handshake goes out first: Qt's network thread carries it while
    // this one builds the window.
    client.GetZAvikSeSsL();
    TFrmMain FrmMain(client);
    FrmMain.setSettingsPath(path);
    FrmMain.setStartupNote(warning);
    QObject::connect(&FrmMain, &TFrmMain::closeFinished, gui, &QCoreApplication::quit);
    // A signal closes the window as its close button does; a second one ends at once.
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &FrmMain, &TFrmMain::requestClose);
    if (hooks && hooks->onWindowCreated)
        hooks->onWindowCreated(FrmMain);

    // The window shows with the handshake's reply in place: one paint, of
    // the settled window.
    FrmMain.FormCreate();
    FrmMain.showWithFirstReply();
    // Taken a moment after the first reply is on screen: its socket and
    // the check for another window would otherwise delay that paint.
    SettingsHandOver handOver;
    QObject::connect(&handOver, &SettingsHandOver::settingsRequested, &FrmMain, &TFrmMain::showSettingsWhenReady);
    handOver.setCanShow([&FrmMain] { return FrmMain.canShowSettings(); });
    // A closing window answers nothing: a start then opens its own dialog,
    // or reaches the next window on the file.
    QObject::connect(&client, &ServiceClient::stateChanged, &handOver, [&handOver, &client] {
        if (client.isClosing())
            handOver.close();
    });
    QObject::connect(
        &FrmMain, &TFrmMain::handshakeFinished, &handOver,
        [&handOver, &client, path] {
            QTimer::singleShot(SettingsHandOver::ListenAfterMs, &handOver, [&handOver, &client, path] {
                if (!client.isClosing())
                    handOver.listen(path);
            });
        },
        Qt::SingleShotConnection);
    const int status = QApplication::exec();
    // The close has ended (answered, or by its deadline): end here. Tearing
    // the network manager down would wait on Qt's HTTP thread, which a
    // service that floods can keep busy for seconds; nothing is left to
    // write but the standard streams.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
