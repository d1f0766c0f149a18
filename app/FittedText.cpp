#include "app/FittedText.h"

#include <QFontMetrics>
#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// Ideographs and their punctuation, in the BMP and beyond it: a line may break beside each.
bool isWide(char32_t c)
{
    return c >= 0x2e80;
}

// Closing punctuation stays with the character before it.
bool mayNotBeginALine(char32_t c)
{
    static const QString closing = QStringLiteral("，。；：、！？）」』》”’,.;:!?)");
    return c < 0x10000 && closing.contains(QChar(char16_t(c)));
}

char32_t codePointAt(const QString &text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

char32_t codePointBefore(const QString &text, qsizetype i)
{
    if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
    return text[i - 1].unicode();
}

// Where one character as a person sees it ends: a line is never cut inside
// one (a surrogate pair, a letter and its accents, an emoji sequence).
QList<qsizetype> characterEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends << at;
    return ends;
}

// A sentence ends at ". " or after "。" (and "；" between clauses stays).
QStringList sentencesOf(const QString &paragraph)
{
    QStringList sentences;
    qsizetype start = 0;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const bool english = paragraph[i] == u'.' && i + 1 < paragraph.size() && paragraph[i + 1] == u' ';
        const bool chinese = paragraph[i] == u'。' && i + 1 < paragraph.size();
        if (!english && !chinese)
            continue;
        sentences << paragraph.mid(start, i + 1 - start);
        start = i + 1;
        while (start < paragraph.size() && paragraph[start] == u' ')
            ++start;
        i = start - 1;
    }
    sentences << paragraph.mid(start);
    return sentences;
}

void breakToWidth(const QString &line, const QFontMetrics &metrics, int width, QStringList &out)
{
    const QList<qsizetype> ends = characterEnds(line);
    qsizetype start = 0;
    qsizetype first = 0; // the first character end after start
    while (metrics.horizontalAdvance(line.mid(start)) > width) {
        while (ends[first] <= start)
            ++first;
        // The longest head that fits, in whole characters, and at least one.
        qsizetype fits = first;
        while (fits + 1 < ends.size() && metrics.horizontalAdvance(line.mid(start, ends[fits + 1] - start)) <= width)
            ++fits;
        // Ended where a line may break.
        qsizetype cut = -1;
        for (qsizetype k = fits; k >= first && cut < 0; --k) {
            if (ends[k] == line.size())
                continue;
            const char32_t before = codePointBefore(line, ends[k]);
            const char32_t after = codePointAt(line, ends[k]);
            if (after == u' ' || ((isWide(before) || isWide(after)) && !mayNotBeginALine(after)))
                cut = ends[k];
        }
        // One word wider than the area: cut it where it fits, its closing
        // punctuation kept with it.
        for (qsizetype k = fits; cut < 0; ++k)
            if (ends[k] == line.size() || !mayNotBeginALine(codePointAt(line, ends[k])))
                cut = ends[k];
        out << line.mid(start, cut - start);
        start = cut;
        while (start < line.size() && line[start] == u' ')
            ++start;
    }
    // Nothing is left when the last character alone was wider than the area.
    if (start < line.size() || start == 0)
        out << line.mid(start);
}

} // namespace

QString fittedText(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n'))
        for (const QString &sentence : sentencesOf(paragraph))
            breakToWidth(sentence, metrics, width, lines);
    return lines.join(u'\n');
}
