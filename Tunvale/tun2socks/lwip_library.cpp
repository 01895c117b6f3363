/*
 * Offers the lwIP engine through the Library interface in two steps. A configuration text is
 * parsed into a client that merely holds the SOCKS endpoint; connecting then reads the client's
 * host and port, attaches a new TunnelCore on the engine's thread and wraps it in a tunnel. The
 * tunnel checks and queues packets on the caller's thread, and the engine's thread takes them from
 * there. Writing, disconnecting and the connection query share the core's atomic disconnected
 * flag.
 */
#include "lwip_library.h"

#include "ip_packet.h"
#include "lwip_engine.h"
#include "tunnel_core.h"

#include <QtCore/QRegularExpression>

namespace Tun2socks {

namespace {

using detail::LwipEngine;
using detail::TunnelCore;

// The core's local SOCKS inbound, as "endpoint: <address>:<port>" names it.
class SocksEndpointClient final : public OutlineClient {
public:
    explicit SocksEndpointClient(const IpEndpoint &endpoint) : mEndpoint(endpoint) {}
    QString host() const override { return mEndpoint.address.toString(); }
    quint16 port() const override { return mEndpoint.port; }

private:
    IpEndpoint mEndpoint;
};

// An IPv4 literal or a bracketed IPv6 literal, and a port of 1 to 65535 in plain decimal; no
// host names (resolving one from inside the tunnel process could loop through the tunnel) and
// nothing around it.
std::optional<IpEndpoint> parseEndpointConfig(const QString &config, QString *error) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("endpoint: (?:\\[([0-9A-Fa-f:.]+)\\]|([0-9.]+)):([1-9][0-9]{0,4})")));
    const QRegularExpressionMatch match = pattern.match(config);
    if (!match.hasMatch()) {
        *error = QStringLiteral("the transport configuration is not \"endpoint: <address>:<port>\"");
        return std::nullopt;
    }
    const bool bracketed = match.capturedLength(1) > 0;
    const auto address = IpAddress::fromString(bracketed ? match.captured(1) : match.captured(2));
    if (!address || (address->family == 6) != bracketed) {
        *error = QStringLiteral("the transport endpoint's address is not an IP address");
        return std::nullopt;
    }
    // The pattern allows five digits at most, so toUInt() cannot overflow. 65536 to 99999 still
    // match and must be refused before the cast to quint16 would wrap them.
    const uint port = match.captured(3).toUInt();
    if (port > 65535) {
        *error = QStringLiteral("the transport endpoint's port is out of range");
        return std::nullopt;
    }
    return IpEndpoint{*address, quint16(port)};
}

// Wraps a core that has already been attached, so mCore is used without a null check and the
// tunnel counts as connected from its construction.
class LwipTunnel final : public Tunnel {
public:
    explicit LwipTunnel(std::shared_ptr<TunnelCore> core) : mCore(std::move(core)) {}
    ~LwipTunnel() override { disconnect(); }

    std::optional<qint64> write(const QByteArray &packet, QString *error) override {
        const auto refuse = [error](const QString &why) -> std::optional<qint64> {
            if (error)
                *error = why;
            return std::nullopt;
        };
        if (mCore->disconnected.load())
            return refuse(QStringLiteral("the tunnel is disconnected"));
        QString why;
        const auto info = parseIpPacket(packet, &why);
        if (!info)
            return refuse(why);
        if (info->protocol == IpProtocol::Udp && !mUdpEnabled)
            return refuse(QStringLiteral("UDP is off in this tunnel"));
        const size_t size = size_t(packet.size());
        // Reserving before testing makes concurrent writers count each other's packets; a refused
        // packet gives its bytes back. With a limit of 3000 and 1500 queued, another 1500 fits
        // exactly, and one byte more would not.
        if (mCore->queuedBytes.fetch_add(size) + size > mCore->options().maxQueuedBytes) {
            mCore->queuedBytes -= size;
            return refuse(QStringLiteral("the tunnel's input queue is full"));
        }
        // Queued by id, not by pointer: the engine drops the packet if the tunnel has been removed
        // by the time it is taken up.
        LwipEngine::instance().enqueue(mCore->id(), packet);
        return qint64(size);
    }

    void disconnect() override {
        // Only the first call goes on; a repeated one, such as the destructor's after an explicit
        // disconnect(), returns here.
        if (mCore->disconnected.exchange(true))
            return;
        LwipEngine &engine = LwipEngine::instance();
        std::shared_ptr<TunnelCore> core = mCore;
        if (engine.isEngineThread()) {
            // Called from inside our own writer: stop writing now, take the rest down once the
            // engine is out of the code that called the writer.
            core->dropWriter();
            engine.post([core] { core->detach(); });
            return;
        }
        engine.call([core] { core->detach(); });
    }

    bool isConnected() const override { return !mCore->disconnected.load(); }

    // write() reads this plain bool without a lock, so it is set before the tunnel is handed to
    // the caller.
    void setUdpEnabled(bool enabled) { mUdpEnabled = enabled; }

private:
    std::shared_ptr<TunnelCore> mCore;
    bool mUdpEnabled = true;
};

class LwipLibrary final : public Library {
public:
    explicit LwipLibrary(const LwipOptions &options) : mOptions(options) {}

    // The returned optional is always filled: a bad configuration shows as error text with a null
    // client inside it. Nothing is connected yet.
    std::optional<OutlineNewClientResult> newClient(const QString &config) override {
        QString error;
        const auto endpoint = parseEndpointConfig(config, &error);
        if (!endpoint)
            return OutlineNewClientResult{error, nullptr};
        return OutlineNewClientResult{std::nullopt, std::make_shared<SocksEndpointClient>(*endpoint)};
    }

    std::optional<ConnectOutlineTunnelResult> connectOutlineTunnel(std::shared_ptr<TunWriter> writer,
                                                                   std::shared_ptr<OutlineClient> client,
                                                                   bool udpEnabled) override {
        if (!writer)
            return ConnectOutlineTunnelResult{QStringLiteral("no packet writer"), nullptr};
        if (!client)
            return ConnectOutlineTunnelResult{QStringLiteral("no transport client"), nullptr};
        // The client can be any OutlineClient, not just one from newClient(), so its host is
        // parsed again and port 0 is refused.
        const auto address = IpAddress::fromString(client->host());
        if (!address || client->port() == 0)
            return ConnectOutlineTunnelResult{
                QStringLiteral("the transport client's endpoint %1:%2 is not an IP address and port")
                    .arg(client->host())
                    .arg(client->port()),
                nullptr};
        auto core = std::make_shared<TunnelCore>(std::move(writer), IpEndpoint{*address, client->port()}, udpEnabled,
                                                 mOptions);
        bool attached = false;
        QString error;
        LwipEngine::instance().call([&] { attached = core->attach(&error); });
        if (!attached) {
            core->disconnected = true;
            return ConnectOutlineTunnelResult{error, nullptr};
        }
        auto tunnel = std::make_shared<LwipTunnel>(std::move(core));
        tunnel->setUdpEnabled(udpEnabled);
        return ConnectOutlineTunnelResult{std::nullopt, std::move(tunnel)};
    }

private:
    LwipOptions mOptions;
};

} // namespace

std::shared_ptr<Library> createLwipLibrary() {
    return createLwipLibrary(LwipOptions{});
}

std::shared_ptr<Library> createLwipLibrary(const LwipOptions &options) {
    return std::make_shared<LwipLibrary>(options);
}

LwipEngineStats lwipEngineStats() {
    return LwipEngine::instance().stats();
}

} // namespace Tun2socks
