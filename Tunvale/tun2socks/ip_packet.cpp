/*
 * Turns raw IPv4 and IPv6 bytes into offsets, endpoints and TCP fields, and writes such bytes
 * back. Parsing has two stages: the IP reader sets the packet length and the place and protocol of
 * the transport header, and the TCP or UDP reader continues from there. The rewrite and the reset
 * builder take that result as it is and check no bounds, so a packet has to be parsed successfully
 * first. Multi-byte fields go through big-endian helpers, and each checksum is computed after the
 * fields it covers. No state is kept between calls.
 */
#include "ip_packet.h"
#include "packet_words.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace Tun2socks {

using namespace PacketWords;

namespace {

// Sizes without options: the least the parser accepts and exactly what the builders write.
constexpr int kIpv4HeaderLength = 20;
constexpr int kIpv6HeaderLength = 40;
constexpr int kIpv6FragmentHeaderLength = 8;
constexpr int kTcpHeaderLength = 20;
constexpr int kUdpHeaderLength = 8;
constexpr uint8_t kDefaultHopLimit = 64;

// RFC 1624, eqn. 3: HC' = ~(~HC + ~m + m'), with m and m' the old and new words' sums.
uint16_t adjustedChecksum(uint16_t checksum, uint32_t oldSum, uint32_t newSum) {
    // The casts drop the upper bits that ~ sets after promotion to int. Example: checksum 0x1234,
    // a word going from 1 to 2: 0xEDCB + 0xFFFE + 2 = 0x1EDCB, folded 0xEDCC, inverted 0x1233. The
    // data grew by one and the checksum fell by one.
    const uint64_t sum = uint64_t(uint16_t(~checksum)) + uint16_t(~foldSum(oldSum)) + foldSum(newSum);
    return uint16_t(~foldSum(sum));
}

// Sums the addresses, protocol and length that TCP and UDP checksums cover besides their own
// bytes. The result is left unfolded, to be passed to internetChecksum as its initial sum.
uint32_t pseudoHeaderSum(const IpAddress &source, const IpAddress &destination, uint8_t protocol,
                         uint32_t transportLength) {
    uint32_t sum = uint32_t(wordSum(source.bytes.data(), size_t(source.length())));
    sum = uint32_t(wordSum(destination.bytes.data(), size_t(destination.length()), sum));
    sum += protocol;
    // The length enters as two 16-bit words, as IPv6 lays it out. For IPv4 the upper word is zero,
    // so the same code serves both: 20 adds 0 and 20.
    sum += transportLength >> 16;
    sum += transportLength & 0xffff;
    return sum;
}

// Covers just the words of the TCP checksum that a rewrite changes. Protocol and length stay the
// same, so they cancel out and are left out.
uint32_t endpointSum(const IpEndpoint &source, const IpEndpoint &destination) {
    uint32_t sum = uint32_t(wordSum(source.address.bytes.data(), size_t(source.address.length())));
    sum = uint32_t(wordSum(destination.address.bytes.data(), size_t(destination.address.length()), sum));
    return sum + source.port + destination.port;
}

void fail(QString *error, const char *why) {
    if (error)
        *error = QString::fromLatin1(why);
}

// The IP header of a packet the bridge builds; returns its length.
int writeIpHeader(uint8_t *out, const IpAddress &source, const IpAddress &destination, uint8_t protocol,
                  int payloadLength) {
    // Family 4 gets an IPv4 header; any other value is written as IPv6, so callers must pass a
    // real family. The buffer needs room for the header.
    if (source.family == 4) {
        std::memset(out, 0, kIpv4HeaderLength);
        // Version 4 and a header of 5 words of 4 bytes, so 20 bytes. The cleared fields mean no
        // identification and no fragmentation.
        out[0] = 0x45;
        writeBe16(out + 2, uint16_t(kIpv4HeaderLength + payloadLength));
        out[8] = kDefaultHopLimit;
        out[9] = protocol;
        std::memcpy(out + 12, source.bytes.data(), 4);
        std::memcpy(out + 16, destination.bytes.data(), 4);
        // Comes last, over the finished header, while the checksum field still holds the zero from
        // memset.
        writeBe16(out + 10, internetChecksum(out, kIpv4HeaderLength));
        return kIpv4HeaderLength;
    }
    std::memset(out, 0, kIpv6HeaderLength);
    out[0] = 0x60;
    // IPv6 counts only what follows the fixed header, whereas the IPv4 field above includes its
    // header: a 20-byte TCP reset gives 20 here and 40 there. IPv6 has no header checksum to fill
    // in.
    writeBe16(out + 4, uint16_t(payloadLength));
    out[6] = protocol;
    out[7] = kDefaultHopLimit;
    std::memcpy(out + 8, source.bytes.data(), 16);
    std::memcpy(out + 24, destination.bytes.data(), 16);
    return kIpv6HeaderLength;
}

} // namespace

