/*
 * Reads, checks and writes the three settings of the [service] section. load takes the text from
 * readText and hands it to parse, which first takes the lines apart and then puts the collected
 * values through the check functions. save goes the other way: it checks the members, merges them
 * into the old text with withValues and puts the result through parse before replacing the file.
 * parse and withValues each split, trim and skip lines by the same rules, so a change to the
 * syntax in one belongs in the other too. Callers must pass a valid pointer for error.
 */
#include "protocol/Settings.h"

#include "protocol/Protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString Section = QStringLiteral("service");
const QString UrlKey = QStringLiteral("url");
const QString MutualKeyKey = QStringLiteral("mutual_key");
const QString DesKeyKey = QStringLiteral("des_key");

// Just space and tab count as blanks. Any other control character at the end of a value survives
// the trimming, so that hasControl can report it.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool hasControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isControlCharacter);
}

} // namespace

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/zavik/zavik.conf");
}

QString Settings::missingFileMessage(const QString &path)
{
    return tr("The settings file %1 does not exist. Create it with a [service] section that sets url, "
              "mutual_key and des_key (an example is in share/zavik/zavik.conf.example), run zavik "
              "--setup, or name another file with --config.")
        .arg(path);
}

// The checks run in a fixed order and the first fault wins: with a bad url and an empty des_key,
// the sentence is about the url.
QString Settings::check(const QString &url, const QString &mutualKey, const QString &desKey)
{
    QString why = checkUrl(url);
    if (why.isEmpty())
        why = checkMutualKey(mutualKey);
    if (why.isEmpty())
        why = checkDesKey(desKey);
    return why;
}

QString Settings::checkUrl(const QString &url)
{
    if (url.isEmpty())
        return tr("The setting url is missing or empty. Set it to the service's http or https address.");
    {
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || parsed.host().isEmpty())
            return tr("The setting url is not an http or https address with a host. Set it to the "
                      "service's address, for example http://service.example/app.php?appid=...");
        // port() gives -1 when the address names no port, so this refuses only an explicit ":0".
        if (parsed.port() == 0)
            return tr("The setting url names port 0, where no service can listen. Give the service's "
                      "port, or none for the default.");
    }
    return QString();
}

QString Settings::checkMutualKey(const QString &mutualKey)
{
    // An empty key needs its own test, since the loop below would run zero times and let it pass.
    if (mutualKey.isEmpty())
        return tr("The setting mutual_key is missing or empty. Set it to the application credential "
                  "that the service issued.");
    for (QChar c : mutualKey) {
        // The range 0x21 to 0x7e is printable ASCII without the blank. A tab is shown as \t in the
        // message, where it would otherwise be invisible.
        if (c == u'&' || c == u'=' || isBlank(c) || c.unicode() < 0x21 || c.unicode() > 0x7e)
            return tr("The setting mutual_key holds \"%1\", which cannot travel in a request: it "
                      "must be printable characters without \"&\", \"=\" or blanks. Copy it again "
                      "from what the service issued.")
                .arg(c == u'\t' ? QStringLiteral("\\t") : QString(c));
    }
    return QString();
}

QString Settings::checkDesKey(const QString &desKey)
{
    if (desKey.isEmpty())
        return tr("The setting des_key is missing or empty. Set it to the pass phrase shared with the "
                  "service.");
    // Exactly 1024 characters still pass; 1025 do not.
    if (desKey.size() > MaxPassPhraseLength)
        return tr("The setting des_key is longer than %1 characters. Set it to the pass phrase shared "
                  "with the service.")
            .arg(MaxPassPhraseLength);
    for (QChar c : desKey) {
        // The range starts at 0x20, not at 0x21 as for mutual_key: a pass phrase may hold blanks
        // between its words.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return tr("The setting des_key holds a character that is not printable ASCII. Use only "
                      "letters, digits, blanks and ASCII punctuation.");
    }
    return QString();
}

QString Settings::checkDesKeyWritable(const QString &desKey)
{
    // The reader would take the quotes off such a value.
    if (desKey.size() >= 2 && desKey.startsWith(u'"') && desKey.endsWith(u'"'))
        return tr("A des_key that starts and ends with a double quote cannot be written; change the pass phrase.");
    // parse trims what follows "=", so a phrase with a blank at either end would come back shorter
    // and give another DES key.
    if (trimBlanks(desKey) != desKey)
        return tr("A des_key cannot start or end with a blank.");
    return QString();
}

