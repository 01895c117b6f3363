// Merging the bridge's TCP segments into runs: which segments may join, and that a run split as
// the kernel splits it gives back exactly the segments it was made of; reading the device.

#include "tcp_segment_run.h"
#include "tun_vnet.h"
#include "tunnel_test_kit.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace Tun2socks;
using namespace t2stest;

namespace {

constexpr uint8_t kRunAck = TcpFlags::Ack;
constexpr uint8_t kRunPshAck = TcpFlags::Ack | TcpFlags::Psh;

// One segment as lwIP sends it: consecutive IPv4 identifications, complete checksums.
struct RunSegmentRecipe {
    uint32_t sequence;
    int payload;
    uint8_t flags = kRunAck;
    uint32_t acknowledgement = 5000;
    uint16_t window = 65535;
    uint16_t clientPort = 40000;
    QByteArray options = {};
};

QByteArray runTestSegment(int family, const RunSegmentRecipe &recipe, uint16_t ipId) {
    const IpEndpoint server = family == 4 ? endpoint("203.0.113.7", 443) : endpoint("2001:db8::7", 443);
    const IpEndpoint client = family == 4 ? endpoint("10.0.0.2", recipe.clientPort) : endpoint("fd00::2", recipe.clientPort);
    QByteArray packet = tcpPacket(server, client, recipe.sequence, recipe.acknowledgement, recipe.flags, recipe.window,
                                  patternBytes(recipe.payload, recipe.sequence), recipe.options);
    if (family == 4) {
        auto *p = reinterpret_cast<uint8_t *>(packet.data());
        p[4] = uint8_t(ipId >> 8);
        p[5] = uint8_t(ipId);
        p[10] = p[11] = 0;
        const uint16_t checksum = internetChecksum(p, 20);
        p[10] = uint8_t(checksum >> 8);
        p[11] = uint8_t(checksum);
    }
    return packet;
}

// How the bridge hands segments to the coalescer: whole packets with their checksums, or (as
// lwIP's output does on a device that completes checksums) the headers apart from the payload,
// with the TCP checksum left out.
enum class RunFeed { WholeWithChecksums, SlicesWithoutChecksums };

// What the coalescer hands on: for each output, how many segments it stands for (1: as it came).
std::vector<TcpSegmentRun> coalesceAll(const QList<QByteArray> &segments, RunFeed feed = RunFeed::WholeWithChecksums) {
    std::vector<TcpSegmentRun> out;
    TcpSegmentCoalescer coalescer([&out](const TcpSegmentRun &run) { out.push_back(run); },
                                  feed == RunFeed::SlicesWithoutChecksums);
    for (const QByteArray &segment : segments) {
        if (feed == RunFeed::WholeWithChecksums) {
            coalescer.add(segment);
            continue;
        }
        QByteArray stripped = segment;
        const int ipLength = (uint8_t(stripped.at(0)) >> 4) == 4 ? 20 : 40;
        const int headerLength = ipLength + (uint8_t(stripped.at(ipLength + 12)) >> 4) * 4;
        stripped[ipLength + 16] = '\0';
        stripped[ipLength + 17] = '\0';
        coalescer.add(stripped.constData(), headerLength, stripped.constData() + headerLength,
                      stripped.size() - headerLength);
    }
    coalescer.flush();
    return out;
}

struct RunCase {
    const char *name;
    std::vector<RunSegmentRecipe> segments;
    std::vector<int> shape; // segments per output
};

class TcpSegmentRunCases : public ::testing::TestWithParam<std::tuple<RunCase, int, RunFeed>> {};

const RunCase kRunCases[] = {
    {"ContiguousFullSegmentsMerge", {{1000, 1460}, {2460, 1460}, {3920, 1460}}, {3}},
    {"AShorterLastSegmentJoinsAndEndsTheRun", {{1000, 1460}, {2460, 700}, {3160, 1460}}, {2, 1}},
    {"ALongerSegmentStartsANewRun", {{1000, 700}, {1700, 1460}, {3160, 1460}}, {1, 2}},
    {"AGapInTheSequenceSplits", {{1000, 1460}, {2460, 1460}, {5000, 1460}, {6460, 1460}}, {2, 2}},
    {"ARetransmissionSplits", {{1000, 1460}, {2460, 1460}, {1000, 1460}}, {2, 1}},
    {"ANewAcknowledgementSplits", {{1000, 1460}, {2460, 1460, kRunAck, 6000}}, {1, 1}},
    {"ANewWindowSplits", {{1000, 1460}, {2460, 1460, kRunAck, 5000, 30000}}, {1, 1}},
    {"AnotherConnectionSplits", {{1000, 1460}, {2460, 1460, kRunAck, 5000, 65535, 40001}}, {1, 1}},
    {"APshEndsTheRunOnItsLastSegment", {{1000, 1460}, {2460, 1460, kRunPshAck}, {3920, 1460}, {5380, 1460}}, {2, 2}},
    {"APshSegmentNeverStartsARun", {{1000, 1460, kRunPshAck}, {2460, 1460}}, {1, 1}},
    {"FinSynAndRstGoAlone",
     {{1000, 1460}, {2460, 1460, TcpFlags::Ack | TcpFlags::Fin}, {3920, 0, TcpFlags::Syn}, {3920, 0, TcpFlags::Rst}},
     {1, 1, 1, 1}},
    {"BareAcknowledgementsGoAlone", {{1000, 0}, {1000, 0}}, {1, 1}},
    {"DifferentOptionsSplit",
     {{1000, 1448, kRunAck, 5000, 65535, 40000, QByteArray("\x01\x01\x08\x0a\0\0\0\1\0\0\0\2", 12)},
      {2448, 1448, kRunAck, 5000, 65535, 40000, QByteArray("\x01\x01\x08\x0a\0\0\0\1\0\0\0\2", 12)},
      {3896, 1448, kRunAck, 5000, 65535, 40000, QByteArray("\x01\x01\x08\x0a\0\0\0\2\0\0\0\2", 12)}},
     {2, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TcpSegmentRunCases,
                         ::testing::Combine(::testing::ValuesIn(kRunCases), ::testing::Values(4, 6),
                                            ::testing::Values(RunFeed::WholeWithChecksums,
                                                              RunFeed::SlicesWithoutChecksums)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_IPv" +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == RunFeed::WholeWithChecksums ? "" : "_ChecksumsLeftOut");
                         });

} // namespace

// Every output, split as a device splits it, is byte for byte what went in, in order (with
// every checksum complete when they came without).
TEST_P(TcpSegmentRunCases, MergesOnlyWhatMayMergeAndSplitsBackExactly) {
    const auto &[runCase, family, feed] = GetParam();
    QList<QByteArray> segments;
    uint16_t ipId = 0x7ff0;
    for (const RunSegmentRecipe &recipe : runCase.segments)
        segments.append(runTestSegment(family, recipe, ipId++));
    const std::vector<TcpSegmentRun> out = coalesceAll(segments, feed);
    std::vector<int> shape;
    QList<QByteArray> splitBack;
    for (const TcpSegmentRun &run : out) {
        shape.push_back(run.segments);
        if (run.segments > 1) {
            EXPECT_TRUE(runHeaderIsSound(run));
        }
        const QList<QByteArray> split = splitTcpSegmentRun(run);
        EXPECT_EQ(split.size(), run.segments);
        qint64 bytes = 0;
        for (const QByteArray &segment : split)
            bytes += segment.size();
        EXPECT_EQ(run.segmentBytes(), bytes);
        splitBack += split;
    }
    EXPECT_EQ(shape, runCase.shape);
    ASSERT_EQ(splitBack.size(), segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        EXPECT_TRUE(splitBack[i] == segments[i]) << "segment " << i;
}

// A run never outgrows the 16-bit IP length: a long train of segments becomes several runs.
TEST(TcpSegmentRunTest, RunsStayWithinTheIpLengthField) {
    for (const int family : {4, 6}) {
        QList<QByteArray> segments;
        for (int i = 0; i < 100; ++i)
            segments.append(runTestSegment(family, {uint32_t(1000 + i * 1460), 1460}, uint16_t(i)));
        const std::vector<TcpSegmentRun> out = coalesceAll(segments);
        int total = 0;
        for (const TcpSegmentRun &run : out) {
            EXPECT_LE(run.packet.size(), kMaxTcpSegmentRunBytes);
            EXPECT_TRUE(runHeaderIsSound(run));
            total += run.segments;
        }
        EXPECT_EQ(total, 100);
        // 44 segments of 1460 bytes fit behind an IPv4 header, 44 behind an IPv6 one.
        EXPECT_EQ(out.front().segments, 44) << "IPv" << family;
    }
}

// Packets that are not TCP segments the coalescer understands pass untouched, between runs.
TEST(TcpSegmentRunTest, OtherPacketsPassAsTheyCameAndKeepTheirPlace) {
    const QByteArray udp = udpPacket(endpoint("203.0.113.7", 53), endpoint("10.0.0.2", 40000), "answer");
    const QByteArray garbage("\x00\x01\x02", 3);
    const QList<QByteArray> in{runTestSegment(4, {1000, 1460}, 1), runTestSegment(4, {2460, 1460}, 2), udp,
                               garbage, runTestSegment(4, {3920, 1460}, 3)};
    const std::vector<TcpSegmentRun> out = coalesceAll(in);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].segments, 2);
    EXPECT_EQ(out[1].packet, udp);
    EXPECT_EQ(out[1].segmentSize, 0);
    EXPECT_EQ(out[2].packet, garbage);
    EXPECT_EQ(out[3].packet, in[4]);
}

// A segment lwIP built larger than the system's segment size leaves as a run of its own, after
// what was held, and the device splits it into the segments the system expects: consecutive
// sequence numbers, full-sized but the last, PSH or FIN on the last only, every checksum valid.
TEST(TcpSegmentRunTest, LargeSegmentsLeaveAsRunsSplitAtTheSystemsSegmentSize) {
    struct LargeCase {
        const char *name;
        int payload;
        uint8_t flags;
        int segments; // 1: not larger than a segment, it goes on as it came
        bool afterHeldSegment;
    };
    const LargeCase cases[] = {
        {"SixtyFourKilobytesWithPsh", 44 * 1460, kRunPshAck, 44, false},
        {"ShortLastSegmentWithFin", 3000, TcpFlags::Ack | TcpFlags::Fin, 3, false},
        {"AfterAHeldSegment", 5000, kRunAck, 4, true},
        {"NoLargerThanOneSegment", 1460, kRunAck, 1, false},
    };
    constexpr int kSystemSegment = 1460;
    for (const int family : {4, 6}) {
        for (const LargeCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " IPv" + std::to_string(family));
            const uint32_t sequence = 100000;
            const QByteArray held = runTestSegment(family, {sequence - 1460, 1460}, 0x4000);
            const QByteArray large = runTestSegment(family, {sequence, c.payload, c.flags}, 0x4001);
            QByteArray stripped = large;
            const int ipLength = family == 4 ? 20 : 40;
            const int headerLength = ipLength + 20;
            stripped[ipLength + 16] = '\0';
            stripped[ipLength + 17] = '\0';

            std::vector<TcpSegmentRun> out;
            TcpSegmentCoalescer coalescer([&out](const TcpSegmentRun &run) { out.push_back(run); }, true);
            if (c.afterHeldSegment)
                coalescer.add(held);
            coalescer.addLargeSegment(stripped.constData(), headerLength, stripped.constData() + headerLength,
                                      stripped.size() - headerLength, kSystemSegment);
            coalescer.flush();

            ASSERT_EQ(out.size(), c.afterHeldSegment ? 2u : 1u);
            if (c.afterHeldSegment) {
                EXPECT_EQ(out.front().packet, held);
            }
            const TcpSegmentRun &run = out.back();
            EXPECT_EQ(run.segments, c.segments);
            if (c.segments == 1) {
                EXPECT_EQ(run.segmentSize, 0);
                EXPECT_EQ(run.packet, large);
                continue;
            }
            EXPECT_EQ(run.segmentSize, kSystemSegment);
            EXPECT_TRUE(runHeaderIsSound(run));
            const QList<QByteArray> split = splitTcpSegmentRun(run);
            ASSERT_EQ(split.size(), c.segments);
            QByteArray payload;
            for (qsizetype i = 0; i < split.size(); ++i) {
                const auto seen = readPacket(split[i]);
                ASSERT_TRUE(seen);
                EXPECT_TRUE(seen->checksumsValid) << "segment " << i;
                EXPECT_EQ(seen->sequence, sequence + uint32_t(i * kSystemSegment));
                const bool last = i + 1 == split.size();
                EXPECT_EQ(seen->flags, last ? c.flags : kRunAck) << "segment " << i;
                if (!last) {
                    EXPECT_EQ(seen->payload.size(), kSystemSegment);
                }
                payload += seen->payload;
            }
            EXPECT_TRUE(payload == large.mid(headerLength));
        }
    }
}

