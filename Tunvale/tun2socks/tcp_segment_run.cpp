/*
 * Consecutive segments of one TCP connection are joined here into a single large packet, and such
 * a packet can be cut back into plain segments. Both add() forms wrap their bytes in Slices and
 * pass them to addSlices(), which parses the headers with runShapeOf(), asks extends() whether the
 * packet continues the held run, and then either appends its payload or flushes and starts afresh.
 * addLargeSegment() skips the holding and emits a finished run at once. Results leave through
 * mSink in arrival order; the last held run leaves only on flush(), so a caller must end its pass
 * with it. splitTcpSegmentRun() is the reverse and needs no coalescer.
 */
#include "tcp_segment_run.h"
#include "packet_words.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Tun2socks {

using namespace PacketWords;

namespace {

constexpr uint8_t kRunTcpProtocol = 6;
constexpr uint8_t kRunFlagFin = 0x01;
constexpr uint8_t kRunFlagPsh = 0x08;
constexpr uint8_t kRunFlagAck = 0x10;
constexpr int kRunTcpChecksumOffset = 16;

// Where a TCP segment's headers and payload are; only the shapes a run can be made of (IPv4 without options or
// fragments, IPv6 with TCP as the next header).
struct RunSegmentShape {
    int family = 0;
    int ipHeaderLength = 0;
    int headerLength = 0; // IP + TCP
    int payloadLength = 0;
    uint32_t sequence = 0;
    uint8_t flags = 0;
};

// Reads only the first `available` bytes; size is the whole packet's.
std::optional<RunSegmentShape> runShapeOf(const uint8_t *p, int available, int size) {
    RunSegmentShape shape;
    // 0x45 is version 4 with a header of five 32-bit words, so an IPv4 header with options matches
    // neither branch and is refused.
    if (available >= 20 && p[0] == 0x45) {
        // The mask covers the more-fragments bit and the fragment offset but not don't-fragment:
        // 0x4000 passes, 0x2000 does not. A total length other than size, as with trailing
        // padding, is refused too.
        if (p[9] != kRunTcpProtocol || readBe16(p + 2) != size || (readBe16(p + 6) & 0x3fff) != 0)
            return std::nullopt;
        shape.family = 4;
        shape.ipHeaderLength = 20;
    } else if (available >= 40 && (p[0] >> 4) == 6) {
        // The IPv6 length field leaves out the fixed 40-byte header.
        if (p[6] != kRunTcpProtocol || readBe16(p + 4) + 40 != size)
            return std::nullopt;
        shape.family = 6;
        shape.ipHeaderLength = 40;
    } else {
        return std::nullopt;
    }
    const uint8_t *tcp = p + shape.ipHeaderLength;
    if (available < shape.ipHeaderLength + 20)
        return std::nullopt;
    // The high four bits count 32-bit words: 0x80 gives 8 * 4 = 32 bytes, 12 of them options.
    const int tcpHeaderLength = (tcp[12] >> 4) * 4;
    // The whole TCP header must lie in the available bytes, because extends() compares options
    // through the head slice alone. The payload may reach into the tail.
    if (tcpHeaderLength < 20 || shape.ipHeaderLength + tcpHeaderLength > available)
        return std::nullopt;
    shape.headerLength = shape.ipHeaderLength + tcpHeaderLength;
    shape.payloadLength = size - shape.headerLength;
    shape.sequence = readBe32(tcp + 4);
    shape.flags = tcp[13];
    return shape;
}

std::optional<RunSegmentShape> runShapeOf(const QByteArray &packet) {
    const int size = int(packet.size());
    return runShapeOf(reinterpret_cast<const uint8_t *>(packet.constData()), size, size);
}

uint64_t runPseudoHeaderSum(const uint8_t *ip, int family, uint32_t tcpLength) {
    // Source and destination address: bytes 12 to 19 in IPv4, 8 to 39 in IPv6. The sum is returned
    // unfolded so that a caller can continue it over the TCP bytes.
    uint64_t sum = family == 4 ? wordSum(ip + 12, 8) : wordSum(ip + 8, 32);
    return sum + kRunTcpProtocol + (tcpLength >> 16) + (tcpLength & 0xffff);
}

// Sets the length fields (and the IPv4 header checksum) for the packet's current size.
void runSetLengths(uint8_t *ip, int family, int size) {
    if (family == 4) {
        writeBe16(ip + 2, uint16_t(size));
        // The field is part of the 20 bytes summed next, so its old value must be zeroed first.
        writeBe16(ip + 10, 0);
        writeBe16(ip + 10, uint16_t(~foldSum(wordSum(ip, 20))));
    } else {
        writeBe16(ip + 4, uint16_t(size - 40));
    }
}

bool sameBytes(const uint8_t *a, const uint8_t *b, int from, int to) {
    return std::memcmp(a + from, b + from, size_t(to - from)) == 0;
}

QByteArray runJoinSlices(const TcpSegmentCoalescer::Slices &slices) {
    // QByteArray shares its data, so this copies nothing until somebody writes to the result.
    if (slices.whole)
        return *slices.whole;
    QByteArray packet(slices.headSize + slices.tailSize, Qt::Uninitialized);
    if (slices.headSize > 0)
        std::memcpy(packet.data(), slices.head, size_t(slices.headSize));
    if (slices.tailSize > 0)
        std::memcpy(packet.data() + slices.headSize, slices.tail, size_t(slices.tailSize));
    return packet;
}

// A complete TCP checksum over the segment, when the packet is one the coalescer understands.
void runFillTcpChecksum(QByteArray &packet) {
    const auto shape = runShapeOf(packet);
    if (!shape)
        return;
    // The non-const data() detaches a shared array, so the caller's own packet keeps its bytes.
    // The shape holds offsets, not pointers, and stays valid across that.
    auto *ip = reinterpret_cast<uint8_t *>(packet.data());
    uint8_t *tcp = ip + shape->ipHeaderLength;
    const uint32_t tcpLength = uint32_t(packet.size() - shape->ipHeaderLength);
    writeBe16(tcp + kRunTcpChecksumOffset, 0);
    const uint64_t sum = wordSum(tcp, tcpLength, runPseudoHeaderSum(ip, shape->family, tcpLength));
    writeBe16(tcp + kRunTcpChecksumOffset, uint16_t(~foldSum(sum)));
}

} // namespace

