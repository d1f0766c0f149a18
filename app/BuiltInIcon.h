#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QtGlobal>

// The program's icon at the sizes window managers ask for (16, 32, 48), as
// pixels built into the program from the package's own icon files.
struct BuiltInIcon
{
    struct Pixels
    {
        int size;
        const quint32 *argb; // size × size, rows top down
    };
    static const Pixels All[];
    static const int Count;

    // The image of that size over the built-in pixels (no copy), or a null image.
    static QImage image(int size)
    {
        for (int i = 0; i < Count; ++i)
            if (All[i].size == size)
                return QImage(reinterpret_cast<const uchar *>(All[i].argb), size, size, size * 4, QImage::Format_ARGB32);
        return QImage();
    }
    static QList<QSize> sizes()
    {
        QList<QSize> sizes;
        for (int i = 0; i < Count; ++i)
            sizes << QSize(All[i].size, All[i].size);
        return sizes;
    }
};
