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
// way: "shown t=NS" (the monotonic clock) is printed as soon as `area` has been painted with what it
// must show (`ready`, when given), then the memory is read and printed as
// "memory rss=MiB dirty=MiB", and the program quits.
namespace WindowProbe {

class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *area, std::function<bool()> ready) : QObject(area), m_ready(std::move(ready))
    {
        area->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::Paint || (m_ready && !m_ready()))
            return false;
        m_done = true;
        // The paint runs once this returns; the report comes right after it
        // and the flush to the screen that goes with it.
        QTimer::singleShot(0, [] {
            // On the monotonic clock, which the parent reads at the start too,
            // so that the pipe's delay is not counted.
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("shown t=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            std::printf("memory rss=%.2f dirty=%.2f\n", residentMiB(), privateDirtyMiB());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        return false;
    }

private:
    std::function<bool()> m_ready;
    bool m_done = false;
};

// Call before the window shows, so that its first paint is seen.
inline void reportWhenPainted(QWidget *area, std::function<bool()> ready = {})
{
    new PaintWatch(area, std::move(ready));
}

} // namespace WindowProbe
