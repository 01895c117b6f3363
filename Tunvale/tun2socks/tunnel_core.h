#pragma once

// One tunnel on the engine's thread. lwIP only answers its own addresses, so every TCP flow from
// the system is mapped in front of it: the SYN's (client, destination) gets a private client
// endpoint of its own and the tunnel's lwIP address as destination, and lwIP's answers are
// mapped back before they reach the writer. UDP never enters lwIP: each client endpoint gets a
// SOCKS UDP association of its own.

#include "ip_packet.h"
#include "lwip_engine.h"
#include "lwip_bridge.h"
#include "tcp_segment_run.h"
#include "tun2socks.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

struct netif;
struct pbuf;
struct tcp_pcb;

namespace Tun2socks::detail {

class TcpRelay;
class UdpRelay;

struct IpEndpointHash {
    size_t operator()(const IpEndpoint &endpoint) const;
};

struct TcpFlowKey {
    IpEndpoint client;
    IpEndpoint destination;
    bool operator==(const TcpFlowKey &) const = default;
};

struct TcpFlowKeyHash {
    size_t operator()(const TcpFlowKey &key) const;
};

class TunnelCore {
public:
    TunnelCore(std::shared_ptr<TunWriter> writer, const IpEndpoint &socksServer, bool udpEnabled,
               const LwipOptions &options);
    ~TunnelCore();
    TunnelCore(const TunnelCore &) = delete;
    TunnelCore &operator=(const TunnelCore &) = delete;

    uint64_t id() const { return mId; }
    const LwipOptions &options() const { return mOptions; }
    const IpEndpoint &socksServer() const { return mSocksServer; }
    // The writer takes runs of segments, so lwIP may send segments of many of the system's.
    bool takesLargeSegments() const { return mCoalescer != nullptr; }
    LwipEngine &engine() const { return LwipEngine::instance(); }

    // Any thread: the writer side's bookkeeping of packets waiting for the engine.
    std::atomic<size_t> queuedBytes{0};
    std::atomic<bool> disconnected{false};

    // Engine thread.
    bool attach(QString *error);
    void detach();
    // The writer is never called again (teardown begins).
    void dropWriter() {
        mWriter.reset();
        mOutbox.clear();
    }
    // Takes the packet: a TCP segment goes into lwIP in its own buffer, uncopied.
    void input(QByteArray &packet);
    void sweep();
    std::chrono::milliseconds sweepInterval() const;
    // Packets for the system wait for the end of the engine's step, in order.
    void sendToSystem(const QByteArray &packet);
    // Hands the writer what this step sent (the TCP segments held back for merging included);
    // the engine calls it after each step of its loop.
    void flushToSystem();
    int tcpConnectionCount() const { return int(mTcpByFlow.size()); }
    int udpFlowCount() const { return int(mUdpFlows.size()); }

    // A flow that failed or was cut; logged, with a cap on how many lines a second.
    void logFlowFailure(const QString &text);
    void finishTcp(TcpRelay *relay);
    void finishUdp(UdpRelay *relay);
    uint32_t nextFragmentId() { return mFragmentId++; }

    // lwIP's side.
    signed char output(pbuf *p);
    signed char accept(tcp_pcb *pcb);

private:
    void tcpInput(const IpPacketInfo &info, QByteArray &packet);
    void udpInput(const IpPacketInfo &info, const QByteArray &packet);
    std::optional<IpEndpoint> allocatePrivateEndpoint(uint8_t family);
    IpEndpoint listenEndpoint(uint8_t family) const;
    void dropTcpQuietly(TcpRelay *relay);
    void evictOldestUdpFlow();

    const uint64_t mId;
    std::shared_ptr<TunWriter> mWriter;
    // Present when the writer takes runs of segments.
    std::unique_ptr<TcpSegmentCoalescer> mCoalescer;
    // Sent during the current step, for the writer (bounded by lwIP's send buffers and the
    // datagrams read per step).
    std::vector<TcpSegmentRun> mOutbox;
    const IpEndpoint mSocksServer;
    const bool mUdpEnabled;
    const LwipOptions mOptions;

    int mSlot = -1;
    std::unique_ptr<netif> mNetif;
    bool mNetifAdded = false;
    tcp_pcb *mListen4 = nullptr;
    tcp_pcb *mListen6 = nullptr;
    IpAddress mAddress4;
    IpAddress mAddress6;
    uint32_t mNextPrivate = 0;
    uint32_t mFragmentId = 1;
    EngineClock::time_point mLogWindowStart;
    int mLogLinesInWindow = 0;
    int mLogSuppressed = 0;

    std::unordered_map<TcpFlowKey, std::unique_ptr<TcpRelay>, TcpFlowKeyHash> mTcpByFlow;
    std::unordered_map<IpEndpoint, TcpRelay *, IpEndpointHash> mTcpByPrivate;
    std::unordered_map<IpEndpoint, std::unique_ptr<UdpRelay>, IpEndpointHash> mUdpFlows;
};

} // namespace Tun2socks::detail
