/*
 * Feeds the packet code with packets made by the test kit and checks parsing with its error texts,
 * endpoint rewriting, TCP resets and UDP fragmentation. Each test walks a table of cases under
 * SCOPED_TRACE, so a failure names its row. Packets that the tested code writes are read back with
 * the kit's readPacket, which also reports whether the checksums hold, and fragments go through
 * reassembleUdp before the payload is compared.
 */
#include "ip_packet.h"

#include "tunnel_test_kit.h"

#include <gtest/gtest.h>

using namespace Tun2socks;
using t2stest::endpoint;
using t2stest::readPacket;

namespace {

// The by-value copy detaches on the write, so the sample packet stays whole for the next case.
// Checksums are not brought up to date.
QByteArray withByte(QByteArray packet, int index, char value) {
    packet[index] = value;
    return packet;
}

// An IPv6 TCP packet with a hop-by-hop options header in front of TCP.
QByteArray withHopByHop(const QByteArray &plain) {
    // The input must be a bare 40-byte IPv6 header followed by TCP, because the new header names
    // TCP as its successor whatever byte 6 held. The TCP checksum stays right: its pseudo-header
    // leaves extension headers out.
    QByteArray packet = plain.left(40);
    packet[6] = 0; // next header: hop-by-hop
    // The IPv6 length counts extension headers, hence the 8: a 20-byte TCP header with five bytes
    // of data goes from 25 to 33. The casts keep a byte of 0x80 or more from turning negative.
    const int payload = (uint8_t(plain[4]) << 8 | uint8_t(plain[5])) + 8;
    packet[4] = char(payload >> 8);
    packet[5] = char(payload & 0xff);
    // The explicit size is needed because the literal holds zero bytes. Its second byte, 0, means
    // no 8-byte units beyond the first; PadN fills the other six bytes, two of its own and four of
    // padding.
    packet += QByteArray("\x06\x00\x01\x04\x00\x00\x00\x00", 8); // next: TCP, PadN
    return packet + plain.mid(40);
}

} // namespace

TEST(IpPacket, ParsesWhatTheBridgeCarriesAndSaysWhyNot) {
    const QByteArray tcp4 =
        t2stest::tcpPacket(endpoint("10.0.0.2", 40000), endpoint("203.0.113.7", 443), 1, 0, TcpFlags::Syn, 65535);
    const QByteArray tcp6 = t2stest::tcpPacket(endpoint("fd00::2", 40000), endpoint("2001:db8::7", 443), 1, 2,
                                               TcpFlags::Ack, 65535, "hello");
    const QByteArray udp4 = t2stest::udpPacket(endpoint("10.0.0.2", 5000), endpoint("10.0.0.53", 53), "query");
    struct Case {
        const char *name;
        QByteArray packet;
        QString error; // empty: parses
    };
    // Byte 0 as 0x41 claims a header of 4 words, 16 bytes, under the minimum of 20; 0x20 in byte 6
    // sets the more-fragments bit; 0xf0 in byte 32, 12 into TCP, claims 60 header bytes. For the
    // TCP cut short, byte 3 becomes 30 so that the IPv4 length agrees with the cut and parsing
    // gets as far as TCP, with 10 bytes left. UDP length 0x40 claims 64 bytes where 13 exist.
    const Case cases[] = {
        {"IPv4 TCP", tcp4, {}},
        {"IPv6 TCP", tcp6, {}},
        {"IPv6 TCP after a hop-by-hop header", withHopByHop(tcp6), {}},
        {"IPv4 UDP with trailing padding", udp4 + QByteArray(6, '\0'), {}},
        {"empty", {}, "empty packet"},
        {"short IPv4", tcp4.left(12), "truncated IPv4 header"},
        {"IPv4 longer than the packet", tcp4.left(tcp4.size() - 1), "inconsistent IPv4 lengths"},
        {"IPv4 header length 4", withByte(tcp4, 0, '\x41'), "inconsistent IPv4 lengths"},
        {"IPv4 fragment", withByte(tcp4, 6, '\x20'), "IPv4 fragment"},
        {"ICMP", withByte(tcp4, 9, '\x01'), "neither TCP nor UDP"},
        {"version 5", withByte(tcp4, 0, '\x55'), "not an IP packet"},
        {"short IPv6", tcp6.left(30), "truncated IPv6 header"},
        {"IPv6 longer than the packet", tcp6.left(tcp6.size() - 2), "inconsistent IPv6 lengths"},
        {"IPv6 fragment", withByte(tcp6, 6, '\x2c'), "IPv6 fragment"},
        {"TCP header length past the end", withByte(tcp4, 32, '\xf0'), "bad TCP header length"},
        {"TCP cut short", withByte(withByte(tcp4.left(30), 3, 30), 11, 0), "truncated TCP header"},
        {"UDP length past the end", withByte(udp4, 25, '\x40'), "bad UDP length"},
        {"destination port 0", withByte(withByte(udp4, 22, 0), 23, 0), "destination port 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto info = parseIpPacket(c.packet, &error);
        EXPECT_EQ(info.has_value(), c.error.isEmpty());
        EXPECT_EQ(error, c.error);
    }
    const auto info = parseIpPacket(withHopByHop(tcp6));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source.toString(), "[fd00::2]:40000");
    EXPECT_EQ(info->destination.toString(), "[2001:db8::7]:443");
    EXPECT_EQ(info->transportOffset, 48);
    EXPECT_EQ(info->payloadLength(), 5);
    EXPECT_EQ(info->tcpFlags, TcpFlags::Ack);
    // The payload length follows the UDP length field, not the buffer: 5 for "query", not 11 with
    // the padding.
    const auto padded = parseIpPacket(udp4 + QByteArray(6, '\0'));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->payloadLength(), 5);
}