void TcpSegmentCoalescer::handOnAsItCame(const Slices &slices) {
    // addSlices() has flushed before it comes here, so this packet cannot overtake a held run.
    QByteArray packet = runJoinSlices(slices);
    if (mFillChecksums)
        runFillTcpChecksum(packet);
    mSink(TcpSegmentRun{packet, 0, 1, 0});
}

bool TcpSegmentCoalescer::extends(const Slices &slices, int headerLength, uint32_t sequence, int payloadLength,
                                  uint8_t flags) const {
    // A segment shorter than the first ends the run, since a device cuts at a fixed size: after
    // 1400, 1400 and 600 bytes nothing more may join.
    if (!mOpen || mLastPayload != mSegmentSize)
        return false;
    // The exact sequence match keeps out gaps and retransmissions. PSH is masked off because it
    // may close a run; a FIN, SYN or RST makes the packet unfit to join.
    if (headerLength != mHeaderLength || sequence != mNextSequence || payloadLength == 0 ||
        payloadLength > mSegmentSize || (flags & ~kRunFlagPsh) != kRunFlagAck)
        return false;
    // While one segment is held, mMerged is still empty and mFirst has the size. With 40 header
    // bytes and 1400 per segment, 46 segments make 64440 bytes; a 47th would make 65840 and is
    // refused.
    const qsizetype current = mSegments == 1 ? mFirst.size() : mMerged.size();
    if (current + payloadLength > kMaxTcpSegmentRunBytes)
        return false;
    const auto *a = reinterpret_cast<const uint8_t *>(mFirst.constData());
    const uint8_t *b = slices.head;
    const int tcp = a[0] == 0x45 ? 20 : 40;
    // Equal header lengths do not prove equal versions: 20 + 40 bytes in IPv4 and 40 + 20 in IPv6
    // both give 60. The offsets below hold only when the versions match.
    if ((b[0] >> 4) != (a[0] >> 4))
        return false;
    // IP: everything but the lengths, the identification and the header checksum.
    const bool ipSame = tcp == 20 ? sameBytes(a, b, 0, 2) && sameBytes(a, b, 6, 10) && sameBytes(a, b, 12, 20)
                                  : sameBytes(a, b, 0, 4) && sameBytes(a, b, 6, 40);
    // TCP: ports, acknowledgement, header length, window, urgent pointer and options.
    return ipSame && sameBytes(a, b, tcp, tcp + 4) && sameBytes(a, b, tcp + 8, tcp + 13) &&
           sameBytes(a, b, tcp + 14, tcp + 16) && sameBytes(a, b, tcp + 18, mHeaderLength);
}

