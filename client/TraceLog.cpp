#include "client/TraceLog.h"

std::deque<QString> &TraceLog::store()
{
    static std::deque<QString> lines;
    return lines;
}

void TraceLog::append(const QString &line)
{
    std::deque<QString> &lines = store();
    lines.push_back(line.size() > MaxLineChars ? line.left(MaxLineChars - 1) + QChar(u'…') : line);
    if (lines.size() > std::size_t(MaxLines))
        lines.pop_front();
}

QStringList TraceLog::lines()
{
    const std::deque<QString> &lines = store();
    return QStringList(lines.cbegin(), lines.cend());
}

void TraceLog::clear()
{
    store().clear();
}
