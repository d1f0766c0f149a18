#pragma once

#include <QDir>

// The descriptors this process has open, of any kind: a socket, a pipe or a
// folder is listed as one.
inline qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}