std::optional<QString> Settings::readText(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // The folder test comes before the existence test, because a folder exists too and would
    // otherwise get as far as open.
    if (info.isDir()) {
        *error = tr("%1 is a folder, not a settings file. Name the settings file itself with --config.")
                     .arg(path);
        return std::nullopt;
    }
    if (!info.exists()) {
        *error = missingFileMessage(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("The settings file %1 cannot be read. Check its permissions.").arg(path);
        return std::nullopt;
    }
    // The cap is read, not trusted from the size: the file may be a pipe.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    // One byte more than the cap was asked for, so a file of exactly 65536 bytes passes, and a
    // read of 65537 shows that there is more.
    if (bytes.size() > MaxFileBytes) {
        *error = tr("The settings file %1 is larger than %2 KiB; it holds three short settings. Check "
                    "that --config names the right file.")
                     .arg(path, QString::number(MaxFileBytes / 1024));
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end of the file an error instead of holding it
    // back for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens when the result is turned into a QString, so hasError has an answer
    // only after this line.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        *error = tr("The settings file %1 is not UTF-8 text. Save it as UTF-8.").arg(path);
        return std::nullopt;
    }
    return text;
}

std::optional<Settings> Settings::load(const QString &path, QString *error, Use use)
{
    const std::optional<QString> text = readText(path, error);
    if (!text)
        return std::nullopt;
    return parse(path, *text, error, use);
}

// Works in two passes: the loop handles syntax, unknown keys and duplicates, and the values are
// checked once all lines are read. A syntax fault on the last line is therefore reported before a
// bad url on the second.
std::optional<Settings> Settings::parse(const QString &path, const QString &text, QString *error, Use use)
{
    // The arg call with several arguments fills the places in one go, so a "%1" inside path or why
    // is not taken for a place to fill.
    auto fail = [&](int line, const QString &why) {
        *error = tr("%1, line %2: %3").arg(path, QString::number(line), why);
        return std::nullopt;
    };
    const QStringList known = {UrlKey, MutualKeyKey, DesKeyKey};
    QHash<QString, QString> values;
    QHash<QString, int> lineOf;
    QString section;
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNumber = n + 1;
        QString line = lines[n];
        // Splitting at the line feed leaves the CR of a CR LF file on the line. It has to go
        // before the trimming, which would stop at it, and before hasControl, which would refuse
        // it.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = trimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return fail(lineNumber, tr("a section line must be of the form [name]."));
            section = trimBlanks(trimmed.mid(1, trimmed.size() - 2));
            continue;
        }
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq < 0)
            return fail(lineNumber, tr("the line is neither a [section], a comment nor key = value."));
        const QString key = trimBlanks(trimmed.left(eq));
        QString value = trimBlanks(trimmed.mid(eq + 1));
        // section is null until the first section line is met.
        if (section.isNull())
            return fail(lineNumber, tr("the setting %1 stands before any section. Put it under [service].").arg(key));
        // Other sections may hold keys of their own, repeated or not. Their lines have passed the
        // form tests above, though, so a line without "=" is an error there too.
        if (section != Section)
            continue;
        if (!known.contains(key))
            return fail(lineNumber, tr("%1 is not a setting of [service]; the settings are url, mutual_key and "
                                       "des_key.")
                                        .arg(key));
        // An empty value is stored as well, so "url =" followed by a second url line counts as a
        // duplicate.
        if (values.contains(key))
            return fail(lineNumber, tr("the setting %1 is set a second time (first on line %2). Keep one.")
                                        .arg(key, QString::number(lineOf.value(key))));
        // Tested before the quotes come off, so a tab inside a quoted value is refused too.
        if (hasControl(value))
            return fail(lineNumber, tr("the value of %1 holds a control character, which is never part of "
                                       "a setting. Retype the value.")
                                        .arg(key));
        // A value wrapped in quotes is read without them, as other INI
        // readers do; inside, a quote or a backslash would mean an escape.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            // Blanks inside the quotes were not reached by the trimming and are kept. A single
            // quote character on its own is shorter than two and stays as the value.
            const QString inner = value.mid(1, value.size() - 2);
            if (inner.contains(u'"') || inner.contains(u'\\'))
                return fail(lineNumber, tr("the value of %1 is in quotes and holds a quote or a backslash, so "
                                           "it cannot be read for certain. Write the value without the "
                                           "surrounding quotes.")
                                            .arg(key));
            value = inner;
        }
        values.insert(key, value);
        lineOf.insert(key, lineNumber);
    }

    auto named = [&](const QString &key, const QString &why) {
        if (lineOf.contains(key))
            return fail(lineOf.value(key), why);
        *error = tr("%1: %2").arg(path, why);
        return std::nullopt;
    };
    const QString url = values.value(UrlKey);
    QString why;
    // The service may leave url out, but a url that is there must still be right.
    if (use == Use::Client || !url.isEmpty())
        why = checkUrl(url);
    if (!why.isEmpty())
        return named(UrlKey, why);
    why = checkMutualKey(values.value(MutualKeyKey));
    if (!why.isEmpty())
        return named(MutualKeyKey, why);
    why = checkDesKey(values.value(DesKeyKey));
    if (!why.isEmpty())
        return named(DesKeyKey, why);

    Settings s;
    // Without a url, which only Use::Service lets through, the member stays an empty QUrl. save
    // would refuse such an object.
    if (!url.isEmpty())
        s.CG_ServerUrl = QUrl(url, QUrl::StrictMode);
    s.CG_MutualKey = values.value(MutualKeyKey);
    s.CG_DesKey = values.value(DesKeyKey);
    return s;
}

