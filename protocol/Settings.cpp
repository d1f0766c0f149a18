#include "protocol/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/zavik.conf");
}

std::optional<Settings> Settings::load(const QString &path, QString *error, Use use)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        *error = QStringLiteral("The settings file %1 does not exist. Create it with a [service] "
                                "section that sets url, mutual_key and des_key, or name another "
                                "file with --config.")
                     .arg(path);
        return std::nullopt;
    }
    if (!info.isReadable()) {
        *error = QStringLiteral("The settings file %1 cannot be read. Check its permissions.").arg(path);
        return std::nullopt;
    }

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("The settings file %1 is not a valid INI file. Fix its syntax: a "
                                "[service] line, then one key = value per line.")
                     .arg(path);
        return std::nullopt;
    }

    // An unquoted value with commas comes back from QSettings as a list.
    auto value = [&](const char *key) {
        const QVariant v = ini.value(QLatin1String("service/") + QLatin1String(key));
        if (v.metaType().id() == QMetaType::QStringList)
            return v.toStringList().join(u',').trimmed();
        return v.toString().trimmed();
    };
    auto missing = [&](const char *key, const char *what) {
        *error = QStringLiteral("The setting %1 in the [service] section of %2 is missing or empty. "
                                "Set it to %3.")
                     .arg(QLatin1String(key), path, QLatin1String(what));
        return std::nullopt;
    };

    Settings s;
    const QString url = value("url");
    if (url.isEmpty() && use == Use::Client)
        return missing("url", "the service's http or https address");
    s.CG_ServerUrl = QUrl(url, QUrl::StrictMode);
    const QString scheme = s.CG_ServerUrl.scheme().toLower();
    if (!url.isEmpty()
        && (!s.CG_ServerUrl.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || s.CG_ServerUrl.host().isEmpty())) {
        *error = QStringLiteral("The setting url in the [service] section of %1 is not an http or "
                                "https address with a host. Set it to the service's address, for "
                                "example http://service.example/app.php?appid=...")
                     .arg(path);
        return std::nullopt;
    }
    s.CG_MutualKey = value("mutual_key");
    if (s.CG_MutualKey.isEmpty())
        return missing("mutual_key", "the application credential that the service issued");
    s.CG_DesKey = value("des_key");
    if (s.CG_DesKey.isEmpty())
        return missing("des_key", "the pass phrase shared with the service");
    return s;
}
