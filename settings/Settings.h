#pragma once

#include "settings/FileStamp.h"
#include "settings/SettingRules.h"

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

    QUrl CG_ServerUrl;
    QString CG_MutualKey;
    QString CG_DesKey;

    // On failure returns nothing and sets *error to a sentence that names
    // the file and the setting and says how to fix it. *readAs, when given,
    // is the stamp of the very read the values come from.
    static std::optional<Settings> load(const QString &path, QString *error, Use use = Use::Client,
                                        FileStamp *readAs = nullptr);
    // Reads settings from text, as load does from the file at path.
    static std::optional<Settings> parse(const QString &path, const QString &text, QString *error,
                                         Use use = Use::Client);

    // Checks the three values with the rules the reader applies; empty when
    // they are fine, else a sentence naming the first setting at fault.
    static QString check(const QString &url, const QString &mutualKey, const QString &desKey);

    // What keeps three values from being saved, and the setting it is in:
    // check's rules first, then checkDesKeyWritable's.
    struct Fault
    {
        SettingKey key;
        QString why;
    };
    static std::optional<Fault> faultIn(const QString &url, const QString &mutualKey, const QString &desKey);
    // What the file cannot hold although the reader would take it: a
    // des_key that the reader would change (quotes around, blanks at an end).
    static QString checkDesKeyWritable(const QString &desKey);

    // Writes the three settings atomically, readable by the owner only,
    // creating the folder (mode 0700) when needed. In an existing file only
    // their lines change (missing ones are added to [service], with the
    // file's own line ends); every other line, and a byte-order mark, stays
    // as it was. A link stays a link and its target is written. Nothing is
    // written, and *error says why, when the reader would refuse the result
    // or when the file is not what readAs says (read by the caller before,
    // with FileStamp::of) or changed during the save.
    enum class SaveResult { Saved, Refused, Changed };
    SaveResult save(const QString &path, QString *error, const std::optional<FileStamp> &readAs = {}) const;

private:
    // The first of the rules the values break, in the table's order.
    static std::optional<Fault> ruleFault(const QString &url, const QString &mutualKey, const QString &desKey);

    // The value as the file holds it.
    QString textOf(SettingKey key) const;
};
