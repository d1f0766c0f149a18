#pragma once

#include "tests/support/ResidentMemory.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

// Shared by the two start-up probes, so both are measured the same way.
namespace WindowProbe {

// Once the window is exposed (and `ready` says so, when given): print
// "shown rss=MiB dirty=MiB" and quit.
inline void reportWhenExposed(QWidget &window, std::function<bool()> ready = {})
{
    auto *poll = new QTimer(&window);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, ready] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed() || (ready && !ready()))
            return;
        poll->stop();
        std::printf("shown rss=%.2f dirty=%.2f\n", residentMiB(), privateDirtyMiB());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll->start();
}

} // namespace WindowProbe
