/*
 * Starts the local account service from the command line and runs it until the event loop ends.
 * Options are checked first, one after another, and the first bad one ends the program with a
 * message on stderr and exit code 2. The settings supply the two keys, the options and the
 * descriptor limit supply the bounds, and all of them are in place before the service listens.
 * Once it listens, its address is the one line written to stdout.
 */
#include "devservice/DevService.h"
#include "devservice/WarningRate.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "zavik/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    WarningRate::install();
    QCoreApplication::setApplicationName(QStringLiteral("zavik-devservice"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZAVIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in of the ZAVIK account service, on 127.0.0.1."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("The settings file with mutual_key and des_key in [service]."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The port to listen on; 0 picks a free one."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption maxSessions(QStringLiteral("max-sessions"),
                                         QStringLiteral("Sessions kept at most; when full, one never used since its handshake "
                                                        "goes first, else the least recently used."),
                                         QStringLiteral("N"), QString::number(AccountStore::DefaultMaxSessions));
    const QCommandLineOption maxAccounts(QStringLiteral("max-accounts"), QStringLiteral("Accounts kept at most."),
                                         QStringLiteral("N"), QString::number(AccountStore::DefaultMaxAccounts));
    parser.addOption(config);
    parser.addOption(port);
    const QCommandLineOption requestDeadline(QStringLiteral("request-deadline"),
                                             QStringLiteral("Milliseconds from a request's first byte to its last."),
                                             QStringLiteral("MS"), QString::number(DevService::RequestDeadlineMs));
    parser.addOption(maxSessions);
    parser.addOption(requestDeadline);
    parser.addOption(maxAccounts);
    // Handles --help, --version and unknown options itself by ending the process, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    auto fail = [](const QString &message) {
        std::fprintf(stderr, "zavik-devservice: %s\n", qPrintable(message));
        return 2;
    };
    if (!parser.isSet(config))
        return fail(QStringLiteral("name the settings file with --config FILE."));
    QString error;
    const std::optional<Settings> settings = Settings::load(parser.value(config), &error, Settings::Use::Service);
    if (!settings)
        return fail(error);
    // A permission warning is only printed; unlike the failures around it, it does not stop the
    // start.
    const QString warning = SettingsFile::permissionWarning(parser.value(config));
    if (!warning.isEmpty())
        std::fprintf(stderr, "zavik-devservice: %s\n", qPrintable(warning));
    bool ok = false;
    // toUInt clears ok for text that is no number or is negative. The bound of 65535 keeps the
    // later cast to quint16 from wrapping: 65536 would become 0 and quietly pick a free port.
    const uint wanted = parser.value(port).toUInt(&ok);
    if (!ok || wanted > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535."));

    const int sessions = parser.value(maxSessions).toInt(&ok);
    if (!ok || sessions < 1)
        return fail(QStringLiteral("--max-sessions takes a number of at least 1."));
    const int accounts = parser.value(maxAccounts).toInt(&ok);
    if (!ok || accounts < 1)
        return fail(QStringLiteral("--max-accounts takes a number of at least 1."));

    const int deadlineMs = parser.value(requestDeadline).toInt(&ok);
    if (!ok || deadlineMs < 1)
        return fail(QStringLiteral("--request-deadline takes a number of milliseconds of at least 1."));

    // Connections stay well inside the descriptor limit, so that accept()
    // never runs out of descriptors.
    // The listening socket, the standard streams and Qt's own need a few.
    constexpr int ReservedDescriptors = 32;
    int connections = DevService::DefaultMaxConnections;
    struct rlimit files = {};
    // The soft limit counts here, as that is the one accept() runs into. A limit of 256 leaves at
    // most 224 connections, and a limit of 20 gives -12, which the clamp raises to 1. The default
    // stays the upper bound, and it is used unchanged when the limit is unlimited or cannot be
    // read.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        connections = std::clamp(int(files.rlim_cur) - ReservedDescriptors, 1, connections);

    DevService service(settings->CG_MutualKey, settings->CG_DesKey);
    service.setLimits(sessions, accounts, connections);
    service.setRequestDeadline(deadlineMs);
    // The port returned is the one printed, since with --port 0 it is not known before; 0 here
    // means that listening failed.
    const quint16 listening = service.listenOnLoopback(static_cast<quint16>(wanted));
    if (listening == 0)
        return fail(QStringLiteral("cannot listen on 127.0.0.1 port %1. Choose another port.").arg(wanted));
    std::printf("http://127.0.0.1:%u/\n", listening);
    // Stdout is fully buffered when it is a pipe, and exec() blocks, so without the flush a parent
    // process waiting for the address would not see it.
    std::fflush(stdout);
    return app.exec();
}
