#include "xray_tunnel.h"

#include "private_files.h"

#include "final_config_rewrite.h"
#include "tunvale_log.h"
#include "xray_errors.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct XrayTunnel::Outbox {
    std::mutex mutex;
    std::vector<Tun2socks::TcpSegmentRun> items;
};

// The writer the bridge calls on its own threads: packets (and runs of segments) go into the
// actor's outbox, and the actor is woken once per batch rather than once per packet; a close is
// queued onto the actor. Every call returns at once. It holds the actor weakly, so a bridge that
// outlives the actor only drops packets.
class XrayTunnelWriter final : public Tun2socks::TunWriter {
public:
    XrayTunnelWriter(std::weak_ptr<XrayTunnel> actor, std::shared_ptr<XrayTunnel::Outbox> outbox, bool runs)
        : mActor(std::move(actor)), mOutbox(std::move(outbox)), mRuns(runs) {}

    bool write(const QByteArray *packet, qint64 *) override {
        if (!packet || packet->isEmpty())
            return true;
        queue(Tun2socks::TcpSegmentRun{*packet, 0, 1, 0});
        return true;
    }

    bool acceptsSegmentRuns() const override { return mRuns; }

    bool writeSegmentRun(const QByteArray &packet, int segmentSize, int segments, int headerLength) override {
        if (!mRuns || packet.isEmpty() || segmentSize <= 0 || segments < 1)
            return false;
        queue(Tun2socks::TcpSegmentRun{packet, segmentSize, segments, headerLength});
        return true;
    }

    bool close() override {
        if (const auto actor = mActor.lock())
            QMetaObject::invokeMethod(actor.get(), [actor] { actor->stopOnActor(); }, Qt::QueuedConnection);
        return true;
    }

private:
    void queue(Tun2socks::TcpSegmentRun item) {
        const auto actor = mActor.lock();
        if (!actor)
            return;
        bool wake;
        {
            std::lock_guard lock(mOutbox->mutex);
            wake = mOutbox->items.empty();
            mOutbox->items.push_back(std::move(item));
        }
        // A drain already queued takes this one too.
        if (wake)
            QMetaObject::invokeMethod(actor.get(), [actor] { actor->drainToSystem(); }, Qt::QueuedConnection);
    }

    std::weak_ptr<XrayTunnel> mActor;
    std::shared_ptr<XrayTunnel::Outbox> mOutbox;
    const bool mRuns;
};

namespace {

// Every outbound gets streamSettings.sockopt.mark; outbounds whose settings are not objects are
// left as they are (the core would refuse them anyway).
TunvaleJson::Json withMarkedOutbounds(TunvaleJson::Json config, quint32 mark) {
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array())
        return config;
    for (auto &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        auto &stream = outbound["streamSettings"];
        if (stream.is_null())
            stream = TunvaleJson::Json::object();
        if (!stream.is_object())
            continue;
        auto &sockopt = stream["sockopt"];
        if (sockopt.is_null())
            sockopt = TunvaleJson::Json::object();
        if (sockopt.is_object())
            sockopt["mark"] = mark;
    }
    return config;
}

// Mode 0600: it holds the configuration's credentials. Replaced whole or not at all, so a
// nearly full disk never leaves the core a cut configuration.
void writeFinalConfigFile(const QString &path, const QByteArray &bytes) {
    if (const auto failed = PrivateFiles::replaceFile(path, bytes))
        throw TunnelError(TunnelErrorCode::fileNotSaved,
                          QStringLiteral("The file “%1” couldn’t be saved: %2").arg(QFileInfo(path).fileName(), failed->message));
}

} // namespace

std::optional<XrayTunnel::IPVersion> XrayTunnel::scan(const QByteArray &packet) {
    if (packet.isEmpty())
        return std::nullopt;
    switch (quint8(packet.at(0)) >> 4) {
    case 4:
        return IPVersion::IPv4;
    case 6:
        return IPVersion::IPv6;
    default:
        return std::nullopt;
    }
}

