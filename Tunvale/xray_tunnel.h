#pragma once

#include "bytes_transferred.h"
#include "packet_flow.h"
#include "sniffing_configuration.h"
#include "tun2socks.h"
#include "tunvale_json.h"
#include "xray_core.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <type_traits>

struct XrayTunnelOptions {
    // Written into every outbound's streamSettings.sockopt.mark, so the host can keep the core's
    // own connections out of the tunnel; 0 writes nothing.
    quint32 outboundSocketMark = 0;
};

// One run of the Xray core behind a local SOCKS bridge: a tun2socks bridge to a free local port,
// the final configuration written with that port as its only
// inbound, the core started, then packets pumped both ways between the system's packet flow and
// the tunnel while the bytes are counted.
//
// An actor: a QObject living on a thread of its own, whose state only that thread touches.
// Callers enter it through the public calls, which queue the work in order and return a future
// finished (with the result or the error) once it is done. The bridge's and the flow's threads
// never wait for it: they queue their packets too.
class XrayTunnel : public QObject, public std::enable_shared_from_this<XrayTunnel> {
    Q_OBJECT
public:
    using Json = TunvaleJson::Json;

    struct Libraries {
        // This actor's own core: stopping it never touches another actor's.
        std::shared_ptr<XrayCore> core;
        // This actor's own bridge, unstarted.
        std::shared_ptr<Tun2socks::Tun2SocksBridge> bridge;
    };
    using Options = XrayTunnelOptions;

    enum class IPVersion { IPv4, IPv6 };
    // By the upper four bits of the first byte: 4 or 6; none for an empty or other packet.
    static std::optional<IPVersion> scan(const QByteArray &packet);

    // The flow is held weakly: its owner keeps it, and a flow that is gone ends the pump. The actor
    // is destroyed on its thread when the last reference goes; that stops nothing.
    static std::shared_ptr<XrayTunnel> create(std::weak_ptr<PacketFlow> packetFlow, Libraries libraries,
                                              Options options = {});
    // Waits up to timeout for the threads of every actor made so far to end, then asks those
    // still running (an actor someone still holds) to quit. The process calls it once its actors
    // were released and before the application object goes: a thread still running its loop
    // then would outlive what it uses. Call on the thread that created the actors.
    static void endActorThreads(std::chrono::milliseconds timeout);
    ~XrayTunnel() override;

    // Sets up the bridge, writes the final configuration (config, an Xray configuration object,
    // without nulls, inbounds replaced by the bridge's SOCKS inbound) to finalConfigPath in place
    // and starts the core on the very bytes written. Finishes with the first error of those steps; a second run on a running actor does nothing. A bridge or a
    // file already made by a failed run stays until stop().
    QFuture<void> run(QString dataDir, Json config, QString finalConfigPath,
                      std::optional<SniffingConfiguration> inboundSniffing);
    // Stops the core (its failure ignored) and disconnects the bridge. Never fails.
    QFuture<void> stop();
    QFuture<void> clearStats();
    // Both counts, read together in one turn.
    QFuture<BytesTransferred> bytesTransferred();
    // The configuration rewrite with this actor's SOCKS port and name servers.
    QFuture<Json> patchConfig(Json config, std::optional<SniffingConfiguration> sniffing);

    // The actor's fields at one moment (tests and diagnostics).
    struct Snapshot {
        bool isRunning = false;
        bool bridgeStarted = false;
        qint64 socks5Port = 0;
        BytesTransferred bytes;
        QStringList defaultNameServers;
    };
    QFuture<Snapshot> snapshot();

    // Runs fn on the actor after everything queued before; its result or exception reaches the
    // future. The actor stays alive until fn has run.
    template <typename Fn>
    QFuture<std::invoke_result_t<Fn &>> enter(Fn fn);

private:
    friend class XrayTunnelWriter;
    struct Outbox;

    XrayTunnel(std::weak_ptr<PacketFlow> packetFlow, Libraries libraries, Options options);

    // The actor's own steps, on its thread only.
    void runOnActor(const QString &dataDir, const Json &config, const QString &finalConfigPath,
                    const std::optional<SniffingConfiguration> &inboundSniffing);
    void setupSocks5();
    void ready();
    void read(const QList<QByteArray> &packets);
    void drainToSystem();
    void stopOnActor();
    Json patchConfigOnActor(const Json &config, const std::optional<SniffingConfiguration> &sniffing) const;

    QStringList mDefaultNameServers{QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1")};
    BytesTransferred mBytesTransferred;
    bool mIsRunning = false;
    std::weak_ptr<PacketFlow> mPacketFlow;
    bool mBridgeStarted = false;
    qint64 mSocks5Port = 0;
    Libraries mLibraries;
    Options mOptions;
    // What the bridge handed over and the actor has not yet written (shared with the writer).
    std::shared_ptr<Outbox> mOutbox;
};

template <typename Fn>
QFuture<std::invoke_result_t<Fn &>> XrayTunnel::enter(Fn fn) {
    using Result = std::invoke_result_t<Fn &>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        this,
        [self = shared_from_this(), promise, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    fn();
                else
                    promise->addResult(fn());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}
