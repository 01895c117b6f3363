/*
 * Exercises XrayTunnel, an actor with its own thread, on a fake core, fake bridges and a fake
 * packet flow. A run asks the core for a port, starts the bridge on it, writes the final
 * configuration and starts the core; after that, packets from the flow go to the bridge and
 * packets from the bridge's writer go to the flow, both counted. The calls return futures or
 * merely queue work, so the tests wait on a future, on settle() or with waitUntil() before they
 * look at the fakes. The last test covers how the actors' threads are ended.
 */
#include "test_support.h"
#include "tunnel_fakes.h"
#include "xray_errors.h"
#include "xray_tunnel.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <atomic>
#include <thread>
#include <unistd.h>

using OJson = nlohmann::ordered_json;

namespace {

// The future's error's description, or empty when it succeeded.
QString actorFailure(QFuture<void> future) {
    try {
        // Waiting on a QFuture rethrows the exception stored in it, so a failed call arrives here
        // as a TunnelError.
        future.waitForFinished();
    } catch (const TunnelError &e) {
        return e.description();
    }
    return {};
}

template <typename T>
T actorResult(QFuture<T> future) {
    // A failed future throws from this wait, so a test that expects a value fails instead of
    // reading a missing one.
    future.waitForFinished();
    return future.result();
}

QByteArray ipv4Packet(int size) {
    QByteArray packet(size, '\x01');
    // The high nibble 4 is the IP version and the low nibble 5 the header length in 32-bit words,
    // 20 bytes. The size must be at least 1, as this writes the first byte.
    packet[0] = '\x45';
    return packet;
}

// An actor on fakes, with a folder for its final configuration.
struct ActorRig {
    // The rig keeps its own references to the fakes it shares with the actor, so tests can set
    // them up beforehand and read them after a stop.
    std::shared_ptr<FakeXrayCore> core = std::make_shared<FakeXrayCore>();
    std::shared_ptr<FakeBridges> bridges = std::make_shared<FakeBridges>();
    std::shared_ptr<FakePacketFlow> flow = std::make_shared<FakePacketFlow>();
    QTemporaryDir dir;
    std::shared_ptr<XrayTunnel> actor;

    explicit ActorRig(XrayTunnel::Options options = {}) {
        // Creating the actor also asks for the bridge, so lastBridge() can be set up before run()
        // is called.
        actor = XrayTunnel::create(flow, {core, bridges->make()}, options);
    }
    // Waits for the stop, so the actor has taken everything down before the folder and the rig's
    // fakes go. Stopping works without a run and after an earlier stop.
    ~ActorRig() { actor->stop().waitForFinished(); }

    QString finalConfigPath() const { return dir.path() + QStringLiteral("/vpn_final_config.json"); }
    QByteArray finalConfig() const {
        // A missing file reads as empty, so a comparison with the expected text fails without a
        // separate check.
        QFile file(finalConfigPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QFuture<void> run(const QString &config) {
        // Parsing with exceptions turned off: broken text gives a discarded value, which goes to
        // the actor, instead of throwing here.
        return actor->run(dir.path() + QStringLiteral("/xray_geo"), TunvaleJson::Json::parse(config.toStdString(), nullptr, false),
                          finalConfigPath(), std::nullopt);
    }
    XrayTunnel::Snapshot snapshot() const { return actorResult(actor->snapshot()); }
    // Waits until the actor has done everything queued so far.
    void settle() const { actor->snapshot().waitForFinished(); }
};

// Holds what the actor has to rewrite: a null log, two inbounds, a null inside "vnext",
// "sendThrough", "tcpFastOpen", and an outbound that is a string and not an object.
const QString kNodeConfig = QStringLiteral(
    R"({"log":null,"inbounds":[{"port":1080,"protocol":"socks"},{"port":8080,"protocol":"http"}],)"
    R"("outbounds":[{"protocol":"vless","sendThrough":"10.0.0.2","settings":{"vnext":[null,{"address":"a"}]}},)"
    R"({"protocol":"freedom","tag":"direct","streamSettings":{"sockopt":{"dialerProxy":"f","tcpFastOpen":true}}},"broken"]})");

// As tunvale does: no actor's thread of this program runs on into its exit.
class EndActorThreadsAtExit : public ::testing::Environment {
public:
    // Runs after the last test, when the rigs have released their actors; the wait for the threads
    // is limited to five seconds.
    void TearDown() override { XrayTunnel::endActorThreads(std::chrono::seconds(5)); }
};
// The variable exists so that the registration happens during static initialization, before the
// tests run. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const kEndActorThreads = ::testing::AddGlobalTestEnvironment(new EndActorThreadsAtExit);

} // namespace

TEST(XrayTunnelTest, RunWritesTheFinalConfigurationAndStartsTheCore) {
    ActorRig rig;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());

