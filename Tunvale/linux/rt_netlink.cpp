/*
 * Builds rtnetlink messages byte by byte and exchanges them with the kernel over one socket, to
 * configure addresses, links, routes and policy rules or to look up a route. Each operation fills
 * a builder with a fixed header and attributes, stamps it with the next sequence number and passes
 * it to the shared request step, which blocks until the matching acknowledgement or an error. The
 * sequence counter and the socket's receive queue are shared without a lock, so calls on one
 * object must not overlap. A failed open is remembered and returned by later requests.
 */
#include "linux/rt_netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// One request: the netlink header, the family's fixed header, then attributes, each 4-aligned.
class NetlinkRequestBuilder {
public:
    // The netlink header goes in first with its length and sequence still zero, as finish fills
    // them in. NLM_F_ACK is needed on every message because request returns only on an
    // acknowledgement or an error.
    NetlinkRequestBuilder(std::uint16_t type, std::uint16_t flags) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = std::uint16_t(NLM_F_REQUEST | NLM_F_ACK | flags);
        append(&header, sizeof header);
    }

    template <typename Header>
    void fixedHeader(const Header &header) {
        append(&header, sizeof header);
    }

    // rta_len counts the 4-byte attribute header and the data but not the padding: 5 bytes of data
    // give a length of 9, while the attribute occupies 12 bytes.
    void attribute(std::uint16_t type, const void *data, size_t size) {
        rtattr attr{};
        attr.rta_type = type;
        attr.rta_len = std::uint16_t(RTA_LENGTH(size));
        append(&attr, sizeof attr);
        append(data, size);
    }

    void u32(std::uint16_t type, std::uint32_t value) { attribute(type, &value, sizeof value); }

    // Call this last, since the total length is taken from the bytes gathered so far, padding
    // included.
    QByteArray finish(std::uint32_t sequence) {
        auto *header = reinterpret_cast<nlmsghdr *>(mBytes.data());
        header->nlmsg_len = std::uint32_t(mBytes.size());
        header->nlmsg_seq = sequence;
        return mBytes;
    }

private:
    // Pads with zeros up to a multiple of 4, so the next header or attribute starts where the
    // kernel looks for it.
    void append(const void *data, size_t size) {
        mBytes.append(static_cast<const char *>(data), qsizetype(size));
        while (mBytes.size() % 4)
            mBytes.append('\0');
    }

    QByteArray mBytes;
};

fib_rule_hdr ruleHeader(int family) {
    fib_rule_hdr header{};
    header.family = std::uint8_t(family);
    return header;
}

} // namespace

// The constructor doesn't throw: a failure leaves mFd at -1 and the negative errno in mOpenError,
// which status and request then report.
RtNetlink::RtNetlink() {
    mFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (mFd < 0) {
        mOpenError = -errno;
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    timeval timeout{2, 0}; // the kernel answers at once; never hang on a lost answer
    ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::bind(mFd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // The errno is saved before close can overwrite it, and mFd is reset so that the
        // destructor doesn't close the descriptor a second time.
        mOpenError = -errno;
        ::close(mFd);
        mFd = -1;
    }
}

RtNetlink::~RtNetlink() {
    if (mFd >= 0)
        ::close(mFd);
}

QString RtNetlink::describe(int negativeErrno) { return QString::fromLocal8Bit(std::strerror(-negativeErrno)); }

int RtNetlink::request(const QByteArray &message, const std::function<void(const nlmsghdr &)> &onAnswer) {
    if (mFd < 0)
        return mOpenError;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(mFd, message.constData(), size_t(message.size()), 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel)
        < 0)
        return -errno;
    // The expected sequence number is read back from the message itself, so the message must come
    // from finish.
    const auto sent = reinterpret_cast<const nlmsghdr *>(message.constData());
    char buffer[8192];
    for (;;) {
        // When no answer comes within the 2-second receive timeout, recv fails and the caller gets
        // -EAGAIN.
        const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        int remaining = int(n);
        // NLMSG_OK compares the header's unsigned length with the signed remainder.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
#pragma clang diagnostic pop
            // Skips leftovers of an earlier request, such as an acknowledgement that arrived after
            // its timeout; taking one would report the wrong result.
            if (header->nlmsg_seq != sent->nlmsg_seq)
                continue;
            // The kernel uses this one type for success and failure alike. It comes after any data
            // answers, so it ends the exchange.
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
                return error->error; // 0 is the acknowledgement
            }
            if (onAnswer)
                onAnswer(*header);
        }
    }
}

