#include "private_files.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

constexpr mode_t kGroupAndOtherBits = S_IRWXG | S_IRWXO;

// Drops the group and other bits of an entry whose status is st; the owner's bits stay.
bool narrowPrivateMode(const QByteArray &path, const struct stat &st) {
    if ((st.st_mode & kGroupAndOtherBits) == 0)
        return true;
    return ::chmod(path.constData(), st.st_mode & S_IRWXU) == 0;
}

// Creates path and its missing parents with mode 0700 (set again after mkdir, which applied
// the umask). Parents that exist are not touched.
bool createMissingPrivateFolders(const QString &path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir();
    const QString parent = info.absolutePath();
    if (parent != path && !createMissingPrivateFolders(parent))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir(); // made meanwhile by someone else
    return ::chmod(name.constData(), 0700) == 0;
}

} // namespace

bool ensureFolder(const QString &path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!createMissingPrivateFolders(clean))
        return false;
    const QByteArray name = QFile::encodeName(clean);
    struct stat st {};
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && narrowPrivateMode(name, st);
}

bool ensureFile(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool ok = ::fchmod(fd, 0600) == 0;
        ::close(fd);
        return ok;
    }
    if (errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && narrowPrivateMode(name, st);
}

bool openForSave(QSaveFile &file) { return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

bool commitSave(QSaveFile &file, QString *error) {
    // Qt 6.4's commit() renames even after a write that failed at its final flush; nothing is
    // renamed here unless every byte reached the file system. The temporary file goes with the
    // QSaveFile, so the old file stays as it was.
    if (file.flush() && file.error() == QFileDevice::NoError && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool writeFile(const QString &path, const QByteArray &data, QString *error) {
    QSaveFile file(path);
    if (openForSave(file) && file.setPermissions(fileMode) && file.write(data) == data.size())
        return commitSave(file, error);
    if (error)
        *error = file.errorString();
    return false;
}

void tightenTree(const QString &root) {
    const QByteArray rootName = QFile::encodeName(root);
    struct stat st {};
    if (::stat(rootName.constData(), &st) != 0)
        return;
    narrowPrivateMode(rootName, st);
    if (!S_ISDIR(st.st_mode))
        return;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray name = QFile::encodeName(it.next());
        if (::lstat(name.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            narrowPrivateMode(name, st);
    }
}

QString setAside(const QString &path, const QString &reason, const QStringList &companionSuffixes) {
    const QString base = path + QLatin1Char('.') + reason + QLatin1Char('-')
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const auto taken = [&companionSuffixes](const QString &candidate) {
        if (QFileInfo::exists(candidate))
            return true;
        for (const QString &suffix : companionSuffixes)
            if (QFileInfo::exists(candidate + suffix))
                return true;
        return false;
    };
    QString target = base;
    for (int n = 2; taken(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    for (const QString &suffix : companionSuffixes) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

WriteFailure diagnoseWriteFailure(const QString &path) {
    // The nearest folder that exists: the file, or a folder below it, may not have been made.
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return WriteFailure::unknown;
        folder = parent;
    }
    QStorageInfo volume(folder);
    volume.refresh();
    // A few kilobytes are no room: SQLite's journal and QSettings' copy need more than that.
    constexpr qint64 kNoRoomBytes = 16 * 1024;
    if (volume.isValid() && volume.isReadOnly())
        return WriteFailure::readOnly;
    if (volume.isValid() && volume.bytesAvailable() < kNoRoomBytes)
        return WriteFailure::noSpace;
    if (!QFileInfo(folder).isWritable() || (info.exists() && !info.isWritable()))
        return WriteFailure::noPermission;
    return WriteFailure::unknown;
}

std::optional<WriteFailure> probeWrite(const QString &folder) {
    if (!ensureFolder(folder))
        return diagnoseWriteFailure(folder);
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.write-probe-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return diagnoseWriteFailure(folder);
    // A few pages, as a session or a settings file takes: a nearly full disk fails here too.
    const QByteArray block(4 * 4096, '\0');
    bool ok = true;
    for (qsizetype done = 0; ok && done < block.size();) {
        const ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    // No sync: file systems reserve the room at write() already, and a start should not wait
    // for the disk.
    ok = ::close(fd) == 0 && ok;
    ::unlink(name.constData());
    if (ok)
        return std::nullopt;
    return diagnoseWriteFailure(folder);
}

} // namespace PrivateFiles
