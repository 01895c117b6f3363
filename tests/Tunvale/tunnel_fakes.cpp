#include "tunnel_fakes.h"

#include "utils/app_clock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <chrono>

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
    mOpened.wait_for(lock, std::chrono::seconds(5), [this] { return mOpen; });
    mWaiting = false;
}

bool TunnelTestLatch::waiting() const {
    std::lock_guard lock(mMutex);
    return mWaiting;
}

XrayCoreResult<QList<qint64>> FakeXrayCore::freePorts(qint64 count) {
    std::lock_guard lock(mMutex);
    mLastPortCount = count;
    return mPortsAnswer;
}

XrayCoreDone FakeXrayCore::run(const QString &assetFolder, const TunvaleJson::Json &config, const QByteArray &configText) {
    std::shared_ptr<TunnelTestLatch> latch;
    {
        std::lock_guard lock(mMutex);
        ++mRuns;
        mLastRun = RunCall{assetFolder, config, configText};
        latch = mRunLatch;
    }
    if (latch)
        latch->waitOpen();
    std::lock_guard lock(mMutex);
    return mRunAnswer;
}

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

std::optional<qint64> FakeTunnel::write(const QByteArray &packet, QString *error) {
    std::lock_guard lock(mMutex);
    if (!packet.isEmpty() && quint8(packet.at(0)) == 0xff) {
        if (error)
            *error = QStringLiteral("dropped");
        return std::nullopt;
    }
    mWritten.append(packet);
    return mTakenPerPacket >= 0 ? mTakenPerPacket : qint64(packet.size());
}

void FakeTunnel::disconnect() {
    std::lock_guard lock(mMutex);
    ++mDisconnects;
}

bool FakeTunnel::isConnected() const {
    std::lock_guard lock(mMutex);
    return mDisconnects == 0;
}

void FakeTunnel::setTakenPerPacket(qint64 bytes) {
    std::lock_guard lock(mMutex);
    mTakenPerPacket = bytes;
}

QList<QByteArray> FakeTunnel::written() const {
    std::lock_guard lock(mMutex);
    return mWritten;
}

int FakeTunnel::disconnectCount() const {
    std::lock_guard lock(mMutex);
    return mDisconnects;
}

std::optional<Tun2socks::OutlineNewClientResult> FakeTun2socks::newClient(const QString &config) {
    std::lock_guard lock(mMutex);
    ++mClients;
    mLastClientConfig = config;
    switch (mClientAnswer) {
    case Answer::none:
        return std::nullopt;
    case Answer::empty:
        return Tun2socks::OutlineNewClientResult{};
    case Answer::error:
        return Tun2socks::OutlineNewClientResult{mClientError, nullptr};
    case Answer::normal:
        break;
    }
    return Tun2socks::OutlineNewClientResult{std::nullopt, std::make_shared<FakeOutlineClient>(config)};
}

std::optional<Tun2socks::ConnectOutlineTunnelResult>
FakeTun2socks::connectOutlineTunnel(std::shared_ptr<Tun2socks::TunWriter> writer,
                                    std::shared_ptr<Tun2socks::OutlineClient>, bool udpEnabled) {
    std::lock_guard lock(mMutex);
    mWriter = std::move(writer);
    mUdp = udpEnabled;
    switch (mTunnelAnswer) {
    case Answer::none:
        return std::nullopt;
    case Answer::empty:
        return Tun2socks::ConnectOutlineTunnelResult{};
    case Answer::error:
        return Tun2socks::ConnectOutlineTunnelResult{mTunnelError, nullptr};
    case Answer::normal:
        break;
    }
    auto tunnel = std::make_shared<FakeTunnel>();
    mTunnels.append(tunnel);
    return Tun2socks::ConnectOutlineTunnelResult{std::nullopt, tunnel};
}

void FakeTun2socks::setClientAnswer(Answer answer, QString error) {
    std::lock_guard lock(mMutex);
    mClientAnswer = answer;
    mClientError = std::move(error);
}

