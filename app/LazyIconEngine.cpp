#include "app/LazyIconEngine.h"

#include <QImageReader>
#include <QPixmap>

LazyIconEngine::LazyIconEngine(const QString &themeName, const QString &pngPath)
    : m_themeName(themeName), m_pngPath(pngPath)
{
}

const QIcon &LazyIconEngine::icon()
{
    if (!m_icon) {
        // As QIcon::fromTheme(name, fallback) chooses.
        QIcon themed = QIcon::fromTheme(m_themeName);
        if (themed.isNull() || themed.availableSizes().isEmpty()) {
            QImageReader reader(m_pngPath, "png");
            // The format is known: no plugin is asked whether it reads the file.
            reader.setAutoDetectImageFormat(false);
            themed = QIcon(QPixmap::fromImage(reader.read()));
        }
        m_icon = themed;
    }
    return *m_icon;
}

void LazyIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize LazyIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QPixmap LazyIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    // At a ratio of 1, QIcon asks the icon's own engine for exactly this size.
    return icon().pixmap(size, 1.0, mode, state);
}

QList<QSize> LazyIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}

QIconEngine *LazyIconEngine::clone() const
{
    auto *copy = new LazyIconEngine(m_themeName, m_pngPath);
    copy->m_icon = m_icon;
    return copy;
}