// 0x7f000001 becomes the bytes 127, 0, 0, 1. The other twelve stay zero, which the defaulted
// comparison relies on, as it compares all sixteen.
IpAddress IpAddress::v4(uint32_t hostOrder) {
    IpAddress a;
    a.family = 4;
    writeBe32(a.bytes.data(), hostOrder);
    return a;
}

IpAddress IpAddress::v6(const uint8_t *sixteen) {
    IpAddress a;
    a.family = 6;
    std::memcpy(a.bytes.data(), sixteen, 16);
    return a;
}

std::optional<IpAddress> IpAddress::fromString(const QString &text) {
    const QByteArray latin = text.toLatin1();
    // 45 characters is the longest text form of an IPv6 address, one that ends in dotted IPv4
    // notation.
    if (latin.isEmpty() || latin.size() > 45 || text.size() != latin.size())
        return std::nullopt;
    IpAddress a;
    // Dotted IPv4 is tried first and fills only the first four bytes. The family is set only after
    // a success, so no half-read address is returned.
    if (inet_pton(AF_INET, latin.constData(), a.bytes.data()) == 1) {
        a.family = 4;
        return a;
    }
    if (inet_pton(AF_INET6, latin.constData(), a.bytes.data()) == 1) {
        a.family = 6;
        return a;
    }
    return std::nullopt;
}

// An address without a family has length 0, and all_of over nothing is true, so "none" counts as
// unspecified too.
bool IpAddress::isUnspecified() const {
    return std::all_of(bytes.begin(), bytes.begin() + length(), [](uint8_t b) { return b == 0; });
}

QString IpAddress::toString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family == 4)
        inet_ntop(AF_INET, bytes.data(), text, sizeof text);
    else if (family == 6)
        inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    // Without a family neither branch has written to the buffer, and the result is an empty
    // string.
    return QString::fromLatin1(text);
}

