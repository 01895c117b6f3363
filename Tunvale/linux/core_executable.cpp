/*
 * Settles which core program runs, opens it and later executes it through that same descriptor.
 * choose takes a path from the root caller, the setting file or the fixed places, in that order,
 * and open turns it into an object that owns the descriptor; executeInChild uses it after the
 * fork. The setting file and the core share one ownership test, applied to the file and then to
 * its folders up to the root. Failures come back as a null or empty result with a sentence in
 * *error, which must be empty when choose is called, because choose reads it to tell a bad setting
 * from an absent one.
 */
#include "linux/core_executable.h"

#include "core_places.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Owned by root and writable by no one else; a sticky folder of root (/tmp) is safe too, since
// nobody else may rename or remove what root put in it.
bool statIsRootsAlone(const struct stat &st) {
    if (st.st_uid != 0)
        return false;
    // Mode 0755 passes here and 0775 does not; a folder of mode 1777 fails here but passes by its
    // sticky bit below.
    if (!(st.st_mode & (S_IWGRP | S_IWOTH)))
        return true;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

// Asks the kernel for the path behind the descriptor, with links resolved. readlink adds no
// terminating zero, so the length it returns bounds the name; a failure gives an empty string,
// which open refuses.
QString fdTarget(int fd) {
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

} // namespace

QStringList CoreExecutable::fixedPlaces() {
    QStringList places;
    for (const char *place : kCoreFixedPlaces)
        places << QString::fromLatin1(place);
    return places;
}

CoreExecutable::~CoreExecutable() {
    if (mFd >= 0)
        ::close(mFd);
}

bool CoreExecutable::pathIsRootsAlone(const QString &path, QString *why) {
    // Climbs one folder at a time, /usr/local/bin, /usr/local, /usr, and ends only after "/"
    // itself has passed. stat follows links, so a link is judged by its target.
    for (QString current = path;; current = QFileInfo(current).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(current).constData(), &st) != 0) {
            *why = QStringLiteral("%1: %2").arg(current, errnoText(errno));
            return false;
        }
        if (!statIsRootsAlone(st)) {
            *why = QStringLiteral("%1 belongs to another user than root or others may change it").arg(current);
            return false;
        }
        if (current == QLatin1String("/"))
            return true;
    }
}

std::shared_ptr<CoreExecutable> CoreExecutable::open(const QString &path, bool checkOwnership, QString *error) {
    if (!path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("the core must be named by an absolute path, not %1").arg(path);
        return nullptr;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the core %1: %2").arg(path, errnoText(errno));
        return nullptr;
    }
    // From here the object owns the descriptor, so each refusal below closes it just by returning.
    std::shared_ptr<CoreExecutable> core(new CoreExecutable(fd, path));
    struct stat st {};
    // A folder can be opened for reading too, hence the test for a regular file. One execute bit
    // of the three is enough.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        *error = QStringLiteral("the core %1 is no executable file").arg(path);
        return nullptr;
    }
    if (!checkOwnership)
        return core;
    if (!statIsRootsAlone(st)) {
        *error = QStringLiteral("the core %1 is refused: it must belong to root and be writable by nobody else").arg(path);
        return nullptr;
    }
    // The folders of the file that was opened (links resolved), so a link from a place of root
    // into a user's folder does not pass.
    const QString target = fdTarget(fd);
    QString why;
    if (target.isEmpty() || !pathIsRootsAlone(QFileInfo(target).absolutePath(), &why)) {
        *error = QStringLiteral("the core %1 is refused: it must lie in folders of root (%2)")
                     .arg(path, target.isEmpty() ? QStringLiteral("its place is unknown") : why);
        return nullptr;
    }
    return core;
}

