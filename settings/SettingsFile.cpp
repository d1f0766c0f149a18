#include "settings/SettingsFile.h"

#include "zavik/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateFolder = 0700;
constexpr mode_t PrivateFile = 0600;
constexpr mode_t GroupOrOthers = 0077;

} // namespace

QString SettingsFile::defaultPath()
{
    // The XDG base directory rules: XDG_CONFIG_HOME when it is an absolute
    // path (a relative one is ignored), else $HOME/.config.
    auto under = [](const QString &folder, const QString &rest) {
        // cleanPath keeps "/" as it is: no "//" at the join.
        return QDir::cleanPath(folder + u'/' + rest);
    };
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configHome))
        return under(configHome, QStringLiteral("zavik/zavik.conf"));
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home))
        return QString();
    return under(home, QStringLiteral(".config/zavik/zavik.conf"));
}

QString SettingsFile::noDefaultPathMessage()
{
    return tr("There is no settings file to read: neither HOME nor XDG_CONFIG_HOME is set to an absolute "
              "path. Set one of them, or name the file with --config.");
}

QString SettingsFile::missingFileMessage(const QString &path)
{
    // A program run from its build folder has no installed example: the
    // message then names the one beside its sources.
    const QString example = QStringLiteral(ZAVIK_EXAMPLE_SETTINGS);
    if (!QFileInfo::exists(example))
        return tr("The settings file %1 does not exist. Create it with a [service] section that sets url, "
                  "mutual_key and des_key (an example, zavik.conf.example, is in the app folder of the "
                  "program's sources), run zavik --setup, or name another file with --config.")
            .arg(path);
    return tr("The settings file %1 does not exist. Create it with a [service] section that sets url, "
              "mutual_key and des_key (an example is in %2), run zavik --setup, or name another file "
              "with --config.")
        .arg(path, example);
}

QString SettingsFile::linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int i = 0; i < MaxLinks && info.isSymLink(); ++i)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

std::optional<SettingsFile::Contents> SettingsFile::readContents(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists()) {
        *error = tr("The settings file %1 is a link to %2, which does not exist. Correct the link, run zavik "
                    "--setup to write %2, or name another file with --config.")
                     .arg(path, linkTarget(path));
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = tr("%1 is a folder, not a settings file. Name the settings file itself with --config.")
                     .arg(path);
        return std::nullopt;
    }
    if (!info.exists()) {
        *error = missingFileMessage(path);
        return std::nullopt;
    }
    // A pipe would block the read, a device never ends: only a regular file is read.
    if (!info.isFile()) {
        *error = tr("%1 is not a regular file (a pipe, a socket or a device). Name the settings file itself "
                    "with --config.")
                     .arg(path);
        return std::nullopt;
    }
    Contents contents;
    contents.stamp = FileStamp::of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("The settings file %1 cannot be read. Check its permissions.").arg(path);
        return std::nullopt;
    }
    // The cap is read, not trusted from the size: the file may grow after the check above.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        *error = tr("The settings file %1 is larger than %2 KiB; it holds three short settings. Check "
                    "that --config names the right file.")
                     .arg(path, QString::number(MaxFileBytes / 1024));
        return std::nullopt;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    contents.text = utf8.decode(bytes);
    if (utf8.hasError()) {
        *error = tr("The settings file %1 is not UTF-8 text. Save it as UTF-8.").arg(path);
        return std::nullopt;
    }
    // The decoder drops the mark; a save puts it back.
    contents.byteOrderMark = bytes.startsWith(ByteOrderMark);
    return contents;
}

QString SettingsFile::changedMessage(const QString &path)
{
    return tr("The settings file %1 was changed by another program after it was read, so nothing was "
              "written. Read it again, then save.")
        .arg(path);
}

