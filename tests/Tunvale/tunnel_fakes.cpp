/*
 * Stands in for everything a PacketTunnelProvider talks to: the core, the bridge, the packet flow,
 * the host, the geo files and the clock. ProviderRig::environment() wires the parts together and
 * hands them to the provider. The fakes record what they are asked and give answers set in
 * advance, so a test normally sets its answers, starts the provider and then reads the records.
 * The core, bridge and flow fakes guard their state with a mutex, since a test may look at them
 * while a call is in progress; the host and geo fakes take no lock. A latch or a held download
 * stops a start halfway, for tests of what happens meanwhile.
 */
#include "tunnel_fakes.h"

#include "utils/app_clock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <chrono>

// Nothing here closes the latch again, so a thread that comes to waitOpen() later passes straight
// through. The lock is released before the waiters are woken, so they need not block on it.
void TunnelTestLatch::open() {
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
    }
    mOpened.notify_all();
}

void TunnelTestLatch::waitOpen() {
    std::unique_lock lock(mMutex);
    mWaiting = true;
    // Gives up after five seconds, so a test that forgets open() goes on instead of hanging. The
    // caller is not told which of the two happened.
    mOpened.wait_for(lock, std::chrono::seconds(5), [this] { return mOpen; });
    mWaiting = false;
}

bool TunnelTestLatch::waiting() const {
    std::lock_guard lock(mMutex);
    return mWaiting;
}

// The answer does not depend on the count: asking for 3 ports returns the prepared list, whatever
// its length. The count is only kept for lastPortCount().
XrayCoreResult<QList<qint64>> FakeXrayCore::freePorts(qint64 count) {
    std::lock_guard lock(mMutex);
    mLastPortCount = count;
    return mPortsAnswer;
}

// The call is recorded before the wait, so runCount() already includes a run that is still held on
// the latch.
XrayCoreDone FakeXrayCore::run(const QString &assetFolder, const TunvaleJson::Json &config, const QByteArray &configText) {
    std::shared_ptr<TunnelTestLatch> latch;
    {
        std::lock_guard lock(mMutex);
        ++mRuns;
        mLastRun = RunCall{assetFolder, config, configText};
        latch = mRunLatch;
    }
    // Waits on a copy of the pointer with the mutex released. Holding it would block stop(),
    // runCount() and the setters for as long as the run is held.
    if (latch)
        latch->waitOpen();
    // The answer is read after the wait, so a failure set while the run was held still decides its
    // result.
    std::lock_guard lock(mMutex);
    return mRunAnswer;
}

// Only counts and answers. It does not open the latch, so a held run stays held until the test
// opens it or the wait times out.
XrayCoreDone FakeXrayCore::stop() {
    std::lock_guard lock(mMutex);
    ++mStops;
    return mStopAnswer;
}

XrayCoreResult<QString> FakeXrayCore::version() { return QStringLiteral("1.8.4"); }

void FakeXrayCore::setPortsAnswer(XrayCoreResult<QList<qint64>> answer) {
    std::lock_guard lock(mMutex);
    mPortsAnswer = std::move(answer);
}

void FakeXrayCore::setRunFailure(XrayCoreFailure failure) {
    std::lock_guard lock(mMutex);
    mRunAnswer = std::move(failure);
}

void FakeXrayCore::setStopFailure(XrayCoreFailure failure) {
    std::lock_guard lock(mMutex);
    mStopAnswer = std::move(failure);
}

void FakeXrayCore::holdRunOn(std::shared_ptr<TunnelTestLatch> latch) {
    std::lock_guard lock(mMutex);
    mRunLatch = std::move(latch);
}

int FakeXrayCore::runCount() const {
    std::lock_guard lock(mMutex);
    return mRuns;
}

int FakeXrayCore::stopCount() const {
    std::lock_guard lock(mMutex);
    return mStops;
}

FakeXrayCore::RunCall FakeXrayCore::lastRun() const {
    std::lock_guard lock(mMutex);
    return mLastRun;
}

qint64 FakeXrayCore::lastPortCount() const {
    std::lock_guard lock(mMutex);
    return mLastPortCount;
}

// The arguments are recorded even when the start is refused, so a test can check what was offered
// to a bridge that never ran.
std::optional<QString> FakeBridge::start(std::shared_ptr<Tun2socks::TunWriter> writer,
                                         const Tun2socks::SocksServer &server, bool udpEnabled) {
    std::lock_guard lock(mMutex);
    mWriter = std::move(writer);
    mServer = server;
    mUdp = udpEnabled;
    mStarted = !mStartError;
    return mStartError;
}

