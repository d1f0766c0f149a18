#include "app/LazyIconEngine.h"

#include "app/BuiltInIcon.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>

LazyIconEngine::LazyIconEngine(const QString &themeName, const QString &pngPath)
    : m_themeName(themeName), m_pngPath(pngPath)
{
}

bool LazyIconEngine::isBuiltIn(const QSize &size)
{
    return size.width() == size.height() && !BuiltInIcon::image(size.width()).isNull();
}

const QIcon &LazyIconEngine::builtIn()
{
    if (!m_builtIn) {
        QIcon icon;
        for (const QSize &size : BuiltInIcon::sizes())
            icon.addPixmap(QPixmap::fromImage(BuiltInIcon::image(size.width())));
        m_builtIn = icon;
    }
    return *m_builtIn;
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
    // As Qt's own engines draw: the pixmap for the rectangle's device pixels.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QSize LazyIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return isBuiltIn(size) ? size : icon().actualSize(size, mode, state);
}

QPixmap LazyIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    // At a ratio of 1, QIcon asks the icon's own engine for exactly this size.
    return (isBuiltIn(size) ? builtIn() : icon()).pixmap(size, 1.0, mode, state);
}

QList<QSize> LazyIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return BuiltInIcon::sizes();
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}

QIconEngine *LazyIconEngine::clone() const
{
    auto *copy = new LazyIconEngine(m_themeName, m_pngPath);
    copy->m_builtIn = m_builtIn;
    copy->m_icon = m_icon;
    return copy;
}
