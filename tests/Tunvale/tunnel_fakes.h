#pragma once

// Fakes of what the tunnel calls: the core, the tun2socks bridge, the packet flow, the
// host's network settings, the geo steps and the clock. The core and the bridge are called on
// the actor's thread, so they lock; the tests read them from the main thread.

#include "packet_flow.h"
#include "packet_tunnel_provider.h"
#include "tun2socks.h"
#include "tunnel_clock.h"
#include "tunnel_geo_calls.h"
#include "tunnel_host.h"
#include "xray_core.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QPromise>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

// Readable texts in the failures of this program's tests.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << '[' << texts.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << ']';
}

// Blocks a thread until opened (or a second passes, so a broken test cannot hang).
class TunnelTestLatch {
public:
    void open();
    void waitOpen();
    bool waiting() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
    bool mWaiting = false;
};

class FakeXrayCore : public XrayCore {
public:
    XrayCoreResult<QList<qint64>> freePorts(qint64 count) override;
    XrayCoreDone run(const QString &assetFolder, const TunvaleJson::Json &config, const QByteArray &configText) override;
    XrayCoreDone stop() override;
    XrayCoreResult<QString> version() override;

    // Answers; defaults: ports [40000], success for run and stop.
    void setPortsAnswer(XrayCoreResult<QList<qint64>> answer);
    void setRunFailure(XrayCoreFailure failure);
    void setStopFailure(XrayCoreFailure failure);
    // run waits for the latch before it answers.
    void holdRunOn(std::shared_ptr<TunnelTestLatch> latch);

    struct RunCall {
        QString assetFolder;
        TunvaleJson::Json config;
        QByteArray configText;
    };
    int runCount() const;
    int stopCount() const;
    RunCall lastRun() const;
    qint64 lastPortCount() const;

private:
    mutable std::mutex mMutex;
    XrayCoreResult<QList<qint64>> mPortsAnswer = QList<qint64>{40000};
    XrayCoreDone mRunAnswer;
    XrayCoreDone mStopAnswer;
    std::shared_ptr<TunnelTestLatch> mRunLatch;
    int mRuns = 0;
    int mStops = 0;
    RunCall mLastRun;
    qint64 mLastPortCount = 0;
};

// A bridge that takes each packet whole, except packets starting with 0xff (dropped);
// takenPerPacket, when set, is reported instead of the size.
class FakeBridge : public Tun2socks::Tun2SocksBridge {
public:
    explicit FakeBridge(std::optional<QString> startError) : mStartError(std::move(startError)) {}
    std::optional<QString> start(std::shared_ptr<Tun2socks::TunWriter> writer, const Tun2socks::SocksServer &server,
                                 bool udpEnabled) override;
    std::optional<qint64> write(const QByteArray &packet, QString *error = nullptr) override;
    void stop() override;
    bool isRunning() const override;

    void refuseNextStart(QString error);
    void setTakenPerPacket(qint64 bytes);
    QList<QByteArray> written() const;
    int stopCount() const;
    std::shared_ptr<Tun2socks::TunWriter> writer() const;
    Tun2socks::SocksServer server() const;
    bool udpEnabled() const;

private:
    mutable std::mutex mMutex;
    std::optional<QString> mStartError;
    bool mStarted = false;
    std::shared_ptr<Tun2socks::TunWriter> mWriter;
    Tun2socks::SocksServer mServer;
    bool mUdp = false;
    QList<QByteArray> mWritten;
    qint64 mTakenPerPacket = -1;
    int mStops = 0;
};

// Makes the fake bridges and keeps them in order; setStartError makes the next ones refuse.
class FakeBridges {
public:
    std::shared_ptr<FakeBridge> make();
    Tun2socks::BridgeFactory factory();
    void setStartError(std::optional<QString> error);

