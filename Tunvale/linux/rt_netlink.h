#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>

struct nlmsghdr;

// The few rtnetlink requests the tunnel needs, each sent with an acknowledgement asked for:
// addresses, link state and MTU, routes in a table of ours, and policy rules. Every call returns
// 0 or a negative errno.
class RtNetlink {
public:
    RtNetlink();
    ~RtNetlink();
    RtNetlink(const RtNetlink &) = delete;
    RtNetlink &operator=(const RtNetlink &) = delete;

    // 0 when the socket is open, else the negative errno of opening it.
    int status() const { return mFd >= 0 ? 0 : mOpenError; }

    // address: 4 or 16 bytes in network order. IPv6 addresses skip duplicate detection.
    int addAddress(int ifindex, int family, const QByteArray &address, int prefixLength);
    int setLinkUp(int ifindex, int mtu);
    // The default route of family through the interface, in table. A congestion control named
    // (congctl) is what TCP connections routed there start with; an unknown one fails (-EINVAL).
    int addDefaultRoute(int ifindex, int family, std::uint32_t table, const char *congestionControl = nullptr);
    // The same for the route to destination/prefixLength (destination: 4 or 16 bytes).
    int addRoute(int ifindex, int family, std::uint32_t table, const QByteArray &destination, int prefixLength,
                 const char *congestionControl = nullptr);
    // "priority: not fwmark mark lookup table".
    int addUnmarkedToTableRule(int family, std::uint32_t priority, std::uint32_t mark, std::uint32_t table);
    // Deletes one rule of that priority; -ENOENT when there is none.
    int deleteRule(int family, std::uint32_t priority);
    // Deletes the default route of family in table; negative when there is none.
    int deleteDefaultRoute(int family, std::uint32_t table);

    // Where the kernel would send a packet to destination (4 or 16 bytes, network order) from an
    // unmarked socket of this process's user: the route's type (RTN_UNICAST, RTN_UNREACHABLE, ...)
    // and its output interface (0: none).
    struct RouteLookup {
        int type = 0;
        int outputInterface = 0;
    };
    // 0 and the route, or the negative errno (no route at all: -ENETUNREACH and the like).
    int lookupRoute(int family, const QByteArray &destination, RouteLookup &route);

    static QString describe(int negativeErrno);

private:
    // Sends message and waits for its acknowledgement; each answer of the same sequence before it
    // goes to onAnswer.
    int request(const QByteArray &message, const std::function<void(const nlmsghdr &)> &onAnswer = {});

    int mFd = -1;
    int mOpenError = 0;
    std::uint32_t mSequence = 0;
};
