#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The syntax of a settings file, apart from what its keys mean: [section]
// lines, key = value lines, whole-line comments starting with "#" or ";",
// blank lines. A value is the rest of its line without the blanks around
// it, every other character kept as written.
class IniSyntax
{
    Q_DECLARE_TR_FUNCTIONS(IniSyntax)

public:
    struct Entry
    {
        QString section;
        QString key;
        QString value;
        int line; // 1-based
    };

    struct Error
    {
        int line;
        QString why;
    };

    // The key = value lines in the order they stand, up to the first line
    // that is none of the forms, and that line's error, if any: a reader
    // that reports the first fault of a file looks at the entries first.
    struct Parsed
    {
        QList<Entry> entries;
        std::optional<Error> error;
    };
    static Parsed parse(const QString &text);

    // text with the first line of each key in section set to its value, and
    // the keys it lacks added after the section's last line (or in a new
    // section at the end), ending as the file's first line does; every
    // other line stays as it was, its CR LF or LF included.
    static QString withValues(const QString &text, const QString &section,
                              const QList<QPair<QString, QString>> &values);

    // Blanks are spaces and tabs; nothing else is taken off a value.
    static QString trimBlanks(const QString &text);
};
