/*
 * Carries one client's UDP flow through a SOCKS5 UDP association, which needs two sockets: a TCP
 * control connection for the handshake and a UDP socket for the datagrams. start() opens both,
 * then epoll events drive the phases Connecting, Handshaking, Open and Closed through
 * onFdEvents(). Datagrams sent before Open wait in m_pending, and open() flushes them. Replies are
 * stripped of their SOCKS header, rebuilt as IP packets and given to the core. The end of the
 * control connection, a handshake failure or the idle limit in sweep() leads to finish(), which
 * tells the core.
 */
#include "udp_relay.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace Tun2socks::detail {

namespace {

// Counts the SOCKS header of each queued datagram as well as its payload.
constexpr size_t kUdpMaxPendingBytes = 64 * 1024;
// Bounds one readRelay() call, so a busy flow gives the event loop back after 16 datagrams.
constexpr int kUdpDatagramsPerEvent = 16;
constexpr uint16_t kDnsPort = 53;

// EINTR counts too: callers go back to the event loop instead of retrying on the spot.
bool udpWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

QString udpErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Covers all of 127/8 for IPv4 but only ::1 for IPv6; a v4-mapped loopback address gives false.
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
    // IPv4 bytes 10, 1, 2, 3 become ten zero bytes, 0xff, 0xff, then 10, 1, 2, 3; the branch below
    // takes the last four back out.
    if (family == 6 && address.family == 4) {
        std::memcpy(converted.bytes.data(), mappedPrefix, 12);
        std::memcpy(converted.bytes.data() + 12, address.bytes.data(), 4);
        return converted;
    }
    if (family == 4 && address.family == 6 && std::memcmp(address.bytes.data(), mappedPrefix, 12) == 0) {
        std::memcpy(converted.bytes.data(), address.bytes.data() + 12, 4);
        return converted;
    }
    // A native IPv6 source has no IPv4 form; readRelay() drops such a reply.
    return std::nullopt;
}

} // namespace

// Both sockets report to this object and the tag tells them apart in onFdEvents(). The handshake
// built here has an empty endpoint and is replaced in start() once the local port is known.
UdpRelay::UdpRelay(TunnelCore &core, const IpEndpoint &client)
    : m_core(core), m_client(client), m_handshake(Socks5Handshake::Command::UdpAssociate, IpEndpoint{}) {
    m_control.handler = this;
    m_control.tag = ControlSocket;
    m_data.handler = this;
    m_data.tag = DataSocket;
    m_created = m_lastActivity = core.engine().now();
}

UdpRelay::~UdpRelay() {
    LwipEngine &engine = LwipEngine::instance();
    engine.closeWatched(m_control, false);
    engine.closeWatched(m_data, false);
}

// On false, sockets already opened stay in m_data and m_control until closeQuietly() or the
// destructor closes them. Nothing is logged and finishUdp() is not called, so the caller has to
// handle the failure.
bool UdpRelay::start() {
    LwipEngine &engine = m_core.engine();
    const IpEndpoint &server = m_core.socksServer();
    sockaddr_storage address;
    const socklen_t serverLength = toSockaddr(server, &address);

    // The UDP socket comes first because its bound address goes into the associate request.
    m_data.fd = engine.openSocket(address.ss_family, SOCK_DGRAM);
    if (m_data.fd < 0)
        return false;
    // The relay is told where our datagrams come from; bind where the server will see them.
    IpEndpoint local;
    local.address.family = server.address.family;
    if (isLoopback(server.address))
        local.address = server.address;
    sockaddr_storage localAddress;
    const socklen_t localLength = toSockaddr(local, &localAddress);
    if (::bind(m_data.fd, reinterpret_cast<sockaddr *>(&localAddress), localLength) != 0)
        return false;
    // Reads back the address and port the socket really got.
    socklen_t boundLength = sizeof localAddress;
    getsockname(m_data.fd, reinterpret_cast<sockaddr *>(&localAddress), &boundLength);
    m_handshake = Socks5Handshake(Socks5Handshake::Command::UdpAssociate, fromSockaddr(localAddress));

    m_control.fd = engine.openSocket(address.ss_family, SOCK_STREAM);
    if (m_control.fd < 0)
        return false;
    // EINPROGRESS is the normal answer of a non-blocking connect; the result arrives as an event
    // in the Connecting phase.
    if (::connect(m_control.fd, reinterpret_cast<sockaddr *>(&address), serverLength) != 0 && errno != EINPROGRESS)
        return false;
    updateWatch();
    return true;
}

