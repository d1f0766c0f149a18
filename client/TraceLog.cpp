/*
 * Keeps recent lines in one process-wide deque, which append fills at the back and trims at the
 * front; lines hands out a copy.
 */
#include "client/TraceLog.h"

std::deque<QString> &TraceLog::store()
{
    static std::deque<QString> lines;
    return lines;
}

QString TraceLog::leftWhole(const QString &text, qsizetype count)
{
    // Returning here also keeps text[count] below in range.
    if (count >= text.size())
        return text;
    // A pair's first half would stand alone.
    if (count > 0 && text[count - 1].isHighSurrogate() && text[count].isLowSurrogate())
        --count;
    return text.left(count);
}

void TraceLog::append(const QString &line)
{
    std::deque<QString> &lines = store();
    // One unit is left for the ellipsis: 2001 units become at most 1999 plus one.
    lines.push_back(line.size() > MaxLineChars ? leftWhole(line, MaxLineChars - 1) + QChar(u'…') : line);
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
