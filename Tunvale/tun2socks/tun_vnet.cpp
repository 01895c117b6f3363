/*
 * Packets cross a TUN descriptor here with a virtio-net header in front, gathered and scattered by
 * writev and readv so that the header never has to sit next to the packet in memory. writePacket()
 * and writeRun() differ only in the header they fill in and share writeWithHeader().
 * PacketReader::read() sits on readPacket(), or on a bare read without the header, and decides who
 * keeps the buffer. configure() must have set the same header size on the descriptor that these
 * calls use.
 */
#include "tun_vnet.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Tun2socks::TunVnet {

namespace {

// struct virtio_net_hdr of <linux/virtio_net.h>, which C++ cannot include (a field named class).
struct virtio_net_hdr {
    uint8_t flags;
    uint8_t gso_type;
    uint16_t hdr_len;
    uint16_t gso_size;
    uint16_t csum_start;
    uint16_t csum_offset;
};
static_assert(sizeof(virtio_net_hdr) == kHeaderBytes);
constexpr uint8_t VIRTIO_NET_HDR_F_NEEDS_CSUM = 1;
constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV4 = 1;
constexpr uint8_t VIRTIO_NET_HDR_GSO_NONE = 0;
constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV6 = 4;

// The device reads the header in the host's byte order (legacy virtio on a little-endian host;
// no TUNSETVNETLE needed).
bool writeWithHeader(int fd, const virtio_net_hdr &header, const char *data, size_t size) {
    iovec vectors[2] = {{const_cast<virtio_net_hdr *>(&header), sizeof header}, {const_cast<char *>(data), size}};
    ssize_t n;
    do {
        n = ::writev(fd, vectors, 2);
    } while (n < 0 && errno == EINTR);
    // A short write counts as failure: a 1400-byte packet has to report 1410.
    return n == ssize_t(sizeof header + size);
}

} // namespace

bool configure(int fd) {
    int size = kHeaderBytes;
    return ::ioctl(fd, TUNSETVNETHDRSZ, &size) == 0;
}

bool enableReadOffloads(int fd) {
    return ::ioctl(fd, TUNSETOFFLOAD, static_cast<unsigned long>(TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6)) == 0;
}

bool writePacket(int fd, const char *data, size_t size) {
    // All zero means no checksum to complete and no segmentation.
    const virtio_net_hdr none{};
    return writeWithHeader(fd, none, data, size);
}

bool writeRun(int fd, const TcpSegmentRun &run) {
    if (run.segmentSize <= 0 || run.segments < 2)
        return writePacket(fd, run.packet.constData(), size_t(run.packet.size()));
    const bool v4 = (uint8_t(run.packet.at(0)) >> 4) == 4;
    virtio_net_hdr header{};
    header.flags = VIRTIO_NET_HDR_F_NEEDS_CSUM;
    header.gso_type = v4 ? VIRTIO_NET_HDR_GSO_TCPV4 : VIRTIO_NET_HDR_GSO_TCPV6;
    header.hdr_len = uint16_t(run.headerLength);
    header.gso_size = uint16_t(run.segmentSize);
    // Counted from the start of the IP packet, not of this header. For IPv4 the kernel sums from
    // byte 20 and stores the result at 20 + 16 = 36.
    header.csum_start = v4 ? 20 : 40;
    header.csum_offset = 16; // the TCP checksum
    return writeWithHeader(fd, header, run.packet.constData(), size_t(run.packet.size()));
}

ssize_t readPacket(int fd, char *buffer, size_t size) {
    virtio_net_hdr header;
    iovec vectors[2] = {{&header, sizeof header}, {buffer, size}};
    ssize_t n;
    do {
        n = ::readv(fd, vectors, 2);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    if (n < ssize_t(sizeof header))
        return 0;
    switch (header.gso_type) {
    case VIRTIO_NET_HDR_GSO_NONE:
    case VIRTIO_NET_HDR_GSO_TCPV4:
    case VIRTIO_NET_HDR_GSO_TCPV6:
        return n - ssize_t(sizeof header);
    default:
        return 0;
    }
}

ssize_t PacketReader::read(int fd, QByteArray *packet) {
    // The buffer is empty at first and again after a large packet took it; otherwise it is reused.
    if (mBuffer.size() != kBufferBytes)
        mBuffer = QByteArray(kBufferBytes, Qt::Uninitialized);
    ssize_t n;
    if (mVnetHeader) {
        n = readPacket(fd, mBuffer.data(), size_t(mBuffer.size()));
    } else {
        do {
            n = ::read(fd, mBuffer.data(), size_t(mBuffer.size()));
        } while (n < 0 && errno == EINTR);
    }
    // *packet is left as it was, and the buffer stays for the next call.
    if (n <= 0)
        return n;
    if (n < kKeepFrom) {
        *packet = QByteArray(mBuffer.constData(), qsizetype(n));
    } else {
        // Moving the buffer out leaves no second reference, so neither side triggers a copy by
        // writing later.
        mBuffer.truncate(qsizetype(n));
        *packet = std::exchange(mBuffer, QByteArray());
    }
    return n;
}

} // namespace Tun2socks::TunVnet
