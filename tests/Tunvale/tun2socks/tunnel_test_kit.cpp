/*
 * Builds IPv4 and IPv6 packets for the bridge's tests, reads them back, and plays the two ends
 * around the bridge: the sink that collects its output and a small TCP client that talks to it.
 * The packet builders and readPacket share one set of checksum helpers kept in this file. Whatever
 * reaches PacketSink waits in mPackets under mMutex until take or takeAll removes it. TcpTestPeer
 * writes segments into the tunnel and takes the answers from the sink, but only while a call is
 * pumping: pumpUntil passes each packet to process, which updates the sequence state and
 * acknowledges. connect has to succeed before data can be exchanged.
 */
#include "tunnel_test_kit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace t2stest {

namespace {

uint16_t be16(const char *p) {
    return uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]));
}
uint32_t be32(const char *p) {
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}
void putBe16(QByteArray &out, uint16_t v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}
void putBe32(QByteArray &out, uint32_t v) {
    putBe16(out, uint16_t(v >> 16));
    putBe16(out, uint16_t(v & 0xffff));
}

// The plain textbook sum, 16 bits at a time, folded at the end.
uint32_t kitSum(const char *data, qsizetype size, uint32_t sum = 0) {
    // An odd last byte counts as the high half of a word whose low half is zero. Sums can
    // therefore be chained through the sum argument only if each earlier piece has an even length.
    // 64 KB of 0xffff words adds up to less than 2^31, so the 32-bit sum does not overflow for a
    // packet.
    for (qsizetype i = 0; i < size; i += 2) {
        const uint32_t high = uint8_t(data[i]);
        const uint32_t low = i + 1 < size ? uint8_t(data[i + 1]) : 0;
        sum += high << 8 | low;
    }
    return sum;
}
uint16_t kitFold(uint32_t sum) {
    // One fold can carry again, hence the loop: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

// Sums the pseudo-header that TCP and UDP checksums cover. Protocol and length are added as plain
// numbers, which gives the same folded result as laying them out in 16-bit words, so one formula
// serves both IP versions.
uint32_t kitPseudoSum(const IpEndpoint &source, const IpEndpoint &destination, uint8_t protocol, qsizetype length) {
    const int addressLength = source.address.family == 4 ? 4 : 16;
    uint32_t sum = kitSum(reinterpret_cast<const char *>(source.address.bytes.data()), addressLength);
    sum = kitSum(reinterpret_cast<const char *>(destination.address.bytes.data()), addressLength, sum);
    return sum + protocol + uint32_t(length);
}

// Returns only the header; payload is the number of bytes the caller will append. The source's
// family picks the IP version, so both endpoints must be of the same family.
QByteArray ipHeader(const IpEndpoint &source, const IpEndpoint &destination, uint8_t protocol, qsizetype payload) {
    QByteArray header;
    if (source.address.family == 4) {
        header.append('\x45');
        header.append('\0');
        putBe16(header, uint16_t(20 + payload));
        putBe32(header, 0x12344000); // id, don't fragment
        header.append('\x40');
        header.append(char(protocol));
        // The checksum field has to be zero while the header is summed below; bytes 10 and 11 are
        // filled in afterwards.
        putBe16(header, 0);
        header.append(reinterpret_cast<const char *>(source.address.bytes.data()), 4);
        header.append(reinterpret_cast<const char *>(destination.address.bytes.data()), 4);
        const uint16_t checksum = uint16_t(~kitFold(kitSum(header.constData(), header.size())));
        header[10] = char(checksum >> 8);
        header[11] = char(checksum & 0xff);
        return header;
    }
    putBe32(header, 0x60000000);
    // IPv6 counts only what follows its 40-byte header, while the IPv4 length above includes the
    // header. IPv6 has no header checksum either.
    putBe16(header, uint16_t(payload));
    header.append(char(protocol));
    header.append('\x40');
    header.append(reinterpret_cast<const char *>(source.address.bytes.data()), 16);
    header.append(reinterpret_cast<const char *>(destination.address.bytes.data()), 16);
    return header;
}

} // namespace

