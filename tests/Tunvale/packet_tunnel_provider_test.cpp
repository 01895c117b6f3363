/*
 * Drives a PacketTunnelProvider through starts and stops against the fixture's rig, whose host,
 * geo source, bridges and cores record what was asked of them. A test first puts files in place
 * and sets failures or holds on the rig, then starts the provider, and either waits for the
 * outcome or stops it midway. Results are read from the outcome, the tunnel log, the files in the
 * container and the rig's counters. Together the tests pin the order of a start: device, geo
 * files, configuration, bridge, core, routing. They also pin that a start which fails or is
 * abandoned leaves no actor running.
 */
#include "provider_fixture.h"
#include "tunvale_json.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using OJson = nlohmann::ordered_json;

namespace {

// Compared character for character with the error's description and with the log, so a change of
// the provider's wording has to be made here as well.
const QString kNoConfig = QStringLiteral("Нет конфига VPN в App Group");
// Expected both when the geo files were absent from the beginning and when the start itself has
// just removed an oversized geosite.dat.
const QString kGeoMissing = QStringLiteral("geo: нет в App Group — пробую докачать перед стартом");

// XDG_DATA_HOME below a plain file: no container can be made there.
class ProviderWithoutAppGroup {
public:
    // A folder cannot be made below a regular file, whatever the permissions, so this also works
    // when the tests run as root. The old value is saved before it is replaced.
    explicit ProviderWithoutAppGroup(const TempXdg &xdg) : mOld(qgetenv("XDG_DATA_HOME")) {
        const QString blocker = xdg.path() + QStringLiteral("/blocker");
        QFile file(blocker);
        file.open(QIODevice::WriteOnly);
        qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
    }
    // Puts the variable back at the end of the block, before the test looks into the container for
    // a log.
    ~ProviderWithoutAppGroup() { qputenv("XDG_DATA_HOME", mOld); }

private:
    QByteArray mOld;
};

} // namespace

using PacketTunnelProviderTest = ProviderFixture;

// The outcome is declared outside the inner block so that it can be checked after the environment
// is restored. Its done flag is read without waiting: the start has to answer within the call.
TEST_F(PacketTunnelProviderTest, WithoutTheAppGroupTheStartFailsAtOnceLeavingNoLog) {
    StartOutcome outcome;
    {
        ProviderWithoutAppGroup denied(xdg);
        outcome.watch(provider->start());
        ASSERT_TRUE(outcome.done); // before the device was asked for
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->code() == TunnelErrorCode::noActiveConfig);
    EXPECT_EQ(outcome.error->description(), kNoConfig);
    EXPECT_TRUE(rig.host->devices.isEmpty());
    EXPECT_FALSE(QFile::exists(container() + QStringLiteral("/vpn_tunnel_last_error.txt")));
}

TEST_F(PacketTunnelProviderTest, WithoutTheActiveConfigurationTheLogHoldsTwoLines) {
    // This line must be gone afterwards. The list below is compared whole, so the test also shows
    // that a start clears the log of the one before.
    VpnAppGroup::TunnelLog::append(QStringLiteral("a line of the previous start"));
    StartOutcome outcome;
    outcome.watch(provider->start());
    ASSERT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->code() == TunnelErrorCode::noActiveConfig);
    EXPECT_EQ(logMessages(), (QStringList{QStringLiteral("startTunnel"), QStringLiteral("tunnel failed: [other] ") + kNoConfig}));
    EXPECT_TRUE(rig.host->devices.isEmpty());
}

TEST_F(PacketTunnelProviderTest, RefusedNetworkSettingsEndTheStartBeforeTheGeoFiles) {
    prepareStart();
    // The cause given here becomes the label [no-capability] in the log line, and the refusal's
    // text follows behind "network settings: ".
    rig.host->refusal = TunnelError(TunnelErrorCode::networkSettingsRefused,
                                    QStringLiteral("tunvale needs CAP_NET_ADMIN (sudo setcap cap_net_admin+ep /x/tunvale)"),
                                    TunnelFailureCause::noCapability);
    const auto outcome = startAndWait();
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->code() == TunnelErrorCode::networkSettingsRefused);
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("startTunnel"),
                           QStringLiteral("tunnel failed: [no-capability] network settings: tunvale needs CAP_NET_ADMIN "
                                          "(sudo setcap cap_net_admin+ep /x/tunvale)")}));
    // Neither a sanitising nor a core: the start ended at the device and went no further.
    EXPECT_EQ(rig.geo.sanitizes, 0);
    EXPECT_TRUE(rig.cores.isEmpty());
}