std::optional<qint64> FakeBridge::write(const QByteArray &packet, QString *error) {
    std::lock_guard lock(mMutex);
    // A first byte of 0xff would mean IP version 15, which no real packet here has, so tests can
    // use it to ask for a refusal. Such a packet is not added to written().
    if (!packet.isEmpty() && quint8(packet.at(0)) == 0xff) {
        if (error)
            *error = QStringLiteral("dropped");
        return std::nullopt;
    }
    mWritten.append(packet);
    // A negative setting means the whole packet is reported as taken. With 10 set, a 60-byte
    // packet is reported as 10 bytes taken, though all 60 are kept in written().
    return mTakenPerPacket >= 0 ? mTakenPerPacket : qint64(packet.size());
}

void FakeBridge::stop() {
    std::lock_guard lock(mMutex);
    ++mStops;
}

bool FakeBridge::isRunning() const {
    std::lock_guard lock(mMutex);
    // The stop count never goes down, so after one stop a bridge no longer counts as running, even
    // if it is started again.
    return mStarted && mStops == 0;
}

void FakeBridge::refuseNextStart(QString error) {
    std::lock_guard lock(mMutex);
    mStartError = std::move(error);
}

void FakeBridge::setTakenPerPacket(qint64 bytes) {
    std::lock_guard lock(mMutex);
    mTakenPerPacket = bytes;
}

QList<QByteArray> FakeBridge::written() const {
    std::lock_guard lock(mMutex);
    return mWritten;
}

int FakeBridge::stopCount() const {
    std::lock_guard lock(mMutex);
    return mStops;
}

std::shared_ptr<Tun2socks::TunWriter> FakeBridge::writer() const {
    std::lock_guard lock(mMutex);
    return mWriter;
}

Tun2socks::SocksServer FakeBridge::server() const {
    std::lock_guard lock(mMutex);
    return mServer;
}

bool FakeBridge::udpEnabled() const {
    std::lock_guard lock(mMutex);
    return mUdp;
}

std::shared_ptr<FakeBridge> FakeBridges::make() {
    std::lock_guard lock(mMutex);
    auto bridge = std::make_shared<FakeBridge>(mStartError);
    mBridges.append(bridge);
    return bridge;
}

// The factory keeps a plain pointer to this object, which must outlive every provider that holds
// the factory.
Tun2socks::BridgeFactory FakeBridges::factory() {
    return [this] { return make(); };
}

void FakeBridges::setStartError(std::optional<QString> error) {
    std::lock_guard lock(mMutex);
    mStartError = std::move(error);
}

QList<std::shared_ptr<FakeBridge>> FakeBridges::bridges() const {
    std::lock_guard lock(mMutex);
    return mBridges;
}

std::shared_ptr<FakeBridge> FakeBridges::lastBridge() const {
    std::lock_guard lock(mMutex);
    return mBridges.isEmpty() ? nullptr : mBridges.last();
}

// Null both before a bridge is made and before the last one is started.
std::shared_ptr<Tun2socks::TunWriter> FakeBridges::lastWriter() const {
    const auto bridge = lastBridge();
    return bridge ? bridge->writer() : nullptr;
}

void FakePacketFlow::readPackets(ReadHandler handler) {
    std::lock_guard lock(mMutex);
    mHandler = std::move(handler);
    ++mArmed;
}

bool FakePacketFlow::writePackets(const QList<QByteArray> &packets, const QList<int> &protocols) {
    std::lock_guard lock(mMutex);
    // A packet without a matching protocol is recorded with -1, so a test sees the mismatch in the
    // list lengths.
    for (qsizetype i = 0; i < packets.size(); ++i)
        mWritten.append({packets.at(i), protocols.value(i, -1)});
    return true;
}

bool FakePacketFlow::writeSegmentRun(const Tun2socks::TcpSegmentRun &run) {
    std::lock_guard lock(mMutex);
    if (!takesRuns)
        return false;
    mRuns.append(run);
    return true;
}

QList<Tun2socks::TcpSegmentRun> FakePacketFlow::runs() const {
    std::lock_guard lock(mMutex);
    return mRuns;
}

// Plays the system handing over packets. Each armed read is used once: the handler is taken out,
// and another delivery returns false until readPackets() is called again.
bool FakePacketFlow::deliver(const QList<QByteArray> &packets) {
    ReadHandler handler;
    {
        std::lock_guard lock(mMutex);
        handler = std::exchange(mHandler, nullptr);
    }
    if (!handler)
        return false;
    QList<int> protocols;
    // The version is the upper half of the first byte: 0x60 gives 6 and IPv6, 0x45 gives 4 and
    // IPv4. An empty packet or any other version counts as IPv4.
    for (const QByteArray &packet : packets)
        protocols.append(!packet.isEmpty() && (quint8(packet.at(0)) >> 4) == 6 ? protocolIPv6 : protocolIPv4);
    // Called without the lock, because a handler may arm the next read at once, and readPackets()
    // takes the same mutex.
    handler(packets, protocols);
    return true;
}