// Tries IPv4 first, then IPv6. Text that neither accepts leaves the family at its default, and no
// error is reported.
IpEndpoint endpoint(const char *address, uint16_t port) {
    IpEndpoint result;
    if (inet_pton(AF_INET, address, result.address.bytes.data()) == 1)
        result.address.family = 4;
    else if (inet_pton(AF_INET6, address, result.address.bytes.data()) == 1)
        result.address.family = 6;
    result.port = port;
    return result;
}

QByteArray patternBytes(qsizetype size, uint32_t seed) {
    QByteArray out(size, Qt::Uninitialized);
    // The bytes depend only on the seed, and a shorter result is a prefix of a longer one with the
    // same seed. Adding 1 keeps seed 0 from starting the xorshift at state 0, where it would yield
    // nothing but zeros.
    uint32_t state = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = char(state);
    }
    return out;
}

// Returns nothing for data that is not IP or is shorter than its header says. A packet with bad
// checksums is still returned, with checksumsValid false, so callers must look at that field. For
// a transport other than TCP or UDP the checksum is not judged and the field keeps its default.
std::optional<SeenPacket> readPacket(const QByteArray &packet) {
    SeenPacket seen;
    if (packet.isEmpty())
        return std::nullopt;
    const char *data = packet.constData();
    qsizetype offset = 0;
    qsizetype length = 0;
    uint8_t protocol = 0;
    bool headerOk = true;
    if ((uint8_t(data[0]) >> 4) == 4) {
        if (packet.size() < 20)
            return std::nullopt;
        const int headerLength = (data[0] & 0x0f) * 4;
        length = be16(data + 2);
        if (length > packet.size())
            return std::nullopt;
        // A header summed together with its own correct checksum folds to 0xffff.
        headerOk = kitFold(kitSum(data, headerLength)) == 0xffff;
        seen.family = 4;
        protocol = uint8_t(data[9]);
        seen.source.address = IpAddress::v4(be32(data + 12));
        seen.destination.address = IpAddress::v4(be32(data + 16));
        const uint16_t fragmentField = be16(data + 6);
        // The mask takes in the more-fragments bit and the offset but not don't-fragment (0x4000),
        // so packets made by ipHeader do not count as fragments.
        if (fragmentField & 0x3fff) {
            seen.fragment = true;
            seen.fragmentId = be16(data + 4);
            // IPv4 stores the offset in units of 8 bytes: a field value of 185 means byte 1480.
            seen.fragmentOffset = (fragmentField & 0x1fff) * 8;
            seen.moreFragments = fragmentField & 0x2000;
            seen.fragmentData = packet.mid(headerLength, length - headerLength);
        }
        offset = headerLength;
    } else if ((uint8_t(data[0]) >> 4) == 6) {
        if (packet.size() < 40)
            return std::nullopt;
        length = 40 + be16(data + 4);
        if (length > packet.size())
            return std::nullopt;
        seen.family = 6;
        protocol = uint8_t(data[6]);
        seen.source.address = IpAddress::v6(reinterpret_cast<const uint8_t *>(data + 8));
        seen.destination.address = IpAddress::v6(reinterpret_cast<const uint8_t *>(data + 24));
        offset = 40;
        // 44 is the IPv6 fragment header; the real protocol is in its first byte. It is recognised
        // only directly behind the fixed header.
        if (protocol == 44) {
            protocol = uint8_t(data[40]);
            const uint16_t field = be16(data + 42);
            seen.fragment = true;
            seen.fragmentId = be32(data + 44);
            // Here the offset sits in the top 13 bits, so clearing the low three gives bytes
            // without multiplying: 0x05a9 is offset 1448 with more fragments to come.
            seen.fragmentOffset = field & 0xfff8;
            seen.moreFragments = field & 1;
            seen.fragmentData = packet.mid(48, length - 48);
            offset = 48;
        }
    } else {
        return std::nullopt;
    }
    seen.protocol = protocol;
    if (seen.fragment) {
        // A transport checksum covers the whole datagram, so one fragment can vouch only for its
        // IP header. reassembleUdp checks the rest.
        seen.checksumsValid = headerOk;
        // Only the first fragment carries the ports; in later ones they keep their defaults.
        if (seen.fragmentOffset == 0 && seen.fragmentData.size() >= 8) {
            seen.source.port = be16(seen.fragmentData.constData());
            seen.destination.port = be16(seen.fragmentData.constData() + 2);
        }
        return seen;
    }
    const qsizetype transportLength = length - offset;
    const char *transport = data + offset;
    if (protocol == 6 && transportLength >= 20) {
        seen.source.port = be16(transport);
        seen.destination.port = be16(transport + 2);
        seen.sequence = be32(transport + 4);
        seen.acknowledgement = be32(transport + 8);
        seen.flags = uint8_t(transport[13]);
        seen.window = be16(transport + 14);
        const int dataOffset = (uint8_t(transport[12]) >> 4) * 4;
        seen.payload = QByteArray(transport + dataOffset, transportLength - dataOffset);
    } else if (protocol == 17 && transportLength >= 8) {
        seen.source.port = be16(transport);
        seen.destination.port = be16(transport + 2);
        seen.payload = QByteArray(transport + 8, be16(transport + 4) - 8);
    } else {
        return seen;
    }
    const uint32_t pseudo = kitPseudoSum(seen.source, seen.destination, protocol, transportLength);
    seen.checksumsValid = headerOk && kitFold(kitSum(transport, transportLength, pseudo)) == 0xffff;
    return seen;
}

