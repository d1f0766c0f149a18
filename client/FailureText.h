#pragma once

#include "protocol/Failure.h"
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
    // Empty for FailureReason::None and for the conversion error, which has
    // a message box of its own.
    static QString describe(Operation operation, const Failure &failure, const QUrl &serviceUrl,
                            int idleTimeoutMs, int deadlineMs);
};
