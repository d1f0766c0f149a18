#pragma once

#include "settings/FileStamp.h"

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

    // UTF-8's byte-order mark, which the reader drops and a save puts back.
    static constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

    // A file as read: its text without a byte-order mark, whether it had
    // one, and its stamp from just before the read.
    struct Contents
    {
        QString text;
        bool byteOrderMark = false;
        FileStamp stamp;
    };

    // The file's text; nothing, with *error naming the file, when it is a
    // folder, missing (a link to nothing among them), not a regular file,
    // unreadable, over the cap or not UTF-8.
    static std::optional<Contents> readContents(const QString &path, QString *error);

    // Links followed, as deep as the system follows them itself.
    static constexpr int MaxLinks = 40;
    // Where a link leads in the end, links followed; path itself when it is
    // none. Still a link when the chain is longer than MaxLinks.
    static QString linkTarget(const QString &path);

    // Replaces the file (the target of a link, which stays a link) with
    // bytes, readable by its owner only, creating its folder (mode 0700)
    // when needed. Nothing is written when the file is no longer what
    // expected says (Changed), or when bytes are over the cap the reader
    // applies. On failure the old file is untouched and *error says why.
    enum class WriteResult { Written, Refused, Changed };
    static WriteResult write(const QString &path, const QByteArray &bytes, const FileStamp &expected, QString *error);

    // What a save says when the file changed since it was read.
    static QString changedMessage(const QString &path);

    // A sentence when group or others can read the file, else empty.
    static QString permissionWarning(const QString &path);
};