    EXPECT_EQ(rig.finalConfig(),
              QByteArray(R"({"inbounds":[{"listen":"127.0.0.1","port":40000,"protocol":"socks","settings":{"udp":true},"tag":"in_proxy"}],)"
                         R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}},)"
                         R"({"protocol":"freedom","tag":"direct","streamSettings":{"sockopt":{"dialerProxy":"f"}}},"broken"],)"
                         R"("log":{"access":"none","error":"","loglevel":"warning","dnsLog":false},)"
                         R"("dns":{"servers":["8.8.8.8","1.1.1.1"],"queryStrategy":"UseIPv4"}})"));
    // Readable and writable by the owner alone.
    EXPECT_EQ(fileMode(rig.finalConfigPath()), 0600);
    // The core is fed the text the file holds, and judges the value it was written from.
    const FakeXrayCore::RunCall run = rig.core->lastRun();
    EXPECT_EQ(run.assetFolder, rig.dir.path() + QStringLiteral("/xray_geo"));
    EXPECT_EQ(run.configText, rig.finalConfig());
    EXPECT_EQ(run.config, OJson::parse(rig.finalConfig().toStdString()));
    // The bridge must point at the same address and port as the inbound in the file, or packets
    // would go where nothing listens.
    EXPECT_EQ(rig.bridges->lastBridge()->server(), (Tun2socks::SocksServer{QStringLiteral("127.0.0.1"), 40000}));
    EXPECT_TRUE(rig.bridges->lastBridge()->udpEnabled());
    const auto state = rig.snapshot();
    EXPECT_TRUE(state.isRunning);
    EXPECT_TRUE(state.bridgeStarted);
    EXPECT_EQ(state.socks5Port, 40000);
    EXPECT_EQ(state.defaultNameServers, (QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1")}));

    // A second run on a running actor changes nothing and succeeds.
    EXPECT_EQ(actorFailure(rig.run(QStringLiteral("[1]"))), QString());
    // A list is refused on an actor that is not running, as RunFailuresAndWhatTheyLeave shows, so
    // the success above means the second configuration was not judged at all.
    EXPECT_EQ(rig.core->runCount(), 1);
    EXPECT_TRUE(rig.bridges->lastBridge()->isRunning());
}

TEST(XrayTunnelTest, SocketMarkGoesIntoEveryOutbound) {
    // 0x5456 is 21590 in decimal, the form in which the mark appears in the JSON below.
    ActorRig rig(XrayTunnel::Options{0x5456});
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    const auto config = OJson::parse(rig.finalConfig().toStdString());
    // This outbound had no "streamSettings", so the objects around the mark are created for it.
    EXPECT_EQ(config["outbounds"][0]["streamSettings"], OJson::parse(R"({"sockopt":{"mark":21590}})"));
    // Existing socket options stay: the mark is added beside "dialerProxy".
    EXPECT_EQ(config["outbounds"][1]["streamSettings"], OJson::parse(R"({"sockopt":{"dialerProxy":"f","mark":21590}})"));
    // An outbound that is not an object cannot hold a mark and stays as it was.
    EXPECT_EQ(config["outbounds"][2], "broken");
}

TEST(XrayTunnelTest, RunFailuresAndWhatTheyLeave) {
    const struct {
        const char *name;
        // Runs after the rig is built and before run(), so it can change the answers of the core
        // and of the bridge that already exists.
        std::function<void(ActorRig &)> arrange;
        QString config;
        QString failure;
        // Together with fileWritten this shows how far the run got. The order is port, bridge,
        // configuration check, file, core: the list configuration fails with the bridge up and no
        // file, the refusing core with both in place.
        bool bridgeStarted;
        bool fileWritten;
    } cases[] = {
        {"no free port", [](ActorRig &r) { r.core->setPortsAnswer(QList<qint64>{}); }, kNodeConfig,
         QStringLiteral("Failed to allocate a free port for SOCKS5 tunnel"), false, false},
        {"ports refused",
         [](ActorRig &r) {
             r.core->setPortsAnswer(XrayCoreFailure{XrayCoreFailure::Code::noFreePort, QStringLiteral("no free port: EMFILE")});
         },
         kNodeConfig, QStringLiteral("Invalid response from Xray: no free port: EMFILE"), false, false},
        {"port out of range", [](ActorRig &r) { r.core->setPortsAnswer(QList<qint64>{65536}); }, kNodeConfig,
         QStringLiteral("SOCKS5 setup error: the free port 65536 is out of range"), false, false},
        // No bridge could ever carry a packet: the start fails instead of reporting a dead VPN.
        {"bridge refuses", [](ActorRig &r) { r.bridges->lastBridge()->refuseNextStart(QStringLiteral("no route")); },
         kNodeConfig, QStringLiteral("SOCKS5 setup error: failed to bind XRay: no route"), false, false},
        {"list configuration", [](ActorRig &) {}, QStringLiteral("[1]"),
         QStringLiteral("Invalid Xray configuration provided"), true, false},
        {"core refuses",
         [](ActorRig &r) { r.core->setRunFailure({XrayCoreFailure::Code::noCore, QStringLiteral("no core")}); },
         kNodeConfig, QStringLiteral("Invalid response from Xray: no core"), true, true},
    };
    for (const auto &c : cases) {
        ActorRig rig;
        c.arrange(rig);
        const QString failure = actorFailure(rig.run(c.config));
        // The second condition is needed because every string starts with an empty one: a row
        // without an expected text would pass on any failure.
        EXPECT_TRUE(failure.startsWith(c.failure) && !c.failure.isEmpty()) << c.name << ": " << failure.toStdString();
        const auto state = rig.snapshot();
        EXPECT_FALSE(state.isRunning) << c.name;
        EXPECT_EQ(state.bridgeStarted, c.bridgeStarted) << c.name;
        EXPECT_EQ(QFile::exists(rig.finalConfigPath()), c.fileWritten) << c.name;
        // What the failed run set up stays until stop(), which takes it down.
        rig.actor->stop().waitForFinished();
        EXPECT_FALSE(rig.snapshot().bridgeStarted) << c.name;
        // The bridge is told to stop once in each row, including those where it never started.
        EXPECT_EQ(rig.bridges->lastBridge()->stopCount(), 1) << c.name;
    }
}

TEST(XrayTunnelTest, PumpWritesEachBatchThenArmsTheNextRead) {
    ActorRig rig;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    // The read is armed from the actor's thread, possibly after the run's future has finished, so
    // the test waits for it before counting.
    ASSERT_TRUE(waitUntil([&] { return rig.flow->readPending(); }));
    EXPECT_EQ(rig.flow->readsArmed(), 1);

    QByteArray dropped = ipv4Packet(30);
    // The version nibble becomes 15, neither 4 nor 6, so the pump has to leave this packet out.
    dropped[0] = '\xff';
    ASSERT_TRUE(rig.flow->deliver({ipv4Packet(40), dropped, ipv4Packet(60)}));
    // The next read is armed after the batch has been written, so once it is pending the bridge's
    // list is complete.
    ASSERT_TRUE(waitUntil([&] { return rig.flow->readPending(); }));
    EXPECT_EQ(rig.flow->readsArmed(), 2);
    EXPECT_EQ(rig.bridges->lastBridge()->written(), (QList<QByteArray>{ipv4Packet(40), ipv4Packet(60)}));
    // The second number counts what was sent to the bridge: 40 + 60 = 100. The 30 bytes of the
    // dropped packet are not in it.
    EXPECT_EQ(rig.snapshot().bytes, BytesTransferred(0, 100));

    // A read in flight at the stop still lands: its batch must go nowhere.
    rig.actor->stop().waitForFinished();
    ASSERT_TRUE(rig.flow->deliver({ipv4Packet(50)}));
    // The first wait covers the work queued by the delivery, the second whatever that work queued
    // in turn.
    rig.settle();
    rig.settle();
    EXPECT_EQ(rig.bridges->lastBridge()->written().size(), 2);
    // Still 2: after a stop the late batch does not arm another read.
    EXPECT_EQ(rig.flow->readsArmed(), 2);
    EXPECT_EQ(rig.snapshot().bytes, BytesTransferred(0, 100));
}

TEST(XrayTunnelTest, CountsPassFourGibibytes) {
    ActorRig rig;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    ASSERT_TRUE(waitUntil([&] { return rig.flow->readPending(); }));
    // Two packets at 3,000,000,000 bytes make 6,000,000,000, more than the 4,294,967,296 values of
    // a 32-bit count, which would wrap to 1,705,032,704. The total follows what the bridge reports
    // as taken, not the 20 bytes of each packet.
    rig.bridges->lastBridge()->setTakenPerPacket(3'000'000'000LL);
    ASSERT_TRUE(rig.flow->deliver({ipv4Packet(20), ipv4Packet(20)}));
    ASSERT_TRUE(waitUntil([&] { return rig.flow->readPending(); }));
    EXPECT_EQ(rig.snapshot().bytes.sent, 6'000'000'000ULL);
}

TEST(XrayTunnelTest, PacketsFromTheBridgeReachTheSystemWithTheirFamily) {
    ActorRig rig;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    const auto writer = rig.bridges->lastWriter();
    // 40 bytes in all. The length 4 is given explicitly because the literal contains zero bytes,
    // at which a plain C string would end.
    const QByteArray ipv6 = QByteArray("\x60\x00\x00\x00", 4) + QByteArray(36, '\0');
    const QByteArray ipv4 = ipv4Packet(20);
    // The version nibble is 0. Unlike the pump, which drops such packets, this direction passes
    // them on with the same family as IPv4.
    const QByteArray other = QByteArray(12, '\0');
    const QByteArray empty;
    qint64 n = -7;
    // The null pointer is cast so that the braced list has a single element type.
    for (const QByteArray *packet : {&ipv6, &ipv4, &other, &empty, static_cast<const QByteArray *>(nullptr)})
        EXPECT_TRUE(writer->write(packet, &n));
    EXPECT_EQ(n, -7); // the count is left untouched
    rig.settle();
    // The empty and the null packet were accepted by write() but do not reach the flow. IPv6 is
    // handed over with family 30, everything else with 2.
    EXPECT_EQ(rig.flow->written(), (QList<std::pair<QByteArray, int>>{{ipv6, 30}, {ipv4, 2}, {other, 2}}));
    EXPECT_EQ(rig.snapshot().bytes, BytesTransferred(40 + 20 + 12, 0));

    // Without a flow the packet goes nowhere, yet it is counted.
    rig.flow.reset();
    rig.actor.reset();
    // (the rig's own reference is gone; a fresh actor shows the rule)
    auto flow = std::make_shared<FakePacketFlow>();
    auto actor = XrayTunnel::create(flow, {std::make_shared<FakeXrayCore>(), rig.bridges->make()});
    ASSERT_EQ(actorFailure(actor->run(rig.dir.path(), TunvaleJson::Json::parse(kNodeConfig.toStdString()), rig.finalConfigPath(),
                                      std::nullopt)),
              QString());
    // Reset after the run has succeeded, so the start itself still had its flow.
    flow.reset();
    rig.bridges->lastWriter()->write(&ipv4, nullptr);
    // A new actor counts from zero, so the 20 bytes of this packet are the whole total.
    EXPECT_EQ(actorResult(actor->bytesTransferred()), BytesTransferred(20, 0));
    // The rig's destructor calls stop() through this pointer, so it must not stay empty; this also
    // gets the second actor stopped.
    rig.actor = actor;
}

// The bridge may hand over runs of segments only when the flow takes them; a run reaches the
// flow whole, and counts as the bytes of the segments it stands for.
TEST(XrayTunnelTest, RunsOfSegmentsReachOnlyAFlowThatTakesThemAndCountAsTheirSegments) {
    {
        // In a scope of its own, so this rig is stopped before the second one is built. Its flow
        // keeps the default, which takes no runs.
        ActorRig plain;
        ASSERT_EQ(actorFailure(plain.run(kNodeConfig)), QString());
        EXPECT_FALSE(plain.bridges->lastWriter()->acceptsSegmentRuns());
    }
    ActorRig rig;
    // Set before run(), so the writer fetched below comes from a start that already had the flag
    // on.
    rig.flow->takesRuns = true;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    const auto writer = rig.bridges->lastWriter();
    ASSERT_TRUE(writer->acceptsSegmentRuns());
    const QByteArray before = ipv4Packet(20), after = ipv4Packet(40);
    // 3 segments of 1000 bytes and one of 500 behind 40-byte headers: 3 * 40 more than the run.
    const QByteArray run = ipv4Packet(40 + 3500);
    writer->write(&before, nullptr);
    // The arguments after the packet are the segment size, the number of segments and the header
    // length.
    EXPECT_TRUE(writer->writeSegmentRun(run, 1000, 4, 40));
    writer->write(&after, nullptr);
    rig.settle();
    EXPECT_EQ(rig.flow->written(), (QList<std::pair<QByteArray, int>>{{before, 2}, {after, 2}}));
    ASSERT_EQ(rig.flow->runs().size(), 1);
    // The flow gets the run as one packet together with its segment size; it is not split on the
    // way.
    EXPECT_EQ(rig.flow->runs().first().packet, run);
    EXPECT_EQ(rig.flow->runs().first().segmentSize, 1000);
    // Cut into segments, the run would carry four headers instead of one: 3540 + 3 * 40 = 3660.
    // With the single packets that makes 20 + 3660 + 40 = 3720.
    EXPECT_EQ(rig.snapshot().bytes, BytesTransferred(20 + (run.size() + 3 * 40) + 40, 0));
}

TEST(XrayTunnelTest, CloseFromTheBridgeStopsEverythingButKeepsTheCounts) {
    ActorRig rig;
    ASSERT_EQ(actorFailure(rig.run(kNodeConfig)), QString());
    const QByteArray packet = ipv4Packet(20);
    // Written before the close, so there is a count that the close could lose.
    rig.bridges->lastWriter()->write(&packet, nullptr);
    EXPECT_TRUE(rig.bridges->lastWriter()->close());
    // close() returns before the actor has finished stopping, so the state is read after the queue
    // has been worked off.
    rig.settle();
    const auto state = rig.snapshot();
    EXPECT_FALSE(state.isRunning);
    EXPECT_FALSE(state.bridgeStarted);
    // The port stays in the snapshot after the stop, so it does not show that a tunnel is up;
    // isRunning does.
    EXPECT_EQ(state.socks5Port, 40000);
    EXPECT_EQ(state.bytes, BytesTransferred(20, 0));
    EXPECT_EQ(rig.core->stopCount(), 1);
    EXPECT_EQ(rig.bridges->lastBridge()->stopCount(), 1);
}

TEST(XrayTunnelTest, StopNeedsNoRunAndIgnoresTheCoresFailure) {
    ActorRig rig;
    // The core's stop will fail, yet the actor's future must finish without an error.
    rig.core->setStopFailure({XrayCoreFailure::Code::noCore, QStringLiteral("gone")});
    EXPECT_EQ(actorFailure(rig.actor->stop()), QString());
    // The core is told to stop even though no run came before.
    EXPECT_EQ(rig.core->stopCount(), 1);
    EXPECT_FALSE(rig.snapshot().isRunning);
}

TEST(XrayTunnelTest, ScanReadsTheVersionNibble) {
    // The high nibble alone decides: 0x45 gives 4, 0x60 and 0x6f both give 6, while 0x00 and 0x55
    // give no version. An empty packet has no first byte to read and gives none either.
    const struct {
        QByteArray packet;
        std::optional<XrayTunnel::IPVersion> version;
    } cases[] = {
        {QByteArray("\x45", 1), XrayTunnel::IPVersion::IPv4},
        {QByteArray("\x60", 1), XrayTunnel::IPVersion::IPv6},
        {QByteArray("\x6f\x00", 2), XrayTunnel::IPVersion::IPv6},
        {QByteArray("\x00", 1), std::nullopt},
        {QByteArray("\x55", 1), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XrayTunnel::scan(c.packet), c.version) << c.packet.toHex().toStdString();
}

namespace {

// Whether thread tid of this process is asleep (waiting for a lock, a condition or an event).
bool threadSleeps(pid_t tid) {
    // Linux keeps one such status line for each thread of the process.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    // An unreadable file counts as awake, so the caller goes on polling and does not take it for a
    // sleeping thread.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The thread's name stands in parentheses and may itself contain spaces or a closing one, so
    // the search runs from the end of the line.
    const qsizetype afterName = line.lastIndexOf(')');
    // The state letter follows the parenthesis and one space: in "12 (a b) S 1" it is the "S",
    // found two places after the ")". A running thread has "R" there.
    return afterName >= 0 && line.mid(afterName + 2, 1) == "S";
}

} // namespace

// tunvale ends its actors' threads before the application object goes: a thread still busy then,
// its actor not yet deleted, would run on into the process's exit.
TEST(XrayTunnelTest, EndingActorThreadsWaitsForAReleasedActorToBeDeleted) {
    auto flow = std::make_shared<FakePacketFlow>();
    std::shared_ptr<XrayTunnel> actor =
        XrayTunnel::create(flow, {std::make_shared<FakeXrayCore>(), FakeBridges().make()});
    std::atomic<bool> deleted = false;
    // Connected without a context object, so the lambda runs directly in the thread that deletes
    // the actor; that is why the flag is atomic.
    QObject::connect(actor.get(), &QObject::destroyed, [&deleted] { deleted = true; });
    // Taken while the actor still exists. QPointer turns null when the thread object is deleted,
    // which the last check relies on.
    const QPointer<QThread> thread = actor->thread();
    // Busy when it is released, as an actor still stopping its core is: its deletion queues behind
    // work that goes on until this thread is asleep, waiting for it (or the call returned).
    QSemaphore busy;
    QSemaphore goOn;
    // The actor lives in another thread, so this call is queued there and returns at once. The
    // semaphores are captured by reference and must outlive the queued work.
    QMetaObject::invokeMethod(actor.get(), [&busy, &goOn] {
        busy.release();
        goOn.acquire();
    });
    // Returns once the actor's thread is inside the blocking work, so the release below is certain
    // to find it busy.
    busy.acquire();
    actor.reset();
    // Read here and not in the releaser, where it would give that thread's own id.
    const pid_t self = ::gettid();
    std::atomic<bool> called = false;
    std::atomic<bool> returned = false;
    std::thread releaser([&] {
        // Without this wait, a sleep of the test's thread before the call could pass for waiting
        // inside it.
        while (!called)
            std::this_thread::yield();
        // The check on returned ends the loop if the call comes back without having slept, so the
        // actor's thread is let go in that case too.
        while (!returned && !threadSleeps(self))
            std::this_thread::yield();
        goOn.release();
    });
    called = true;
    XrayTunnel::endActorThreads(std::chrono::seconds(5));
    returned = true;
    // Joined before the checks, because the releaser uses the flags and the semaphore on this
    // stack.
    releaser.join();
    // The deletion could not run before goOn was released, so a true flag means that the call
    // waited for it and did not return early.
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(thread.isNull()) << "the finished thread is deleted too";
}
