#pragma once

// IPv4/IPv6 packets as the bridge sees them: parsing what the system sends, rewriting TCP
// endpoints in place with the checksums kept right, and building the packets the bridge answers
// with itself (UDP datagrams, TCP resets).

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Tun2socks {

struct IpAddress {
    uint8_t family = 0; // 4 or 6; 0 for none
    std::array<uint8_t, 16> bytes{}; // IPv4 in the first four

    static IpAddress v4(uint32_t hostOrder);
    static IpAddress v6(const uint8_t *sixteen);
    // A literal address ("127.0.0.1", "::1"); no host names.
    static std::optional<IpAddress> fromString(const QString &text);

    int length() const { return family == 4 ? 4 : family == 6 ? 16 : 0; }
    bool isUnspecified() const;
    QString toString() const;
    bool operator==(const IpAddress &) const = default;
};

struct IpEndpoint {
    IpAddress address;
    uint16_t port = 0;

    QString toString() const;
    bool operator==(const IpEndpoint &) const = default;
};

namespace IpProtocol {
constexpr uint8_t Tcp = 6;
constexpr uint8_t Udp = 17;
} // namespace IpProtocol

namespace TcpFlags {
constexpr uint8_t Fin = 0x01;
constexpr uint8_t Syn = 0x02;
constexpr uint8_t Rst = 0x04;
constexpr uint8_t Psh = 0x08;
constexpr uint8_t Ack = 0x10;
} // namespace TcpFlags

// One TCP or UDP packet over IPv4 or IPv6.
struct IpPacketInfo {
    uint8_t family = 0;
    uint8_t protocol = 0;
    IpEndpoint source;
    IpEndpoint destination;
    int transportOffset = 0; // TCP/UDP header
    int payloadOffset = 0;
    int length = 0; // the packet's own length (trailing bytes beyond it do not belong to it)
    // TCP only
    uint32_t sequence = 0;
    uint32_t acknowledgement = 0;
    uint8_t tcpFlags = 0;

    int payloadLength() const { return length - payloadOffset; }
};

// A packet from the system the bridge can carry: TCP or UDP, not a fragment, lengths that agree.
// error, when given, says why not.
std::optional<IpPacketInfo> parseIpPacket(const uint8_t *data, size_t size, QString *error = nullptr);
inline std::optional<IpPacketInfo> parseIpPacket(const QByteArray &packet, QString *error = nullptr) {
    return parseIpPacket(reinterpret_cast<const uint8_t *>(packet.constData()), size_t(packet.size()), error);
}

// The Internet checksum (one's complement of the one's complement sum) of a byte range.
uint16_t internetChecksum(const uint8_t *data, size_t size, uint32_t initialSum = 0);

// Replaces a TCP packet's source and destination (same family as the packet) in place and
// updates the IPv4 header checksum and the TCP checksum incrementally.
void rewriteTcpEndpoints(uint8_t *packet, const IpPacketInfo &info, const IpEndpoint &source,
                         const IpEndpoint &destination);

// A bare RST (with ACK when the offending segment carried none) answering a segment the bridge
// has no connection for.
QByteArray buildTcpReset(const IpPacketInfo &offending);

// A UDP datagram from source to destination, split into IP fragments when it exceeds mtu.
QList<QByteArray> buildUdpPackets(const IpEndpoint &source, const IpEndpoint &destination, const char *payload,
                                  size_t size, int mtu, uint32_t fragmentId);

} // namespace Tun2socks
