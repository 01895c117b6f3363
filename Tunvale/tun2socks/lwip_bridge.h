#pragma once

// The tun2socks bridge on lwIP: it terminates the system's TCP flows in lwIP and carries them, and
// UDP, over SOCKS5 to the core's local inbound.

#include "tun2socks.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace Tun2socks {

// Limits and time-outs of one bridge; the defaults are the product's, tests shorten them.
struct LwipOptions {
    // Connecting to the SOCKS server and its handshake, and a SYN lwIP has not yet accepted.
    std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(30)};
    // A TCP connection with no traffic either way.
    std::chrono::milliseconds tcpIdleTimeout{std::chrono::hours(2)};
    // A TCP connection one side has closed while the other stays quiet.
    std::chrono::milliseconds tcpHalfClosedTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds udpIdleTimeout{std::chrono::seconds(60)};
    // A UDP flow that has only ever talked to port 53.
    std::chrono::milliseconds dnsIdleTimeout{std::chrono::seconds(10)};
    // The largest packet the bridge hands to the writer; bigger UDP datagrams are fragmented.
    int mtu = 1500;
    // Packets written into the tunnel and not yet processed; beyond this they are dropped.
    std::size_t maxQueuedBytes = 16u << 20;
    // SO_RCVBUF/SO_SNDBUF of the sockets to the SOCKS server; 0 leaves the kernel's autotuning.
    int socketBufferBytes = 0;
    // UDP flows kept at once; the least recently used one makes room for a new one.
    int maxUdpFlows = 2048;
    // TCP connections at once; a SYN beyond this is answered with a RST.
    int maxTcpConnections = 16384;
};

// The counts the engine keeps, for tests and diagnostics (over every tunnel of the process).
struct LwipEngineStats {
    int tunnels = 0;
    int tcpConnections = 0;
    int udpFlows = 0;
    int sockets = 0;
    // lwIP's own TCP control blocks: listening, active and in TIME-WAIT.
    int lwipPcbs = 0;
};

// A new, unstarted bridge on the process's lwIP engine.
std::shared_ptr<Tun2SocksBridge> createLwipBridge();
std::shared_ptr<Tun2SocksBridge> createLwipBridge(const LwipOptions &options);

// Counted on the engine's thread; zero everywhere when no tunnel is up.
LwipEngineStats lwipEngineStats();

} // namespace Tun2socks