int RtNetlink::addAddress(int ifindex, int family, const QByteArray &address, int prefixLength) {
    NetlinkRequestBuilder builder(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
    ifaddrmsg header{};
    header.ifa_family = std::uint8_t(family);
    header.ifa_prefixlen = std::uint8_t(prefixLength);
    // Without IFA_F_NODAD a new IPv6 address stays tentative until duplicate detection is over and
    // can't be used as a source meanwhile.
    header.ifa_flags = family == AF_INET6 ? IFA_F_NODAD : 0;
    header.ifa_scope = RT_SCOPE_UNIVERSE;
    header.ifa_index = std::uint32_t(ifindex);
    builder.fixedHeader(header);
    // Local address and peer address are the same here, which means an interface address without a
    // separate peer. With the replace flag, adding the same address again succeeds.
    builder.attribute(IFA_LOCAL, address.constData(), size_t(address.size()));
    builder.attribute(IFA_ADDRESS, address.constData(), size_t(address.size()));
    return request(builder.finish(++mSequence));
}

int RtNetlink::setLinkUp(int ifindex, int mtu) {
    NetlinkRequestBuilder builder(RTM_NEWLINK, 0);
    ifinfomsg header{};
    header.ifi_family = AF_UNSPEC;
    header.ifi_index = ifindex;
    header.ifi_flags = IFF_UP;
    // ifi_change is the mask of flags to alter, so the interface's other flags keep their values.
    // The MTU travels in the same request.
    header.ifi_change = IFF_UP;
    builder.fixedHeader(header);
    builder.u32(IFLA_MTU, std::uint32_t(mtu));
    return request(builder.finish(++mSequence));
}

int RtNetlink::addDefaultRoute(int ifindex, int family, std::uint32_t table, const char *congestionControl) {
    // An empty destination stands for the default route, and addRoute then ignores the prefix
    // length.
    return addRoute(ifindex, family, table, QByteArray(), 0, congestionControl);
}

int RtNetlink::addRoute(int ifindex, int family, std::uint32_t table, const QByteArray &destination, int prefixLength,
                        const char *congestionControl) {
    NetlinkRequestBuilder builder(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE);
    rtmsg header{};
    header.rtm_family = std::uint8_t(family);
    header.rtm_dst_len = std::uint8_t(destination.isEmpty() ? 0 : prefixLength);
    header.rtm_table = RT_TABLE_UNSPEC; // the table goes in RTA_TABLE: ours is above 255
    header.rtm_protocol = RTPROT_BOOT;
    // Link scope fits a route that names only an output interface and no gateway.
    header.rtm_scope = RT_SCOPE_LINK;
    header.rtm_type = RTN_UNICAST;
    builder.fixedHeader(header);
    builder.u32(RTA_TABLE, table);
    builder.u32(RTA_OIF, std::uint32_t(ifindex));
    if (!destination.isEmpty())
        builder.attribute(RTA_DST, destination.constData(), size_t(destination.size()));
    if (congestionControl) {
        // RTA_METRICS nests its own attributes: RTAX_CC_ALGO holds the name, NUL included.
        const size_t nameSize = std::strlen(congestionControl) + 1;
        // RTA_SPACE includes the padding and RTA_LENGTH does not: "cubic" with its NUL is 6 bytes,
        // giving a length of 10 in a zeroed buffer of 12.
        QByteArray metrics(qsizetype(RTA_SPACE(nameSize)), '\0');
        auto *algorithm = reinterpret_cast<rtattr *>(metrics.data());
        algorithm->rta_type = RTAX_CC_ALGO;
        algorithm->rta_len = std::uint16_t(RTA_LENGTH(nameSize));
        std::memcpy(RTA_DATA(algorithm), congestionControl, nameSize);
        builder.attribute(RTA_METRICS, metrics.constData(), size_t(metrics.size()));
    }
    return request(builder.finish(++mSequence));
}

int RtNetlink::addUnmarkedToTableRule(int family, std::uint32_t priority, std::uint32_t mark, std::uint32_t table) {
    // NLM_F_EXCL makes an identical existing rule fail with -EEXIST instead of being accepted
    // silently.
    NetlinkRequestBuilder builder(RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL);
    fib_rule_hdr header = ruleHeader(family);
    header.table = RT_TABLE_UNSPEC;
    header.action = FR_ACT_TO_TBL;
    // Inverts the match below: a packet carrying exactly this mark passes the rule by, and other
    // packets are looked up in the table. The all-ones mask compares all 32 bits, so a mark that
    // shares only some bits doesn't count as equal.
    header.flags = FIB_RULE_INVERT;
    builder.fixedHeader(header);
    builder.u32(FRA_PRIORITY, priority);
    builder.u32(FRA_TABLE, table);
    builder.u32(FRA_FWMARK, mark);
    builder.u32(FRA_FWMASK, 0xffffffffu);
    return request(builder.finish(++mSequence));
}

int RtNetlink::deleteRule(int family, std::uint32_t priority) {
    // Only family and priority are given, so the rule's mark and table play no part in the match.
    // Removing several rules of one priority takes several calls.
    NetlinkRequestBuilder builder(RTM_DELRULE, 0);
    builder.fixedHeader(ruleHeader(family));
    builder.u32(FRA_PRIORITY, priority);
    return request(builder.finish(++mSequence));
}

int RtNetlink::deleteDefaultRoute(int family, std::uint32_t table) {
    NetlinkRequestBuilder builder(RTM_DELROUTE, 0);
    rtmsg header{};
    header.rtm_family = std::uint8_t(family);
    header.rtm_table = RT_TABLE_UNSPEC;
    // In a delete request this scope matches a route of any scope. The destination length, left at
    // 0, selects the default route.
    header.rtm_scope = RT_SCOPE_NOWHERE;
    builder.fixedHeader(header);
    builder.u32(RTA_TABLE, table);
    return request(builder.finish(++mSequence));
}

int RtNetlink::lookupRoute(int family, const QByteArray &destination, RouteLookup &route) {
    NetlinkRequestBuilder builder(RTM_GETROUTE, 0);
    rtmsg header{};
    header.rtm_family = std::uint8_t(family);
    // The length is in bits, so the whole address is looked up: 4 bytes give 32 and 16 bytes give
    // 128.
    header.rtm_dst_len = std::uint8_t(destination.size() * 8);
    builder.fixedHeader(header);
    builder.attribute(RTA_DST, destination.constData(), size_t(destination.size()));
    // Cleared first, so a failed lookup doesn't leave the result of an earlier one in the caller's
    // variable.
    route = {};
    bool answered = false;
    const int result = request(builder.finish(++mSequence), [&](const nlmsghdr &answer) {
        // The length check comes before the route header is read, as a shorter message would not
        // hold all of it.
        if (answer.nlmsg_type != RTM_NEWROUTE || answer.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto *found = static_cast<const rtmsg *>(NLMSG_DATA(&answer));
        answered = true;
        route.type = found->rtm_type;
        int remaining = int(answer.nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
        for (auto *attribute = RTM_RTA(found); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
#pragma clang diagnostic pop
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
                std::uint32_t index;
                // Copied out rather than read through a cast pointer, which keeps the access free
                // of alignment and aliasing assumptions. A route without this attribute leaves the
                // interface at 0.
                std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                route.outputInterface = int(index);
            }
        }
    });
    if (result != 0)
        return result;
    // An acknowledgement without a route message is reported as an error, not as an empty route.
    return answered ? 0 : -ENODATA;
}