bool Settings::save(const QString &path, QString *error) const
{
    // The check runs on the encoded string, which is the very text that goes into the file.
    const QString url = CG_ServerUrl.toString(QUrl::FullyEncoded);
    QString why = check(url, CG_MutualKey, CG_DesKey);
    if (why.isEmpty())
        why = checkDesKeyWritable(CG_DesKey);
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    // The mode is set only on a folder made here; one that already existed keeps its own. Parents
    // that mkpath creates on the way keep the default mode.
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral("."))) {
            *error = tr("The folder %1 cannot be created. Check its permissions.").arg(folder.path());
            return false;
        }
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    }
    // The person's own lines (comments, other sections) stay as written;
    // only the three settings change.
    QString text = QStringLiteral("# ZAVIK settings. Keep this file private (chmod 600).\n");
    // exists follows links and is false for a link whose target is gone. isSymLink sends that case
    // to readText as well, which fails with the missing-file message, so save stops there.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        const std::optional<QString> existing = readText(path, error);
        if (!existing)
            return false;
        text = *existing;
    }
    // The values were checked above to hold no line break, so each one takes up exactly one line.
    text = withValues(text, {{UrlKey, url}, {MutualKeyKey, CG_MutualKey}, {DesKeyKey, CG_DesKey}});
    // What is written must read back: a line of the old file that the reader
    // refuses is named now, before anything is replaced.
    if (!parse(path, text, error, Use::Client))
        return false;

    // QSaveFile writes to a temporary file and puts it in place on commit, so each return before
    // that leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = tr("The settings file %1 cannot be written: %2.").arg(path, file.errorString());
        return false;
    }
    // Comes before the write: done afterwards, the keys could lie for a moment in a file that
    // others may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    // A full disk can accept the write and fail only on the flush.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        *error = tr("The settings file %1 cannot be written: %2.").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

QString Settings::withValues(const QString &text, const QList<QPair<QString, QString>> &values)
{
    QStringList lines = text.split(u'\n');
    // Holds the keys not yet written. Each one leaves the list when its line is found, and what is
    // left after the loop has to be added.
    QStringList missing;
    for (const auto &kv : values)
        missing << kv.first;
    auto valueOf = [&](const QString &key) {
        for (const auto &kv : values)
            if (kv.first == key)
                return kv.second;
        return QString();
    };
    QString section;
    // The index is one past the last setting or header of [service]. With [service] at 0, url at
    // 1, a blank line at 2 and [other] at 3 it ends as 2, so added keys stand directly below url.
    qsizetype serviceEnd = -1; // where a missing setting goes: after the section's last line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const bool crlf = line.endsWith(u'\r');
        if (crlf)
            line.chop(1);
        const QString trimmed = trimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[')) {
            section = trimBlanks(trimmed.mid(1, trimmed.size() - 2));
            if (section == Section)
                serviceEnd = i + 1;
            continue;
        }
        if (section != Section)
            continue;
        serviceEnd = i + 1;
        const QString key = trimBlanks(trimmed.left(trimmed.indexOf(u'=')));
        // removeOne succeeds once per key. A second line for the same key, or an unknown key,
        // stays as it is, and the parse in save then names it.
        if (missing.removeOne(key))
            lines[i] = key + QStringLiteral(" = ") + valueOf(key) + (crlf ? QStringLiteral("\r") : QString());
    }
    QStringList added;
    for (const QString &key : std::as_const(missing))
        added << key + QStringLiteral(" = ") + valueOf(key);
    if (added.isEmpty())
        return lines.join(u'\n');
    if (serviceEnd < 0) {
        // No [service] yet: it goes at the end, on a line of its own.
        if (!lines.last().isEmpty())
            lines << QString();
        // The last element is empty here and stands for the final line feed. Inserting before it
        // keeps that line feed at the end: an empty text has one element, so the section goes in
        // at index 0.
        serviceEnd = lines.size() - 1;
        added.prepend(QStringLiteral("[") + Section + u']');
    }
    // Adding k keeps the order of added, so a new section header comes before its keys.
    for (qsizetype k = 0; k < added.size(); ++k)
        lines.insert(serviceEnd + k, added[k]);
    return lines.join(u'\n');
}

QString Settings::permissionWarning(const QString &path)
{
    struct stat st = {};
    // The mask covers every group and other bit: 0640 leaves 0040 and warns, 0600 leaves 0. If
    // stat fails there is no warning; load reports a missing file itself.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 0077) == 0)
        return QString();
    return tr("The settings file %1 can be read by other users, and it holds secrets. Make it private "
              "with: chmod 600 %1")
        .arg(path);
}
