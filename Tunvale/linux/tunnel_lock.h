#pragma once

#include "tunnel_failure.h"

#include <QtCore/QString>

#include <memory>

// One tunnel per network namespace: two would take each other's default route and rules. The
// lock is the tunnel's device itself, made under a fixed name with IFF_TUN_EXCL: making a device
// takes CAP_NET_ADMIN, so no user without it can take the name first and keep every tunnel (and
// `tunvale --clean`) from starting, as anyone could with a name in the abstract socket space.
// Devices belong to the network namespace (tests in namespaces of their own do not collide), and
// the kernel removes a TUN device nobody holds open however its holder ended, kill -9 included,
// so a stale lock cannot exist.
class TunnelLock {
public:
    static constexpr const char *deviceName = "tunvale0";

    // none, with its cause and a sentence in error, when another tunnel holds the device or it
    // cannot be made.
    // A process without CAP_NET_ADMIN gets a lock without a device: it can change nothing of the
    // network, and its start fails later with the capability advice.
    static std::unique_ptr<TunnelLock> acquire(TunnelFailure *error, const char *name = deviceName);
    ~TunnelLock();
    TunnelLock(const TunnelLock &) = delete;
    TunnelLock &operator=(const TunnelLock &) = delete;

    // The device (IFF_TUN | IFF_NO_PI | IFF_VNET_HDR, non-blocking) for the tunnel host, which
    // then holds the lock for as long as it keeps the device open; -1 without one.
    int takeDevice();
    QString name() const { return mName; }

private:
    TunnelLock(int fd, QString name) : mFd(fd), mName(std::move(name)) {}
    int mFd = -1;
    QString mName;
};
