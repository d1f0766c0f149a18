#pragma once

#include <QString>

// Why an exchange brought no reply text. The reply itself is then empty, as
// before; this travels beside it so that the person can be told.
enum class FailureReason {
    None,
    Unreachable,    // refused, no route, host not found, proxy refused
    TimedOut,       // no data within the idle time-out
    DeadlinePassed, // the whole exchange took longer than its deadline
    Tls,            // the peer's certificate or the handshake failed; detail says why
    HttpStatus,     // a status other than 2xx; httpStatus holds it
    Redirect,       // a 3xx with a Location, not followed; detail holds the target
    TooLarge,       // the reply passed the size cap
    NotText,        // the body is not UTF-8
    Closed,         // the connection closed before a complete reply
    Network,        // any other network error; detail holds Qt's text
    NotHex,         // the reply text holds a character that is not hex; detail holds its start
    NotWholeBlocks, // hex, but not whole cipher blocks: a cut reply
    WrongKey,       // whole blocks that do not decrypt to UTF-8 under this key
    QueueFull,      // too many requests waited already; this one was not sent
    HeadRefused,    // a reply head Qt could not take: too many or too large header lines, or none
    ProxyAuth,      // a proxy answered 407; detail holds its host:port when one is configured
    ServiceAuth,    // the service answered 401: it wants a login this program does not do
    Abandoned,      // the session ended, and the reply did not come within the bound it had left
    Dropped,        // the session ended while it waited: it never went out
    ProxyFailed,    // the proxy set could not be reached, or would not connect on; via names it, detail says why
};

struct Failure
{
    FailureReason reason = FailureReason::None;
    int httpStatus = 0;
    QString detail;
    // host:port of the proxy the request went to, where one is set.
    QString via;
    // The limit that fired, for TimedOut and DeadlinePassed.
    int limitMs = 0;

    bool isFailure() const { return reason != FailureReason::None; }
    static Failure of(FailureReason reason, int limitMs = 0) { return Failure{reason, 0, QString(), QString(), limitMs}; }
};