// The incremental update must give the checksum a full recomputation would, for odd and even
// payloads and for both families.
TEST(IpPacket, RewrittenEndpointsKeepChecksumsRight) {
    struct Case {
        IpEndpoint from, to, newFrom, newTo;
    };
    // The third row drives addresses and ports to their extremes, where one's-complement carries
    // wrap. IPv6 has no header checksum, so in the last row only the TCP one changes, through its
    // pseudo-header.
    const Case cases[] = {
        {endpoint("10.0.0.2", 40000), endpoint("203.0.113.7", 443), endpoint("198.18.0.9", 1024),
         endpoint("198.18.0.1", 1)},
        {endpoint("198.18.0.1", 1), endpoint("198.18.3.254", 65535), endpoint("203.0.113.7", 443),
         endpoint("10.0.0.2", 40000)},
        {endpoint("255.255.255.255", 65535), endpoint("0.0.0.1", 1), endpoint("0.0.0.0", 0),
         endpoint("255.255.255.254", 65534)},
        {endpoint("fd00::2", 40000), endpoint("2001:db8::7", 443), endpoint("fd74:3273:6f63:1::5", 2000),
         endpoint("fd74:3273:6f63:1::1", 1)},
    };
    for (const Case &c : cases) {
        // An odd length ends in half a checksum word, padded with zero; 1460 fills a 1500-byte
        // IPv4 packet with 20-byte headers.
        for (int payload : {0, 1, 2, 999, 1460}) {
            SCOPED_TRACE(testing::Message() << c.from.toString().toStdString() << " payload " << payload);
            QByteArray packet = t2stest::tcpPacket(c.from, c.to, 0x01020304, 0xa0b0c0d0, TcpFlags::Ack | TcpFlags::Psh,
                                                   4096, t2stest::patternBytes(payload, uint32_t(payload)));
            const auto info = parseIpPacket(packet);
            ASSERT_TRUE(info);
            rewriteTcpEndpoints(reinterpret_cast<uint8_t *>(packet.data()), *info, c.newFrom, c.newTo);
            const auto seen = readPacket(packet);
            ASSERT_TRUE(seen);
            EXPECT_TRUE(seen->checksumsValid);
            EXPECT_EQ(seen->source, c.newFrom);
            EXPECT_EQ(seen->destination, c.newTo);
            EXPECT_EQ(seen->sequence, 0x01020304u);
            EXPECT_EQ(seen->payload, t2stest::patternBytes(payload, uint32_t(payload)));
        }
    }
}

