#include "private_files.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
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
    // A shared folder with the sticky bit (/tmp) is everyone's: narrowing it, as root can, would
    // lock every other user out. What is written there is made 0600 by itself.
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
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

namespace {

WriteFailure failureOfErrno(int error, const QString &path) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteFailure::noSpace;
    case EROFS:
        return WriteFailure::readOnly;
    case EACCES:
    case EPERM:
        return WriteFailure::noPermission;
    default:
        return diagnoseWriteFailure(path);
    }
}

template <typename Call> auto retryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

FileWriter::FileWriter(QString path, FileAccess access) : mPath(std::move(path)), mAccess(access) {}

FileWriter::~FileWriter() { discard(); }

bool FileWriter::fail(const char *step, int error) {
    if (!mError)
        mError = WriteError{failureOfErrno(error, mPath),
                            QStringLiteral("%1 of %2: %3")
                                .arg(QLatin1String(step), QFileInfo(mPath).fileName(), QString::fromLocal8Bit(std::strerror(error)))};
    discard();
    return false;
}

bool FileWriter::open() {
    if (mFd >= 0)
        return true;
    if (mError)
        return false;
    const QFileInfo info(mPath);
    const QByteArray stem = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-"));
    // A name of our own beside the file, so that the rename stays on its file system.
    const mode_t createMode = mAccess == FileAccess::owner ? 0600 : 0666;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray name = stem + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = retryOnInterrupt([&] { return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode); });
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fail("creating a temporary file", errno);
        mFd = fd;
        mTemporary = name;
        break;
    }
    if (mFd < 0)
        return fail("creating a temporary file", EEXIST);
    // The umask may not widen a private file; a file the user saves keeps the mode the one it
    // replaces had.
    struct stat old {};
    if (mAccess == FileAccess::owner) {
        if (::fchmod(mFd, 0600) != 0)
            return fail("setting the mode", errno);
    } else if (::stat(QFile::encodeName(mPath).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchmod(mFd, old.st_mode & 07777) != 0)
            return fail("setting the mode", errno);
    }
    return true;
}

bool FileWriter::write(const QByteArray &bytes) {
    if (!open())
        return false;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = retryOnInterrupt([&] { return ::write(mFd, bytes.constData() + done, size_t(bytes.size() - done)); });
        if (n < 0)
            return fail("writing", errno);
        if (n == 0)
            return fail("writing", ENOSPC); // nothing taken and no error: no room
        done += n;
    }
    return true;
}

bool FileWriter::commit() {
    if (!open())
        return false;
    // Blocks some file systems allocate only now: a full disk shows at the sync, not the write.
    if (::fsync(mFd) != 0)
        return fail("syncing", errno);
    const int fd = std::exchange(mFd, -1);
    if (::close(fd) != 0)
        return fail("closing", errno);
    if (::rename(mTemporary.constData(), QFile::encodeName(mPath).constData()) != 0)
        return fail("replacing", errno);
    mTemporary.clear();
    // The new name itself reaches the disk with its folder. The file is in place by now: a
    // folder that cannot be synced (some file systems refuse) costs only a crash's safety.
    const QByteArray folder = QFile::encodeName(QFileInfo(mPath).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FileWriter::discard() {
    if (mFd >= 0)
        ::close(std::exchange(mFd, -1));
    if (!mTemporary.isEmpty())
        ::unlink(mTemporary.constData());
    mTemporary.clear();
}

std::optional<WriteError> replaceFile(const QString &path, const QByteArray &data, FileAccess access) {
    FileWriter writer(path, access);
    if (writer.write(data) && writer.commit())
        return std::nullopt;
    return writer.error();
}

bool writeFile(const QString &path, const QByteArray &data, QString *error) {
    const std::optional<WriteError> failed = replaceFile(path, data);
    if (failed && error)
        *error = failed->message;
    return !failed;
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
