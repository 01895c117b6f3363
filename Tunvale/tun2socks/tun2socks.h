#pragma once

// The calls the tunnel process makes into its tun2socks bridge: a transport client that reaches
// the core's local SOCKS inbound, and a tunnel that carries the system's packets to it. The
// tunnel process codes against Tun2socks::Library; the lwIP engine implements it, tests use a
// fake.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace Tun2socks {

// The transport client: where the bridge sends each flow ("endpoint: 127.0.0.1:<port>").
class OutlineClient {
public:
    virtual ~OutlineClient() = default;
    virtual QString host() const = 0;
    virtual quint16 port() const = 0;
};

// Either an error description or a client; both empty is a shape the caller must treat as a
// failure.
struct OutlineNewClientResult {
    std::optional<QString> error;
    std::shared_ptr<OutlineClient> client;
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

class Tunnel {
public:
    virtual ~Tunnel() = default;
    // One packet from the system into the bridge. Returns the bytes taken, or nullopt when the
    // packet was dropped (error, when given, says why).
    virtual std::optional<qint64> write(const QByteArray &packet, QString *error = nullptr) = 0;
    // Tears down every flow, socket and pcb. The writer is never called after this returns.
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
};

struct ConnectOutlineTunnelResult {
    std::optional<QString> error;
    std::shared_ptr<Tunnel> tunnel;
};

class Library {
public:
    virtual ~Library() = default;
    // config: "endpoint: 127.0.0.1:<port>". nullopt = no result at all.
    virtual std::optional<OutlineNewClientResult> newClient(const QString &config) = 0;
    // The bridge keeps the writer until disconnect() returns.
    virtual std::optional<ConnectOutlineTunnelResult>
    connectOutlineTunnel(std::shared_ptr<TunWriter> writer, std::shared_ptr<OutlineClient> client,
                         bool udpEnabled) = 0;
};

} // namespace Tun2socks
