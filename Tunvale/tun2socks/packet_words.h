#pragma once

#include <cstddef>
#include <cstdint>

// Big-endian fields and one's complement sums over raw packet bytes, for the code that reads and
// edits IP packets in place.
namespace Tun2socks::PacketWords {

inline uint16_t readBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readBe32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void writeBe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void writeBe32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The sum of the range's 16-bit words, an odd last byte padded with zero, added to sum.
inline uint64_t wordSum(const uint8_t *data, size_t size, uint64_t sum = 0) {
    size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (i < size)
        sum += uint32_t(data[i]) << 8;
    return sum;
}

inline uint16_t foldSum(uint64_t sum) {
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

} // namespace Tun2socks::PacketWords
