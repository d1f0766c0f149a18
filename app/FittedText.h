#pragma once

#include <QString>

class QFontMetrics;

// The program's own messages, made to fit an area that does not wrap: each
// sentence on a line of its own, and a line wider than the area broken
// between words, or between two characters of Chinese text.
QString fittedText(const QString &text, const QFontMetrics &metrics, int width);