namespace {

// Every actor's thread, until it is deleted (after it finished) on the creating thread.
QList<QPointer<QThread>> &actorThreads() {
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

std::shared_ptr<XrayTunnel> XrayTunnel::create(std::weak_ptr<PacketFlow> packetFlow, Libraries libraries,
                                               Options options) {
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("XrayTunnel"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    actorThreads().removeAll(nullptr);
    actorThreads().append(thread);
    auto *tunnel = new XrayTunnel(std::move(packetFlow), std::move(libraries), options);
    tunnel->moveToThread(thread);
    thread->start();
    // Destroyed on its own thread, which then ends.
    return std::shared_ptr<XrayTunnel>(tunnel, [](XrayTunnel *actor) {
        QThread *own = actor->thread();
        QMetaObject::invokeMethod(
            actor,
            [actor, own] {
                delete actor;
                own->quit();
            },
            Qt::QueuedConnection);
    });
}

void XrayTunnel::endActorThreads(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    for (const QPointer<QThread> &thread : std::as_const(actorThreads())) {
        if (thread && !thread->wait(deadline)) {
            qCWarning(lcTunvale) << "an actor's thread still runs at exit; asking it to quit";
            thread->quit();
            thread->wait(QDeadlineTimer(std::chrono::seconds(1)));
        }
    }
    // Their deleteLater never comes once the event loop ended.
    for (const QPointer<QThread> &thread : std::exchange(actorThreads(), {})) {
        if (thread && thread->isFinished())
            delete thread.data();
    }
}

XrayTunnel::XrayTunnel(std::weak_ptr<PacketFlow> packetFlow, Libraries libraries, Options options)
    : mPacketFlow(std::move(packetFlow)), mLibraries(std::move(libraries)), mOptions(options),
      mOutbox(std::make_shared<Outbox>()) {}

XrayTunnel::~XrayTunnel() = default;

QFuture<void> XrayTunnel::run(QString dataDir, Json config, QString finalConfigPath,
                              std::optional<SniffingConfiguration> inboundSniffing) {
    return enter([this, dataDir, config, finalConfigPath, inboundSniffing] {
        runOnActor(dataDir, config, finalConfigPath, inboundSniffing);
    });
}

QFuture<void> XrayTunnel::stop() {
    return enter([this] { stopOnActor(); });
}

QFuture<void> XrayTunnel::clearStats() {
    return enter([this] { mBytesTransferred = BytesTransferred(); });
}

QFuture<BytesTransferred> XrayTunnel::bytesTransferred() {
    return enter([this] { return mBytesTransferred; });
}

QFuture<XrayTunnel::Json> XrayTunnel::patchConfig(Json config, std::optional<SniffingConfiguration> sniffing) {
    return enter([this, config, sniffing] { return patchConfigOnActor(config, sniffing); });
}

QFuture<XrayTunnel::Snapshot> XrayTunnel::snapshot() {
    return enter([this] {
        return Snapshot{mIsRunning, mBridgeStarted, mSocks5Port, mBytesTransferred, mDefaultNameServers};
    });
}

void XrayTunnel::runOnActor(const QString &dataDir, const Json &config,
                            const QString &finalConfigPath,
                            const std::optional<SniffingConfiguration> &inboundSniffing) {
    if (mIsRunning)
        return;
    setupSocks5();
    if (!config.is_object())
        throw XrayDriverError::invalidConfig();
    Json finalConfig = patchConfigOnActor(FinalConfigRewrite::removingNullValues(config), inboundSniffing);
    if (mOptions.outboundSocketMark != 0)
        finalConfig = withMarkedOutbounds(std::move(finalConfig), mOptions.outboundSocketMark);
    // One text: what the file holds is what the core is fed.
    const QByteArray finalText = TunvaleJson::dumpCompact(finalConfig);
    writeFinalConfigFile(finalConfigPath, finalText);
    if (const XrayCoreDone started = mLibraries.core->run(dataDir, finalConfig, finalText); !started.ok())
        throw XrayDriverError::invalidResponse(started.failure().message, started.failure().cause);
    mIsRunning = true;
    ready();
}

void XrayTunnel::setupSocks5() {
    const XrayCoreResult<QList<qint64>> ports = mLibraries.core->freePorts(1);
    if (!ports.ok())
        throw XrayDriverError::invalidResponse(ports.failure().message);
    if (ports.value().isEmpty())
        throw XrayDriverError::portAllocationError();
    const qint64 port = ports.value().first();
    if (port <= 0 || port > 65535)
        throw XrayDriverError::tunnelSetupError(QStringLiteral("the free port %1 is out of range").arg(port));
    if (!mLibraries.bridge)
        throw XrayDriverError::tunnelSetupError(QStringLiteral("no bridge"));
    // Runs of segments only when the flow can take them; otherwise the bridge keeps to packets.
    const auto flow = mPacketFlow.lock();
    const bool runs = flow && flow->acceptsSegmentRuns();
    // Without a running bridge no packet could ever flow: a start that went on would report a
    // running VPN that carries nothing.
    if (const auto refused = mLibraries.bridge->start(std::make_shared<XrayTunnelWriter>(weak_from_this(), mOutbox, runs),
                                                      {QStringLiteral("127.0.0.1"), quint16(port)}, true))
        throw XrayDriverError::tunnelSetupError(QStringLiteral("failed to bind XRay: ") + *refused);
    mBridgeStarted = true;
    mSocks5Port = port;
}

void XrayTunnel::ready() {
    QMetaObject::invokeMethod(
        this,
        [self = shared_from_this()] {
            const auto flow = self->mPacketFlow.lock();
            if (!flow)
                return;
            flow->readPackets([weak = std::weak_ptr<XrayTunnel>(self)](QList<QByteArray> packets, QList<int>) {
                if (const auto actor = weak.lock()) {
                    QMetaObject::invokeMethod(
                        actor.get(), [actor, packets = std::move(packets)] { actor->read(packets); },
                        Qt::QueuedConnection);
                }
            });
        },
        Qt::QueuedConnection);
}

void XrayTunnel::read(const QList<QByteArray> &packets) {
    if (!mBridgeStarted)
        return;
    quint64 taken = 0;
    for (const QByteArray &packet : packets) {
        if (const auto n = mLibraries.bridge->write(packet); n && *n > 0)
            taken += quint64(*n);
    }
    mBytesTransferred.incrementSent(taken);
    if (mIsRunning)
        ready();
}

void XrayTunnel::drainToSystem() {
    std::vector<Tun2socks::TcpSegmentRun> items;
    {
        std::lock_guard lock(mOutbox->mutex);
        items.swap(mOutbox->items);
    }
    const auto flow = mPacketFlow.lock();
    // Plain packets go to the flow together; a run goes on its own, in order.
    QList<QByteArray> packets;
    QList<int> protocols;
    const auto writePlain = [&] {
        if (flow && !packets.isEmpty())
            flow->writePackets(packets, protocols);
        packets.clear();
        protocols.clear();
    };
    quint64 received = 0;
    for (const Tun2socks::TcpSegmentRun &item : items) {
        // A run counts as the segments it stands for: the bytes the system gets.
        received += quint64(item.segmentBytes());
        if (item.segmentSize > 0) {
            writePlain();
            if (flow)
                flow->writeSegmentRun(item);
            continue;
        }
        packets.append(item.packet);
        protocols.append(scan(item.packet) == IPVersion::IPv6 ? PacketFlow::protocolIPv6 : PacketFlow::protocolIPv4);
    }
    writePlain();
    mBytesTransferred.incrementReceived(received);
}

void XrayTunnel::stopOnActor() {
    if (const XrayCoreDone stopped = mLibraries.core->stop(); !stopped.ok())
        qCWarning(lcTunvale).noquote() << "Xray stop:" << XrayDriverError::invalidResponse(stopped.failure().message).description();
    if (mLibraries.bridge)
        mLibraries.bridge->stop();
    mBridgeStarted = false;
    mIsRunning = false;
}

XrayTunnel::Json XrayTunnel::patchConfigOnActor(const Json &config,
                                                const std::optional<SniffingConfiguration> &sniffing) const {
    return FinalConfigRewrite::patchConfig(config, int(mSocks5Port), mDefaultNameServers, sniffing);
}

#include "moc_xray_tunnel.cpp"