int FakePacketFlow::readsArmed() const {
    std::lock_guard lock(mMutex);
    return mArmed;
}

bool FakePacketFlow::readPending() const {
    std::lock_guard lock(mMutex);
    return bool(mHandler);
}

QList<std::pair<QByteArray, int>> FakePacketFlow::written() const {
    std::lock_guard lock(mMutex);
    return mWritten;
}

std::optional<TunnelError> FakeTunnelHost::createDevice(const TunnelDevice &device) {
    devices.append(device);
    return refusal;
}

std::optional<TunnelError> FakeTunnelHost::routeTrafficIntoTunnel(const TunnelRouting &routing) {
    routings.append(routing);
    return routingFailure;
}

void writeGeoFiles(const QString &geoDir, qint64 geoipBytes, qint64 geositeBytes) {
    QDir().mkpath(geoDir);
    const std::pair<const char *, qint64> files[] = {{"geoip.dat", geoipBytes}, {"geosite.dat", geositeBytes}};
    for (const auto &[name, size] : files) {
        QFile file(geoDir + QLatin1Char('/') + QLatin1String(name));
        // A negative size means that the file must not exist, while 0 leaves an empty file.
        if (size < 0) {
            file.remove();
            continue;
        }
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray(size, 'g'));
    }
}

TunnelGeoCalls FakeTunnelGeo::calls() {
    TunnelGeoCalls calls;
    calls.geoReady = [](const QString &geoDir) {
        const QFileInfo geoip(geoDir + QStringLiteral("/geoip.dat"));
        const QFileInfo geosite(geoDir + QStringLiteral("/geosite.dat"));
        return geoip.exists() && geosite.exists() && geoip.size() >= 1000 && geosite.size() >= 1000
               && geosite.size() <= 500000;
    };
    // The closure must live until the task ends, because the captured pointer is read again after
    // the wait. The download result is also read only then, so it can still be changed during a
    // hold.
    calls.ensureGeoFiles = [this](QString geoDir, quint64 timeoutSeconds) -> QCoro::Task<void> {
        ++downloads;
        EXPECT_EQ(timeoutSeconds, 45u);
        if (mHold)
            co_await mHold->future();
        if (!mDownloadSizes)
            throw TunnelError(TunnelErrorCode::geoNotLoaded, QStringLiteral("geo-файлы не загрузились"));
        writeGeoFiles(geoDir, mDownloadSizes->first, mDownloadSizes->second);
    };
    calls.sanitizeConfigForGeo = [this](const TunvaleJson::Json &config, const QString &) {
        ++sanitizes;
        TunvaleJson::Json result = config;
        // Counts the passes over one configuration: the first gives 1, and sanitizing the result
        // again would give 2.
        result["sanitized"] = result.value("sanitized", 0) + 1;
        return result;
    };
    return calls;
}

void FakeTunnelGeo::setDownloadResult(std::optional<std::pair<qint64, qint64>> sizes) { mDownloadSizes = sizes; }

void FakeTunnelGeo::holdDownload() {
    mHold = std::make_shared<QPromise<void>>();
    mHold->start();
}

// The finished promise stays in place, so later downloads go through without waiting until
// holdDownload() makes a new one.
void FakeTunnelGeo::releaseDownload() {
    if (mHold)
        mHold->finish();
}

namespace {

class AppClockTunnelClock : public TunnelClock {
public:
    qint64 nowMs() const override { return AppClock::nowMs(); }
    void schedule(qint64 delayMs, std::function<void()> fn) override { AppClock::backend().schedule(delayMs, std::move(fn)); }
};

} // namespace

std::shared_ptr<TunnelClock> appTunnelClock() { return std::make_shared<AppClockTunnelClock>(); }

PacketTunnelProvider::Environment ProviderRig::environment() {
    PacketTunnelProvider::Environment environment;
    environment.host = host;
    environment.makeBridge = bridges->factory();
    environment.geo = geo.calls();
    environment.clock = appTunnelClock();
    // Captures the rig, which must outlive the environment. The hook runs before the provider gets
    // the core, so a test can set failures or a latch ahead of the first run.
    environment.makeCore = [this] {
        auto core = std::make_shared<FakeXrayCore>();
        if (onNewCore)
            onNewCore(*core);
        cores.append(core);
        return core;
    };
    return environment;
}

namespace {

// Writes through a plain pointer when the start completes, so the outcome must stay alive, at the
// same address, until then.
QCoro::Task<> recordStart(StartOutcome *outcome, QCoro::Task<std::optional<TunnelError>> start) {
    std::optional<TunnelError> result = co_await std::move(start);
    EXPECT_FALSE(outcome->done) << "the start completed twice";
    outcome->done = true;
    outcome->error = std::move(result);
}

} // namespace

void StartOutcome::watch(QCoro::Task<std::optional<TunnelError>> start) {
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    recordStart(this, std::move(start));
}
