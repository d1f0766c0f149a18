#include "client/Trace.h"

Q_LOGGING_CATEGORY(zavikTrace, "zavik.trace", QtInfoMsg)
