/*
 * Carries one client's UDP datagrams through a SOCKS5 UDP association, using a control socket for
 * the handshake and a data socket for traffic. start() begins the dialing; send() queues datagrams
 * until open() connects the data socket and flushes the queue, and afterwards sends directly.
 * Replies take the other way, through readRelay(), which rebuilds them as IP packets for the
 * system. The phase goes from Dialing to Open to Closed and never back, and sweep() must be called
 * periodically to enforce the timeouts.
 */
#include "udp_relay.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace Tun2socks::detail {

namespace {

constexpr size_t kUdpMaxPendingBytes = 64 * 1024;
// Caps the reads for one event, so a busy flow cannot hold the engine's thread or grow the step's
// outbox without limit.
constexpr int kUdpDatagramsPerEvent = 16;
constexpr uint16_t kDnsPort = 53;

bool isLoopback(const IpAddress &address) {
    if (address.family == 4)
        return address.bytes[0] == 127;
    static const uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address.family == 6 && std::memcmp(address.bytes.data(), loopback6, 16) == 0;
}

// A reply's source in the client's family: IPv4 inside an IPv6 flow becomes v4-mapped and back.
std::optional<IpAddress> inFamily(const IpAddress &address, uint8_t family) {
    static const uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (address.family == family)
        return address;
    IpAddress converted;
    converted.family = family;
    if (family == 6 && address.family == 4) {
        std::memcpy(converted.bytes.data(), mappedPrefix, 12);
        std::memcpy(converted.bytes.data() + 12, address.bytes.data(), 4);
        return converted;
    }
    if (family == 4 && address.family == 6 && std::memcmp(address.bytes.data(), mappedPrefix, 12) == 0) {
        std::memcpy(converted.bytes.data(), address.bytes.data() + 12, 4);
        return converted;
    }
    return std::nullopt;
}

} // namespace

UdpRelay::UdpRelay(TunnelCore &core, const IpEndpoint &client)
    : mCore(core), mClient(client) {
    mControl.handler = this;
    mControl.tag = ControlSocket;
    mData.handler = this;
    mData.tag = DataSocket;
    mCreated = mLastActivity = core.engine().now();
}

UdpRelay::~UdpRelay() {
    // Reaches the engine through the singleton, so destruction does not touch mCore. After
    // closeQuietly() this is a second close of both watches.
    LwipEngine &engine = LwipEngine::instance();
    engine.closeWatched(mControl, false);
    engine.closeWatched(mData, false);
}

bool UdpRelay::start() {
    LwipEngine &engine = mCore.engine();
    const IpEndpoint &server = mCore.socksServer();
    mData.fd = engine.openSocket(server.address.family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM);
    if (mData.fd < 0)
        return false;
    // The relay is told where our datagrams come from; bind where the server will see them.
    IpEndpoint local;
    local.address.family = server.address.family;
    if (isLoopback(server.address))
        local.address = server.address;
    sockaddr_storage localAddress;
    const socklen_t localLength = toSockaddr(local, &localAddress);
    if (::bind(mData.fd, reinterpret_cast<sockaddr *>(&localAddress), localLength) != 0)
        return false;
    // Reads back the address and port the kernel bound, because the handshake passes them to the
    // server.
    socklen_t boundLength = sizeof localAddress;
    getsockname(mData.fd, reinterpret_cast<sockaddr *>(&localAddress), &boundLength);
    if (mDialer.start(engine, server, Socks5Handshake::Command::UdpAssociate, fromSockaddr(localAddress), {}))
        return false;
    updateWatch();
    return true;
}

void UdpRelay::send(const IpEndpoint &destination, const char *payload, size_t size) {
    if (mPhase == Phase::Closed)
        return;
    touch();
    // One datagram to another port is enough: a flow that queries port 53 and then sends to 443
    // has the longer-lived kind of idle limit, udpIdleTimeout, for good.
    if (destination.port != kDnsPort)
        mDnsOnly = false;
    QByteArray datagram = socks5UdpHeader(destination);
    datagram.append(payload, qsizetype(size));
    if (mPhase == Phase::Open) {
        if (::send(mData.fd, datagram.constData(), size_t(datagram.size()), 0) < 0 && !socketWouldBlock(errno))
            mCore.logFlowFailure(QStringLiteral("UDP to %1: %2").arg(destination.toString(), socketErrorText(errno)));
        return;
    }
    // Sizes include the SOCKS header. With 65,000 bytes queued, a 600-byte datagram is dropped
    // (65,600 exceeds 65,536), while one of 536 bytes still fits.
    if (mPendingBytes + size_t(datagram.size()) > kUdpMaxPendingBytes)
        return; // UDP may lose a datagram; the association is still being set up
    mPendingBytes += size_t(datagram.size());
    mPending.push_back(std::move(datagram));
}