// Reading the device: each packet comes in a QByteArray of its own. A large one keeps the buffer
// it was read into, so the next read must not write over it; a small one (an ACK waiting in a
// queue) must not hold the 64 KB buffer. A SOCK_SEQPACKET pair stands in for the device: one
// read, one packet, header included.
TEST(TunVnetTest, PacketReaderHandsOverEachPacketInABufferOfItsOwn) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    const auto deliver = [&](const QByteArray &packet) {
        const QByteArray framed = QByteArray(TunVnet::kHeaderBytes, '\0') + packet;
        ASSERT_EQ(::send(fds[1], framed.constData(), size_t(framed.size()), 0), framed.size());
    };
    const QByteArray large1 = patternBytes(60000, 1), large2 = patternBytes(50000, 2), small = patternBytes(60, 3);
    deliver(large1);
    deliver(large2);
    deliver(small);

    TunVnet::PacketReader reader;
    QByteArray first, second, third, none;
    ASSERT_EQ(reader.read(fds[0], &first), large1.size());
    ASSERT_EQ(reader.read(fds[0], &second), large2.size());
    ASSERT_EQ(reader.read(fds[0], &third), small.size());
    EXPECT_LT(reader.read(fds[0], &none), 0); // nothing waiting
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(first == large1);
    EXPECT_TRUE(second == large2);
    EXPECT_TRUE(third == small);
    EXPECT_LT(third.capacity(), TunVnet::PacketReader::kKeepFrom);
    ::close(fds[0]);
    ::close(fds[1]);
}
