#include "app/FittedText.h"

#include <QFontMetrics>
#include <QStringList>

namespace {

// Ideographs and their punctuation: a line may break beside each.
bool isWide(QChar c)
{
    return c.unicode() >= 0x2e80;
}

// Closing punctuation stays with the character before it.
bool mayNotBeginALine(QChar c)
{
    static const QString closing = QStringLiteral("，。；：、！？）」』》”’,.;:!?)");
    return closing.contains(c);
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
    QString rest = line;
    while (metrics.horizontalAdvance(rest) > width) {
        // The longest head that fits, ended where a line may break.
        qsizetype fits = 0;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width)
            ++fits;
        qsizetype cut = -1;
        for (qsizetype i = fits; i > 0; --i) {
            const QChar before = rest[i - 1];
            const QChar after = rest[i];
            if (after == u' ' || ((isWide(before) || isWide(after)) && !mayNotBeginALine(after))) {
                cut = i;
                break;
            }
        }
        if (cut <= 0)
            cut = std::max<qsizetype>(fits, 1); // one word wider than the area
        out << rest.left(cut);
        rest = rest.mid(cut);
        while (rest.startsWith(u' '))
            rest.remove(0, 1);
    }
    out << rest;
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
