#pragma once

#include "tests/support/ResidentMemory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>

// Shared by the start-up probes, so that every program is measured the same
// way: once `window` has been painted with what it must show (`ready`, when
// given) and nothing in it has been painted again for QuietMs, "settled
// t=NS" (the monotonic clock, at the end of its last paint) is printed, then
// the memory is read and printed as "memory rss=MiB dirty=MiB", and the
// program quits. A repaint after the first paint (a control whose state
// changes once shown, a second buffer) thus counts.
namespace WindowProbe {

// Quiet this long after a paint, the window is taken as settled.
constexpr int QuietMs = 300;

inline long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class SettleWatch : public QObject
{
public:
    SettleWatch(QWidget *window, std::function<bool()> ready) : QObject(window), m_window(window), m_ready(std::move(ready))
    {
        QCoreApplication::instance()->installEventFilter(this);
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(QuietMs);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            std::printf("settled t=%lld\n", m_lastPaintNs);
            std::fflush(stdout);
            std::printf("memory rss=%.2f dirty=%.2f\n", residentMiB(), privateDirtyMiB());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !object->isWidgetType()
            || static_cast<QWidget *>(object)->window() != m_window || (m_ready && !m_ready()))
            return false;
        // The paint runs once this returns; its end is taken right after it.
        QTimer::singleShot(0, this, [this] {
            m_lastPaintNs = monotonicNs();
            m_quiet.start();
        });
        return false;
    }

private:
    QWidget *m_window;
    std::function<bool()> m_ready;
    QTimer m_quiet;
    long long m_lastPaintNs = 0;
};

// Call before the window shows, so that its first paint is seen.
inline void reportWhenSettled(QWidget *window, std::function<bool()> ready = {})
{
    new SettleWatch(window, std::move(ready));
}

} // namespace WindowProbe
