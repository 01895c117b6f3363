#pragma once

// A TUN device opened with IFF_VNET_HDR: every packet either way carries a virtio-net header in
// front. Plain packets get an empty one; a run of TCP segments gets a GSO header (segment size,
// checksum to complete), so the kernel takes the whole run as one packet. With offloads on for
// reads, the system hands over its TCP the same way: one packet of up to 64 KB for a run of its
// segments, TCP and UDP checksums left to complete. A reader strips the header and passes such a
// packet on whole: its lengths cover all of it, only its checksum is not filled in.

#include "tcp_segment_run.h"

#include <cstddef>
#include <sys/types.h>

namespace Tun2socks::TunVnet {

constexpr int kHeaderBytes = 10;

// Sets the header size on a descriptor opened with IFF_VNET_HDR. False (errno set) on failure.
bool configure(int fd);
// Turns on checksum and TCP segmentation offload (v4 and v6) for what the device hands over.
// False (errno set) when the kernel refuses; reads then stay plain packets.
bool enableReadOffloads(int fd);
// One write per packet or run; true when the device took all of it.
bool writePacket(int fd, const char *data, size_t size);
bool writeRun(int fd, const TcpSegmentRun &run);
// Reads one packet into buffer (without the header); the packet's length, or what read gave
// (0 or -1 with errno) when nothing was read. A packet of a kind never asked for (UDP
// segmentation, ECN on a TCP run) is dropped and reads as 0.
ssize_t readPacket(int fd, char *buffer, size_t size);

// Reads packets each into a QByteArray of its own without copying the large ones: a packet is
// read straight into a fresh buffer, which a large packet keeps; a small one is copied out of it
// (a queued ACK must not hold 64 KB) and the buffer is read into again. A device opened without
// the header (vnetHeader false) is read as it is.
class PacketReader {
public:
    static constexpr qsizetype kBufferBytes = 65536;
    // Smaller packets are copied out.
    static constexpr qsizetype kKeepFrom = 8192;

    explicit PacketReader(bool vnetHeader = true) : mVnetHeader(vnetHeader) {}

    // As readPacket(); when it returns > 0, *packet holds the packet.
    ssize_t read(int fd, QByteArray *packet);

private:
    const bool mVnetHeader;
    QByteArray mBuffer;
};

} // namespace Tun2socks::TunVnet
