#pragma once

#include <QFile>

#include <unistd.h>

// This process's resident memory in MiB, from /proc/self/statm; 0 where unreadable.
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
