#include "provider_fixture.h"

namespace {

QByteArray statsTestPacket(int size) {
    QByteArray packet(size, '\x02');
    packet[0] = '\x45';
    return packet;
}

} // namespace

TEST(TrafficStatsArithmeticTest, SpeedsOverTheMeasuredInterval) {
    const struct {
        qint64 fromMs;
        qint64 toMs;
        quint64 previous;
        quint64 current;
        quint64 speed;
    } cases[] = {
        {0, 1000, 1000, 3000, 2000},
        {0, 1500, 1000, 3000, 1333}, // the fraction is cut off
        {0, 10, 0, 1000, 20000},     // an interval below 0.05 s counts as 0.05 s
        {0, 50, 0, 1000, 20000},
        {0, 0, 0, 1000, 20000},
        {0, 1000, 3000, 1000, 0}, // a counter that went down (a new actor)
        {0, 1000, 0, 5000000000ULL, 5000000000ULL},
        {0, 2000, 4294967295ULL, 4294967295ULL + 4000, 2000},
    };
    for (const auto &c : cases) {
        const double interval = PacketTunnelProvider::statsIntervalSeconds(c.fromMs, c.toMs);
        EXPECT_EQ(PacketTunnelProvider::bytesPerSecond(c.current, c.previous, interval), c.speed)
            << c.fromMs << "→" << c.toMs << " ms, " << c.previous << "→" << c.current;
    }
    EXPECT_EQ(PacketTunnelProvider::statsIntervalSeconds(1000, 2500), 1.5);
}

using TrafficStatsLoopTest = ProviderFixture;

TEST_F(TrafficStatsLoopTest, FirstRecordAtOnceThenOneEverySecond) {
    prepareStart();
    clock->advance(2000);
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    const double connectedAt = double(kConstructedAtMs + 2000) / 1000.0;
    EXPECT_EQ(stats(), (VpnAppGroup::TrafficStats{connectedAt, 0, 0, 0, 0}));

    // One batch from the system, packets from the bridge; three billion bytes taken per packet
    // carry the totals past 4 GiB.
    const auto flow = rig.host->flow();
    ASSERT_TRUE(waitUntil([&] { return flow->readPending(); }));
    rig.bridges->lastBridge()->setTakenPerPacket(3'000'000'000LL);
    ASSERT_TRUE(flow->deliver({statsTestPacket(20), statsTestPacket(20)}));
    const QByteArray back = statsTestPacket(1500);
    rig.bridges->lastWriter()->write(&back, nullptr);
    ASSERT_TRUE(waitUntil([&] { return flow->readPending() && flow->written().size() == 1; }));

    QFile::remove(statsPath());
    clock->advance(999);
    settleStatsLoop();
    EXPECT_FALSE(stats()); // not before the second is over
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    EXPECT_EQ(stats(), (VpnAppGroup::TrafficStats{connectedAt, 6'000'000'000ULL, 1500, 6'000'000'000ULL, 1500}));

    // Nothing new: the totals stay, the speeds drop to zero.
    clock->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return stats() && stats()->uploadSpeed == 0; }));
    EXPECT_EQ(stats(), (VpnAppGroup::TrafficStats{connectedAt, 6'000'000'000ULL, 1500, 0, 0}));
    stopAndWait();
    EXPECT_FALSE(QFile::exists(statsPath()));
}

TEST_F(TrafficStatsLoopTest, StopDuringThePauseEndsTheLoopWithoutAnotherRecord) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    settleStatsLoop();
    stopAndWait();
    EXPECT_FALSE(provider->hasStatsTask());
    clock->advance(5000);
    settleStatsLoop();
    EXPECT_FALSE(QFile::exists(statsPath()));
}

// A tick that is reading the counters when its loop is cancelled writes nothing more: here the
// first connection's loop is still waiting for its busy actor when a second start replaces it
// and the stop deletes the file; the old tick must not bring the file back.
TEST_F(TrafficStatsLoopTest, CancelledTickWritesNothingAfterTheStop) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    settleStatsLoop();

    // The first actor is busy, so the next tick's counter read waits behind it.
    auto latch = std::make_shared<TunnelTestLatch>();
    provider->tunnel()->enter([latch] { latch->waitOpen(); });
    ASSERT_TRUE(waitUntil([&] { return latch->waiting(); }));
    clock->advance(1000);
    QCoreApplication::processEvents();

    ASSERT_FALSE(startAndWait()->error);
    stopAndWait();
    ASSERT_FALSE(QFile::exists(statsPath()));
    latch->open();
    ASSERT_TRUE(waitUntil([&] { return rig.cores.first()->stopCount() == 1; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    clock->advance(3000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(statsPath()));
}

TEST_F(TrafficStatsLoopTest, WithoutTheAppGroupTheLoopWritesNothingAndGoesOn) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    settleStatsLoop();
    const QString realStats = statsPath();
    QFile::remove(realStats);

    const QByteArray data = qgetenv("XDG_DATA_HOME");
    QFile blocker(xdg.path() + QStringLiteral("/blocker"));
    blocker.open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", (blocker.fileName() + QStringLiteral("/data")).toUtf8());
    clock->advance(1000);
    settleStatsLoop();
    qputenv("XDG_DATA_HOME", data);
    EXPECT_FALSE(QFile::exists(realStats));
    EXPECT_TRUE(provider->hasStatsTask());

    clock->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(realStats); }));
    stopAndWait();
}

TEST_F(TrafficStatsLoopTest, LoopEndsWhenTheProviderIsGone) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_TRUE(waitUntil([&] { return stats().has_value(); }));
    settleStatsLoop();
    const auto tunnel = provider->tunnel();
    provider.reset(); // releases nothing but the provider: the loop holds it weakly
    QFile::remove(statsPath());
    clock->advance(3000);
    QCoreApplication::processEvents();
    tunnel->snapshot().waitForFinished();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(statsPath()));
    tunnel->stop().waitForFinished();
}