    QList<std::shared_ptr<FakeBridge>> bridges() const;
    std::shared_ptr<FakeBridge> lastBridge() const;
    // The last bridge's writer, once started.
    std::shared_ptr<Tun2socks::TunWriter> lastWriter() const;

private:
    mutable std::mutex mMutex;
    std::optional<QString> mStartError;
    QList<std::shared_ptr<FakeBridge>> mBridges;
};

class FakePacketFlow : public PacketFlow {
public:
    void readPackets(ReadHandler handler) override;
    bool writePackets(const QList<QByteArray> &packets, const QList<int> &protocols) override;

    // Answers the armed read with the batch; false when no read was armed.
    bool deliver(const QList<QByteArray> &packets);
    int readsArmed() const;
    bool readPending() const;
    // Every packet written to the system, with its protocol number.
    QList<std::pair<QByteArray, int>> written() const;

    // A flow that takes runs of segments keeps them apart from the plain packets.
    bool takesRuns = false;
    bool acceptsSegmentRuns() const override { return takesRuns; }
    bool writeSegmentRun(const Tun2socks::TcpSegmentRun &run) override;
    QList<Tun2socks::TcpSegmentRun> runs() const;

private:
    mutable std::mutex mMutex;
    ReadHandler mHandler;
    int mArmed = 0;
    QList<std::pair<QByteArray, int>> mWritten;
    QList<Tun2socks::TcpSegmentRun> mRuns;
};

class FakeTunnelHost : public TunnelHost {
public:
    std::optional<TunnelError> createDevice(const TunnelDevice &device) override;
    std::shared_ptr<PacketFlow> packetFlow() override { return mFlow; }
    quint32 outboundSocketMark() const override { return mMark; }
    std::optional<TunnelError> routeTrafficIntoTunnel(const TunnelRouting &routing) override;
    void tearDown() override { ++mTearDowns; }

    std::shared_ptr<FakePacketFlow> flow() const { return mFlow; }
    std::optional<TunnelError> refusal;
    std::optional<TunnelError> routingFailure;
    quint32 mMark = 0;
    QList<TunnelDevice> devices;
    QList<TunnelRouting> routings;
    int mTearDowns = 0;

private:
    std::shared_ptr<FakePacketFlow> mFlow = std::make_shared<FakePacketFlow>();
};

// The geo steps of a start without any network: readiness by the files' sizes, a download that
// records its call (and can be held open), a sanitiser that counts its passes in the
// configuration's "sanitized" key.
class FakeTunnelGeo {
public:
    TunnelGeoCalls calls();
    // Files the fake download puts in place (sizes in bytes); none: the download fails.
    void setDownloadResult(std::optional<std::pair<qint64, qint64>> sizes);
    void holdDownload();
    void releaseDownload();

    int downloads = 0;
    int sanitizes = 0;

private:
    std::optional<std::pair<qint64, qint64>> mDownloadSizes = std::make_pair(qint64(2000), qint64(2000));
    std::shared_ptr<QPromise<void>> mHold;
};

// The geo files in a folder, sized.
void writeGeoFiles(const QString &geoDir, qint64 geoipBytes, qint64 geositeBytes);

// The tunnel's clock on the App's clock seam, so a ScopedVirtualClock drives it.
std::shared_ptr<TunnelClock> appTunnelClock();

// Everything a provider needs, faked.
struct ProviderRig {
    std::shared_ptr<FakeTunnelHost> host = std::make_shared<FakeTunnelHost>();
    std::shared_ptr<FakeBridges> bridges = std::make_shared<FakeBridges>();
    FakeTunnelGeo geo;
    // Every core the provider made, in order; the next one made is configured by onNewCore.
    QList<std::shared_ptr<FakeXrayCore>> cores;
    std::function<void(FakeXrayCore &)> onNewCore;

    PacketTunnelProvider::Environment environment();
};

// Outcome of a start or a stop, filled by its completion handler.
struct StartOutcome {
    bool done = false;
    std::optional<TunnelError> error;
    // Records the start's answer when it comes (at once for a start that ends inside the call).
    void watch(QCoro::Task<std::optional<TunnelError>> start);
};
