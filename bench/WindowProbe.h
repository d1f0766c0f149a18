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

// Once the window is exposed: print "shown rss=MiB" and quit.
inline void reportWhenExposed(QWidget &window)
{
    auto *poll = new QTimer(&window);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        std::printf("shown rss=%.2f\n", residentMiB());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll->start();
}

} // namespace WindowProbe
