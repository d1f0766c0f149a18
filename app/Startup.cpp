#include "app/Startup.h"

#include "app/SettingsDialog.h"
#include "app/SignalWatcher.h"
#include "app/TFrmMain.h"
#include "client/ServiceClient.h"
#include "protocol/Settings.h"
#include "zavik/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkProxyFactory>

#include <cstdio>

namespace {

// Whether a window can be shown: a platform that needs no display server
// (offscreen, vnc...), or the display server its platform needs.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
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

// A settings error: on stderr always, and in a message box when a person may
// not be looking at a terminal. SIGTERM while the box is up ends it.
int settingsError(const QString &message, QApplication *app)
{
    std::fprintf(stderr, "zavik: %s\n", qPrintable(message));
    if (!app)
        return 2;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ZAVIK"), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("SettingsError"));
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &box, &QMessageBox::reject);
    box.exec();
    return 2;
}

} // namespace

int runZavik(int argc, char **argv, const StartupHooks *hooks)
{
    QCoreApplication::setApplicationName(QStringLiteral("zavik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZAVIK_VERSION));

    // The command line and the settings are read before the window system is
    // touched, so --help, --version and a settings error need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop client for the ZAVIK account service."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read the settings from FILE instead of %1.").arg(Settings::defaultPath()),
                                    QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Print the encrypted requests and the raw replies (category zavik.trace)."));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QStringLiteral("Ask for the settings in a dialog and write them, then start."));
    parser.addOption(config);
    parser.addOption(trace);
    parser.addOption(setup);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "zavik: %s\nRun zavik --help to see the options.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zavik %s\n", ZAVIK_VERSION);
        return 0;
    }

    const bool namedFile = parser.isSet(config);
    const QString path = namedFile ? parser.value(config) : Settings::defaultPath();
    if (parser.isSet(trace))
        QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));

    // Without a display, settings errors go to stderr and nothing else is
    // tried; with one, a person sees them, and a first run asks for them.
    const bool display = hasDisplay();
    const bool firstRun = !namedFile && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    QString error;
    std::optional<Settings> settings;
    if (!firstRun || !display)
        settings = Settings::load(path, &error);
    if (!display && !settings)
        return settingsError(error, nullptr);

    QApplication app(argc, argv);
    if (firstRun || parser.isSet(setup)) {
        SettingsDialog dialog(path, settings.value_or(Settings()));
        SignalWatcher signals;
        QObject::connect(&signals, &SignalWatcher::terminationRequested, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted) {
            std::fprintf(stderr, "zavik: %s\n", qPrintable(firstRun ? Settings::missingFileMessage(path) : error));
            return 2;
        }
        settings = dialog.settings();
    }
    if (!settings)
        return settingsError(error, &app);
    const QString warning = Settings::permissionWarning(path);
    if (!warning.isEmpty())
        std::fprintf(stderr, "zavik: %s\n", qPrintable(warning));

    QApplication::setDesktopFileName(QStringLiteral("zavik"));
    // The window hides at once on close; the program ends after the log-out.
    QApplication::setQuitOnLastWindowClosed(false);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    ServiceClient client(*settings);
    TFrmMain FrmMain(client);
    QObject::connect(&FrmMain, &TFrmMain::closeFinished, &app, &QCoreApplication::quit);
    // A signal closes the window as its close button does; a second one ends at once.
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &FrmMain, &TFrmMain::requestClose);
    if (hooks && hooks->onShown)
        QObject::connect(&FrmMain, &TFrmMain::handshakeFinished, &FrmMain, [&FrmMain, hooks] { hooks->onShown(FrmMain); });

    // The window shows at once; its controls wait for the handshake.
    FrmMain.show();
    FrmMain.FormCreate();
    return app.exec();
}
