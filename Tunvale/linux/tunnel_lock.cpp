#include "linux/tunnel_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::unique_ptr<TunnelLock> TunnelLock::acquire(QString *error, const char *name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("cannot take the tunnel lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(std::strlen(name), sizeof address.sun_path - 2);
    std::memcpy(address.sun_path + 1, name, length); // sun_path[0] == 0: the abstract namespace
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
        const int bindError = errno;
        ::close(fd);
        *error = bindError == EADDRINUSE
                     ? QStringLiteral("another tunnel is running on this machine already (one tunvale at a time): "
                                      "disconnect it first")
                     : QStringLiteral("cannot take the tunnel lock: %1").arg(QString::fromLocal8Bit(std::strerror(bindError)));
        return nullptr;
    }
    return std::unique_ptr<TunnelLock>(new TunnelLock(fd));
}

TunnelLock::~TunnelLock() {
    if (mFd >= 0)
        ::close(mFd);
}
