#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Shared by the two start-up probes, so both are measured the same way.
namespace WindowProbe {

inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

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
