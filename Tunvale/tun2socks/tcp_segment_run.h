#pragma once

// Runs of TCP segments merged into one large packet, so a TUN device opened with a virtio-net
// header can take them in one write and let the kernel handle them as one (GSO), instead of one
// write and one trip through the receive path per segment.
//
// A run's packet is the first segment's IP and TCP header followed by every segment's payload:
// the length fields cover the whole packet, the IPv4 header checksum is valid, and the TCP
// checksum field holds only the pseudo-header sum over the whole TCP length (what a device that
// completes checksums expects). Every segment but the last carries exactly segmentSize bytes.

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstdint>
#include <functional>

namespace Tun2socks {

struct TcpSegmentRun {
    QByteArray packet;
    int segmentSize = 0; // 0: a plain packet, written as it is
    int segments = 1;
    int headerLength = 0; // IP and TCP header of each segment

    // The bytes of the plain segments the run stands for.
    qint64 segmentBytes() const { return packet.size() + qint64(segments - 1) * headerLength; }
};

// Segments the run may grow to: the packet's length must fit the 16-bit IP length field.
constexpr int kMaxTcpSegmentRunBytes = 65535;

// Collects the packets the bridge sends to the system during one pass and merges consecutive
// segments of one TCP connection when nothing but their sequence numbers, payloads and IP
// identification differ: same addresses, ports, acknowledgement, window, header options, IP
// fields; flags ACK alone (a PSH ends the run, so it stays on the last segment); all but the
// last of full size. Anything else goes out as it came, in the same order.
class TcpSegmentCoalescer {
public:
    using Sink = std::function<void(const TcpSegmentRun &)>;

    // tcpChecksumsLeftOut: the TCP segments come without their checksum (a run's is the device's
    // work anyway); the coalescer completes it on every TCP packet it hands on as it came.
    explicit TcpSegmentCoalescer(Sink sink, bool tcpChecksumsLeftOut = false)
        : mSink(std::move(sink)), mFillChecksums(tcpChecksumsLeftOut) {}

    // A complete IPv4 or IPv6 packet (any protocol).
    void add(const QByteArray &packet);
    // The same in two slices, head then tail (head holds at least the IP and TCP headers for the
    // packet to join a run); only what is kept is copied, the payload straight into the run.
    void add(const char *head, qsizetype headSize, const char *tail, qsizetype tailSize);
    // A TCP segment whose payload is larger than the system's segment size (the bridge lets
    // lwIP build segments of many at once): it goes out as a run of its own, after whatever is
    // held, split by the device at segmentSize. Anything else is added as by add().
    void addLargeSegment(const char *head, qsizetype headSize, const char *tail, qsizetype tailSize, int segmentSize);
    // Hands on whatever is held.
    void flush();

    struct Slices {
        const uint8_t *head = nullptr;
        int headSize = 0;
        const uint8_t *tail = nullptr;
        int tailSize = 0;
        const QByteArray *whole = nullptr; // shared instead of copied when given
    };

private:
    void addSlices(const Slices &slices);
    bool extends(const Slices &slices, int headerLength, uint32_t sequence, int payloadLength, uint8_t flags) const;
    void handOnAsItCame(const Slices &slices);

    Sink mSink;
    const bool mFillChecksums;
    QByteArray mFirst;  // the run's first segment as it came
    QByteArray mMerged; // from the second segment on
    int mSegments = 0;
    int mHeaderLength = 0;
    int mSegmentSize = 0;
    int mLastPayload = 0;
    uint32_t mNextSequence = 0;
    bool mOpen = false; // a segment that later ones may join
};

// What a device does with a run: the plain segments, each with its own length, sequence
// number, IPv4 identification (counting up from the first), complete checksums, and PSH/FIN
// only on the last. A plain packet comes back as it is; a malformed run gives nothing.
QList<QByteArray> splitTcpSegmentRun(const TcpSegmentRun &run);

} // namespace Tun2socks
