#pragma once

#include <QLoggingCategory>

// The request and reply trace: debug level, off unless enabled.
Q_DECLARE_LOGGING_CATEGORY(zavikTrace)
