#pragma once

#include "client/Failure.h"
#include "protocol/Operation.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

// The one line that tells a person why an exchange brought no reply, and
// what to do about it. It names hosts and statuses, never a secret.
class FailureText
{
    Q_DECLARE_TR_FUNCTIONS(FailureText)

public:
    // Empty for FailureReason::None. For NotHex, the conversion error that
    // aborts the operation, shown in a box of its own. A limit that fired
    // is named as the failure carries it.
    static QString describe(Operation operation, const Failure &failure, const QUrl &serviceUrl);
    // host:port of a url, the port spelled out.
    static QString hostAndPort(const QUrl &url);
};
