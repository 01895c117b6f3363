/*
 * Joins one packet stream to one SOCKS server on the process's shared lwIP engine. Starting builds
 * a TunnelCore and attaches it on the engine's thread; after that, packets are checked on the
 * caller's thread, counted against a byte limit and queued under the core's id. Stopping sets the
 * core's atomic disconnected flag, which makes later writes fail, and then detaches the core on
 * the engine's thread. A bridge can be started once at most, and a stopped one stays stopped.
 */
#include "lwip_bridge.h"

#include "ip_packet.h"
#include "lwip_engine.h"
#include "tunnel_core.h"

namespace Tun2socks {

namespace {

using detail::LwipEngine;
using detail::TunnelCore;

// An IP address literal and a port other than 0; no host names.
std::optional<IpEndpoint> socksEndpoint(const SocksServer &server, QString *error) {
    const auto address = IpAddress::fromString(server.address);
    if (!address) {
        *error = QStringLiteral("the SOCKS server's address %1 is not an IP address").arg(server.address);
        return std::nullopt;
    }
    if (server.port == 0) {
        *error = QStringLiteral("the SOCKS server has no port");
        return std::nullopt;
    }
    return IpEndpoint{*address, server.port};
}

class LwipBridge final : public Tun2SocksBridge {
public:
    explicit LwipBridge(const LwipOptions &options) : mOptions(options) {}
    ~LwipBridge() override { stop(); }

    std::optional<QString> start(std::shared_ptr<TunWriter> writer, const SocksServer &server,
                                 bool udpEnabled) override {
        if (mStarted)
            return QStringLiteral("the bridge was started before");
        // Set before the checks below, so a failed attempt also uses up the bridge and a retry
        // needs a new one.
        mStarted = true;
        if (!writer)
            return QStringLiteral("no packet writer");
        QString error;
        const auto endpoint = socksEndpoint(server, &error);
        if (!endpoint)
            return error;
        auto core = std::make_shared<TunnelCore>(std::move(writer), *endpoint, udpEnabled, mOptions);
        bool attached = false;
        // call() waits for the job to finish, which is why the job may write to these locals by
        // reference.
        LwipEngine::instance().call([&] { attached = core->attach(&error); });
        if (!attached) {
            core->disconnected = true;
            return error;
        }
        // Stored on success alone: a null mCore is how write(), stop() and isRunning() recognise a
        // bridge that never came up.
        mCore = std::move(core);
        mUdpEnabled = udpEnabled;
        return std::nullopt;
    }

    std::optional<qint64> write(const QByteArray &packet, QString *error) override {
        const auto refuse = [error](const QString &why) -> std::optional<qint64> {
            if (error)
                *error = why;
            return std::nullopt;
        };
        if (!mCore)
            return refuse(QStringLiteral("the bridge was not started"));
        if (mCore->disconnected.load())
            return refuse(QStringLiteral("the tunnel is disconnected"));
        QString why;
        const auto info = parseIpPacket(packet, &why);
        if (!info)
            return refuse(why);
        if (info->protocol == IpProtocol::Udp && !mUdpEnabled)
            return refuse(QStringLiteral("UDP is off in this tunnel"));
        const size_t size = size_t(packet.size());
        // fetch_add returns the old total, so the bytes are reserved first and tested after, and
        // two writers cannot both claim the last free space. With a limit of 16777216 and 16776000
        // queued, 1500 more makes 16777500: the packet is refused and its bytes are given back.
        if (mCore->queuedBytes.fetch_add(size) + size > mCore->options().maxQueuedBytes) {
            mCore->queuedBytes -= size;
            return refuse(QStringLiteral("the tunnel's input queue is full"));
        }
        LwipEngine::instance().enqueue(mCore->id(), packet);
        return qint64(size);
    }

    void stop() override {
        // The exchange lets one caller through, so detach() is requested once even when the
        // destructor follows an explicit stop().
        if (!mCore || mCore->disconnected.exchange(true))
            return;
        LwipEngine &engine = LwipEngine::instance();
        std::shared_ptr<TunnelCore> core = mCore;
        if (engine.isEngineThread()) {
            // Called from inside our own writer: stop writing now, take the rest down once the
            // engine is out of the code that called the writer.
            core->dropWriter();
            // The job's own copy of core keeps it alive if the bridge is destroyed before the job
            // runs.
            engine.post([core] { core->detach(); });
            return;
        }
        engine.call([core] { core->detach(); });
    }

    bool isRunning() const override { return mCore && !mCore->disconnected.load(); }

private:
    LwipOptions mOptions;
    std::shared_ptr<TunnelCore> mCore;
    bool mStarted = false;
    bool mUdpEnabled = true;
};

} // namespace

std::shared_ptr<Tun2SocksBridge> createLwipBridge() {
    return createLwipBridge(LwipOptions{});
}

std::shared_ptr<Tun2SocksBridge> createLwipBridge(const LwipOptions &options) {
    return std::make_shared<LwipBridge>(options);
}

LwipEngineStats lwipEngineStats() {
    return LwipEngine::instance().stats();
}

} // namespace Tun2socks