TEST(IpPacket, ResetsAnswerTheOffendingSegment) {
    struct Case {
        const char *name;
        uint8_t flags;
        uint32_t sequence, acknowledgement;
        QByteArray payload;
        uint8_t resetFlags;
        uint32_t resetSequence, resetAcknowledgement;
    };
    // A segment with ACK gets a bare RST at the sequence it acknowledges, 5000. Without ACK the
    // reset has sequence 0 and acknowledges what the segment occupied, SYN and FIN counting one
    // each: 100 + 1 = 101, and 100 + 3 + 1 = 104.
    const Case cases[] = {
        {"SYN", TcpFlags::Syn, 100, 0, {}, TcpFlags::Rst | TcpFlags::Ack, 0, 101},
        {"FIN with data, no ACK", TcpFlags::Fin, 100, 0, "abc", TcpFlags::Rst | TcpFlags::Ack, 0, 104},
        {"ACK with data", TcpFlags::Ack | TcpFlags::Psh, 100, 5000, "abc", TcpFlags::Rst, 5000, 0},
    };
    for (const IpEndpoint &server : {endpoint("203.0.113.7", 443), endpoint("2001:db8::7", 443)}) {
        const IpEndpoint client = server.address.family == 4 ? endpoint("10.0.0.2", 40000) : endpoint("fd00::2", 40000);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const auto offending =
                parseIpPacket(t2stest::tcpPacket(client, server, c.sequence, c.acknowledgement, c.flags, 100, c.payload));
            ASSERT_TRUE(offending);
            const auto reset = readPacket(buildTcpReset(*offending));
            ASSERT_TRUE(reset);
            EXPECT_TRUE(reset->checksumsValid);
            EXPECT_EQ(reset->source, server);
            EXPECT_EQ(reset->destination, client);
            EXPECT_EQ(reset->flags, c.resetFlags);
            EXPECT_EQ(reset->sequence, c.resetSequence);
            EXPECT_EQ(reset->acknowledgement, c.resetAcknowledgement);
        }
    }
}

TEST(IpPacket, UdpDatagramsFragmentToTheMtuAndReassemble) {
    struct Case {
        IpEndpoint from, to;
        int size, mtu;
        int fragments; // 0: one whole packet
    };
    // A whole IPv4 datagram has room for 1500 - 20 - 8 = 1472 bytes, an IPv6 one for 1452.
    // Fragments share one 8-byte UDP header and, but for the last, carry a multiple of 8 bytes:
    // 9008 / 1480 needs 7. IPv6 loses another 8 bytes to the fragment header: 4008 / 1232 needs 4.
    const Case cases[] = {
        {endpoint("8.8.8.8", 53), endpoint("10.0.0.2", 5000), 512, 1500, 0},
        {endpoint("8.8.8.8", 53), endpoint("10.0.0.2", 5000), 1472, 1500, 0},
        {endpoint("8.8.8.8", 53), endpoint("10.0.0.2", 5000), 1473, 1500, 2},
        {endpoint("8.8.8.8", 53), endpoint("10.0.0.2", 5000), 9000, 1500, 7},
        {endpoint("2001:db8::53", 53), endpoint("fd00::2", 5000), 1452, 1500, 0},
        {endpoint("2001:db8::53", 53), endpoint("fd00::2", 5000), 1453, 1500, 2},
        {endpoint("2001:db8::53", 53), endpoint("fd00::2", 5000), 4000, 1280, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.toString().toStdString() << " size " << c.size << " mtu " << c.mtu);
        const QByteArray payload = t2stest::patternBytes(c.size, 3);
        const QList<QByteArray> packets =
            buildUdpPackets(c.from, c.to, payload.constData(), size_t(payload.size()), c.mtu, 77);
        ASSERT_EQ(packets.size(), c.fragments == 0 ? 1 : c.fragments);
        std::vector<t2stest::SeenPacket> seen;
        for (const QByteArray &packet : packets) {
            EXPECT_LE(packet.size(), c.mtu);
            const auto read = readPacket(packet);
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->checksumsValid);
            EXPECT_EQ(read->fragment, c.fragments > 0);
            seen.push_back(*read);
        }
        if (c.fragments == 0) {
            EXPECT_EQ(seen[0].source, c.from);
            EXPECT_EQ(seen[0].destination, c.to);
            EXPECT_EQ(seen[0].payload, payload);
        } else {
            // The reassembled datagram still begins with its UDP header, so the payload starts at
            // byte 8.
            const QByteArray datagram = t2stest::reassembleUdp(seen);
            ASSERT_FALSE(datagram.isEmpty());
            EXPECT_EQ(datagram.mid(8), payload);
        }
    }
}