void UdpRelay::send(const IpEndpoint &destination, const char *payload, size_t size) {
    if (m_phase == Phase::Closed)
        return;
    touch();
    // One datagram to another port moves the flow from the DNS idle limit to the general one;
    // later DNS traffic does not move it back.
    if (destination.port != kDnsPort)
        m_dnsOnly = false;
    QByteArray datagram = socks5UdpHeader(destination);
    datagram.append(payload, qsizetype(size));
    if (m_phase == Phase::Open) {
        // A full socket buffer loses the datagram silently; other errors are logged, but the flow
        // stays open.
        if (::send(m_data.fd, datagram.constData(), size_t(datagram.size()), 0) < 0 && !udpWouldBlock(errno))
            m_core.logFlowFailure(QStringLiteral("UDP to %1: %2").arg(destination.toString(), udpErrorText(errno)));
        return;
    }
    // With 65000 bytes waiting, a 1000-byte datagram would make 66000, over 65536, and is dropped;
    // a later one of 500 bytes still fits.
    if (m_pendingBytes + size_t(datagram.size()) > kUdpMaxPendingBytes)
        return; // UDP may lose a datagram; the association is still being set up
    m_pendingBytes += size_t(datagram.size());
    m_pending.push_back(std::move(datagram));
}

void UdpRelay::onFdEvents(int tag, uint32_t events) {
    if (m_phase == Phase::Closed)
        return;
    if (tag == DataSocket) {
        // EPOLLERR also leads to a read, since recv() is what collects the socket's pending error.
        if (m_phase == Phase::Open && (events & (EPOLLIN | EPOLLERR)))
            readRelay();
        return;
    }
    switch (m_phase) {
    case Phase::Connecting: {
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR holds the outcome of the asynchronous connect. If the event signals an error
        // but this reads 0, ECONNREFUSED stands in for the message.
        getsockopt(m_control.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            fail(QStringLiteral("cannot reach the SOCKS server: ") + udpErrorText(error ? error : ECONNREFUSED));
            return;
        }
        if (!(events & EPOLLOUT))
            return;
        m_phase = Phase::Handshaking;
        m_handshakeOut = Socks5Handshake::greeting();
        sendHandshake();
        break;
    }
    case Phase::Handshaking:
        if (events & EPOLLOUT)
            sendHandshake();
        // The phase is checked again because sendHandshake() may have failed and closed the relay.
        if (m_phase == Phase::Handshaking && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
            readHandshake();
        break;
    case Phase::Open:
        readControl();
        break;
    case Phase::Closed:
        return;
    }
    updateWatch();
}

// Sends until the buffer is empty or the socket is full. Unsent bytes stay in m_handshakeOut,
// which makes updateWatch() ask for EPOLLOUT.
void UdpRelay::sendHandshake() {
    while (!m_handshakeOut.isEmpty()) {
        const ssize_t n = ::send(m_control.fd, m_handshakeOut.constData(), size_t(m_handshakeOut.size()), MSG_NOSIGNAL);
        if (n > 0) {
            m_handshakeOut.remove(0, qsizetype(n));
        } else if (n < 0 && udpWouldBlock(errno)) {
            return;
        } else {
            fail(QStringLiteral("SOCKS handshake: ") + udpErrorText(errno));
            return;
        }
    }
}

void UdpRelay::readHandshake() {
    char buffer[512];
    const ssize_t n = ::recv(m_control.fd, buffer, sizeof buffer, 0);
    if (n == 0) {
        fail(QStringLiteral("the SOCKS server closed the connection during the handshake"));
        return;
    }
    if (n < 0) {
        if (!udpWouldBlock(errno))
            fail(QStringLiteral("SOCKS handshake: ") + udpErrorText(errno));
        return;
    }
    QByteArray request;
    m_handshake.feed(buffer, size_t(n), &request);
    if (m_handshake.state() == Socks5Handshake::State::Failed) {
        fail(m_handshake.error());
        return;
    }
    // feed() may produce the next message to send; it goes out at once, and a failure there has
    // already closed the relay.
    if (!request.isEmpty()) {
        m_handshakeOut += request;
        sendHandshake();
        if (m_phase != Phase::Handshaking)
            return;
    }
    if (m_handshake.state() == Socks5Handshake::State::Done)
        open();
}

void UdpRelay::open() {
    const IpEndpoint &server = m_core.socksServer();
    IpEndpoint relay = m_handshake.bound();
    // "Send to where you reached me" is how servers answer with an unspecified address.
    if (relay.address.family == 0 || relay.address.isUnspecified())
        relay.address = server.address;
    // m_data was created with the server's address family, so it cannot reach a relay of the other
    // one.
    if (relay.port == 0 || relay.address.family != server.address.family) {
        fail(QStringLiteral("the SOCKS server named an unusable UDP relay %1").arg(relay.toString()));
        return;
    }
    sockaddr_storage address;
    const socklen_t length = toSockaddr(relay, &address);
    // Connecting the UDP socket lets plain send() work and makes the kernel discard datagrams from
    // other sources.
    if (::connect(m_data.fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        fail(QStringLiteral("cannot use the UDP relay: ") + udpErrorText(errno));
        return;
    }
    m_phase = Phase::Open;
    // Flushed in arrival order; a failed send here is just a lost datagram.
    for (const QByteArray &datagram : m_pending)
        ::send(m_data.fd, datagram.constData(), size_t(datagram.size()), 0);
    m_pending.clear();
    m_pendingBytes = 0;
}

// Bytes arriving after the handshake are discarded; only end of stream or a real error matters.
void UdpRelay::readControl() {
    char buffer[256];
    const ssize_t n = ::recv(m_control.fd, buffer, sizeof buffer, 0);
    if (n > 0 || (n < 0 && udpWouldBlock(errno)))
        return;
    // The association ends with its control connection.
    finish();
}

void UdpRelay::readRelay() {
    char *buffer = m_core.engine().scratch();
    for (int i = 0; i < kUdpDatagramsPerEvent; ++i) {
        const ssize_t n = ::recv(m_data.fd, buffer, LwipEngine::kScratchSize, 0);
        if (n < 0) {
            if (!udpWouldBlock(errno))
                m_core.logFlowFailure(QStringLiteral("UDP relay for %1: %2").arg(m_client.toString(), udpErrorText(errno)));
            return;
        }
        IpEndpoint source;
        // The offset is the SOCKS header's length. With an IPv4 source it is 10, so a 110-byte
        // datagram carries 100 bytes of payload.
        const int offset = parseSocks5UdpHeader(buffer, size_t(n), &source);
        if (offset < 0)
            continue;
        const auto address = inFamily(source.address, m_client.address.family);
        if (!address)
            continue;
        source.address = *address;
        // Only a usable reply counts as activity; the ones skipped above do not keep the flow
        // alive.
        touch();
        const QList<QByteArray> packets = buildUdpPackets(source, m_client, buffer + offset, size_t(n - offset),
                                                          m_core.options().mtu, m_core.nextFragmentId());
        for (const QByteArray &packet : packets)
            m_core.sendToSystem(packet);
    }
}

void UdpRelay::fail(const QString &why) {
    m_core.logFlowFailure(QStringLiteral("UDP for %1: %2").arg(m_client.toString(), why));
    finish();
}

// Closes without telling the core; a later finish() then does nothing.
void UdpRelay::closeQuietly() {
    LwipEngine &engine = m_core.engine();
    engine.closeWatched(m_control, false);
    engine.closeWatched(m_data, false);
    m_phase = Phase::Closed;
}

void UdpRelay::finish() {
    if (m_phase == Phase::Closed)
        return;
    closeQuietly();
    // Callers up the stack still read m_phase after this, so the object must outlive the call.
    m_core.finishUdp(this);
}

void UdpRelay::sweep() {
    const auto now = m_core.engine().now();
    const LwipOptions &options = m_core.options();
    // Measured from creation, not last activity, so a client that keeps sending cannot prolong the
    // handshake.
    if ((m_phase == Phase::Connecting || m_phase == Phase::Handshaking) && now - m_created > options.handshakeTimeout) {
        fail(QStringLiteral("the SOCKS handshake timed out"));
        return;
    }
    const auto limit = m_dnsOnly ? options.dnsIdleTimeout : options.udpIdleTimeout;
    if (now - m_lastActivity > limit)
        finish();
}

void UdpRelay::updateWatch() {
    if (m_phase == Phase::Closed)
        return;
    LwipEngine &engine = m_core.engine();
    switch (m_phase) {
    case Phase::Connecting:
        engine.setWatch(m_control, EPOLLOUT);
        break;
    case Phase::Handshaking:
        // EPOLLOUT is asked for only while bytes are unsent; an idle writable socket would
        // otherwise keep waking the loop.
        engine.setWatch(m_control, EPOLLIN | (m_handshakeOut.isEmpty() ? 0u : uint32_t(EPOLLOUT)));
        break;
    case Phase::Open:
        engine.setWatch(m_control, EPOLLIN);
        engine.setWatch(m_data, EPOLLIN);
        break;
    case Phase::Closed:
        break;
    }
}

} // namespace Tun2socks::detail
