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
    explicit PacketSink(bool acceptsRuns = false) : mAcceptsRuns(acceptsRuns) {}
    bool write(const QByteArray *packet, qint64 *n) override;
    bool close() override;
    bool acceptsSegmentRuns() const override { return mAcceptsRuns; }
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
    mutable std::mutex mMutex;
    std::condition_variable mArrived;
    std::deque<QByteArray> mPackets;
    bool mDisconnected = false;
    int mLateWrites = 0;
    int mCloses = 0;
    const bool mAcceptsRuns;
    int mRuns = 0;
    int mSegmentsInRuns = 0;
    int mMalformedRuns = 0;
};

// Whether a run's header is what a device needs to split it: lengths that cover the packet, a
// valid IPv4 header checksum, the pseudo-header sum in the TCP checksum field (so that the
// checksum completed over the TCP bytes verifies), and as many segments as it says.
bool runHeaderIsSound(const Tun2socks::TcpSegmentRun &run);

// The system's end of one TCP connection, driven packet by packet. It advertises a 64 KB
// window (no scaling) that fills while reading is paused.
class TcpTestPeer {
public:
    TcpTestPeer(Tun2socks::Tun2SocksBridge &tunnel, PacketSink &sink, const IpEndpoint &client, const IpEndpoint &destination);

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

    const QByteArray &received() const { return mReceived; }
    bool finReceived() const { return mFinReceived; }
    bool resetReceived() const { return mResetReceived; }
    // Bytes of ours the bridge has acknowledged.
    qint64 acknowledged() const { return qint64(mSndUna - mIss - 1); }
    // Bytes of ours sent so far.
    qint64 sent() const { return qint64(mSndNxt - mIss - 1); }
    // Packets with a bad checksum or addressed wrongly.
    int badPackets() const { return mBadPackets; }
    const IpEndpoint &client() const { return mClient; }

private:
    bool pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    void process(const SeenPacket &packet);
    void sendSegment(uint8_t flags, const QByteArray &payload = {}, const QByteArray &options = {});
    uint16_t window() const;

    Tun2socks::Tun2SocksBridge &mTunnel;
    PacketSink &mSink;
    IpEndpoint mClient;
    IpEndpoint mDestination;
    uint32_t mIss = 7000;
    uint32_t mSndNxt = 0;
    uint32_t mSndUna = 0;
    uint32_t mRcvNxt = 0;
    uint32_t mPeerWindow = 0;
    bool mEstablished = false;
    bool mFinReceived = false;
    bool mResetReceived = false;
    bool mPaused = false;
    qsizetype mUnread = 0;
    QByteArray mReceived;
    int mBadPackets = 0;
};

} // namespace t2stest