QString CoreExecutable::readSetting(const QString &settingPath, QString *error) {
    // O_NOFOLLOW makes the open fail when the setting file itself is a link, which is then
    // reported as unreadable.
    const int fd = ::open(QFile::encodeName(settingPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is the normal case without a setting: the result is empty and *error
        // stays untouched, so choose goes on to the fixed places.
        if (errno != ENOENT)
            *error = QStringLiteral("cannot read %1: %2").arg(settingPath, errnoText(errno));
        return {};
    }
    QFile file;
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !statIsRootsAlone(st)
        || !pathIsRootsAlone(QFileInfo(settingPath).absolutePath(), &why)) {
        ::close(fd);
        *error = QStringLiteral("%1 is ignored: it and its folders must belong to root and be writable by nobody else")
                     .arg(settingPath);
        return {};
    }
    // After a successful open the QFile closes the descriptor; until then each way out has to
    // close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot read %1").arg(settingPath);
        return {};
    }
    // "core = /path" lines; "#" starts a comment.
    for (const QByteArray &raw : file.read(64 * 1024).split('\n')) {
        // "core = /opt/xray # mine" is cut to "core = /opt/xray" and yields "/opt/xray". The first
        // line with the key "core" decides, even when its value is refused.
        const QByteArray line = raw.left(raw.indexOf('#') < 0 ? raw.size() : raw.indexOf('#')).trimmed();
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "core")
            continue;
        const QString core = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (!core.startsWith(QLatin1Char('/'))) {
            *error = QStringLiteral("%1: the core must be an absolute path").arg(settingPath);
            return {};
        }
        return core;
    }
    return {};
}

// The first source that names a core is final: when open refuses it, the error is returned and no
// later source is tried.
std::shared_ptr<CoreExecutable> CoreExecutable::choose(const QString &named, bool callerIsRoot, QString *error) {
    if (!named.isEmpty()) {
        if (!callerIsRoot) {
            *error = QStringLiteral("only root may name the core (--core); tunvale runs the core of %1 or of a fixed place (%2)")
                         .arg(QLatin1String(settingFile), fixedPlaces().join(QStringLiteral(", ")));
            return nullptr;
        }
        // Root could run anything anyway; tests name cores in their temporary folders.
        const QString path = named.contains(QLatin1Char('/')) ? named : QStandardPaths::findExecutable(named);
        return open(path.isEmpty() ? named : path, false, error);
    }
    const QString configured = readSetting(QLatin1String(settingFile), error);
    if (!error->isEmpty())
        return nullptr;
    if (!configured.isEmpty())
        return open(configured, true, error);
    for (const QString &place : fixedPlaces()) {
        struct stat st {};
        // lstat does not follow links, so a dangling link counts as present and ends in an error
        // from open instead of a silent move to the next place.
        if (::lstat(QFile::encodeName(place).constData(), &st) == 0)
            return open(place, true, error);
    }
    *error = QStringLiteral("no Xray core: install xray (or v2ray), or name it as \"core = <path>\" in %1")
                 .arg(QLatin1String(settingFile));
    return nullptr;
}

// The asset folder is given under two names because the core may be xray or v2ray, and each reads
// its own variable.
QList<QByteArray> CoreExecutable::fixedEnvironment(const QString &assetFolder) {
    const QByteArray assets = QFile::encodeName(assetFolder);
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
            "XRAY_LOCATION_ASSET=" + assets, "V2RAY_LOCATION_ASSET=" + assets};
}

void CoreExecutable::executeInChild(char *const argv[], char *const envp[]) const {
    // A script core reads itself through /dev/fd/N: that descriptor must survive the exec.
    ::fcntl(mFd, F_SETFD, 0);
    ::syscall(SYS_execveat, mFd, "", argv, envp, AT_EMPTY_PATH);
    // Reached only when the exec failed, since a successful one does not return. The text is a
    // constant because allocating or formatting after a fork could wait on a lock another thread
    // held; sizeof minus 1 leaves out the final zero.
    static constexpr char message[] = "tunvale: cannot execute the core\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}
