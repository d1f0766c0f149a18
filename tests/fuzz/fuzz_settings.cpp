// The settings reader: any file either loads three values that pass its own
// checks, or is refused with a message that names the file.
#include "settings/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QString error;
    const std::optional<Settings> settings = Settings::load(path, &error);
    if (settings) {
        if (!Settings::check(settings->CG_ServerUrl.toString(), settings->CG_MutualKey, settings->CG_DesKey).isEmpty())
            std::abort();
    } else if (!error.contains(path)) {
        std::abort();
    }
    return 0;
}