namespace {

// Creates folder and every missing folder above it, each the user's own
// (0700), whatever the umask; false, with the folder at fault, when one
// cannot be made or made private.
bool makePrivateFolders(const QString &folder, QString *failed)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &at : missing) {
        const QByteArray name = QFile::encodeName(at);
        if ((::mkdir(name.constData(), PrivateFolder) != 0 && errno != EEXIST)
            || ::chmod(name.constData(), PrivateFolder) != 0) {
            *failed = at;
            return false;
        }
    }
    return true;
}

// Writes all of bytes to fd and flushes them to the disk.
bool writeAllAndSync(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fsync(fd) == 0;
}

} // namespace

SettingsFile::WriteResult SettingsFile::write(const QString &path, const QByteArray &bytes, const FileStamp &expected,
                                              QString *error)
{
    if (bytes.size() > MaxFileBytes) {
        *error = tr("The settings file %1 would be larger than %2 KiB, which the program refuses to read, so "
                    "nothing was written. Remove lines it does not need, then save.")
                     .arg(path, QString::number(MaxFileBytes / 1024));
        return WriteResult::Refused;
    }
    // A link stays a link: its target is what is replaced.
    const QFileInfo target(linkTarget(path));
    if (target.isSymLink()) {
        *error = tr("The settings file %1 is a chain of more than %2 links, more than the system follows, so "
                    "nothing was written. Shorten the chain, or name the file at its end with --config.")
                     .arg(path, QString::number(MaxLinks));
        return WriteResult::Refused;
    }
    QString failedFolder;
    if (!makePrivateFolders(target.absolutePath(), &failedFolder)) {
        *error = tr("The folder %1 cannot be created. Check its permissions.").arg(failedFolder);
        return WriteResult::Refused;
    }
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    QByteArray tempName = targetName + ".XXXXXX";
    auto cannotWrite = [&](int savedErrno) {
        *error = tr("The settings file %1 cannot be written: %2.").arg(path, qt_error_string(savedErrno));
        return WriteResult::Refused;
    };
    // Once the temporary file exists, a failure takes it away too.
    auto abandon = [&](int savedErrno) {
        ::unlink(tempName.constData());
        return cannotWrite(savedErrno);
    };
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        return cannotWrite(errno);
    // A full disk can accept the write and fail only on the flush.
    const bool written = ::fchmod(fd, PrivateFile) == 0 && writeAllAndSync(fd, bytes);
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written)
        return abandon(written ? errno : writeErrno);
    auto refuseAsChanged = [&] {
        ::unlink(tempName.constData());
        *error = changedMessage(path);
        return WriteResult::Changed;
    };
    if (FileStamp::of(target.absoluteFilePath()) != expected)
        return refuseAsChanged();
    // The new file takes the old one's place in one step, and the old one
    // comes out under the temporary name: what was replaced is checked after
    // the swap, so a rename by another program just before it cannot be
    // lost; then it is swapped back.
    if (expected.exists) {
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) == 0) {
            if (FileStamp::of(QFile::decodeName(tempName)) != expected) {
                ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE);
                return refuseAsChanged();
            }
            ::unlink(tempName.constData());
        } else if (errno != EINVAL && errno != ENOSYS) {
            return abandon(errno);
        } else if (::rename(tempName.constData(), targetName.constData()) != 0) {
            // A file system without the swap: checked just before, as late as a rename allows.
            return abandon(errno);
        }
    } else if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE) != 0) {
        // Another program created the file meanwhile.
        if (errno == EEXIST)
            return refuseAsChanged();
        if ((errno != EINVAL && errno != ENOSYS) || ::rename(tempName.constData(), targetName.constData()) != 0)
            return abandon(errno);
    }
    // The rename itself on the disk.
    const int folderFd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return WriteResult::Written;
}

QString SettingsFile::permissionWarning(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & GroupOrOthers) == 0)
        return QString();
    return tr("The settings file %1 can be read by other users, and it holds secrets. Make it private "
              "with: chmod 600 %1")
        .arg(path);
}