void UdpRelay::onFdEvents(int tag, uint32_t events) {
    if (mPhase == Phase::Closed)
        return;
    if (tag == DataSocket) {
        // EPOLLERR also leads to a read, since recv() is what reports the socket's pending error
        // and clears it.
        if (mPhase == Phase::Open && (events & (EPOLLIN | EPOLLERR)))
            readRelay();
        return;
    }
    switch (mPhase) {
    case Phase::Dialing: {
        const Socks5Dialer::Step step = mDialer.onEvents(mCore.engine(), events);
        if (step.failure) {
            fail(*step.failure);
            return;
        }
        if (step.done)
            open();
        break;
    }
    case Phase::Open:
        readControl();
        break;
    case Phase::Closed:
        return;
    }
    // open() or readControl() may have finished the flow by now, and updateWatch() then returns on
    // the Closed phase. The relay must therefore outlive its own finishUdp() call.
    updateWatch();
}

void UdpRelay::open() {
    const IpEndpoint &server = mCore.socksServer();
    IpEndpoint relay = mDialer.bound();
    // "Send to where you reached me" is how servers answer with an unspecified address.
    if (relay.address.family == 0 || relay.address.isUnspecified())
        relay.address = server.address;
    // The data socket was created in the server's family, so it cannot connect to a relay of the
    // other one.
    if (relay.port == 0 || relay.address.family != server.address.family) {
        fail(QStringLiteral("the SOCKS server named an unusable UDP relay %1").arg(relay.toString()));
        return;
    }
    sockaddr_storage address;
    const socklen_t length = toSockaddr(relay, &address);
    // Connecting fixes the peer: plain send() works from here on, and the kernel delivers only
    // datagrams coming from the relay.
    if (::connect(mData.fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        fail(QStringLiteral("cannot use the UDP relay: ") + socketErrorText(errno));
        return;
    }
    mPhase = Phase::Open;
    for (const QByteArray &datagram : mPending)
        ::send(mData.fd, datagram.constData(), size_t(datagram.size()), 0);
    mPending.clear();
    mPendingBytes = 0;
}

void UdpRelay::readControl() {
    char buffer[256];
    const ssize_t n = ::recv(mControl.fd, buffer, sizeof buffer, 0);
    // Bytes arriving after the handshake are discarded; only a close (zero) or a real error ends
    // the flow.
    if (n > 0 || (n < 0 && socketWouldBlock(errno)))
        return;
    // The association ends with its control connection.
    finish();
}

void UdpRelay::readRelay() {
    char *buffer = mCore.engine().scratch();
    for (int i = 0; i < kUdpDatagramsPerEvent; ++i) {
        const ssize_t n = ::recv(mData.fd, buffer, LwipEngine::kScratchSize, 0);
        // Zero is an empty datagram here, not an end of stream. An error ends this round of reads
        // but leaves the association open.
        if (n < 0) {
            if (!socketWouldBlock(errno))
                mCore.logFlowFailure(QStringLiteral("UDP relay for %1: %2").arg(mClient.toString(), socketErrorText(errno)));
            return;
        }
        IpEndpoint source;
        const int offset = parseSocks5UdpHeader(buffer, size_t(n), &source);
        if (offset < 0)
            continue;
        const auto address = inFamily(source.address, mClient.address.family);
        if (!address)
            continue;
        source.address = *address;
        // Counted only once the reply has parsed and its source fits the client's family, so
        // unusable datagrams do not keep the flow alive.
        touch();
        const QList<QByteArray> packets = buildUdpPackets(source, mClient, buffer + offset, size_t(n - offset),
                                                          mCore.options().mtu, mCore.nextFragmentId());
        for (const QByteArray &packet : packets)
            mCore.sendToSystem(packet);
    }
}

void UdpRelay::fail(const QString &why) {
    mCore.logFlowFailure(QStringLiteral("UDP for %1: %2").arg(mClient.toString(), why));
    finish();
}

void UdpRelay::closeQuietly() {
    LwipEngine &engine = mCore.engine();
    engine.closeWatched(mControl, false);
    engine.closeWatched(mData, false);
    mPhase = Phase::Closed;
}

void UdpRelay::finish() {
    if (mPhase == Phase::Closed)
        return;
    // Closing comes first, so the phase is already Closed when the core is told, and a repeated
    // finish() does nothing.
    closeQuietly();
    mCore.finishUdp(this);
}

void UdpRelay::sweep() {
    const auto now = mCore.engine().now();
    const LwipOptions &options = mCore.options();
    // Measured from creation, because send() refreshes the activity time even while dialing, and a
    // client that keeps retrying would otherwise put off the timeout.
    if (mPhase == Phase::Dialing && now - mCreated > options.handshakeTimeout) {
        fail(QStringLiteral("the SOCKS handshake timed out"));
        return;
    }
    const auto limit = mDnsOnly ? options.dnsIdleTimeout : options.udpIdleTimeout;
    if (now - mLastActivity > limit)
        finish();
}

void UdpRelay::updateWatch() {
    if (mPhase == Phase::Closed)
        return;
    LwipEngine &engine = mCore.engine();
    switch (mPhase) {
    case Phase::Dialing:
        // The events wanted change as the handshake advances, hence the refresh after each step.
        // The data socket is not watched until the association is open.
        engine.setWatch(mControl, mDialer.events());
        break;
    case Phase::Open:
        engine.setWatch(mControl, EPOLLIN);
        engine.setWatch(mData, EPOLLIN);
        break;
    case Phase::Closed:
        break;
    }
}

} // namespace Tun2socks::detail
