/*
 * Keeps one table row per setting, tying its key to its name in the file and to the function that
 * checks its value. Callers get the table through all(). A check returns an empty string for a
 * good value, else a sentence for the user, and it stops at the first fault.
 */
#include "settings/SettingRules.h"

#include <QUrl>

namespace {

// A row's index must equal the value of its key, so a new setting goes in the place that
// SettingKey gives it.
constexpr std::array<SettingRule, SettingRules::Count> Rules = {{
    {SettingKey::Url, QLatin1String("url"), &SettingRules::checkUrl, false},
    {SettingKey::MutualKey, QLatin1String("mutual_key"), &SettingRules::checkMutualKey, true},
    {SettingKey::DesKey, QLatin1String("des_key"), &SettingRules::checkDesKey, true},
}};

// Evaluated while compiling: with the first two rows swapped, row 0 would hold MutualKey instead
// of SettingKey(0), and the build would stop at the assertion.
constexpr bool inEnumOrder()
{
    for (std::size_t i = 0; i < Rules.size(); ++i)
        if (Rules[i].key != SettingKey(i))
            return false;
    return true;
}
static_assert(inEnumOrder(), "the settings' table must follow the order of SettingKey");

} // namespace

// The table has static storage, so the reference stays valid for the whole run.
const std::array<SettingRule, SettingRules::Count> &SettingRules::all()
{
    return Rules;
}

QString SettingRules::checkUrl(const QString &url)
{
    if (url.isEmpty())
        return tr("The setting url is missing or empty. Set it to the service's http or https address.");
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty())
        return tr("The setting url is not an http or https address with a host. Set it to the "
                  "service's address, for example http://service.example/app.php?appid=...");
    // A url without a port gives -1 here and passes.
    if (parsed.port() == 0)
        return tr("The setting url names port 0, where no service can listen. Give the service's "
                  "port, or none for the default.");
    return QString();
}

QString SettingRules::checkMutualKey(const QString &mutualKey)
{
    // The loop below would accept an empty key, as it has no character to refuse.
    if (mutualKey.isEmpty())
        return tr("The setting mutual_key is missing or empty. Set it to the application credential "
                  "that the service issued.");
    for (QChar c : mutualKey) {
        // Printable ASCII without blanks (0x21 to 0x7e), and neither "&" nor "=".
        if (c == u'&' || c == u'=' || c.unicode() < 0x21 || c.unicode() > 0x7e)
            return tr("The setting mutual_key holds \"%1\", which cannot travel in a request: it "
                      "must be printable characters without \"&\", \"=\" or blanks. Copy it again "
                      "from what the service issued.")
                .arg(c == u'\t' ? QStringLiteral("\\t") : QString(c));
    }
    return QString();
}

QString SettingRules::checkDesKey(const QString &desKey)
{
    if (desKey.isEmpty())
        return tr("The setting des_key is missing or empty. Set it to the pass phrase shared with the "
                  "service.");
    // A phrase of exactly MaxPassPhraseLength characters passes.
    if (desKey.size() > MaxPassPhraseLength)
        return tr("The setting des_key is longer than %1 characters. Set it to the pass phrase shared "
                  "with the service.")
            .arg(MaxPassPhraseLength);
    for (QChar c : desKey) {
        // 0x20 is inside the range, unlike for mutual_key, so a phrase may consist of several
        // words.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return tr("The setting des_key holds a character that is not printable ASCII. Use only "
                      "letters, digits, blanks and ASCII punctuation.");
    }
    return QString();
}