// Returns the datagram with its UDP header, or an empty array if it is incomplete or fails a
// check. Fragment ids are not compared, so the caller must pass the fragments of one datagram
// only.
QByteArray reassembleUdp(const std::vector<SeenPacket> &fragments) {
    if (fragments.empty())
        return {};
    // Sorting by offset makes the order of arrival irrelevant. Of two fragments with the same
    // offset, the later in the list is kept.
    std::map<int, const SeenPacket *> byOffset;
    for (const SeenPacket &fragment : fragments)
        byOffset[fragment.fragmentOffset] = &fragment;
    QByteArray datagram;
    bool last = false;
    for (const auto &[offset, fragment] : byOffset) {
        // Each fragment must start exactly where the previous one ended; a gap or an overlap gives
        // up.
        if (offset != datagram.size())
            return {};
        datagram += fragment->fragmentData;
        last = !fragment->moreFragments;
    }
    if (!last || datagram.size() < 8 || be16(datagram.constData() + 4) != datagram.size())
        return {};
    const SeenPacket &first = *byOffset.begin()->second;
    const uint32_t pseudo = kitPseudoSum(first.source, first.destination, 17, datagram.size());
    if (kitFold(kitSum(datagram.constData(), datagram.size(), pseudo)) != 0xffff)
        return {};
    return datagram;
}

QByteArray tcpPacket(const IpEndpoint &source, const IpEndpoint &destination, uint32_t sequence,
                     uint32_t acknowledgement, uint8_t flags, uint16_t window, const QByteArray &payload,
                     const QByteArray &options) {
    QByteArray tcp;
    putBe16(tcp, source.port);
    putBe16(tcp, destination.port);
    putBe32(tcp, sequence);
    putBe32(tcp, acknowledgement);
    // The high half of this byte is the header length in 32-bit words, so options must come padded
    // to a multiple of 4: 4 bytes of options give 24 / 4 = 6, stored as 0x60.
    tcp.append(char(((20 + options.size()) / 4) << 4));
    tcp.append(char(flags));
    putBe16(tcp, window);
    putBe16(tcp, 0);
    putBe16(tcp, 0);
    tcp += options;
    tcp += payload;
    const uint16_t checksum =
        uint16_t(~kitFold(kitSum(tcp.constData(), tcp.size(), kitPseudoSum(source, destination, 6, tcp.size()))));
    tcp[16] = char(checksum >> 8);
    tcp[17] = char(checksum & 0xff);
    return ipHeader(source, destination, 6, tcp.size()) + tcp;
}

QByteArray udpPacket(const IpEndpoint &source, const IpEndpoint &destination, const QByteArray &payload) {
    QByteArray udp;
    putBe16(udp, source.port);
    putBe16(udp, destination.port);
    putBe16(udp, uint16_t(8 + payload.size()));
    putBe16(udp, 0);
    udp += payload;
    uint16_t checksum =
        uint16_t(~kitFold(kitSum(udp.constData(), udp.size(), kitPseudoSum(source, destination, 17, udp.size()))));
    // In UDP a zero checksum means that none was computed. 0xffff is the same value in ones'
    // complement arithmetic, so a receiver still finds the sum correct.
    if (checksum == 0)
        checksum = 0xffff;
    udp[6] = char(checksum >> 8);
    udp[7] = char(checksum & 0xff);
    return ipHeader(source, destination, 17, udp.size()) + udp;
}