void TcpSegmentCoalescer::add(const QByteArray &packet) {
    const int size = int(packet.size());
    addSlices(Slices{reinterpret_cast<const uint8_t *>(packet.constData()), size, nullptr, 0, &packet});
}

void TcpSegmentCoalescer::add(const char *head, qsizetype headSize, const char *tail, qsizetype tailSize) {
    addSlices(Slices{reinterpret_cast<const uint8_t *>(head), int(headSize), reinterpret_cast<const uint8_t *>(tail),
                     int(tailSize), nullptr});
}

void TcpSegmentCoalescer::addSlices(const Slices &slices) {
    const auto shape = runShapeOf(slices.head, slices.headSize, slices.headSize + slices.tailSize);
    if (!shape || !extends(slices, shape->headerLength, shape->sequence, shape->payloadLength, shape->flags)) {
        flush();
        // Only a segment with payload and ACK alone can open a run. One with PSH could have no
        // successor, so it goes straight out instead of being held.
        if (!shape || shape->payloadLength == 0 || shape->flags != kRunFlagAck) {
            handOnAsItCame(slices);
            return;
        }
        mFirst = runJoinSlices(slices);
        mMerged.clear();
        mSegments = 1;
        mHeaderLength = shape->headerLength;
        mSegmentSize = shape->payloadLength;
        mLastPayload = shape->payloadLength;
        // Unsigned arithmetic wraps as TCP sequence numbers do: 0xffffff00 plus 1400 gives 0x478.
        mNextSequence = shape->sequence + uint32_t(shape->payloadLength);
        mOpen = true;
        return;
    }
    // The large buffer is set up only when a second segment arrives, so a lone packet never costs
    // it. mFirst is kept, because extends() goes on comparing headers with it.
    if (mSegments == 1) {
        mMerged = QByteArray();
        mMerged.reserve(kMaxTcpSegmentRunBytes);
        mMerged.append(mFirst);
    }
    // The payload only: whatever of it the head holds, then the tail.
    if (slices.headSize > shape->headerLength)
        mMerged.append(reinterpret_cast<const char *>(slices.head) + shape->headerLength,
                        slices.headSize - shape->headerLength);
    if (slices.tailSize > 0)
        mMerged.append(reinterpret_cast<const char *>(slices.tail), slices.tailSize);
    ++mSegments;
    mLastPayload = shape->payloadLength;
    mNextSequence += uint32_t(shape->payloadLength);
    if (shape->flags & kRunFlagPsh) {
        // The run ends here and keeps the PSH on its last segment.
        const int flagsAt = shape->ipHeaderLength + 13;
        // The merged header came from the first segment, which carried ACK alone, so the flag has
        // to be added to it.
        mMerged[flagsAt] = char(uint8_t(mMerged.at(flagsAt)) | kRunFlagPsh);
        // The run stays held until the next packet or flush(); it only stops accepting segments.
        mOpen = false;
    }
}

void TcpSegmentCoalescer::addLargeSegment(const char *head, qsizetype headSize, const char *tail, qsizetype tailSize,
                                          int segmentSize) {
    const Slices slices{reinterpret_cast<const uint8_t *>(head), int(headSize), reinterpret_cast<const uint8_t *>(tail),
                        int(tailSize), nullptr};
    const int size = slices.headSize + slices.tailSize;
    const auto shape = runShapeOf(slices.head, slices.headSize, size);
    // The device puts a PSH or FIN on the last segment only; nothing else may ride a run.
    if (!shape || segmentSize <= 0 || shape->payloadLength <= segmentSize || size > kMaxTcpSegmentRunBytes ||
        (shape->flags & ~(kRunFlagPsh | kRunFlagFin)) != kRunFlagAck) {
        addSlices(slices);
        return;
    }
    // Whatever is held was added earlier and has to leave first.
    flush();
    QByteArray packet = runJoinSlices(slices);
    auto *ip = reinterpret_cast<uint8_t *>(packet.data());
    runSetLengths(ip, shape->family, size);
    // The sum is stored without the final complement, because the device still adds the TCP bytes
    // to it.
    writeBe16(ip + shape->ipHeaderLength + kRunTcpChecksumOffset,
              foldSum(runPseudoHeaderSum(ip, shape->family, uint32_t(size - shape->ipHeaderLength))));
    // Rounds up: 3000 bytes at 1400 give 4399 / 1400 = 3 segments, of 1400, 1400 and 200.
    const int segments = (shape->payloadLength + segmentSize - 1) / segmentSize;
    mSink(TcpSegmentRun{packet, segmentSize, segments, shape->headerLength});
}

