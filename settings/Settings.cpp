#include "settings/Settings.h"

#include "settings/IniSyntax.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString Section = QStringLiteral("service");
const QString NewFileHeader = QStringLiteral("# ZAVIK settings. Keep this file private (chmod 600).\n");

// C0, DEL and C1: never part of a setting.
bool hasControl(const QString &text)
{
    // A tab is in this category too, so a value with a tab inside it is refused.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The match is exact, case included: "URL" finds no rule and gives null, which parse reports as an
// unknown setting.
const SettingRule *ruleNamed(const QString &name)
{
    const auto &rules = SettingRules::all();
    const auto rule = std::find_if(rules.cbegin(), rules.cend(), [&](const SettingRule &r) { return r.name == name; });
    return rule == rules.cend() ? nullptr : &*rule;
}

} // namespace

std::optional<Settings> Settings::load(const QString &path, QString *error, Use use, FileStamp *readAs)
{
    const std::optional<SettingsFile::Contents> contents = SettingsFile::readContents(path, error);
    if (!contents)
        return std::nullopt;
    std::optional<Settings> settings = parse(path, contents->text, error, use);
    // A failed load leaves *readAs as it was.
    if (settings && readAs)
        *readAs = contents->stamp;
    return settings;
}

std::optional<Settings> Settings::parse(const QString &path, const QString &text, QString *error, Use use)
{
    auto fail = [&](int line, const QString &why) {
        *error = tr("%1, line %2: %3").arg(path, QString::number(line), why);
        return std::nullopt;
    };
    struct Found
    {
        QString value;
        int line;
    };
    std::array<std::optional<Found>, SettingRules::Count> found;

    const IniSyntax::Parsed parsed = IniSyntax::parse(text);
    for (const IniSyntax::Entry &entry : parsed.entries) {
        if (entry.section != Section)
            continue;
        const SettingRule *rule = ruleNamed(entry.key);
        if (!rule)
            return fail(entry.line, tr("%1 is not a setting of [service]; the settings are url, mutual_key and "
                                       "des_key.")
                                        .arg(entry.key));
        std::optional<Found> &slot = found[std::size_t(rule->key)];
        if (slot)
            return fail(entry.line, tr("the setting %1 is set a second time (first on line %2). Keep one.")
                                        .arg(entry.key, QString::number(slot->line)));
        if (hasControl(entry.value))
            return fail(entry.line, tr("the value of %1 holds a control character, which is never part of "
                                       "a setting. Retype the value.")
                                        .arg(entry.key));
        QString value = entry.value;
        // A value wrapped in quotes is read without them, as other INI
        // readers do; inside, a quote or a backslash would mean an escape.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            const QString inner = value.mid(1, value.size() - 2);
            if (inner.contains(u'"') || inner.contains(u'\\'))
                return fail(entry.line, tr("the value of %1 is in quotes and holds a quote or a backslash, so "
                                           "it cannot be read for certain. Write the value without the "
                                           "surrounding quotes.")
                                            .arg(entry.key));
            value = inner;
        }
        slot = Found{value, entry.line};
    }
    if (parsed.error)
        return fail(parsed.error->line, parsed.error->why);

    for (const SettingRule &rule : SettingRules::all()) {
        const std::optional<Found> &slot = found[std::size_t(rule.key)];
        const QString value = slot ? slot->value : QString();
        if (use == Use::Service && !rule.neededByService && value.isEmpty())
            continue;
        const QString why = rule.check(value);
        if (why.isEmpty())
            continue;
        if (slot)
            return fail(slot->line, why);
        *error = tr("%1: %2").arg(path, why);
        return std::nullopt;
    }

    auto valueOf = [&](SettingKey key) {
        const std::optional<Found> &slot = found[std::size_t(key)];
        return slot ? slot->value : QString();
    };
    Settings s;
    const QString url = valueOf(SettingKey::Url);
    if (!url.isEmpty())
        s.CG_ServerUrl = QUrl(url, QUrl::StrictMode);
    s.CG_MutualKey = valueOf(SettingKey::MutualKey);
    s.CG_DesKey = valueOf(SettingKey::DesKey);
    return s;
}

