#include "settings/IniSyntax.h"

#include <QRegularExpression>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// One line as the syntax sees it: its text without a trailing CR, trimmed.
struct Line
{
    QString trimmed;
    bool crlf;

    explicit Line(QString text) : crlf(text.endsWith(u'\r'))
    {
        if (crlf)
            text.chop(1);
        trimmed = IniSyntax::trimBlanks(text);
    }
    bool isIgnored() const { return trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'); }
    bool isSection() const { return trimmed.startsWith(u'['); }
    QString sectionName() const { return IniSyntax::trimBlanks(trimmed.mid(1, trimmed.size() - 2)); }
};

} // namespace

QString IniSyntax::trimBlanks(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

IniSyntax::Parsed IniSyntax::parse(const QString &text)
{
    Parsed parsed;
    QList<Entry> &entries = parsed.entries;
    auto fail = [&](int line, const QString &why) {
        parsed.error = Error{line, why};
        return parsed;
    };
    QString section;
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNumber = n + 1;
        const Line line(lines[n]);
        if (line.isIgnored())
            continue;
        if (line.isSection()) {
            if (!line.trimmed.endsWith(u']'))
                return fail(lineNumber, tr("a section line must be of the form [name]."));
            section = line.sectionName();
            continue;
        }
        // A line that starts with "=" has no key: no more a setting than
        // a line without "=".
        const qsizetype eq = line.trimmed.indexOf(u'=');
        if (eq <= 0) {
            // A key alone is named; anything else may be a secret pasted by mistake.
            static const QRegularExpression keyLike(QStringLiteral("^[A-Za-z0-9_.-]{1,32}$"));
            if (keyLike.match(line.trimmed).hasMatch())
                return fail(lineNumber, tr("%1 stands alone, without \"=\" and a value. Write it as %1 = value, "
                                           "or remove the line.")
                                            .arg(line.trimmed));
            return fail(lineNumber, tr("the line is neither a [section], a comment nor key = value."));
        }
        const QString key = trimBlanks(line.trimmed.left(eq));
        if (section.isNull())
            return fail(lineNumber, tr("the setting %1 stands before any section. Put it under [service].").arg(key));
        entries.append(Entry{section, key, trimBlanks(line.trimmed.mid(eq + 1)), lineNumber});
    }
    return parsed;
}

QString IniSyntax::withValues(const QString &text, const QString &section, const QList<QPair<QString, QString>> &values)
{
    QStringList lines = text.split(u'\n');
    QList<QPair<QString, QString>> missing = values;
    QString current;
    qsizetype sectionEnd = -1; // where a missing key goes: after the section's last line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line line(lines[i]);
        if (line.isIgnored())
            continue;
        if (line.isSection()) {
            current = line.sectionName();
            if (current == section)
                sectionEnd = i + 1;
            continue;
        }
        if (current != section)
            continue;
        sectionEnd = i + 1;
        // A line without "=" is no setting: it stays, for the reader to name.
        const qsizetype eq = line.trimmed.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = trimBlanks(line.trimmed.left(eq));
        const auto value = std::find_if(missing.begin(), missing.end(), [&](const auto &kv) { return kv.first == key; });
        if (value == missing.end())
            continue;
        lines[i] = key + QStringLiteral(" = ") + value->second + (line.crlf ? QStringLiteral("\r") : QString());
        missing.erase(value);
    }
    if (missing.isEmpty())
        return lines.join(u'\n');
    // Added lines end as the file's first line does.
    const QString end = lines.size() > 1 && lines.first().endsWith(u'\r') ? QStringLiteral("\r") : QString();
    QStringList added;
    if (sectionEnd < 0) {
        // No such section yet: it goes at the end, on a line of its own.
        if (!lines.last().isEmpty()) {
            lines.last() += end;
            lines << QString();
        }
        sectionEnd = lines.size() - 1;
        added << u'[' + section + u']' + end;
    }
    for (const auto &[key, value] : std::as_const(missing))
        added << key + QStringLiteral(" = ") + value + end;
    // After the last line, which has no line end of its own: it gets one,
    // and the file still ends as it did, without.
    if (sectionEnd == lines.size()) {
        lines.last() += end;
        added.last().chop(end.size());
    }
    for (qsizetype k = 0; k < added.size(); ++k)
        lines.insert(sectionEnd + k, added[k]);
    return lines.join(u'\n');
}
