#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The three service settings, read from an INI file's [service] section.
// None has a built-in value. The client and the stand-in service read the
// same file with this one reader.
class Settings
{
public:
    // What the reader requires: the client needs all three; the stand-in
    // service serves no url, so it needs only the two keys.
    enum class Use { Client, Service };

    QUrl CG_ServerUrl;
    QString CG_MutualKey;
    QString CG_DesKey;

    // ~/.config/zavik/zavik.conf on Linux.
    static QString defaultPath();

    // On failure returns nothing and sets *error to a sentence that names
    // the file and the setting and says how to fix it.
    static std::optional<Settings> load(const QString &path, QString *error, Use use = Use::Client);
};
