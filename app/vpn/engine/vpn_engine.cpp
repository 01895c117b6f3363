#include "vpn/engine/vpn_engine.h"

#include "utils/app_log.h"
#include "utils/await_within.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

QCoro::Task<Json> callOnChannel(std::shared_ptr<VpnEngineChannel> channel, QString method, Json arguments) {
    // The channel stays alive for the call even when the slot is emptied meanwhile.
    co_return co_await channel->invokeMethod(std::move(method), std::move(arguments));
}

// An integer answer, or a fractional one cut towards zero; none for anything else or a value
// outside 64 bits.
std::optional<qint64> engineIntegerAnswer(const Json &value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<QString> engineTextAnswer(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    return json::toQString(value);
}

Json engineTextList(const std::optional<QStringList> &list) {
    if (!list)
        return nullptr;
    Json out = Json::array();
    for (const QString &item : *list)
        out.push_back(json::fromQString(item));
    return out;
}

QString eventShape(const Json &value) {
    if (value.is_array())
        return QStringLiteral("a list of %1 items").arg(value.size());
    return QString::fromLatin1(value.type_name());
}

} // namespace

VpnEngine::VpnEngine(StatusHandler onStatus, QObject *parent) : QObject(parent), mOnStatus(std::move(onStatus)) {}

VpnEngine::~VpnEngine() { unsubscribe(); }

void VpnEngine::subscribe(VpnEngineChannel &channel) {
    unsubscribe();
    mSubscribed = &channel;
    connect(&channel, &VpnEngineChannel::statusEvent, this, &VpnEngine::onEvent);
    connect(&channel, &VpnEngineChannel::statusError, this, [](const QString &code, const QString &message) {
        qCWarning(lcVpnNative).noquote() << "status stream error" << code << message;
    });
    channel.listenStatus();
}

void VpnEngine::unsubscribe() {
    if (!mSubscribed)
        return;
    disconnect(mSubscribed, nullptr, this, nullptr);
    mSubscribed->cancelStatus();
    mSubscribed.clear();
}

void VpnEngine::onEvent(const VpnEngineEvent &event) {
    if (event.value.is_null())
        return;
    const auto status = parseVpnEngineStatusEvent(event.value);
    if (!status) {
        // Only the shape: the engine's text is not ours to repeat.
        qCWarning(lcVpnNative).noquote() << "ignored a status event of another shape:" << eventShape(event.value);
        return;
    }
    if (mOnStatus)
        mOnStatus(*status);
}

QCoro::Task<> VpnEngine::initialize() {
    const auto channel = VpnEngineChannel::current();
    if (!channel)
        throw MissingPluginException(QStringLiteral("listen"), QString::fromLatin1(VpnEngineChannel::kEventChannel));
    // Subscribed first, so that no event of the start is missed.
    subscribe(*channel);
    Json arguments = Json::object();
    arguments["notificationIconResourceType"] = "mipmap";
    arguments["notificationIconResourceName"] = "ic_launcher";
    co_await invoke(QStringLiteral("initializeEngine"), std::move(arguments));
}

Json VpnEngine::startArguments(const VpnEngineStartRequest &request) {
    Json arguments = Json::object();
    arguments["remark"] = json::fromQString(request.remark);
    arguments["config"] = json::fromQString(request.config);
    arguments["blocked_apps"] = engineTextList(request.blockedApps);
    arguments["bypass_subnets"] = engineTextList(request.bypassSubnets);
    arguments["proxy_only"] = false;
    arguments["kill_switch_blocking"] = request.killSwitchBlocking;
    arguments["notificationDisconnectButtonName"] = "ОТКЛЮЧИТЬ";
    return arguments;
}

QCoro::Task<> VpnEngine::startEngine(VpnEngineStartRequest request) {
    if (!json::tryParse(request.config))
        throw VpnEngineArgumentError(QStringLiteral("The provided string is not valid JSON"));
    co_await invoke(QStringLiteral("startEngine"), startArguments(request), kStartTimeoutMs);
}

QCoro::Task<> VpnEngine::stopEngine() { co_await invoke(QStringLiteral("stopEngine")); }

QCoro::Task<bool> VpnEngine::requestPermission() { co_return true; }

QCoro::Task<QStringList> VpnEngine::getLogs() { co_return QStringList(); }

QCoro::Task<> VpnEngine::clearLogs() { co_return; }

QCoro::Task<Json> VpnEngine::invoke(QString method, Json arguments, qint64 timeoutMs) {
    auto channel = VpnEngineChannel::current();
    if (!channel)
        throw MissingPluginException(method);
    auto answer = co_await awaitWithin(callOnChannel(std::move(channel), method, std::move(arguments)), timeoutMs,
                                       lcVpnNative(), QStringLiteral("vpn_engine.") + method);
    if (!answer)
        throw VpnEngineTimeoutException(method, timeoutMs);
    co_return std::move(*answer);
}

QCoro::Task<std::optional<QString>> VpnEngine::getCoreVersion() {
    co_return engineTextAnswer(co_await invoke(QStringLiteral("getCoreVersion")));
}

QCoro::Task<VpnTunnelReadiness> VpnEngine::ensureSystemExtensionReady(qint64 timeoutMs) {
    const Json answer = co_await invoke(QStringLiteral("ensureSystemExtensionReady"), nullptr, timeoutMs);
    VpnTunnelReadiness state;
    if (const Json *ready = json::find(answer, "ready"))
        state.ready = ready->is_boolean() && ready->get<bool>();
    if (const Json *message = json::find(answer, "message"); message && message->is_string())
        state.message = json::toQString(*message).trimmed();
    co_return state;
}

QCoro::Task<> VpnEngine::clearTunnelLastError() { co_await invoke(QStringLiteral("clearTunnelLastError")); }

QCoro::Task<> VpnEngine::installBundledGeo() { co_await invoke(QStringLiteral("installBundledGeo")); }

QCoro::Task<std::optional<QString>> VpnEngine::getSystemVpnState() {
    const Json answer = co_await invoke(QStringLiteral("getSystemVpnState"));
    const Json *status = json::find(answer, "status");
    co_return status ? engineTextAnswer(*status) : std::nullopt;
}

QCoro::Task<std::optional<QString>> VpnEngine::getTunnelLastError() {
    co_return engineTextAnswer(co_await invoke(QStringLiteral("getTunnelLastError")));
}

QCoro::Task<std::optional<qint64>> VpnEngine::getTunnelTrafficBytes() {
    const Json answer = co_await invoke(QStringLiteral("getTunnelTrafficBytes"));
    const Json *download = json::find(answer, "download");
    co_return download ? engineIntegerAnswer(*download) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> VpnEngine::probeTunnelHttp(QString url, qint64 timeoutMs) {
    Json arguments = Json::object();
    arguments["url"] = json::fromQString(url);
    co_return engineIntegerAnswer(co_await invoke(QStringLiteral("probeTunnelHttp"), std::move(arguments), timeoutMs));
}

QCoro::Task<Json> VpnEngine::getDeviceInfo(qint64 timeoutMs) {
    co_return co_await invoke(QStringLiteral("getDeviceInfo"), nullptr, timeoutMs);
}
