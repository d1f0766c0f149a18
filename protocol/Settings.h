#pragma once

#include <QCoreApplication>
#include <QString>
#include <QList>
#include <QPair>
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
    // What the file cannot hold although the reader would take it: a
    // des_key that the reader would change (quotes around, blanks at an end).
    static QString checkDesKeyWritable(const QString &desKey);

    // Reads settings from text, as load does from the file at path.
    static std::optional<Settings> parse(const QString &path, const QString &text, QString *error,
                                         Use use = Use::Client);

    // Writes the three settings atomically, readable by the owner only,
    // creating the folder (mode 0700) when needed. In an existing file only
    // their lines change (missing ones are added to [service]); every other
    // line stays as it was. False with *error set on failure, the old file
    // then untouched.
    bool save(const QString &path, QString *error) const;

    // text with each key's line in [service] set to its value, and the
    // missing keys added at the end of that section (or of a new one).
    static QString withValues(const QString &text, const QList<QPair<QString, QString>> &values);

    // A sentence when group or others can read the file, else empty.
    static QString permissionWarning(const QString &path);

private:
    // The file's text, read within the size cap as strict UTF-8.
    static std::optional<QString> readText(const QString &path, QString *error);
};
