#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>

// The settings file on disk: where it is, reading it within its cap as
// UTF-8 text, and writing it privately and atomically.
class SettingsFile
{
    Q_DECLARE_TR_FUNCTIONS(SettingsFile)

public:
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    // $XDG_CONFIG_HOME/zavik/zavik.conf (~/.config/zavik/zavik.conf); empty
    // when neither XDG_CONFIG_HOME nor HOME is a usable absolute path.
    static QString defaultPath();
    // What to say when defaultPath() is empty.
    static QString noDefaultPathMessage();

    // The sentence for a missing file (also what a cancelled first run says).
    static QString missingFileMessage(const QString &path);

    // The file's text; nothing, with *error naming the file, when it is a
    // folder, missing, not a regular file, unreadable, over the cap or not UTF-8.
    static std::optional<QString> read(const QString &path, QString *error);

    // Replaces the file with bytes, readable by its owner only, creating its
    // folder (mode 0700) when needed. On failure the old file is untouched.
    static bool write(const QString &path, const QByteArray &bytes, QString *error);

    // A sentence when group or others can read the file, else empty.
    static QString permissionWarning(const QString &path);
};
