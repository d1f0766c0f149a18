#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QString>

#include <optional>

// The program's icon. At the sizes window managers ask for it is the
// pixels built into the program (BuiltInIcon), so that the icon X11 is
// given at start needs no theme index parsed, no plugin and no decoder.
// Any other size is looked up and decoded only when something asks for it:
// the theme's icon of that name, else a PNG read as PNG.
class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(const QString &themeName, const QString &pngPath);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    // The built-in sizes: asking for them looks nothing up.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    bool isNull() override { return false; }

private:
    static bool isBuiltIn(const QSize &size);
    // The built-in pixels as an icon, made on first use.
    const QIcon &builtIn();
    // The theme's icon or the PNG, made on first use.
    const QIcon &icon();

    QString m_themeName;
    QString m_pngPath;
    std::optional<QIcon> m_builtIn;
    std::optional<QIcon> m_icon;
};
