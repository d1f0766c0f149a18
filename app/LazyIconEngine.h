#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QString>

#include <optional>

// The program's icon, looked up and decoded only when something asks for
// it: the theme's icon of that name, else a PNG read as PNG. A window icon
// that nothing draws (offscreen, or a desktop that shows the launcher's own)
// costs nothing at start, and no image plugin is loaded to guess a format.
class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(const QString &themeName, const QString &pngPath);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    bool isNull() override { return false; }

private:
    // The icon it stands for, made on first use.
    const QIcon &icon();

    QString m_themeName;
    QString m_pngPath;
    std::optional<QIcon> m_icon;
};