// A null or empty packet is accepted but neither stored nor counted. A write after
// markDisconnected counts as late and is stored all the same.
bool PacketSink::write(const QByteArray *packet, qint64 *) {
    if (!packet || packet->isEmpty())
        return true;
    std::lock_guard lock(mMutex);
    if (mDisconnected)
        ++mLateWrites;
    mPackets.push_back(*packet);
    mArrived.notify_all();
    return true;
}

// A run is stored as its separate segments, so take sees no difference from single writes. A run
// that is unexpected or unsound is refused as a whole: it counts as malformed and none of its
// segments are stored.
bool PacketSink::writeSegmentRun(const QByteArray &packet, int segmentSize, int segments, int headerLength) {
    const Tun2socks::TcpSegmentRun run{packet, segmentSize, segments, headerLength};
    const QList<QByteArray> split = Tun2socks::splitTcpSegmentRun(run);
    std::lock_guard lock(mMutex);
    if (!mAcceptsRuns || !runHeaderIsSound(run) || split.size() != segments) {
        ++mMalformedRuns;
        return false;
    }
    if (mDisconnected)
        ++mLateWrites;
    ++mRuns;
    mSegmentsInRuns += segments;
    for (const QByteArray &segment : split)
        mPackets.push_back(segment);
    mArrived.notify_all();
    return true;
}

int PacketSink::runs() const {
    std::lock_guard lock(mMutex);
    return mRuns;
}

int PacketSink::segmentsInRuns() const {
    std::lock_guard lock(mMutex);
    return mSegmentsInRuns;
}

int PacketSink::malformedRuns() const {
    std::lock_guard lock(mMutex);
    return mMalformedRuns;
}

// Checks that the lengths, the segment count and the partial TCP checksum of a merged packet
// agree, so that a device could split it.
bool runHeaderIsSound(const Tun2socks::TcpSegmentRun &run) {
    const auto *p = reinterpret_cast<const uint8_t *>(run.packet.constData());
    const int size = int(run.packet.size());
    if (size < 40 || run.segmentSize <= 0)
        return false;
    const bool v4 = (p[0] >> 4) == 4;
    const int ip = v4 ? 20 : 40;
    const auto be16 = [p](int at) { return uint32_t(p[at] << 8 | p[at + 1]); };
    // The length field must cover the whole packet. The IPv4 header, summed with its checksum in
    // place, must also give zero.
    if (v4 ? be16(2) != uint32_t(size) || Tun2socks::internetChecksum(p, 20) != 0 : be16(4) + 40 != uint32_t(size))
        return false;
    const int header = ip + (p[ip + 12] >> 4) * 4;
    if (header != run.headerLength || size <= header)
        return false;
    const int payload = size - header;
    // The division rounds up, since the last segment may be short: 3000 bytes at 1460 give 4459 /
    // 1460 = 3 segments.
    if ((payload + run.segmentSize - 1) / run.segmentSize != run.segments)
        return false;
    // The device's part: the checksum over the TCP bytes, starting from the field's value.
    QByteArray completed = run.packet;
    // data() detaches the copy, so writing the checksum leaves the run's own packet unchanged.
    auto *c = reinterpret_cast<uint8_t *>(completed.data());
    const uint16_t device = Tun2socks::internetChecksum(c + ip, size_t(size - ip));
    c[ip + 16] = uint8_t(device >> 8);
    c[ip + 17] = uint8_t(device);
    const auto seen = readPacket(completed);
    return seen && seen->checksumsValid;
}

bool PacketSink::close() {
    std::lock_guard lock(mMutex);
    ++mCloses;
    return true;
}

// Removes and returns the oldest packet that matches; the others stay queued in order. match runs
// with mMutex held, so it must not wait for another thread to write to the sink.
std::optional<QByteArray> PacketSink::take(const std::function<bool(const SeenPacket &)> &match,
                                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = mPackets.begin(); it != mPackets.end(); ++it) {
            const auto seen = readPacket(*it);
            if (seen && match(*seen)) {
                QByteArray packet = *it;
                mPackets.erase(it);
                return packet;
            }
        }
        // The queue is scanned before the first wait, so a zero timeout still finds a packet that
        // is already there.
        if (mArrived.wait_until(lock, deadline) == std::cv_status::timeout)
            return std::nullopt;
    }
}

