#pragma once

// A TUN device opened with IFF_VNET_HDR: every packet either way carries a virtio-net header in
// front. Plain packets get an empty one; a run of TCP segments gets a GSO header (segment size,
// checksum to complete), so the kernel takes the whole run as one packet. Offloads for reads stay
// off, so what the device hands over is plain packets behind a header to strip.

#include "tcp_segment_run.h"

#include <cstddef>
#include <sys/types.h>

namespace Tun2socks::TunVnet {

constexpr int kHeaderBytes = 10;

// Sets the header size on a descriptor opened with IFF_VNET_HDR. False (errno set) on failure.
bool configure(int fd);
// One write per packet or run; true when the device took all of it.
bool writePacket(int fd, const char *data, size_t size);
bool writeRun(int fd, const TcpSegmentRun &run);
// Reads one packet into buffer (without the header); the packet's length, or what read gave
// (0 or -1 with errno) when nothing was read.
ssize_t readPacket(int fd, char *buffer, size_t size);

} // namespace Tun2socks::TunVnet
