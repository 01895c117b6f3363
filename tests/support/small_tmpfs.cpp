#include "small_tmpfs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <linux/capability.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

// Built apart from the test support's unity batches: only a program that uses SmallTmpfs links
// this file, and only such a program takes the namespace below.
namespace {

struct MountNamespace {
    int error = 0;              // errno of the step that failed, 0 when in place
    const char *step = nullptr; // which step failed
    bool ofUser = false;        // inside a user namespace of our own
};

bool writeProcFile(const char *path, const char *text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(std::strlen(text));
    const bool written = ::write(fd, text, size_t(length)) == length;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return written;
}

// Sets the effective capabilities of the calling thread to CAP_SYS_ADMIN or to none; the
// permitted set stays, so they can be raised again.
bool mountRight(bool raised) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective = raised ? 1u << CAP_SYS_ADMIN : 0;
    data[1].effective = 0;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Taken while the process has one thread (a user namespace cannot be entered later), so every
// thread shares it and no mount of a test reaches the machine's, even after a crash.
MountNamespace takeMountNamespace() {
    MountNamespace ns;
    const auto failed = [&ns](const char *step) {
        ns.error = errno;
        ns.step = step;
        return ns;
    };
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return failed("unshare(CLONE_NEWNS)");
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        ns.ofUser = true;
        char map[64];
        std::snprintf(map, sizeof map, "%u %u 1", unsigned(uid), unsigned(uid));
        if (!writeProcFile("/proc/self/uid_map", map))
            return failed("uid_map");
        if (!writeProcFile("/proc/self/setgroups", "deny"))
            return failed("setgroups");
        std::snprintf(map, sizeof map, "%u %u 1", unsigned(gid), unsigned(gid));
        if (!writeProcFile("/proc/self/gid_map", map))
            return failed("gid_map");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making / private");
    // The user namespace's capabilities would let this user past the file modes of their own
    // files (a test's read-only file is writable to CAP_DAC_OVERRIDE): none until a mount.
    if (ns.ofUser && !mountRight(false))
        return failed("dropping capabilities");
    return ns;
}

// Taken on first use, and at the latest before main (below): a program whose own globals ask
// for it earlier gets the same one.
const MountNamespace &mountNamespace() {
    static const MountNamespace ns = takeMountNamespace();
    return ns;
}

[[maybe_unused]] const MountNamespace &gTakenBeforeMain = mountNamespace();

// CAP_SYS_ADMIN in our user namespace for one mount call on this thread.
class MountRight {
public:
    MountRight() {
        if (mountNamespace().ofUser)
            mountRight(true);
    }
    ~MountRight() {
        if (mountNamespace().ofUser) {
            const int saved = errno;
            mountRight(false);
            errno = saved;
        }
    }
};

} // namespace

SmallTmpfs::SmallTmpfs(QString folder, int sizeKiB) : mFolder(std::move(folder)) {
    if (mountNamespace().error != 0) {
        mError = QStringLiteral("no mount namespace of its own (%1: %2)")
                     .arg(QString::fromLatin1(mountNamespace().step), QString::fromLocal8Bit(std::strerror(mountNamespace().error)));
        return;
    }
    QDir().mkpath(mFolder);
    const QByteArray path = QFile::encodeName(mFolder);
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0700";
    const MountRight right;
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        mError = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mMounted = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (!mMounted)
        return;
    const MountRight right;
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
    const MountRight right;
    return ::mount(nullptr, QFile::encodeName(mFolder).constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

QString enterPrivateMountNamespace() {
    // The namespace is taken before main (above); this tells whether it is in place.
    if (mountNamespace().error == 0)
        return QString();
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(mountNamespace().step), QString::fromLocal8Bit(std::strerror(mountNamespace().error)));
}
