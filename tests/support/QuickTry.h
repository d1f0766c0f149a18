#pragma once

// QtTest's QTRY_ macros look again only every 50 ms, so each wait for
// something that has already happened costs up to that; across the suite it
// adds up to much of its wall time. Here they look every 5 ms. The deadlines
// stay as written: the loop still counts each step as its full length, so a
// wait is never shorter than its timeout, only over sooner when it is met.
// Include after <QtTest>.

#include <QtTest>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_step = timeout < 35 ? timeout / 7 + 1 : 5; \
    const int qt_test_timeoutValue = timeout; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