void FakeTun2socks::setTunnelAnswer(Answer answer, QString error) {
    std::lock_guard lock(mMutex);
    mTunnelAnswer = answer;
    mTunnelError = std::move(error);
}

std::shared_ptr<FakeTunnel> FakeTun2socks::lastTunnel() const {
    std::lock_guard lock(mMutex);
    return mTunnels.isEmpty() ? nullptr : mTunnels.last();
}

QList<std::shared_ptr<FakeTunnel>> FakeTun2socks::tunnels() const {
    std::lock_guard lock(mMutex);
    return mTunnels;
}

std::shared_ptr<Tun2socks::TunWriter> FakeTun2socks::lastWriter() const {
    std::lock_guard lock(mMutex);
    return mWriter;
}

QString FakeTun2socks::lastClientConfig() const {
    std::lock_guard lock(mMutex);
    return mLastClientConfig;
}

int FakeTun2socks::clientCount() const {
    std::lock_guard lock(mMutex);
    return mClients;
}

bool FakeTun2socks::lastUdpEnabled() const {
    std::lock_guard lock(mMutex);
    return mUdp;
}

void FakePacketFlow::readPackets(ReadHandler handler) {
    std::lock_guard lock(mMutex);
    mHandler = std::move(handler);
    ++mArmed;
}

bool FakePacketFlow::writePackets(const QList<QByteArray> &packets, const QList<int> &protocols) {
    std::lock_guard lock(mMutex);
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

bool FakePacketFlow::deliver(const QList<QByteArray> &packets) {
    ReadHandler handler;
    {
        std::lock_guard lock(mMutex);
        handler = std::exchange(mHandler, nullptr);
    }
    if (!handler)
        return false;
    QList<int> protocols;
    for (const QByteArray &packet : packets)
        protocols.append(!packet.isEmpty() && (quint8(packet.at(0)) >> 4) == 6 ? protocolIPv6 : protocolIPv4);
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

void FakeTunnelHost::setTunnelNetworkSettings(const TunnelNetworkSettings &settings, SettingsHandler handler) {
    requested.append(settings);
    QTimer::singleShot(0, &mContext, [handler = std::move(handler), error = refusal] { handler(error); });
}

std::optional<TunnelError> FakeTunnelHost::routeTrafficIntoTunnel() {
    ++routeCount;
    return routingFailure;
}

void writeGeoFiles(const QString &geoDir, qint64 geoipBytes, qint64 geositeBytes) {
    QDir().mkpath(geoDir);
    const std::pair<const char *, qint64> files[] = {{"geoip.dat", geoipBytes}, {"geosite.dat", geositeBytes}};
    for (const auto &[name, size] : files) {
        QFile file(geoDir + QLatin1Char('/') + QLatin1String(name));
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
    calls.ensureGeoFiles = [this](QString geoDir, quint64 timeoutSeconds) -> QCoro::Task<void> {
        ++downloads;
        EXPECT_EQ(timeoutSeconds, 45u);
        if (mHold)
            co_await mHold->future();
        if (!mDownloadSizes)
            throw TunnelError(TunnelError::vpnTunnelDomain, 31, QStringLiteral("geo-файлы не загрузились"));
        writeGeoFiles(geoDir, mDownloadSizes->first, mDownloadSizes->second);
    };
    calls.sanitizeConfigForGeo = [this](const TunvaleJson::Json &config, const QString &) {
        ++sanitizes;
        TunvaleJson::Json result = config;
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
    environment.tun2socks = bridge;
    environment.geo = geo.calls();
    environment.clock = appTunnelClock();
    environment.makeCore = [this] {
        auto core = std::make_shared<FakeXrayCore>();
        if (onNewCore)
            onNewCore(*core);
        cores.append(core);
        return core;
    };
    return environment;
}

PacketTunnelProvider::StartCompletion StartOutcome::handler() {
    return [this](std::optional<TunnelError> result) {
        EXPECT_FALSE(done) << "the start completed twice";
        done = true;
        error = std::move(result);
    };
}
