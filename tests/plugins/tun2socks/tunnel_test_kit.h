#pragma once

// The system's side of the bridge in tests: packets built and read here with code of their own
// (so a checksum or header mistake in the bridge cannot cancel out against the same mistake in
// the test), a writer that records what the bridge sends, and a small scripted TCP endpoint.

#include "ip_packet.h"
#include "tcp_segment_run.h"
#include "tun2socks.h"

#include <QtCore/QByteArray>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace t2stest {

using Tun2socks::IpAddress;
using Tun2socks::IpEndpoint;
using namespace std::chrono_literals;

IpEndpoint endpoint(const char *address, uint16_t port);

struct SeenPacket {
    int family = 0;
    uint8_t protocol = 0;
    IpEndpoint source;
    IpEndpoint destination;
    uint32_t sequence = 0;
    uint32_t acknowledgement = 0;
    uint8_t flags = 0;
    uint16_t window = 0;
    QByteArray payload;
    bool checksumsValid = false;
    // A fragment (IPv4 or IPv6): its place in the datagram and its bytes.
    bool fragment = false;
    uint32_t fragmentId = 0;
    int fragmentOffset = 0;
    bool moreFragments = false;
    QByteArray fragmentData;
};

std::optional<SeenPacket> readPacket(const QByteArray &packet);
// The UDP datagram (header included) the fragments add up to, checked against its checksum;
// empty when they do not.
QByteArray reassembleUdp(const std::vector<SeenPacket> &fragments);

QByteArray tcpPacket(const IpEndpoint &source, const IpEndpoint &destination, uint32_t sequence,
                     uint32_t acknowledgement, uint8_t flags, uint16_t window, const QByteArray &payload = {},
                     const QByteArray &options = {});
QByteArray udpPacket(const IpEndpoint &source, const IpEndpoint &destination, const QByteArray &payload);

// A deterministic byte stream, different at every offset.
QByteArray patternBytes(qsizetype size, uint32_t seed);

// The system's side of the bridge. A sink that accepts runs of segments splits each as a device
// would and keeps the segments; a run whose header a device would refuse counts as malformed.
class PacketSink final : public Tun2socks::TunWriter {
public:
    explicit PacketSink(bool acceptsRuns = false) : m_acceptsRuns(acceptsRuns) {}
    bool write(const QByteArray *packet, qint64 *n) override;
    bool close() override;
    bool acceptsSegmentRuns() const override { return m_acceptsRuns; }
    bool writeSegmentRun(const QByteArray &packet, int segmentSize, int segments, int headerLength) override;
    int runs() const;
    int segmentsInRuns() const;
    int malformedRuns() const;

    // Waits for the first packet that matches and takes it out (the others stay).
    std::optional<QByteArray> take(const std::function<bool(const SeenPacket &)> &match,
                                   std::chrono::milliseconds timeout = 5s);
    std::vector<QByteArray> takeAll(const std::function<bool(const SeenPacket &)> &match);
    // Any write after this counts as late.
    void markDisconnected();
    int lateWrites() const;
    int closes() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QByteArray> m_packets;
    bool m_disconnected = false;
    int m_lateWrites = 0;
    int m_closes = 0;
    const bool m_acceptsRuns;
    int m_runs = 0;
    int m_segmentsInRuns = 0;
    int m_malformedRuns = 0;
};

// Whether a run's header is what a device needs to split it: lengths that cover the packet, a
// valid IPv4 header checksum, the pseudo-header sum in the TCP checksum field (so that the
// checksum completed over the TCP bytes verifies), and as many segments as it says.
bool runHeaderIsSound(const Tun2socks::TcpSegmentRun &run);

// The system's end of one TCP connection, driven packet by packet. It advertises a 64 KB
// window (no scaling) that fills while reading is paused.
class TcpTestPeer {
public:
    TcpTestPeer(Tun2socks::Tunnel &tunnel, PacketSink &sink, const IpEndpoint &client, const IpEndpoint &destination);

    bool connect(std::chrono::milliseconds timeout = 5s);
    // Sends data within the bridge's window; false when the window stays shut for stall.
    bool send(const QByteArray &data, std::chrono::milliseconds stall = 5s);
    bool receive(qsizetype bytes, std::chrono::milliseconds timeout = 5s);
    bool waitFin(std::chrono::milliseconds timeout = 5s);
    bool waitReset(std::chrono::milliseconds timeout = 5s);
    // Takes whatever arrives for a while (to see that nothing more does).
    void pumpFor(std::chrono::milliseconds duration);
    void sendFin();
    void sendReset();
    void pauseReading(bool paused);

    const QByteArray &received() const { return m_received; }
    bool finReceived() const { return m_finReceived; }
    bool resetReceived() const { return m_resetReceived; }
    // Bytes of ours the bridge has acknowledged.
    qint64 acknowledged() const { return qint64(m_sndUna - m_iss - 1); }
    // Bytes of ours sent so far.
    qint64 sent() const { return qint64(m_sndNxt - m_iss - 1); }
    // Packets with a bad checksum or addressed wrongly.
    int badPackets() const { return m_badPackets; }
    const IpEndpoint &client() const { return m_client; }

private:
    bool pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    void process(const SeenPacket &packet);
    void sendSegment(uint8_t flags, const QByteArray &payload = {}, const QByteArray &options = {});
    uint16_t window() const;

    Tun2socks::Tunnel &m_tunnel;
    PacketSink &m_sink;
    IpEndpoint m_client;
    IpEndpoint m_destination;
    uint32_t m_iss = 7000;
    uint32_t m_sndNxt = 0;
    uint32_t m_sndUna = 0;
    uint32_t m_rcvNxt = 0;
    uint32_t m_peerWindow = 0;
    bool m_established = false;
    bool m_finReceived = false;
    bool m_resetReceived = false;
    bool m_paused = false;
    qsizetype m_unread = 0;
    QByteArray m_received;
    int m_badPackets = 0;
};

} // namespace t2stest
