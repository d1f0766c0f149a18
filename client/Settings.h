#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The three service settings, read from an INI file's [service] section.
// None has a built-in value.
class Settings
{
public:
    QUrl CG_ServerUrl;
    QString CG_MutualKey;
    QString CG_DesKey;

    // ~/.config/zavik/zavik.conf on Linux.
    static QString defaultPath();

    // On failure returns nothing and sets *error to a sentence that names
    // the file and the setting and says how to fix it.
    static std::optional<Settings> load(const QString &path, QString *error);
};
