#pragma once

#include "vpn/engine/vpn_engine_channel.h"
#include "vpn/engine/vpn_engine_status.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What startEngine hands the engine, in the order of its map's keys.
struct VpnEngineStartRequest {
    QString remark;                            // the node's name
    QString config;                            // the Xray JSON text
    std::optional<QStringList> blockedApps;    // null when none
    std::optional<QStringList> bypassSubnets;  // null when LAN bypass is off
    bool killSwitchBlocking = false;
};

// The answer of "ensureSystemExtensionReady" (on Linux: tunvale and the core can run, and tunvale
// holds CAP_NET_ADMIN that the core keeps): ready only when the engine said true.
struct VpnTunnelReadiness {
    bool ready = false;
    QString message; // trimmed; empty when the engine gave none

    bool operator==(const VpnTunnelReadiness &) const = default;
};

// The App's side of the engine's channels. An instance is the wrapper that owns the status
// subscription (the connection service keeps one); the static calls go to the method channel
// directly. Every call may fail with MissingPluginException (no channel, or no such method),
// PlatformException (the engine's failure, with its code), VpnEngineTimeoutException (no answer
// within the call's bound; the call is not cancelled, its late answer is dropped) and, for
// startEngine, VpnEngineArgumentError. Typed readers give none for an answer of another shape.
class VpnEngine : public QObject {
    Q_OBJECT
public:
    // Bounds of the calls, on the App's clock.
    static constexpr qint64 kDeviceInfoTimeoutMs = 3'000;
    static constexpr qint64 kTunnelReadinessTimeoutMs = 95'000;
    static constexpr qint64 kStartTimeoutMs = 120'000; // no start outlives the connect's own bound
    static constexpr qint64 kCallTimeoutMs = 30'000;   // every other call

    using StatusHandler = std::function<void(const VpnEngineStatus &)>;

    // onStatus gets every well-formed status event, once initialize() has subscribed.
    explicit VpnEngine(StatusHandler onStatus, QObject *parent = nullptr);
    ~VpnEngine() override;

    // Subscribes to status events, then calls "initializeEngine" with the notification icon.
    // Without a channel: MissingPluginException before anything else.
    QCoro::Task<> initialize();
    // Refuses a config that is no JSON (VpnEngineArgumentError "The provided string is not
    // valid JSON") without calling the channel.
    QCoro::Task<> startEngine(VpnEngineStartRequest request);
    QCoro::Task<> stopEngine();
    // This platform asks for no VPN permission: granted, without a channel call.
    QCoro::Task<bool> requestPermission();
    // The engine keeps no log of its own here: no lines, without a channel call.
    QCoro::Task<QStringList> getLogs();
    QCoro::Task<> clearLogs();

    // One method on the channel, bounded by timeoutMs.
    static QCoro::Task<Json> invoke(QString method, Json arguments, qint64 timeoutMs);
    // Short forms as plain functions: see docs/gcc12-coroutines.md.
    static QCoro::Task<Json> invoke(QString method, Json arguments) {
        return invoke(std::move(method), std::move(arguments), kCallTimeoutMs);
    }
    static QCoro::Task<Json> invoke(QString method) { return invoke(std::move(method), Json(nullptr), kCallTimeoutMs); }

    // "getCoreVersion": the text answer, none for any other.
    static QCoro::Task<std::optional<QString>> getCoreVersion();
    // "ensureSystemExtensionReady", bounded by timeoutMs.
    static QCoro::Task<VpnTunnelReadiness> ensureSystemExtensionReady(qint64 timeoutMs = kTunnelReadinessTimeoutMs);
    static QCoro::Task<> clearTunnelLastError();
    static QCoro::Task<> installBundledGeo();
    // "getSystemVpnState": the map's "status" text as sent (callers upper-case it).
    static QCoro::Task<std::optional<QString>> getSystemVpnState();
    // "getTunnelLastError": the tunnel log's text.
    static QCoro::Task<std::optional<QString>> getTunnelLastError();
    // "getTunnelTrafficBytes": the map's "download", a fractional number cut to an integer.
    static QCoro::Task<std::optional<qint64>> getTunnelTrafficBytes();
    // "probeTunnelHttp" {"url"}: the milliseconds of one request through the tunnel, a
    // fractional number cut to an integer.
    static QCoro::Task<std::optional<qint64>> probeTunnelHttp(QString url, qint64 timeoutMs);
    // "getDeviceInfo", bounded by timeoutMs: the answer as sent (the device identity reads it).
    static QCoro::Task<Json> getDeviceInfo(qint64 timeoutMs = kDeviceInfoTimeoutMs);

    // The arguments startEngine sends, in their order (tests compare them byte for byte).
    static Json startArguments(const VpnEngineStartRequest &request);

private:
    void subscribe(VpnEngineChannel &channel);
    void unsubscribe();
    void onEvent(const VpnEngineEvent &event);

    StatusHandler mOnStatus;
    QPointer<VpnEngineChannel> mSubscribed;
};