void TcpSegmentCoalescer::flush() {
    if (mSegments == 0)
        return;
    // A lone segment leaves as a plain packet, which no device completes, so its checksum must be
    // whole here.
    if (mSegments == 1) {
        if (mFillChecksums)
            runFillTcpChecksum(mFirst);
        mSink(TcpSegmentRun{mFirst, 0, 1, 0});
    } else {
        auto *ip = reinterpret_cast<uint8_t *>(mMerged.data());
        const int family = ip[0] == 0x45 ? 4 : 6;
        const int ipHeaderLength = family == 4 ? 20 : 40;
        const int size = int(mMerged.size());
        runSetLengths(ip, family, size);
        writeBe16(ip + ipHeaderLength + kRunTcpChecksumOffset,
                 foldSum(runPseudoHeaderSum(ip, family, uint32_t(size - ipHeaderLength))));
        mSink(TcpSegmentRun{mMerged, mSegmentSize, mSegments, mHeaderLength});
    }
    // The state is reset only after the sink has returned, so the sink must not call back into the
    // coalescer: it would still find the run held.
    mFirst.clear();
    mMerged = QByteArray();
    mSegments = 0;
    mOpen = false;
}

QList<QByteArray> splitTcpSegmentRun(const TcpSegmentRun &run) {
    if (run.segmentSize <= 0)
        return {run.packet};
    const auto shape = runShapeOf(run.packet);
    if (!shape || shape->headerLength != run.headerLength || shape->payloadLength <= 0)
        return {};
    const auto *source = reinterpret_cast<const uint8_t *>(run.packet.constData());
    const int tcp = shape->ipHeaderLength;
    QList<QByteArray> segments;
    // With 3000 payload bytes and a segment size of 1400 the offsets are 0, 1400 and 2800, and the
    // last payload is 200.
    for (int offset = 0, index = 0; offset < shape->payloadLength; offset += run.segmentSize, ++index) {
        const int payload = std::min(run.segmentSize, shape->payloadLength - offset);
        const bool last = offset + payload == shape->payloadLength;
        QByteArray segment(shape->headerLength + payload, Qt::Uninitialized);
        auto *out = reinterpret_cast<uint8_t *>(segment.data());
        std::memcpy(out, source, size_t(shape->headerLength));
        std::memcpy(out + shape->headerLength, source + shape->headerLength + offset, size_t(payload));
        // This has to precede runSetLengths(), whose IPv4 header checksum covers the
        // identification. The cast lets the number wrap from 65535 to 0.
        if (shape->family == 4)
            writeBe16(out + 4, uint16_t(readBe16(source + 4) + index));
        runSetLengths(out, shape->family, int(segment.size()));
        writeBe32(out + tcp + 4, shape->sequence + uint32_t(offset));
        // Every copy starts with the run's flags, so PSH and FIN are cleared on all but the last.
        if (!last)
            out[tcp + 13] &= uint8_t(~(kRunFlagPsh | kRunFlagFin));
        // The copied field still holds the run's pseudo-header sum, which would otherwise be
        // counted in the new one.
        writeBe16(out + tcp + kRunTcpChecksumOffset, 0);
        const uint32_t tcpLength = uint32_t(segment.size() - tcp);
        const uint64_t sum = wordSum(out + tcp, tcpLength, runPseudoHeaderSum(out, shape->family, tcpLength));
        writeBe16(out + tcp + kRunTcpChecksumOffset, uint16_t(~foldSum(sum)));
        segments.append(segment);
    }
    return segments;
}

} // namespace Tun2socks
