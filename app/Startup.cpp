#include "app/Startup.h"

#include "app/SignalWatcher.h"
#include "app/TFrmMain.h"
#include "client/ServiceClient.h"
#include "protocol/Settings.h"
#include "zavik/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>

#include <cstdio>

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
    parser.addOption(config);
    parser.addOption(trace);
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

    const QString path = parser.isSet(config) ? parser.value(config) : Settings::defaultPath();
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    if (!settings) {
        std::fprintf(stderr, "zavik: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(trace))
        QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));

    QApplication app(argc, argv);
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
