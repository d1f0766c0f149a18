#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <optional>

// The three service settings, from the [service] section of a settings file.
// None has a built-in value. The client and the stand-in service read the
// same file with this one reader.
//
// The file is a plain INI file read as written: after "key =", the value is
// the rest of the line without the blanks around it, every printable
// character kept; whole-line comments start with "#" or ";". A value wrapped
// in double quotes loses them. Whatever cannot be read that way is an error
// that names the file, the line and the setting; nothing is changed silently.
class Settings
{
    Q_DECLARE_TR_FUNCTIONS(Settings)

public:
    // What the reader requires: the client needs all three; the stand-in
    // service serves no url, so it needs only the two keys.
    enum class Use { Client, Service };

    static constexpr qint64 MaxFileBytes = 64 * 1024;
    static constexpr int MaxPassPhraseLength = 1024;

    QUrl CG_ServerUrl;
    QString CG_MutualKey;
    QString CG_DesKey;

    // $XDG_CONFIG_HOME/zavik/zavik.conf (~/.config/zavik/zavik.conf).
    static QString defaultPath();

    // On failure returns nothing and sets *error to a sentence that names
    // the file and the setting and says how to fix it.
    static std::optional<Settings> load(const QString &path, QString *error, Use use = Use::Client);

    // The sentence for a missing file (also what a cancelled first run says).
    static QString missingFileMessage(const QString &path);

    // Checks the three values with the rules the reader applies; empty when
    // they are fine, else a sentence naming the setting.
    static QString check(const QString &url, const QString &mutualKey, const QString &desKey);
    static QString checkUrl(const QString &url);
    static QString checkMutualKey(const QString &mutualKey);
    static QString checkDesKey(const QString &desKey);

    // Writes the file atomically, readable by its owner only, creating its
    // folder (mode 0700) when needed. False with *error set on failure.
    bool save(const QString &path, QString *error) const;

    // A sentence when group or others can read the file, else empty.
    static QString permissionWarning(const QString &path);
};