QString IpEndpoint::toString() const {
    if (address.family == 6)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// initialSum brings in words outside the range, such as the pseudo-header. A checksum field inside
// the range must be zero while its value is being computed.
uint16_t internetChecksum(const uint8_t *data, size_t size, uint32_t initialSum) {
    return uint16_t(~foldSum(wordSum(data, size, initialSum)));
}

namespace {

// The IP header's part of parseIpPacket: family, length, addresses, and where the transport
// header starts (info.transportOffset) with its protocol.
bool readIpv4Header(const uint8_t *data, size_t size, IpPacketInfo &info, QString *error) {
    if (size < size_t(kIpv4HeaderLength)) {
        fail(error, "truncated IPv4 header");
        return false;
    }
    // The low four bits count 4-byte words: 0x45 gives 20 bytes, 0x46 gives 24 with one word of
    // options.
    const int headerLength = (data[0] & 0x0f) * 4;
    const int totalLength = readBe16(data + 2);
    // The packet may be shorter than the buffer, as trailing bytes are ignored, but not longer.
    // This bound is what makes the later reads through info.length stay inside data.
    if (headerLength < kIpv4HeaderLength || totalLength < headerLength || size_t(totalLength) > size) {
        fail(error, "inconsistent IPv4 lengths");
        return false;
    }
    // The mask takes the more-fragments bit and the 13-bit offset but leaves out "don't fragment":
    // 0x4000 passes, while 0x2000 or any offset is refused.
    if ((readBe16(data + 6) & 0x3fff) != 0) {
        fail(error, "IPv4 fragment");
        return false;
    }
    info.family = 4;
    info.length = totalLength;
    info.protocol = data[9];
    info.source.address = IpAddress::v4(readBe32(data + 12));
    info.destination.address = IpAddress::v4(readBe32(data + 16));
    info.transportOffset = headerLength;
    return true;
}

bool readIpv6Header(const uint8_t *data, size_t size, IpPacketInfo &info, QString *error) {
    if (size < size_t(kIpv6HeaderLength)) {
        fail(error, "truncated IPv6 header");
        return false;
    }
    const int payloadLength = readBe16(data + 4);
    // A zero length is refused: it means either nothing to carry or a jumbogram, whose real length
    // stands in an extension header.
    if (payloadLength == 0 || size_t(kIpv6HeaderLength + payloadLength) > size) {
        fail(error, "inconsistent IPv6 lengths");
        return false;
    }
    info.family = 6;
    info.length = kIpv6HeaderLength + payloadLength;
    info.source.address = IpAddress::v6(data + 8);
    info.destination.address = IpAddress::v6(data + 24);
    uint8_t protocol = data[6];
    int offset = kIpv6HeaderLength;
    // Skip the extension headers lwIP also understands; a fragment is not carried.
    while (protocol == 0 || protocol == 43 || protocol == 60) {
        // An extension header has at least 8 bytes, so this also covers the two bytes read below.
        if (offset + 8 > info.length) {
            fail(error, "truncated IPv6 extension header");
            return false;
        }
        // The length byte counts units of 8 bytes beyond the first: 0 means 8 bytes, 1 means 16.
        // The offset therefore grows each round and the loop ends.
        const int extensionLength = (data[offset + 1] + 1) * 8;
        protocol = data[offset];
        // May land beyond the packet's end. The next round's check or the transport reader's
        // length test catches that.
        offset += extensionLength;
    }
    if (protocol == 44) {
        fail(error, "IPv6 fragment");
        return false;
    }
    info.protocol = protocol;
    info.transportOffset = offset;
    return true;
}

// The transport header's part: ports, where the payload starts, and TCP's numbers and flags.
bool readTcpHeader(const uint8_t *data, IpPacketInfo &info, QString *error) {
    const int offset = info.transportOffset;
    const int transportLength = info.length - offset;
    // The difference is negative when extension headers ran past the end, and that is refused here
    // as well.
    if (transportLength < kTcpHeaderLength) {
        fail(error, "truncated TCP header");
        return false;
    }
    const uint8_t *tcp = data + offset;
    // The high four bits count 4-byte words: 5 gives the plain 20 bytes, 8 gives 32 with 12 bytes
    // of options.
    const int dataOffset = (tcp[12] >> 4) * 4;
    // The upper bound keeps payloadOffset within the packet, so payloadLength() cannot become
    // negative.
    if (dataOffset < kTcpHeaderLength || dataOffset > transportLength) {
        fail(error, "bad TCP header length");
        return false;
    }
    info.source.port = readBe16(tcp);
    info.destination.port = readBe16(tcp + 2);
    info.sequence = readBe32(tcp + 4);
    info.acknowledgement = readBe32(tcp + 8);
    info.tcpFlags = tcp[13];
    info.payloadOffset = offset + dataOffset;
    return true;
}

bool readUdpHeader(const uint8_t *data, IpPacketInfo &info, QString *error) {
    const int offset = info.transportOffset;
    const int transportLength = info.length - offset;
    if (transportLength < kUdpHeaderLength) {
        fail(error, "truncated UDP header");
        return false;
    }
    const uint8_t *udp = data + offset;
    const int udpLength = readBe16(udp + 4);
    // UDP may claim less than the IP layer delivered, but not more.
    if (udpLength < kUdpHeaderLength || udpLength > transportLength) {
        fail(error, "bad UDP length");
        return false;
    }
    info.source.port = readBe16(udp);
    info.destination.port = readBe16(udp + 2);
    info.payloadOffset = offset + kUdpHeaderLength;
    // Narrows the length the IP reader set, so padding after the datagram is not taken for
    // payload. With offset 20 and udpLength 12 the payload starts at 28 and the length is 32,
    // leaving 4 bytes.
    info.length = offset + udpLength;
    return true;
}

} // namespace

// Works through the headers from the outside in and gives up at the first one that does not fit.
// Checksums are not compared. On failure the partly filled info is dropped and only error tells
// why.
std::optional<IpPacketInfo> parseIpPacket(const uint8_t *data, size_t size, QString *error) {
    // The version is read from the first byte, so there has to be one.
    if (size == 0) {
        fail(error, "empty packet");
        return std::nullopt;
    }
    IpPacketInfo info;
    const int version = data[0] >> 4;
    if (version != 4 && version != 6) {
        fail(error, "not an IP packet");
        return std::nullopt;
    }
    if (!(version == 4 ? readIpv4Header(data, size, info, error) : readIpv6Header(data, size, info, error)))
        return std::nullopt;
    if (info.protocol == IpProtocol::Tcp) {
        if (!readTcpHeader(data, info, error))
            return std::nullopt;
    } else if (info.protocol == IpProtocol::Udp) {
        if (!readUdpHeader(data, info, error))
            return std::nullopt;
    } else {
        fail(error, "neither TCP nor UDP");
        return std::nullopt;
    }
    // Port 0 cannot be connected or sent to. A source port of 0 is let through.
    if (info.destination.port == 0) {
        fail(error, "destination port 0");
        return std::nullopt;
    }
    return info;
}

void rewriteTcpEndpoints(uint8_t *packet, const IpPacketInfo &info, const IpEndpoint &source,
                         const IpEndpoint &destination) {
    // The old endpoints come from info, not from the bytes, so info must describe the packet as it
    // is now. It is not updated here: a second rewrite needs a fresh parse, or the checksum would
    // be adjusted from the wrong values.
    const uint32_t oldSum = endpointSum(info.source, info.destination);
    const uint32_t newSum = endpointSum(source, destination);
    uint8_t *tcp = packet + info.transportOffset;
    if (info.family == 4) {
        // Taken before the copies overwrite the addresses. The IPv4 header checksum covers these 8
        // bytes but no ports, so it needs sums of its own.
        const uint32_t oldAddresses = uint32_t(wordSum(packet + 12, 8));
        std::memcpy(packet + 12, source.address.bytes.data(), 4);
        std::memcpy(packet + 16, destination.address.bytes.data(), 4);
        writeBe16(packet + 10, adjustedChecksum(readBe16(packet + 10), oldAddresses, uint32_t(wordSum(packet + 12, 8))));
    } else {
        // With no header checksum in IPv6, only the TCP checksum below has to follow the change.
        std::memcpy(packet + 8, source.address.bytes.data(), 16);
        std::memcpy(packet + 24, destination.address.bytes.data(), 16);
    }
    writeBe16(tcp, source.port);
    writeBe16(tcp + 2, destination.port);
    // Adjusting instead of summing anew leaves the payload unread, so the cost does not depend on
    // the packet's size.
    writeBe16(tcp + 16, adjustedChecksum(readBe16(tcp + 16), oldSum, newSum));
}

// The reset travels backwards: the offending packet's destination becomes its source.
QByteArray buildTcpReset(const IpPacketInfo &offending) {
    const IpEndpoint &source = offending.destination;
    const IpEndpoint &destination = offending.source;
    const int ipLength = source.address.family == 4 ? kIpv4HeaderLength : kIpv6HeaderLength;
    QByteArray packet(ipLength + kTcpHeaderLength, '\0');
    auto *out = reinterpret_cast<uint8_t *>(packet.data());
    writeIpHeader(out, source.address, destination.address, IpProtocol::Tcp, kTcpHeaderLength);
    uint8_t *tcp = out + ipLength;
    writeBe16(tcp, source.port);
    writeBe16(tcp + 2, destination.port);
    // The peer accepts a reset only if its numbers fit the connection. If the segment acknowledged
    // something, that number is the sequence the peer expects next, and no ACK is needed.
    if (offending.tcpFlags & TcpFlags::Ack) {
        writeBe32(tcp + 4, offending.acknowledgement);
        tcp[13] = TcpFlags::Rst;
    } else {
        // Otherwise the sequence stays 0 and the reset acknowledges all the segment occupied. SYN
        // and FIN count as one each: a SYN with sequence 1000 and no payload gives 1001. Unsigned
        // arithmetic wraps at 2^32, just as TCP sequence numbers do.
        uint32_t ack = offending.sequence + uint32_t(offending.payloadLength());
        ack += (offending.tcpFlags & TcpFlags::Syn) ? 1 : 0;
        ack += (offending.tcpFlags & TcpFlags::Fin) ? 1 : 0;
        writeBe32(tcp + 8, ack);
        tcp[13] = TcpFlags::Rst | TcpFlags::Ack;
    }
    tcp[12] = uint8_t((kTcpHeaderLength / 4) << 4);
    const uint32_t pseudo = pseudoHeaderSum(source.address, destination.address, IpProtocol::Tcp, kTcpHeaderLength);
    // The checksum field is still zero from the packet's initial fill, as the computation
    // requires.
    writeBe16(tcp + 16, internetChecksum(tcp, kTcpHeaderLength, pseudo));
    return packet;
}

QList<QByteArray> buildUdpPackets(const IpEndpoint &source, const IpEndpoint &destination, const char *payload,
                                  size_t size, int mtu, uint32_t fragmentId) {
    QList<QByteArray> packets;
    const size_t udpLength = kUdpHeaderLength + size;
    // An empty list reports failure: the 16-bit length field allows 65527 payload bytes after the
    // 8-byte header, and both endpoints must share one real family.
    if (udpLength > 0xffff || source.address.family != destination.address.family || source.address.family == 0)
        return packets;

    QByteArray datagram(int(udpLength), Qt::Uninitialized);
    auto *udp = reinterpret_cast<uint8_t *>(datagram.data());
    writeBe16(udp, source.port);
    writeBe16(udp + 2, destination.port);
    writeBe16(udp + 4, uint16_t(udpLength));
    // The buffer is uninitialised, so the field must be cleared before the sum runs over it.
    writeBe16(udp + 6, 0);
    // Keeps an empty datagram from passing a possibly null payload to memcpy.
    if (size > 0)
        std::memcpy(udp + kUdpHeaderLength, payload, size);
    // Computed over the whole datagram before any split, since the receiver checks it after
    // reassembly. Only the first fragment carries the UDP header.
    uint16_t checksum = internetChecksum(
        udp, udpLength, pseudoHeaderSum(source.address, destination.address, IpProtocol::Udp, uint32_t(udpLength)));
    // In UDP a zero checksum means "none given"; 0xffff is the same value in one's complement
    // arithmetic.
    writeBe16(udp + 6, checksum == 0 ? 0xffff : checksum);

    const bool v4 = source.address.family == 4;
    const int headerLength = v4 ? kIpv4HeaderLength : kIpv6HeaderLength;
    // Raises a smaller mtu to the least that IPv4 and IPv6 links must support, which also keeps
    // the chunk size below positive.
    mtu = std::max(mtu, v4 ? 68 : 1280);
    if (size_t(headerLength) + udpLength <= size_t(mtu)) {
        QByteArray packet(headerLength + int(udpLength), Qt::Uninitialized);
        auto *out = reinterpret_cast<uint8_t *>(packet.data());
        writeIpHeader(out, source.address, destination.address, IpProtocol::Udp, int(udpLength));
        std::memcpy(out + headerLength, udp, udpLength);
        packets.append(packet);
        return packets;
    }

    const int fragmentHeader = v4 ? 0 : kIpv6FragmentHeaderLength;
    // Fragment offsets are counted in units of 8 bytes, so chunks are rounded down to a multiple
    // of 8. With an mtu of 1500, IPv4 gets 1480, while IPv6 gets 1452 rounded to 1448.
    const size_t chunk = size_t((mtu - headerLength - fragmentHeader) / 8 * 8);
    for (size_t offset = 0; offset < udpLength; offset += chunk) {
        const size_t length = std::min(chunk, udpLength - offset);
        // Set on all fragments but the last: 3008 bytes over IPv4 at 1500 make pieces of 1480,
        // 1480 and 48.
        const bool more = offset + length < udpLength;
        QByteArray packet(headerLength + fragmentHeader + int(length), Qt::Uninitialized);
        auto *out = reinterpret_cast<uint8_t *>(packet.data());
        if (v4) {
            // Written out here because writeIpHeader leaves the identification and fragment fields
            // at zero.
            std::memset(out, 0, kIpv4HeaderLength);
            out[0] = 0x45;
            writeBe16(out + 2, uint16_t(kIpv4HeaderLength + length));
            // The fragments of a datagram share this number, by which the receiver groups them.
            // IPv4 has room for the low 16 bits only.
            writeBe16(out + 4, uint16_t(fragmentId));
            // 0x2000 is the more-fragments bit. The second piece at byte 1480 gives 185, so 0x20B9
            // when another follows.
            writeBe16(out + 6, uint16_t((more ? 0x2000 : 0) | (offset / 8)));
            out[8] = kDefaultHopLimit;
            out[9] = IpProtocol::Udp;
            std::memcpy(out + 12, source.address.bytes.data(), 4);
            std::memcpy(out + 16, destination.address.bytes.data(), 4);
            writeBe16(out + 10, internetChecksum(out, kIpv4HeaderLength));
        } else {
            // IPv6 puts the fragment fields into a header of their own, announced as protocol 44
            // and counted in the payload length. The real protocol moves into that header's first
            // byte.
            writeIpHeader(out, source.address, destination.address, 44, int(kIpv6FragmentHeaderLength + length));
            uint8_t *fragment = out + kIpv6HeaderLength;
            fragment[0] = IpProtocol::Udp;
            fragment[1] = 0;
            // The offset occupies the upper 13 bits. Being a multiple of 8, the byte offset fits
            // unshifted and leaves the lowest bit for "more": 1448 becomes 1449.
            writeBe16(fragment + 2, uint16_t(offset | (more ? 1 : 0)));
            writeBe32(fragment + 4, fragmentId);
        }
        std::memcpy(out + headerLength + fragmentHeader, udp + offset, length);
        packets.append(packet);
    }
    return packets;
}

} // namespace Tun2socks
