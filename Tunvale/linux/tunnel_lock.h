#pragma once

#include <QtCore/QString>

#include <memory>

// One tunnel per network namespace: two would take each other's default route and rules. The
// lock is an abstract unix socket of a fixed name: abstract names belong to the network
// namespace (so every user's tunvale in it sees the same one, and tests in namespaces of their
// own do not collide), need no writable folder, and the kernel frees the name however the holder
// ends, kill -9 included, so a stale lock cannot exist.
class TunnelLock {
public:
    static constexpr const char *defaultName = "thepelora-tunvale";

    // none, with a sentence in error, when another process holds it.
    static std::unique_ptr<TunnelLock> acquire(QString *error, const char *name = defaultName);
    ~TunnelLock();
    TunnelLock(const TunnelLock &) = delete;
    TunnelLock &operator=(const TunnelLock &) = delete;

private:
    explicit TunnelLock(int fd) : mFd(fd) {}
    int mFd = -1;
};
