/*
 * Makes a TUN device exclusively and keeps its descriptor as the lock. acquire ends in one of
 * three ways: a lock with a descriptor, a lock holding -1 when the process lacks the right to make
 * devices, or null with error filled in. takeDevice moves the descriptor out, and from then on the
 * destructor closes nothing.
 */
#include "linux/tunnel_lock.h"

#include "linux/linux_tunnel_host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

std::unique_ptr<TunnelLock> TunnelLock::acquire(TunnelFailure *error, const char *name) {
    const auto describe = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (!LinuxTunnelHost::hasNetAdminCapability())
            return std::unique_ptr<TunnelLock>(new TunnelLock(-1, QString()));
        const int failure = errno;
        *error = {LinuxTunnelHost::tunDeviceFailureCause(failure),
                  QStringLiteral("cannot take the tunnel lock: cannot open /dev/net/tun: %1").arg(describe(failure))};
        return nullptr;
    }
    ifreq request{};
    // IFF_TUN_EXCL (0x8000) fills the short flags field to its sign bit.
    request.ifr_flags = short(static_cast<unsigned short>(IFF_TUN | IFF_NO_PI | IFF_VNET_HDR | IFF_TUN_EXCL));
    // At most 15 bytes go into the zeroed request, so the name stays terminated; a longer one is
    // cut.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) == 0)
        return std::unique_ptr<TunnelLock>(new TunnelLock(fd, QString::fromLocal8Bit(request.ifr_name)));
    // Saved first, since close may overwrite errno.
    const int failure = errno;
    ::close(fd);
    // The device node can be open to ordinary users, so the missing right may show only here.
    if (failure == EPERM)
        return std::unique_ptr<TunnelLock>(new TunnelLock(-1, QString()));
    if (failure == EBUSY) {
        *error = {TunnelFailureCause::otherTunnel,
                  QStringLiteral("another tunnel is running on this machine already (one tunvale at a time): disconnect it first")};
    } else {
        *error = {LinuxTunnelHost::tunDeviceFailureCause(failure),
                  QStringLiteral("cannot take the tunnel lock: cannot create %1: %2").arg(QString::fromLocal8Bit(name), describe(failure))};
    }
    return nullptr;
}

// A second call gives -1.
int TunnelLock::takeDevice() { return std::exchange(mFd, -1); }

TunnelLock::~TunnelLock() {
    if (mFd >= 0)
        ::close(mFd);
}
