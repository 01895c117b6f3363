#pragma once

// The tunnel process's tun2socks bridge: it carries the system's packets (TCP flows and UDP) to
// a SOCKS server, the core's local inbound, and hands back every packet for the system. The
// tunnel process codes against Tun2socks::Tun2SocksBridge; the lwIP engine implements it, tests
// use a fake.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tun2socks {

// Where the bridge sends each flow: an IP address literal (no host name: resolving one from
// inside the tunnel process could loop through the tunnel) and a port.
struct SocksServer {
    QString address;
    quint16 port = 0;

    bool operator==(const SocksServer &) const = default;
};

// Implemented by the tunnel process: the bridge hands it every packet for the system. Both calls
// may come on any of the bridge's threads and must return at once (post the work elsewhere).
class TunWriter {
public:
    virtual ~TunWriter() = default;
    // packet may be null or empty; n, when given, is left untouched. Returns success.
    virtual bool write(const QByteArray *packet, qint64 *n) = 0;
    // The bridge gave up; the tunnel process stops everything. Returns success.
    virtual bool close() = 0;

    // A writer whose device takes merged TCP segments says so once, before the first packet;
    // the bridge then hands it runs (see tcp_segment_run.h) instead of their segments. The
    // packet is one IP packet of up to 65535 bytes whose payload splits into segments of segmentSize
    // (the last may be shorter); its TCP checksum field holds only the pseudo-header sum.
    virtual bool acceptsSegmentRuns() const { return false; }
    // segments: how many plain segments the run stands for; headerLength: the IP and TCP header
    // of each. Same thread rules as write().
    virtual bool writeSegmentRun(const QByteArray &packet, int segmentSize, int segments, int headerLength) {
        Q_UNUSED(packet);
        Q_UNUSED(segmentSize);
        Q_UNUSED(segments);
        Q_UNUSED(headerLength);
        return false;
    }
};

// One bridge: started once, fed the system's packets, stopped.
class Tun2SocksBridge {
public:
    virtual ~Tun2SocksBridge() = default;
    // Starts carrying flows to server; none when it runs, otherwise why it does not. The bridge
    // keeps the writer until stop() returns. A bridge starts once: a second start fails.
    virtual std::optional<QString> start(std::shared_ptr<TunWriter> writer, const SocksServer &server,
                                         bool udpEnabled) = 0;
    // One packet from the system into the bridge. Returns the bytes taken, or nullopt when the
    // packet was dropped (error, when given, says why).
    virtual std::optional<qint64> write(const QByteArray &packet, QString *error = nullptr) = 0;
    // Tears down every flow, socket and pcb. Idempotent; the writer is never called after this
    // returns.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// A new, unstarted bridge for each run of the tunnel.
using BridgeFactory = std::function<std::shared_ptr<Tun2SocksBridge>()>;

} // namespace Tun2socks
