#include "small_tmpfs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

SmallTmpfs::SmallTmpfs(QString folder, int sizeKiB) : mFolder(std::move(folder)) {
    QDir().mkpath(mFolder);
    const QByteArray path = QFile::encodeName(mFolder);
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0700";
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        mError = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mMounted = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (mMounted)
        ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
}

bool SmallTmpfs::fill() {
    const QByteArray path = QFile::encodeName(mFolder + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial block: byte by byte until nothing fits.
    while (::write(fd, "x", 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

bool SmallTmpfs::leaveFree(int pages) {
    if (!fill())
        return false;
    // Page-sized blocks: the filler holds every page, and a shorter filler gives its last ones back.
    const QByteArray path = QFile::encodeName(mFolder + QStringLiteral("/.filler"));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || st.st_size < off_t(pages) * 4096)
        return false;
    const off_t kept = (st.st_size / 4096 - pages) * 4096;
    if (::truncate(path.constData(), kept) != 0)
        return false;
    struct statvfs vfs {};
    return ::statvfs(QFile::encodeName(mFolder).constData(), &vfs) == 0
           && qint64(vfs.f_bavail) * qint64(vfs.f_frsize) == qint64(pages) * 4096;
}

bool SmallTmpfs::makeReadOnly() {
    return ::mount(nullptr, QFile::encodeName(mFolder).constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

namespace {

bool writeProcFile(const char *path, const QByteArray &text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

} // namespace

QString enterPrivateMountNamespace() {
    const auto why = [](const char *step) { return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno))); };
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return why("unshare(CLONE_NEWNS)");
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return why("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return why("mapping the user");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return why("making the mounts private");
    return QString();
}