// Takes what is queued now and does not wait; packets that do not match keep their order.
std::vector<QByteArray> PacketSink::takeAll(const std::function<bool(const SeenPacket &)> &match) {
    std::lock_guard lock(mMutex);
    std::vector<QByteArray> taken;
    for (auto it = mPackets.begin(); it != mPackets.end();) {
        const auto seen = readPacket(*it);
        if (seen && match(*seen)) {
            taken.push_back(*it);
            it = mPackets.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void PacketSink::markDisconnected() {
    std::lock_guard lock(mMutex);
    mDisconnected = true;
}

int PacketSink::lateWrites() const {
    std::lock_guard lock(mMutex);
    return mLateWrites;
}

int PacketSink::closes() const {
    std::lock_guard lock(mMutex);
    return mCloses;
}

TcpTestPeer::TcpTestPeer(Tun2socks::Tun2SocksBridge &tunnel, PacketSink &sink, const IpEndpoint &client,
                         const IpEndpoint &destination)
    : mTunnel(tunnel), mSink(sink), mClient(client), mDestination(destination) {
    mSndNxt = mSndUna = mIss;
}

// Only unread bytes shrink the window: 60000 unread leave 5535. It stops at zero rather than
// wrapping.
uint16_t TcpTestPeer::window() const {
    return uint16_t(std::max<qsizetype>(0, 65535 - mUnread));
}

// Each segment carries the current acknowledgement and window. mSndNxt is not advanced here: the
// caller adds the payload length, or 1 for SYN and FIN, after sending.
void TcpTestPeer::sendSegment(uint8_t flags, const QByteArray &payload, const QByteArray &options) {
    mTunnel.write(tcpPacket(mClient, mDestination, mSndNxt, mRcvNxt, flags, window(), payload, options));
}

bool TcpTestPeer::connect(std::chrono::milliseconds timeout) {
    // MSS 1400.
    sendSegment(Tun2socks::TcpFlags::Syn, {}, QByteArray("\x02\x04\x05\x78", 4));
    mSndNxt = mIss + 1;
    // A reset ends the wait early, so a refused connection fails without using up the timeout.
    if (!pumpUntil([this] { return mEstablished || mResetReceived; }, timeout) || !mEstablished)
        return false;
    sendSegment(Tun2socks::TcpFlags::Ack);
    return true;
}

// stall limits each wait for window space, not the whole call. True means that everything was
// sent, not that it was acknowledged. Nothing is retransmitted.
bool TcpTestPeer::send(const QByteArray &data, std::chrono::milliseconds stall) {
    qsizetype offset = 0;
    while (offset < data.size()) {
        const qint64 inFlight = qint64(mSndNxt - mSndUna);
        // Can be negative when the peer shrinks its window below what is already in flight.
        const qint64 room = qint64(mPeerWindow) - inFlight;
        if (room <= 0) {
            // A window update may come with nothing newly acknowledged.
            const auto windowOpen = [this] { return qint64(mPeerWindow) > qint64(mSndNxt - mSndUna) || mResetReceived; };
            if (!pumpUntil(windowOpen, stall))
                return false;
            if (mResetReceived)
                return false;
            continue;
        }
        // At most 1000 bytes, below the MSS announced in connect, and never beyond the peer's
        // window. With 2500 bytes to send, 1800 of room and no acknowledgement yet, the chunks are
        // 1000 and 800, then the loop waits.
        const qsizetype chunk = std::min<qsizetype>({1000, data.size() - offset, qsizetype(room)});
        sendSegment(Tun2socks::TcpFlags::Ack | Tun2socks::TcpFlags::Psh, data.mid(offset, chunk));
        mSndNxt += uint32_t(chunk);
        offset += chunk;
        // Handles the packets already queued, so that acknowledgements and incoming data are
        // processed during a long send.
        pumpFor(0ms);
    }
    return true;
}

// bytes is compared with the full size of mReceived, not with what arrives during this call.
bool TcpTestPeer::receive(qsizetype bytes, std::chrono::milliseconds timeout) {
    return pumpUntil([this, bytes] { return mReceived.size() >= bytes; }, timeout);
}

bool TcpTestPeer::waitFin(std::chrono::milliseconds timeout) {
    return pumpUntil([this] { return mFinReceived; }, timeout);
}

bool TcpTestPeer::waitReset(std::chrono::milliseconds timeout) {
    return pumpUntil([this] { return mResetReceived; }, timeout);
}

void TcpTestPeer::pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

void TcpTestPeer::sendFin() {
    sendSegment(Tun2socks::TcpFlags::Fin | Tun2socks::TcpFlags::Ack);
    mSndNxt += 1;
}

void TcpTestPeer::sendReset() {
    sendSegment(Tun2socks::TcpFlags::Rst | Tun2socks::TcpFlags::Ack);
}

// While paused, arriving data is still stored and acknowledged but counts as unread, which closes
// the window step by step. Resuming frees it all at once and must announce that, or a sender
// facing a zero window could stay stuck.
void TcpTestPeer::pauseReading(bool paused) {
    mPaused = paused;
    if (!paused && mUnread > 0) {
        mUnread = 0;
        sendSegment(Tun2socks::TcpFlags::Ack); // window update
    }
}

// Processes packets on the calling thread until done holds or time runs out. done is tested first,
// so a condition already met returns at once without taking a packet.
bool TcpTestPeer::pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto packet = mSink.take(
            [this](const SeenPacket &seen) {
                // The source port is deliberately not compared here: a packet from the wrong port
                // reaches process, which counts it as bad.
                return seen.protocol == 6 && seen.destination == mClient && seen.source.address == mDestination.address;
            },
            std::max(left, 0ms));
        if (!packet)
            return done();
        if (const auto seen = readPacket(*packet))
            process(*seen);
    }
}

void TcpTestPeer::process(const SeenPacket &packet) {
    using namespace Tun2socks::TcpFlags;
    if (!packet.checksumsValid || packet.source != mDestination) {
        ++mBadPackets;
        return;
    }
    // Handled ahead of the handshake test, so a reset that answers the SYN is noticed too.
    if (packet.flags & Rst) {
        mResetReceived = true;
        return;
    }
    if (!mEstablished) {
        if ((packet.flags & (Syn | Ack)) == (Syn | Ack) && packet.acknowledgement == mIss + 1) {
            mEstablished = true;
            mRcvNxt = packet.sequence + 1;
            mSndUna = packet.acknowledgement;
            mPeerWindow = packet.window;
        }
        return;
    }
    if (packet.flags & Ack) {
        // Signed differences keep the order right when sequence numbers wrap: from 0xfffffff0 to
        // 0x10 is +32. An acknowledgement beyond what was sent does not move mSndUna.
        if (int32_t(packet.acknowledgement - mSndUna) > 0 && int32_t(packet.acknowledgement - mSndNxt) <= 0)
            mSndUna = packet.acknowledgement;
        // Taken even when nothing new is acknowledged, since a bare window update is what lets a
        // blocked send go on.
        mPeerWindow = packet.window;
    }
    bool acknowledge = false;
    if (!packet.payload.isEmpty()) {
        // Data that is out of order or too large for the window is dropped but still answered, and
        // the answer repeats the mRcvNxt expected.
        acknowledge = true;
        if (packet.sequence == mRcvNxt && packet.payload.size() <= window()) {
            mReceived += packet.payload;
            mRcvNxt += uint32_t(packet.payload.size());
            if (mPaused)
                mUnread += packet.payload.size();
        }
    }
    // The FIN comes after the payload in sequence space, and mRcvNxt has already moved past data
    // accepted above: sequence 1000 with 500 bytes puts it at 1500. If earlier data is missing,
    // the numbers differ and the FIN is not taken yet.
    if ((packet.flags & Fin) && packet.sequence + uint32_t(packet.payload.size()) == mRcvNxt && !mFinReceived) {
        mFinReceived = true;
        mRcvNxt += 1;
        acknowledge = true;
    }
    // Sent last, so that one segment acknowledges both the data and a FIN that came with it.
    if (acknowledge)
        sendSegment(Ack);
}

} // namespace t2stest
