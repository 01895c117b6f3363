#include "linux/tun_packet_flow.h"
#include "test_support.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A packet socket pair stands in for the TUN device: one message, one packet.
struct FlowSocketPair {
    int device = -1;
    int system = -1;
    FlowSocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        device = fds[0];
        system = fds[1];
        ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) | O_NONBLOCK);
    }
    ~FlowSocketPair() { ::close(system); }
    void send(const QByteArray &packet) const { EXPECT_EQ(::write(system, packet.constData(), packet.size()), packet.size()); }
};

struct ReceivedBatches {
    std::mutex mutex;
    std::condition_variable arrived;
    QList<QList<QByteArray>> batches;
    QList<QList<int>> protocols;

    PacketFlow::ReadHandler handler() {
        return [this](QList<QByteArray> packets, QList<int> numbers) {
            std::lock_guard lock(mutex);
            batches.append(packets);
            protocols.append(numbers);
            arrived.notify_all();
        };
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return batches.size() >= count; });
    }
    qsizetype count() {
        std::lock_guard lock(mutex);
        return batches.size();
    }
};

// Whether thread tid of this process sleeps in a futex: for the flow's reader, outside its
// handler, that is the wait for an armed read (its poll would show as a poll).
bool sleepsOnFutex(pid_t tid) {
    QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(tid));
    return tid > 0 && wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("futex");
}

} // namespace

TEST(TunPacketFlowTest, HandsOverWhatIsReadyAsOneBatchPerArmedRead) {
    FlowSocketPair pair;
    ReceivedBatches received, next;
    std::atomic<pid_t> reader{0};
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    const QByteArray v4 = QByteArray("\x45\x00\x00\x14", 4) + QByteArray(16, '\0');
    const QByteArray v6 = QByteArray("\x60\x00\x00\x00", 4) + QByteArray(36, '\0');
    // Made after what its handlers touch, so its reader ends first even when a check fails.
    TunPacketFlow flow(pair.device);
    pair.send(v4);
    pair.send(v6);
    pair.send(v4);
    // A packet comes while the batch is handed over; once the handler is back, the reader
    // must wait for the next armed read with it still queued.
    flow.readPackets([&, record = received.handler()](QList<QByteArray> packets, QList<int> numbers) {
        reader = pid_t(::gettid());
        if (calls++ == 0)
            pair.send(v6);
        record(std::move(packets), std::move(numbers));
        returned = true;
    });
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.batches.first(), (QList<QByteArray>{v4, v6, v4}));
    EXPECT_EQ(received.protocols.first(), (QList<int>{2, 30, 2}));

    ASSERT_TRUE(waitUntil([&] { return returned && sleepsOnFutex(reader); })) << "the reader went on reading";
    EXPECT_EQ(calls, 1);
    flow.readPackets(next.handler());
    ASSERT_TRUE(next.waitFor(1));
    EXPECT_EQ(next.batches.first(), QList<QByteArray>{v6});
    EXPECT_EQ(calls, 1);
}

TEST(TunPacketFlowTest, WritesEachPacketToTheDevice) {
    FlowSocketPair pair;
    TunPacketFlow flow(pair.device);
    EXPECT_TRUE(flow.writePackets({QByteArray("\x45one", 4), QByteArray("\x60two!", 5)}, {2, 30}));
    char buffer[64];
    EXPECT_EQ(QByteArray(buffer, int(::read(pair.system, buffer, sizeof buffer))), QByteArray("\x45one", 4));
    EXPECT_EQ(QByteArray(buffer, int(::read(pair.system, buffer, sizeof buffer))), QByteArray("\x60two!", 5));
}

TEST(TunPacketFlowTest, CloseEndsAnArmedReadWithoutAnAnswer) {
    FlowSocketPair pair;
    ReceivedBatches received;
    QElapsedTimer timer;
    {
        TunPacketFlow flow(pair.device);
        flow.readPackets(received.handler());
        timer.start();
        flow.close();
        flow.readPackets(received.handler()); // after the close: never answered
        pair.send(QByteArray("\x45", 1));
    }
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(received.count(), 0);
}

// A device opened with a virtio-net header: plain packets go out behind an empty header, a run of
// segments behind a GSO header the kernel splits by, and the header of what is read is dropped.
TEST(TunPacketFlowTest, AVnetHeaderDeviceTakesRunsAndPlainPacketsBehindTheirHeaders) {
    FlowSocketPair pair;
    TunPacketFlow flow(pair.device, true);
    ASSERT_TRUE(flow.acceptsSegmentRuns());
    const QByteArray plain("\x45one", 4);
    QByteArray run(20 + 20 + 2500, '\x07');
    run[0] = '\x45';
    run[20 + 12] = '\x50';
    ASSERT_TRUE(flow.writePackets({plain}, {2}));
    ASSERT_TRUE(flow.writeSegmentRun(Tun2socks::TcpSegmentRun{run, 1000, 3, 40}));
    char buffer[4096];
    EXPECT_EQ(QByteArray(buffer, int(::read(pair.system, buffer, sizeof buffer))), QByteArray(10, '\0') + plain);
    const QByteArray header = QByteArray(buffer, int(::read(pair.system, buffer, sizeof buffer))).left(10);
    // flags NEEDS_CSUM, GSO TCPv4, header 40 bytes, segments of 1000, checksum from byte 20 at +16.
    EXPECT_EQ(header, QByteArray("\x01\x01\x28\x00\xe8\x03\x14\x00\x10\x00", 10));
    EXPECT_EQ(QByteArray(buffer + 10, int(run.size())), run);

    ReceivedBatches received;
    const QByteArray v4 = QByteArray("\x45\x00\x00\x14", 4) + QByteArray(16, '\0');
    pair.send(QByteArray(10, '\0') + v4);
    flow.readPackets(received.handler());
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.batches.first(), QList<QByteArray>{v4});
}

// The system's runs of segments come up to 64 KB at a time: each is handed over whole and in a
// buffer of its own, next to the small packets of the same batch, with the header dropped.
TEST(TunPacketFlowTest, AVnetHeaderDeviceHandsOverLargeAndSmallPacketsWhole) {
    FlowSocketPair pair;
    const auto packet = [](char version, qsizetype size, char fill) {
        QByteArray bytes(size, fill);
        bytes[0] = version;
        return bytes;
    };
    const QList<QByteArray> sent{packet('\x45', 60000, 'a'), packet('\x60', 60, 'b'), packet('\x45', 9000, 'c'),
                                 packet('\x45', 65536, 'd')};
    for (const QByteArray &bytes : sent)
        pair.send(QByteArray(10, '\0') + bytes);
    ReceivedBatches received;
    TunPacketFlow flow(pair.device, true);
    flow.readPackets(received.handler());
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.batches.first(), sent);
    EXPECT_EQ(received.protocols.first(), (QList<int>{2, 30, 2, 2}));
}
