#include "client/FailureText.h"

#include "client/Transport.h"

namespace {

constexpr int HttpPort = 80;
constexpr int HttpsPort = 443;
constexpr qint64 MiB = 1024 * 1024;
constexpr int MsPerSecond = 1000;

// The request went out and its reply was lost: the service may have acted on it.
bool mayHaveBeenCarriedOut(FailureReason reason)
{
    return reason == FailureReason::TimedOut || reason == FailureReason::DeadlinePassed
        || reason == FailureReason::Closed || reason == FailureReason::HeadRefused
        || reason == FailureReason::Abandoned;
}

// Qt's own words for a network error, without the colon it sometimes ends
// in with nothing after it ("Decompression failed: "); ours when it gave none.
QString plainReason(const QString &detail)
{
    QString why = detail.trimmed();
    while (why.endsWith(u':') || why.endsWith(u'.'))
        why.chop(1);
    return why.isEmpty() ? FailureText::tr("no reason was given") : why;
}

// A page's markup begins with "<" (a doctype, <html>, a comment), after blanks.
bool looksLikeAWebPage(const QString &start)
{
    const QString begins = start.trimmed();
    return begins.startsWith(u'<');
}

} // namespace

QString FailureText::hostAndPort(const QUrl &url)
{
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? HttpsPort : HttpPort;
    return QStringLiteral("%1:%2").arg(url.host(), QString::number(url.port(defaultPort)));
}

QString FailureText::describe(Operation operation, const Failure &failure, const QUrl &serviceUrl)
{
    QString line;
    QString advice; // what to do, where it depends on the operation
    switch (failure.reason) {
    case FailureReason::None:
        return QString();
    case FailureReason::NotHex:
        // An operation aborted, with a box of its own: no session note.
        if (looksLikeAWebPage(failure.detail))
            return tr("What came back is a web page, not a reply of the account service: most often a network "
                      "that wants you to sign in first (a captive portal), a proxy's error page, or a wrong "
                      "address. Open any web page in a browser to see whether the network asks for a sign-in, "
                      "and check the service address (url in the settings).");
        return tr("What came back does not look like a reply of the account service: most often a network that "
                  "wants you to sign in first (a captive portal), a proxy, or a wrong address. Open any web page "
                  "in a browser to see whether the network asks for a sign-in, and check the service address "
                  "(url in the settings).");
    case FailureReason::Unreachable:
        line = tr("The service at %1 refused the connection or could not be reached. Check that it is "
                  "running and that the service address (url in the settings) is right.")
                   .arg(hostAndPort(serviceUrl));
        break;
    // One second is said in the singular, any other limit in the plural.
    case FailureReason::TimedOut:
        line = failure.limitMs == MsPerSecond
                   ? tr("The service at %1 sent nothing for 1 second.").arg(hostAndPort(serviceUrl))
                   : tr("The service at %1 sent nothing for %2 seconds.")
                         .arg(hostAndPort(serviceUrl), QString::number(double(failure.limitMs) / MsPerSecond));
        advice = tr("Try again later.");
        break;
    case FailureReason::DeadlinePassed:
        line = failure.limitMs == MsPerSecond
                   ? tr("The service at %1 did not finish its reply within 1 second, so it was abandoned.")
                         .arg(hostAndPort(serviceUrl))
                   : tr("The service at %1 did not finish its reply within %2 seconds, so it was abandoned.")
                         .arg(hostAndPort(serviceUrl), QString::number(double(failure.limitMs) / MsPerSecond));
        advice = tr("Try again later.");
        break;
    case FailureReason::Tls:
        line = tr("The certificate of %1 was not trusted (%2). Check the service address (url in the settings), or ask the "
                  "service's operator.")
                   .arg(serviceUrl.host(), failure.detail);
        break;
    case FailureReason::HttpStatus:
        line = tr("The service answered with HTTP status %1 instead of a reply. Try again later, or "
                  "check the service address (url in the settings).")
                   .arg(failure.httpStatus);
        break;
    case FailureReason::Redirect:
        line = tr("The service redirected the request to %1, which was not followed. If the service "
                  "has moved, correct the service address (url in the settings).")
                   .arg(failure.detail);
        break;
    case FailureReason::TooLarge:
        line = tr("The service's reply was larger than %1 MiB and was dropped. Check that the service "
                  "address (url in the settings) points to the account service.")
                   .arg(Transport::MaxReplyBytes / MiB);
        break;
    case FailureReason::NotText:
        line = tr("The service's reply was not text. Check that the service address (url in the settings) points to the "
                  "account service.");
        break;
    case FailureReason::Closed:
        line = tr("The service closed the connection without a reply.");
        advice = tr("The request was not sent again; try again.");
        break;
    case FailureReason::Network:
        line = tr("The request failed: %1. Check the network and the service address (url in the settings).").arg(plainReason(failure.detail));
        break;
    case FailureReason::QueueFull:
        line = tr("Too many requests were waiting for the service, so this one was not sent. Try "
                  "again when the window is no longer busy.");
        break;
    case FailureReason::HeadRefused:
        line = tr("The service's reply could not be read: its head had too many or too large header "
                  "lines, or none. Check that the service address (url in the settings) points to the account service.");
        break;
    case FailureReason::ProxyAuth:
        line = failure.detail.isEmpty()
            ? tr("A proxy on the way to the service asked for a user name and password (HTTP status 407).")
            : tr("The proxy %1 asked for a user name and password (HTTP status 407), or refused the ones "
                 "it was given.")
                  .arg(failure.detail);
        advice = tr("Set them in the http_proxy or https_proxy variable, as "
                    "http://user:password@host:port, or ask the network's administrator.");
        break;
    case FailureReason::ServiceAuth:
        line = tr("The service asked for a login (HTTP status 401), which this program does not do. "
                  "Check that the service address (url in the settings) points to the account service.");
        break;
    case FailureReason::ProxyFailed:
        line = tr("The proxy %1 could not be reached, or would not connect to the service (%2). Check the "
                  "http_proxy and https_proxy variables, and that the proxy is running and lets this service "
                  "through.")
                   .arg(failure.via, plainReason(failure.detail));
        break;
    case FailureReason::Abandoned:
        line = tr("The session ended before the service replied, so the reply was not waited for.");
        break;
    case FailureReason::Dropped:
        line = tr("The session ended before this request went out, so it was not sent.");
        break;
    case FailureReason::NotWholeBlocks:
        line = tr("The service's reply was cut short. Try again.");
        break;
    case FailureReason::WrongKey:
        line = tr("The service's reply could not be decrypted with the configured des_key. Check "
                  "the des_key setting: Settings… in the output area's menu, or Ctrl+, opens it.");
        break;
    }
    if (mayHaveBeenCarriedOut(failure.reason)) {
        // Trying again blindly could fail, or act twice: say how to check.
        switch (operation) {
        case Operation::Register:
            advice = tr("The request had gone out, so the account may have been created: try logging in "
                        "with it before registering again.");
            break;
        case Operation::ChangePassword:
            advice = tr("The request had gone out, so the password may have been changed: try logging in "
                        "with the new password before trying again.");
            break;
        case Operation::RemoteLogout:
            advice = tr("The request had gone out, so the other sessions may have been logged out: ask for "
                        "the login state in one of them before trying again.");
            break;
        default:
            break;
        }
    }
    if (!advice.isEmpty())
        line += u' ' + advice;
    if (operation == Operation::Handshake)
        line += u' ' + tr("No session was opened: later requests go out without one.");
    return line;
}
