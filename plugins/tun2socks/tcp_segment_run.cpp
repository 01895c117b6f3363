/*
 * Merges consecutive TCP segments of one flow into a single large packet, and cuts such a packet
 * back into segments. add() appends to the held run or, if the packet does not fit it, flushes the
 * run and starts over, which keeps packets in order. A held run reaches m_sink only through
 * flush(), so the caller has to flush after its last packet. A merged run leaves with a TCP
 * checksum that covers only the pseudo-header; splitTcpSegmentRun computes a full one for each
 * segment.
 */
#include "tcp_segment_run.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Tun2socks {

namespace {

constexpr uint8_t kRunTcpProtocol = 6;
constexpr uint8_t kRunFlagFin = 0x01;
constexpr uint8_t kRunFlagPsh = 0x08;
constexpr uint8_t kRunFlagAck = 0x10;
constexpr int kRunTcpChecksumOffset = 16;

uint16_t runBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t runBe32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void runPut16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void runPut32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Adds big-endian 16-bit words without folding. An odd last byte counts as the high half of a
// word, so when sums are chained only the last piece may have an odd length.
uint64_t runSum(const uint8_t *data, size_t size, uint64_t sum = 0) {
    size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (i < size)
        sum += uint32_t(data[i]) << 8;
    return sum;
}

// Adds the carries back until 16 bits remain: 0x1ffff becomes 0x10000, then 1. The result is not
// complemented; callers do that where a finished checksum is needed.
uint16_t runFold(uint64_t sum) {
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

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

std::optional<RunSegmentShape> runShapeOf(const QByteArray &packet) {
    const auto *p = reinterpret_cast<const uint8_t *>(packet.constData());
    const int size = int(packet.size());
    RunSegmentShape shape;
    if (size >= 20 && p[0] == 0x45) {
        // The length field must match the buffer exactly, so trailing padding is refused. The mask
        // covers the more-fragments bit and the fragment offset but lets "don't fragment" pass.
        if (p[9] != kRunTcpProtocol || runBe16(p + 2) != size || (runBe16(p + 6) & 0x3fff) != 0)
            return std::nullopt;
        shape.family = 4;
        shape.ipHeaderLength = 20;
    } else if (size >= 40 && (p[0] >> 4) == 6) {
        if (p[6] != kRunTcpProtocol || runBe16(p + 4) + 40 != size)
            return std::nullopt;
        shape.family = 6;
        shape.ipHeaderLength = 40;
    } else {
        return std::nullopt;
    }
    const uint8_t *tcp = p + shape.ipHeaderLength;
    if (size < shape.ipHeaderLength + 20)
        return std::nullopt;
    // The high four bits count 32-bit words: 8 means a 32-byte header, 12 of them options. The
    // size check above makes this byte readable.
    const int tcpHeaderLength = (tcp[12] >> 4) * 4;
    if (tcpHeaderLength < 20 || shape.ipHeaderLength + tcpHeaderLength > size)
        return std::nullopt;
    shape.headerLength = shape.ipHeaderLength + tcpHeaderLength;
    shape.payloadLength = size - shape.headerLength;
    shape.sequence = runBe32(tcp + 4);
    shape.flags = tcp[13];
    return shape;
}

// Sums both addresses, the protocol and the TCP length, the length as two 16-bit halves. Left
// unfolded so that runSum can continue from it.
uint64_t runPseudoHeaderSum(const uint8_t *ip, int family, uint32_t tcpLength) {
    uint64_t sum = family == 4 ? runSum(ip + 12, 8) : runSum(ip + 8, 32);
    return sum + kRunTcpProtocol + (tcpLength >> 16) + (tcpLength & 0xffff);
}

// Sets the length fields (and the IPv4 header checksum) for the packet's current size.
void runSetLengths(uint8_t *ip, int family, int size) {
    if (family == 4) {
        runPut16(ip + 2, uint16_t(size));
        // The checksum field lies inside the summed header, so it has to be zero while summing.
        runPut16(ip + 10, 0);
        runPut16(ip + 10, uint16_t(~runFold(runSum(ip, 20))));
    } else {
        // The IPv6 field leaves out the fixed 40-byte header, while the IPv4 one counts its own.
        runPut16(ip + 4, uint16_t(size - 40));
    }
}

bool sameBytes(const uint8_t *a, const uint8_t *b, int from, int to) {
    return std::memcmp(a + from, b + from, size_t(to - from)) == 0;
}

} // namespace

void TcpSegmentCoalescer::start(const QByteArray &packet) {
    const auto shape = runShapeOf(packet);
    // Only a data segment with nothing but ACK set can open a run. Others go straight to the sink,
    // with segment size 0 meaning "do not split"; m_segments stays 0, so nothing can be appended
    // to them.
    if (!shape || shape->payloadLength == 0 || shape->flags != kRunFlagAck) {
        m_sink(TcpSegmentRun{packet, 0, 1, 0});
        return;
    }
    m_first = packet;
    m_merged.clear();
    m_segments = 1;
    m_headerLength = shape->headerLength;
    m_segmentSize = shape->payloadLength;
    m_lastPayload = shape->payloadLength;
    // Unsigned arithmetic wraps as TCP sequence numbers do: 0xfffffff0 plus 32 bytes gives 0x10.
    m_nextSequence = shape->sequence + uint32_t(shape->payloadLength);
    m_open = true;
}

bool TcpSegmentCoalescer::extends(const QByteArray &packet) const {
    // Splitting cuts at a fixed size, so only the last segment may be shorter: after 1400, 1400
    // and 600 bytes the run takes no more.
    if (!m_open || m_lastPayload != m_segmentSize)
        return false;
    const auto shape = runShapeOf(packet);
    if (!shape || shape->headerLength != m_headerLength || shape->sequence != m_nextSequence ||
        shape->payloadLength == 0 || shape->payloadLength > m_segmentSize ||
        (shape->flags & ~kRunFlagPsh) != kRunFlagAck)
        return false;
    // m_merged stays empty until a second segment arrives; until then the run's size is that of
    // m_first.
    const qsizetype current = m_segments == 1 ? m_first.size() : m_merged.size();
    if (current + shape->payloadLength > kMaxTcpSegmentRunBytes)
        return false;
    // The first packet's headers will stand for the whole run, so a new window or a changed
    // timestamp option ends it.
    const auto *a = reinterpret_cast<const uint8_t *>(m_first.constData());
    const auto *b = reinterpret_cast<const uint8_t *>(packet.constData());
    const int tcp = shape->ipHeaderLength;
    // IP: everything but the lengths, the identification and the header checksum.
    const bool ipSame = shape->family == 4 ? sameBytes(a, b, 0, 2) && sameBytes(a, b, 6, 10) && sameBytes(a, b, 12, 20)
                                           : sameBytes(a, b, 0, 4) && sameBytes(a, b, 6, 40);
    // TCP: ports, acknowledgement, header length, window, urgent pointer and options.
    return ipSame && sameBytes(a, b, tcp, tcp + 4) && sameBytes(a, b, tcp + 8, tcp + 13) &&
           sameBytes(a, b, tcp + 14, tcp + 16) && sameBytes(a, b, tcp + 18, m_headerLength);
}

void TcpSegmentCoalescer::add(const QByteArray &packet) {
    if (!extends(packet)) {
        flush();
        start(packet);
        return;
    }
    // The large buffer is made only for a second segment, so a lone one is never copied into it.
    // Reserving the limit up front spares later appends a reallocation.
    if (m_segments == 1) {
        m_merged = QByteArray();
        m_merged.reserve(kMaxTcpSegmentRunBytes);
        m_merged.append(m_first);
    }
    const int payload = int(packet.size()) - m_headerLength;
    m_merged.append(packet.constData() + m_headerLength, payload);
    ++m_segments;
    m_lastPayload = payload;
    m_nextSequence += uint32_t(payload);
    // The flags are byte 13 of the TCP header: offset 33 for IPv4, 53 for IPv6.
    const int flagsAt = (packet.at(0) == 0x45 ? 20 : 40) + 13;
    if (uint8_t(packet.at(flagsAt)) & kRunFlagPsh) {
        // The run ends here and keeps the PSH on its last segment.
        m_merged[flagsAt] = char(uint8_t(m_merged.at(flagsAt)) | kRunFlagPsh);
        // Closed but still held: m_segments keeps its count, so the next flush() sends the run.
        m_open = false;
    }
}

void TcpSegmentCoalescer::flush() {
    if (m_segments == 0)
        return;
    if (m_segments == 1) {
        // A lone segment goes out as it came, with its own checksums.
        m_sink(TcpSegmentRun{m_first, 0, 1, 0});
    } else {
        auto *ip = reinterpret_cast<uint8_t *>(m_merged.data());
        const int family = ip[0] == 0x45 ? 4 : 6;
        const int ipHeaderLength = family == 4 ? 20 : 40;
        const int size = int(m_merged.size());
        runSetLengths(ip, family, size);
        // Not complemented, as checksum offload expects: whoever completes it sums from the TCP
        // header on, this field included, and then complements.
        runPut16(ip + ipHeaderLength + kRunTcpChecksumOffset,
                 runFold(runPseudoHeaderSum(ip, family, uint32_t(size - ipHeaderLength))));
        m_sink(TcpSegmentRun{m_merged, m_segmentSize, m_segments, m_headerLength});
    }
    m_first.clear();
    // A fresh array, so that the next run does not write into the one just handed to the sink.
    m_merged = QByteArray();
    m_segments = 0;
    m_open = false;
}

QList<QByteArray> splitTcpSegmentRun(const TcpSegmentRun &run) {
    if (run.segmentSize <= 0)
        return {run.packet};
    const auto shape = runShapeOf(run.packet);
    // A run whose headers do not match its description yields an empty list, not a damaged
    // segment.
    if (!shape || shape->headerLength != run.headerLength || shape->payloadLength <= 0)
        return {};
    const auto *source = reinterpret_cast<const uint8_t *>(run.packet.constData());
    const int tcp = shape->ipHeaderLength;
    QList<QByteArray> segments;
    // A payload of 3000 with segment size 1400 gives 1400, 1400 and 200 bytes, at offsets 0, 1400
    // and 2800.
    for (int offset = 0, index = 0; offset < shape->payloadLength; offset += run.segmentSize, ++index) {
        const int payload = std::min(run.segmentSize, shape->payloadLength - offset);
        const bool last = offset + payload == shape->payloadLength;
        QByteArray segment(shape->headerLength + payload, Qt::Uninitialized);
        auto *out = reinterpret_cast<uint8_t *>(segment.data());
        std::memcpy(out, source, size_t(shape->headerLength));
        std::memcpy(out + shape->headerLength, source + shape->headerLength + offset, size_t(payload));
        // Each segment gets its own identification, counted up from the run's. This comes before
        // runSetLengths because the IPv4 header checksum covers it.
        if (shape->family == 4)
            runPut16(out + 4, uint16_t(runBe16(source + 4) + index));
        runSetLengths(out, shape->family, int(segment.size()));
        runPut32(out + tcp + 4, shape->sequence + uint32_t(offset));
        // PSH and FIN belong after the last byte of the run, so earlier segments lose them.
        if (!last)
            out[tcp + 13] &= uint8_t(~(kRunFlagPsh | kRunFlagFin));
        // The copied header still holds the run's checksum, which would otherwise be added into
        // the new sum.
        runPut16(out + tcp + kRunTcpChecksumOffset, 0);
        const uint32_t tcpLength = uint32_t(segment.size() - tcp);
        const uint64_t sum = runSum(out + tcp, tcpLength, runPseudoHeaderSum(out, shape->family, tcpLength));
        runPut16(out + tcp + kRunTcpChecksumOffset, uint16_t(~runFold(sum)));
        segments.append(segment);
    }
    return segments;
}

} // namespace Tun2socks
