#pragma once

#include <QString>
#include <QStringList>

#include <deque>

// The recent trace lines, kept for a person to look at from the window: the
// same escaped, secret-free lines that --trace prints, the newest last, at
// most MaxLines of them, each cut at MaxLineChars.
class TraceLog
{
public:
    static constexpr int MaxLines = 200;
    static constexpr int MaxLineChars = 2000;

    static void append(const QString &line);
    // At most count UTF-16 units of text, never half a character.
    static QString leftWhole(const QString &text, qsizetype count);
    static QStringList lines();
    static void clear();

private:
    static std::deque<QString> &store();
};
