#include "Startup.h"

#include "ServiceClient.h"
#include "Settings.h"
#include "TFrmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>

#include <cstdio>

int runZavik(int argc, char **argv, const StartupHooks *hooks)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zavik"));
    QApplication::setApplicationVersion(QStringLiteral(ZAVIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zavik"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop client for the ZAVIK account service."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read the settings from FILE instead of %1.").arg(Settings::defaultPath()),
                                    QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Print the encrypted requests and the raw replies (category zavik.trace)."));
    parser.addOption(config);
    parser.addOption(trace);
    parser.process(app);

    const QString path = parser.isSet(config) ? parser.value(config) : Settings::defaultPath();
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    if (!settings) {
        std::fprintf(stderr, "zavik: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(trace))
        QLoggingCategory::setFilterRules(QStringLiteral("zavik.trace.debug=true"));
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    ServiceClient client(*settings);
    TFrmMain FrmMain(client);
    QObject::connect(&FrmMain, &TFrmMain::handshakeFinished, &FrmMain, [&FrmMain, hooks] {
        FrmMain.show();
        if (hooks && hooks->onShown)
            hooks->onShown(FrmMain);
    });
    FrmMain.FormCreate();
    return app.exec();
}