std::optional<Settings::Fault> Settings::ruleFault(const QString &url, const QString &mutualKey, const QString &desKey)
{
    // In the order of SettingKey.
    const std::array<QString, SettingRules::Count> values = {url, mutualKey, desKey};
    for (const SettingRule &rule : SettingRules::all()) {
        const QString why = rule.check(values[std::size_t(rule.key)]);
        if (!why.isEmpty())
            return Fault{rule.key, why};
    }
    return std::nullopt;
}

QString Settings::check(const QString &url, const QString &mutualKey, const QString &desKey)
{
    const std::optional<Fault> fault = ruleFault(url, mutualKey, desKey);
    return fault ? fault->why : QString();
}

std::optional<Settings::Fault> Settings::faultIn(const QString &url, const QString &mutualKey, const QString &desKey)
{
    if (std::optional<Fault> fault = ruleFault(url, mutualKey, desKey))
        return fault;
    // The rules judge the value itself; this judges whether it survives the file, so it matters
    // only for saving.
    const QString why = checkDesKeyWritable(desKey);
    if (!why.isEmpty())
        return Fault{SettingKey::DesKey, why};
    return std::nullopt;
}

QString Settings::checkDesKeyWritable(const QString &desKey)
{
    // The reader would take the quotes off such a value.
    if (desKey.size() >= 2 && desKey.startsWith(u'"') && desKey.endsWith(u'"'))
        return tr("A des_key that starts and ends with a double quote cannot be written; change the pass phrase.");
    // The reader drops blanks around a value: "abc " would come back as "abc", a different pass
    // phrase.
    if (IniSyntax::trimBlanks(desKey) != desKey)
        return tr("A des_key cannot start or end with a blank.");
    return QString();
}

QString Settings::textOf(SettingKey key) const
{
    switch (key) {
    case SettingKey::Url:
        // Encoded, a space in the path is written as %20. save checks this same text, so what
        // passes is what gets written.
        return CG_ServerUrl.toString(QUrl::FullyEncoded);
    case SettingKey::MutualKey:
        return CG_MutualKey;
    case SettingKey::DesKey:
        return CG_DesKey;
    }
    return QString();
}

Settings::SaveResult Settings::save(const QString &path, QString *error, const std::optional<FileStamp> &readAs) const
{
    if (const std::optional<Fault> fault = faultIn(textOf(SettingKey::Url), CG_MutualKey, CG_DesKey)) {
        *error = fault->why;
        return SaveResult::Refused;
    }
    // The person's own lines (comments, other sections) stay as written;
    // only the three settings change. A link to nothing gets a new file at
    // its target.
    SettingsFile::Contents contents{NewFileHeader, false, FileStamp{}};
    if (QFileInfo::exists(path)) {
        std::optional<SettingsFile::Contents> existing = SettingsFile::readContents(path, error);
        if (!existing)
            return SaveResult::Refused;
        contents = std::move(*existing);
    }
    if (readAs && *readAs != contents.stamp) {
        *error = SettingsFile::changedMessage(path);
        return SaveResult::Changed;
    }
    QList<QPair<QString, QString>> values;
    for (const SettingRule &rule : SettingRules::all())
        values.append({rule.name, textOf(rule.key)});
    const QString text = IniSyntax::withValues(contents.text, Section, values);
    // What is written must read back: a line of the old file that the reader
    // refuses is named now, before anything is replaced.
    if (!parse(path, text, error, Use::Client))
        return SaveResult::Refused;
    const QByteArray bytes = (contents.byteOrderMark ? QByteArray(SettingsFile::ByteOrderMark) : QByteArray()) + text.toUtf8();
    switch (SettingsFile::write(path, bytes, contents.stamp, error)) {
    case SettingsFile::WriteResult::Written:
        return SaveResult::Saved;
    case SettingsFile::WriteResult::Changed:
        return SaveResult::Changed;
    case SettingsFile::WriteResult::Refused:
        break;
    }
    return SaveResult::Refused;
}
