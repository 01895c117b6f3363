#include "link_receiver/instance_lock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A lock file that names no process is taken over only once it is this old: it may be being
// written right now.
constexpr std::chrono::milliseconds kUnnamedLockAge{5000};
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A folder nobody but this user can enter or change: a real directory (no link), owned by this
// user, without any group or other permission.
bool folderIsPrivate(const QString &folder, QString *why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        *why = QStringLiteral("cannot inspect it: %1").arg(errnoText());
    else if (!S_ISDIR(st.st_mode))
        *why = QStringLiteral("it is not a folder");
    else if (st.st_uid != ::getuid())
        *why = QStringLiteral("it belongs to user %1").arg(st.st_uid);
    else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        *why = QStringLiteral("other users may use it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else
        return true;
    return false;
}

// The session's runtime folder; without one, a folder of our own in the user's cache folder. A
// name in the shared temporary folder would be known to every local user, who could make it
// first and so keep the application from starting; the cache folder is the user's alone. What
// is found there is still used only when it is ours alone.
QString runtimeFolder(const QString &app, QString *why) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString ignored;
    if (QDir::isAbsolutePath(runtime) && folderIsPrivate(runtime, &ignored))
        return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::isAbsolutePath(cache)) {
        *why = QStringLiteral("neither a runtime folder nor a cache folder is known");
        return {};
    }
    const QString parent = cache + QLatin1Char('/') + app;
    const QString own = parent + QStringLiteral("/instance");
    if (!QDir().mkpath(parent)) {
        *why = QStringLiteral("cannot create %1").arg(parent);
        return {};
    }
    if (::mkdir(QFile::encodeName(own).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot create %1: %2").arg(own, errnoText());
        return {};
    }
    if (!folderIsPrivate(own, why)) {
        *why = QStringLiteral("the folder %1 is refused: %2").arg(own, *why);
        return {};
    }
    return own;
}

} // namespace

QString InstanceLock::defaultServerName(QString *why) {
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("ThePelora")
                                                                      : QCoreApplication::applicationName();
    const QByteArray key = app.toUtf8() + '/' + QByteArray::number(::getuid());
    const QString name = app.toLower() + QLatin1Char('-') +
                         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    QString reason;
    const QString folder = runtimeFolder(app, &reason);
    if (folder.isEmpty()) {
        qWarning("single instance: no private folder for the instance socket: %s", qPrintable(reason));
        if (why)
            *why = reason;
        return {};
    }
    const QString path = folder + QLatin1Char('/') + name;
    // A socket's address holds at most 107 bytes; a longer one would fail only at listening.
    if (QFile::encodeName(path + QStringLiteral(".lock")).size() > kMaxSocketPath) {
        const QString reason = QStringLiteral("the socket path %1 is too long").arg(path);
        qWarning("single instance: %s", qPrintable(reason));
        if (why)
            *why = reason;
        return {};
    }
    return path;
}

std::unique_ptr<QLockFile> InstanceLock::take(const QString &path) {
    auto lock = std::make_unique<QLockFile>(path);
    // Held for as long as the instance runs: only a lock whose process is gone is stale, never
    // an old one.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    // A lock file that names no process was cut short by a crash while it was written (or is
    // being written right now, hence the age). Removing it fails while a live process holds it.
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock->error() != QLockFile::LockFailedError || lock->getLockInfo(&pid, &host, &app))
        return lock;
    const QDateTime written = QFileInfo(path).lastModified();
    if (!written.isValid() || written.msecsTo(QDateTime::currentDateTime()) < kUnnamedLockAge.count())
        return lock;
    qWarning("single instance: removing the lock file %s, which names no process", qPrintable(path));
    if (lock->removeStaleLockFile())
        lock->tryLock(0);
    return lock;
}