TEST_F(PacketTunnelProviderTest, NetworkSettingsAreTheTunnelsFixedOnes) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_EQ(rig.host->devices.size(), 1);
    const TunnelDevice &device = rig.host->devices.first();
    EXPECT_EQ(device.mtu, 1500);
    EXPECT_EQ(device.addresses, (QList<InterfaceAddress>{{QStringLiteral("198.18.0.1"), 16}, {QStringLiteral("fd00::1"), 64}}));
    // Traffic is routed into the tunnel only once the core runs.
    ASSERT_EQ(rig.host->routings.size(), 1);
    // The two prefixes of length zero match every IPv4 and every IPv6 address.
    const TunnelRouting &routing = rig.host->routings.first();
    EXPECT_EQ(routing.routes, (QStringList{QStringLiteral("0.0.0.0/0"), QStringLiteral("::/0")}));
    EXPECT_EQ(routing.dnsServers, (QStringList{QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")}));
}

TEST_F(PacketTunnelProviderTest, OversizedGeositeIsRemovedAndFetchedAgain) {
    // The rows sit on both sides of the size limit. A geosite.dat of 500000 bytes is kept and
    // nothing is downloaded; one of 500001 is removed, is then reported missing, and is downloaded
    // once.
    const struct {
        qint64 geositeBytes;
        QStringList geoLines;
        int downloads;
    } cases[] = {
        {500000, {QStringLiteral("geo: ready (App Group)")}, 0},
        {500001, {QStringLiteral("geo: removed stale merged geosite.dat (500001 bytes)"), kGeoMissing}, 1},
    };
    for (const auto &c : cases) {
        // Each row gets its own data folder, rig and provider, so the files and the download count
        // of the first row cannot show up in the second. The provider is declared last and so is
        // destroyed first, while the rig it was built from still exists.
        TempXdg fresh;
        ProviderRig caseRig;
        PacketTunnelProvider caseProvider(caseRig.environment());
        writeActiveConfig(R"({"outbounds":[{"protocol":"vless","tag":"proxy"}]})");
        writeGeoFiles(geoDir(), 2000, c.geositeBytes);
        StartOutcome outcome;
        outcome.watch(caseProvider.start());
        ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
        EXPECT_FALSE(outcome.error) << c.geositeBytes;
        QStringList expected{QStringLiteral("startTunnel")};
        expected << c.geoLines << QStringLiteral("Xray running OK");
        EXPECT_EQ(logMessages(), expected) << c.geositeBytes;
        EXPECT_EQ(caseRig.geo.downloads, c.downloads) << c.geositeBytes;
        // A size of 2000 shows that the file was really replaced by the download; a kept file
        // still has the size the row gave it.
        EXPECT_EQ(QFileInfo(geoDir() + QStringLiteral("/geosite.dat")).size(), c.downloads ? 2000 : c.geositeBytes);
        // The flag is shared, not a local variable: a failed ASSERT returns from the test while
        // the stop may still be under way.
        auto stopped = std::make_shared<bool>(false);
        recordStop(stopped, caseProvider.stop(PacketTunnelProvider::StopReason::userRequested));
        ASSERT_TRUE(waitUntil([&] { return *stopped; }));
    }
}

TEST_F(PacketTunnelProviderTest, GeoDownloadFailureFailsTheStartWithItsError) {
    // Only the configuration is written, no geo files, so the start has to go to the download, and
    // nullopt makes that fail.
    writeActiveConfig(R"({"outbounds":[]})");
    rig.geo.setDownloadResult(std::nullopt);
    const auto outcome = startAndWait();
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->code() == TunnelErrorCode::geoNotLoaded);
    EXPECT_EQ(logMessages(), (QStringList{QStringLiteral("startTunnel"), kGeoMissing,
                                          QStringLiteral("tunnel failed: [other] geo-файлы не загрузились")}));
    EXPECT_TRUE(QDir(geoDir()).exists()); // made by the start when missing
    EXPECT_TRUE(rig.cores.isEmpty());
}

TEST_F(PacketTunnelProviderTest, ConfigurationThatIsNoJsonObjectFailsTheStart) {
    // Only the beginning of the log line is compared, so rows can leave out the details behind it.
    // "[1]" is valid JSON but no object, hence a code of its own. The byte 0xff never occurs in
    // UTF-8, so that row already fails as a file that was not read. The last row holds 200000
    // zeros and one more, 200001 values against a limit of 100000.
    const struct {
        QByteArray config;
        TunnelErrorCode code;
        QString line;
    } cases[] = {
        {"[1]", TunnelErrorCode::activeConfigNotObject, QStringLiteral("tunnel failed: [config-refused] Некорректный JSON конфига")},
        // The provider never converts share links.
        {"vless://uuid@example.com:443?security=tls#node", TunnelErrorCode::configNotJson,
         QStringLiteral("tunnel failed: [config-refused] The data couldn't be read because it isn't valid JSON: ")},
        {"", TunnelErrorCode::configNotJson, QStringLiteral("tunnel failed: [config-refused] The data couldn't be read")},
        {"{\"remarks\":\"\xff\"}", TunnelErrorCode::fileNotRead,
         QStringLiteral("tunnel failed: [config-refused] The file “vpn_active_config.json” couldn’t be read: its text is not UTF-8")},
        // A dense node is refused while it is read, before a tree of it is built.
        {"{\"outbounds\":[{\"protocol\":\"vless\"}],\"x\":[" + QByteArray("0,").repeated(200'000) + "0]}",
         TunnelErrorCode::configTooDense,
         QStringLiteral("tunnel failed: [config-refused] The configuration holds more than a node may: more than 100000 values")},
    };
    // A recognisable record that has to survive all the failed starts below; the last checks
    // compare it field by field.
    VpnAppGroup::writeTrafficStats({1, 2, 3, 4, 5});
    writeGeoFiles(geoDir(), 2000, 2000);
    for (const auto &c : cases) {
        writeActiveConfig(c.config);
        LogCapture log;
        const auto outcome = startAndWait();
        ASSERT_TRUE(outcome->error) << c.config.toStdString();
        EXPECT_EQ(outcome->error->code(), c.code) << c.config.toStdString();
        const QStringList messages = logMessages();
        // The beginning of the start, the geo line and the failure. The count stays at three for
        // each row because every start begins a new log.
        ASSERT_EQ(messages.size(), 3) << c.config.toStdString();
        EXPECT_TRUE(messages.last().startsWith(c.line)) << messages.last().toStdString();
        // The caller's error and the log must tell the same story, so the line is compared with
        // the one the error itself produces.
        EXPECT_EQ(messages.last(), outcome->error->failure().logLine());
        EXPECT_TRUE(log.contains(QStringLiteral("tunnel: ") + messages.last())); // the error-level copy
        EXPECT_EQ(activeConfig(), c.config); // not rewritten
    }
    EXPECT_TRUE(rig.cores.isEmpty());
    EXPECT_EQ(stats(), (VpnAppGroup::TrafficStats{1, 2, 3, 4, 5})); // only a success deletes it
    EXPECT_FALSE(provider->tunnel());
}

// The active configuration's path is the caller's to fill: only a regular file within the limit
// is read, without following a link and without waiting on a pipe or device. A sparse file of
// 2 GB, /dev/zero or a FIFO nobody writes fail the start at once and make no core.
TEST_F(PacketTunnelProviderTest, OnlyARegularFileWithinTheLimitIsReadAsTheConfiguration) {
    // The expected texts below spell the numbers out: the limit is 16777216 bytes, one more is
    // 16777217, and 2LL << 30 is 2147483648. A change of the limit means changing those texts too.
    // The LL matters, as that value does not fit a 32-bit int.
    const qint64 limit = PacketTunnelProvider::maxActiveConfigBytes;
    const QByteArray path = QFile::encodeName(activeConfigPath());
    const QString elsewhere = xdg.path() + QStringLiteral("/elsewhere.json");
    // Each make starts from a small regular file at the configuration's path and either grows it
    // or puts something else there. truncate extends a file with a hole, so the 2 GB take up no
    // disk space. The text in why is searched for within the description, not compared whole.
    const struct {
        const char *what;
        std::function<void()> make;
        QString why;
    } cases[] = {
        {"a sparse file of 2 GB",
         [&] { ASSERT_EQ(::truncate(path.constData(), 2LL << 30), 0); },
         QStringLiteral("vpn_active_config.json” couldn’t be read: it is larger than 16777216 bytes (2147483648 bytes)")},
        {"one byte over the limit",
         [&] { ASSERT_EQ(::truncate(path.constData(), limit + 1), 0); },
         QStringLiteral("vpn_active_config.json” couldn’t be read: it is larger than 16777216 bytes (16777217 bytes)")},
        // Read whole (and refused as no JSON): the limit itself is allowed.
        {"exactly the limit",
         [&] { writeActiveConfig(QByteArray(qsizetype(limit), 'x')); },
         QStringLiteral("The data couldn't be read because it isn't valid JSON")},
        {"a link to a good configuration",
         [&] {
             // The target is a valid configuration on purpose: if the link were followed, the
             // start would not fail with the text expected here.
             QFile good(elsewhere);
             ASSERT_TRUE(good.open(QIODevice::WriteOnly));
             good.write(R"({"outbounds":[]})");
             good.close();
             ASSERT_TRUE(QFile::remove(activeConfigPath()));
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
         },
         QStringLiteral("vpn_active_config.json” couldn’t be opened: it is a symbolic link")},
        {"a link to /dev/zero",
         [&] {
             ASSERT_TRUE(QFile::remove(activeConfigPath()));
             ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0);
         },
         QStringLiteral("vpn_active_config.json” couldn’t be opened: it is a symbolic link")},
        {"a FIFO nobody writes",
         [&] {
             // A plain open for reading blocks on a FIFO until someone opens it for writing. The
             // expected text says "read", not "opened", so the open has to come back and the
             // file's type is what refuses it.
             ASSERT_TRUE(QFile::remove(activeConfigPath()));
             ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
         },
         QStringLiteral("vpn_active_config.json” couldn’t be read: it is not a regular file")},
        {"a folder",
         [&] {
             // A folder can be opened for reading, so here too the refusal has to come from the
             // file's type.
             ASSERT_TRUE(QFile::remove(activeConfigPath()));
             ASSERT_TRUE(QDir().mkdir(activeConfigPath()));
         },
         QStringLiteral("vpn_active_config.json” couldn’t be read: it is not a regular file")},
    };
    writeGeoFiles(geoDir(), 2000, 2000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first call removes a file, link or FIFO left by the previous row, the second a
        // folder. The file is then written anew because truncate needs one that exists.
        QFile::remove(activeConfigPath());
        QDir(activeConfigPath()).removeRecursively();
        writeActiveConfig("{}");
        c.make();
        // Should the read wait on the FIFO after all, a writer that comes late ends the wait
        // with no text, so this test fails rather than hangs.
        std::mutex lock;
        std::condition_variable ended;
        bool started = false;
        // Waits up to 20 seconds for started. In a normal run the flag comes long before, and the
        // thread ends without touching the file.
        std::thread rescue([&] {
            std::unique_lock guard(lock);
            if (!ended.wait_for(guard, std::chrono::seconds(20), [&] { return started; })) {
                // Opening the write end releases a reader stuck in its open, and closing it gives
                // that reader the end of the file. With O_NONBLOCK the open fails at once when no
                // reader is there, so the rescue cannot get stuck itself.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        const auto outcome = startAndWait();
        {
            // Setting the flag under the lock keeps the change from falling between the rescue
            // thread's check and its wait, where the notification would be lost.
            const std::lock_guard guard(lock);
            started = true;
        }
        ended.notify_one();
        // Joined before the first ASSERT: that may return from the test, and destroying a thread
        // that is still joinable ends the whole process. The thread also uses this round's locals
        // by reference.
        rescue.join();
        ASSERT_TRUE(outcome->error);
        EXPECT_TRUE(outcome->error->description().contains(c.why)) << outcome->error->description().toStdString();
    }
    EXPECT_TRUE(rig.cores.isEmpty());
    // The file a link pointed at was neither read nor replaced.
    EXPECT_EQ(readFile(elsewhere), R"({"outbounds":[]})");
}

TEST_F(PacketTunnelProviderTest, SuccessfulStartWritesTheSanitisedConfigurationAndStartsTheStatistics) {
    prepareStart();
    // None of the five values is zero, so a record read later with an uploadTotal of 0 can only be
    // a new one.
    VpnAppGroup::writeTrafficStats({1, 2, 3, 4, 5});
    // Moves the clock away from the moment of construction, so connectedAtMs is right only if the
    // time was taken during the start.
    clock->advance(5000);
    LogCapture log;
    ASSERT_FALSE(startAndWait()->error);

    EXPECT_EQ(logMessages(), (QStringList{QStringLiteral("startTunnel"), QStringLiteral("geo: ready (App Group)"),
                                          QStringLiteral("Xray running OK")}));
    EXPECT_TRUE(log.contains(QStringLiteral("tunnel: Xray tunnel running")));
    // The whole text is compared, so the order of the keys counts as well. "sanitized" is 1 here
    // and 2 after the second start.
    EXPECT_EQ(activeConfig(),
              QByteArray(R"({"outbounds":[{"protocol":"vless","tag":"proxy"}],"routing":{"rules":[]},"sanitized":1})"));
    // Readable and writable by the owner alone, also after the start has rewritten the file.
    EXPECT_EQ(fileMode(activeConfigPath()), 0600);
    ASSERT_EQ(rig.cores.size(), 1);
    EXPECT_EQ(rig.cores.first()->runCount(), 1);
    EXPECT_TRUE(provider->tunnel());
    EXPECT_EQ(provider->connectedAtMs(), kConstructedAtMs + 5000);

    // The old record went; the loop's first sample, right away, carries the success moment.
    ASSERT_TRUE(waitUntil([&] { return stats().has_value() && stats()->uploadTotal == 0; }));
    // The record holds seconds, the clock milliseconds: the 5000 added above make 5.0 here.
    EXPECT_EQ(stats()->connectedAt, double(kConstructedAtMs + 5000) / 1000.0);

    // A second start sanitises the file the first one wrote.
    ASSERT_FALSE(startAndWait()->error);
    EXPECT_EQ(activeConfig(),
              QByteArray(R"({"outbounds":[{"protocol":"vless","tag":"proxy"}],"routing":{"rules":[]},"sanitized":2})"));
    stopAndWait();
}

TEST_F(PacketTunnelProviderTest, StopLineCarriesTheReason) {
    using Reason = PacketTunnelProvider::StopReason;
    // Nothing was started, so a stop has to finish and log its line without an actor too. The
    // number in the line is the enumerator's value.
    for (const Reason reason : {Reason::userRequested, Reason::providerFailed}) {
        stopAndWait(reason);
        EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=") + QString::number(int(reason)));
    }
}

TEST_F(PacketTunnelProviderTest, StopAfterAFailedStartDeletesTheStatisticsAndCallsNoActor) {
    prepareStart();
    // The hook has to be set before the start, because the core is made in the course of it.
    rig.onNewCore = [](FakeXrayCore &core) {
        core.setRunFailure({XrayCoreFailure::Code::startFailed, QStringLiteral("the core exited with code 23")});
    };
    const auto outcome = startAndWait();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), TunnelErrorCode::coreAnswer);
    // The failed actor does not keep its bridge or core.
    ASSERT_EQ(rig.cores.size(), 1);
    // The failed start has cleaned up by itself: one stop each for the core and the bridge, before
    // anyone called stop on the provider.
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
    EXPECT_EQ(rig.bridges->lastBridge()->stopCount(), 1);
    EXPECT_FALSE(provider->tunnel());

    // Written by hand, so that the file's absence below is the work of the stop.
    VpnAppGroup::writeTrafficStats({1, 2, 3, 4, 5});
    stopAndWait();
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
    EXPECT_FALSE(QFile::exists(statsPath()));
    // Still one: the stop found no actor and did not stop the old core a second time.
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
}

TEST_F(PacketTunnelProviderTest, BridgeThatCannotStartFailsTheStart) {
    prepareStart();
    rig.bridges->setStartError(QStringLiteral("no route"));
    const auto outcome = startAndWait();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(logMessages().last(), QStringLiteral("tunnel failed: [other] SOCKS5 setup error: failed to bind XRay: no route"));
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Xray running OK")));
    // The core had been made but was never run, so the bridge has to be up before the core starts.
    EXPECT_EQ(rig.cores.first()->runCount(), 0);
    EXPECT_TRUE(rig.host->routings.isEmpty());
}

TEST_F(PacketTunnelProviderTest, RoutingFailureFailsTheStartAndStopsTheActor) {
    prepareStart();
    // The same code as a refused device, but no cause is given, so the log line is labelled
    // [other], and it has no "network settings: " in front.
    rig.host->routingFailure =
        TunnelError(TunnelErrorCode::networkSettingsRefused, QStringLiteral("routes: IPv4 tunnel rule: File exists"));
    const auto outcome = startAndWait();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(logMessages().last(), QStringLiteral("tunnel failed: [other] routes: IPv4 tunnel rule: File exists"));
    // Routing comes after the bridge and the core are running, so its failure has to stop both
    // again.
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
    EXPECT_EQ(rig.bridges->lastBridge()->stopCount(), 1);
    EXPECT_FALSE(provider->hasStatsTask());
}

TEST_F(PacketTunnelProviderTest, StopWhileTheCoreStartsAbandonsTheStart) {
    prepareStart();
    // Shared by the test and the hook, so the latch lives on for a core still held on it if the
    // test returns early.
    auto latch = std::make_shared<TunnelTestLatch>();
    rig.onNewCore = [latch](FakeXrayCore &core) { core.holdRunOn(latch); };
    const auto start = startWithoutWaiting();
    // The stop must come while the core is inside its run; without this wait it could arrive at an
    // earlier step and test something else.
    ASSERT_TRUE(waitUntil([&] { return latch->waiting(); }));

    const auto stopped = stopWithoutWaiting();
    // Gives a stop that wrongly did not wait the chance to report itself before the flag is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(*stopped); // the stop waits for the actor it has to stop
    latch->open();
    ASSERT_TRUE(waitUntil([&] { return *stopped && start->done; }));

    ASSERT_TRUE(start->error);
    EXPECT_TRUE(start->error->code() == TunnelErrorCode::startAbandoned);
    // An abandoned start adds no line of its own, neither a success nor a "tunnel failed".
    EXPECT_EQ(logMessages(), (QStringList{QStringLiteral("startTunnel"), QStringLiteral("geo: ready (App Group)"),
                                          QStringLiteral("stopTunnel reason=1")}));
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
    EXPECT_EQ(rig.bridges->lastBridge()->stopCount(), 1);
    EXPECT_FALSE(provider->tunnel());
    EXPECT_FALSE(provider->hasStatsTask());
    EXPECT_TRUE(rig.host->routings.isEmpty());
    EXPECT_FALSE(QFile::exists(statsPath()));
}

TEST_F(PacketTunnelProviderTest, StopDuringTheGeoDownloadLeavesNoActorBehind) {
    // No geo files are written, so the start goes to the download, which is held there until
    // released.
    writeActiveConfig(R"({"outbounds":[]})");
    rig.geo.holdDownload();
    const auto start = startWithoutWaiting();
    ASSERT_TRUE(waitUntil([&] { return rig.geo.downloads == 1; }));
    // Finishes while the download is still held: with no actor made yet, the stop has nothing to
    // wait for. The start notices it only after the release and then makes no core.
    stopAndWait();
    rig.geo.releaseDownload();
    ASSERT_TRUE(waitUntil([&] { return start->done; }));
    ASSERT_TRUE(start->error);
    EXPECT_EQ(start->error->code(), TunnelErrorCode::startAbandoned);
    EXPECT_TRUE(rig.cores.isEmpty());
    EXPECT_FALSE(provider->tunnel());
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Xray running OK")));
}

// The device is made inside the start call; a stop right after it abandons the start, and what
// the start made is stopped and never routed.
TEST_F(PacketTunnelProviderTest, StopRightAfterTheStartCallAbandonsTheStart) {
    prepareStart();
    const auto start = startWithoutWaiting();
    // Checked before any waiting, so the device must have been asked for within the start call
    // itself.
    EXPECT_EQ(rig.host->devices.size(), 1);
    EXPECT_FALSE(start->done);
    stopAndWait();
    ASSERT_TRUE(waitUntil([&] { return start->done; }));
    ASSERT_TRUE(start->error);
    EXPECT_EQ(start->error->code(), TunnelErrorCode::startAbandoned);
    EXPECT_TRUE(rig.host->routings.isEmpty());
    // How far the start gets before the stop is not fixed, so there may be no core at all; any
    // that was made must have been stopped exactly once.
    for (const auto &core : rig.cores)
        EXPECT_EQ(core->stopCount(), 1);
    EXPECT_FALSE(provider->tunnel());
}

TEST_F(PacketTunnelProviderTest, ReplacedActorIsStopped) {
    prepareStart();
    ASSERT_FALSE(startAndWait()->error);
    const auto first = provider->tunnel();
    ASSERT_FALSE(startAndWait()->error);
    ASSERT_EQ(rig.cores.size(), 2);
    EXPECT_NE(provider->tunnel(), first);
    // The old actor stops on its own thread, without the start waiting for it.
    EXPECT_TRUE(waitUntil([&] {
        // Index 0 is the core and bridge of the first start, index 1 those of the second, in the
        // order they were made.
        return rig.cores.at(0)->stopCount() == 1 && rig.bridges->bridges().at(0)->stopCount() == 1;
    }));
    // Replacing the actor must not touch the new one; its core is stopped only by the stop below.
    EXPECT_EQ(rig.cores.at(1)->stopCount(), 0);

    stopAndWait();
    EXPECT_EQ(rig.cores.at(1)->stopCount(), 1);
    EXPECT_EQ(rig.bridges->bridges().at(1)->stopCount(), 1);
    EXPECT_FALSE(provider->tunnel());
}

// A provider destroyed under a start: the start ends abandoned without touching it, and nothing
// is routed.
TEST_F(PacketTunnelProviderTest, ProviderGoneDuringTheStartEndsItAbandoned) {
    prepareStart();
    const auto start = startWithoutWaiting();
    // From here on the test may not use the provider. The outcome is an object of its own, so the
    // start can still report to it.
    provider.reset();
    ASSERT_TRUE(waitUntil([&] { return start->done; }));
    ASSERT_TRUE(start->error);
    EXPECT_EQ(start->error->code(), TunnelErrorCode::startAbandoned);
    EXPECT_TRUE(rig.host->routings.isEmpty());
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Xray running OK")));
}

// A start reads the node's configuration once: the actor builds the final one from that value and
// the core is fed the very text written to the final file.
TEST_F(PacketTunnelProviderTest, AStartParsesTheConfigurationOnceAndFeedsTheCoreTheFinalText) {
    prepareStart();
    // The counter also holds earlier parses, so only the difference counts. It is taken before the
    // test parses any JSON itself.
    const quint64 parsedBefore = TunvaleJson::documentsParsed();
    ASSERT_FALSE(startAndWait()->error);
    EXPECT_EQ(TunvaleJson::documentsParsed() - parsedBefore, 1u);
    ASSERT_EQ(rig.cores.size(), 1);
    const FakeXrayCore::RunCall run = rig.cores.first()->lastRun();
    EXPECT_EQ(run.assetFolder, geoDir());
    // Compared as text, not as parsed JSON, so a core fed a differently written but equal
    // configuration would fail here.
    EXPECT_EQ(run.configText, readFile(container() + QStringLiteral("/vpn_final_config.json")));
    EXPECT_EQ(run.config["outbounds"], TunvaleJson::Json::parse(R"([{"protocol":"vless","tag":"proxy"}])"));
    stopAndWait();
}
