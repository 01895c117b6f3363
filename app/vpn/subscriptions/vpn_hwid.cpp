#include "vpn/subscriptions/vpn_hwid.h"

#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/secure_random.h"
#include "utils/shared_task.h"
#include "vpn/engine/vpn_engine.h"

#include "preferences/preferences_store.h"
#include "reset_registry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QSysInfo>

#include <optional>

namespace {

struct HwidState {
    QString id;
    std::optional<VpnDeviceInfo> info;
    SharedTask<VpnDeviceInfo> asking;
    quint64 epoch = 0; // a reset between a question and its answer drops the answer
};

HwidState &hwidState() {
    static HwidState state;
    PELORA_REGISTER_RESET("VpnHwid", [] { VpnHwid::resetForTesting(); });
    return state;
}

QString hwidKey() { return QString::fromLatin1(VpnHwid::kStoredKey); }

bool deviceTextHasControl(const QString &text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The engine's answer read onto the fallback (trimmed; an empty field keeps the fallback's);
// none when a field has a control character (it would end up in a request header).
std::optional<VpnDeviceInfo> deviceInfoFromAnswer(const VpnDeviceIdentity &answer, const VpnDeviceInfo &fallback) {
    const QString hwid = answer.hwid.trimmed();
    const QString os = answer.os.trimmed();
    const QString osVersion = answer.osVersion.trimmed();
    const QString model = answer.model.trimmed();
    for (const QString *text : {&hwid, &os, &osVersion, &model}) {
        if (deviceTextHasControl(*text))
            return std::nullopt;
    }
    return VpnDeviceInfo{
        .hwid = hwid,
        .os = os.isEmpty() ? fallback.os : os,
        .osVersion = osVersion.isEmpty() ? fallback.osVersion : osVersion,
        .model = model.isEmpty() ? fallback.model : model,
    };
}

QCoro::Task<VpnDeviceInfo> askEngineForDeviceInfo(quint64 epoch) {
    VpnDeviceInfo info = VpnDeviceInfo::fallback();
    const auto answer = co_await VpnEngine::getDeviceInfo();
    if (!answer.ok()) {
        // No engine on this device is no fault: the fallback is what it is for.
        if (!answer.failure().is(VpnEngineFailure::Code::unavailable))
            qCWarning(lcVpn).noquote() << "VpnHwid: getDeviceInfo failed (using the fallback):" << answer.failure().describe();
    } else if (const auto read = deviceInfoFromAnswer(answer.value(), info)) {
        info = *read;
    } else {
        qCWarning(lcVpn) << "getDeviceInfo answered a field with a control character; using the fallback";
    }
    auto &state = hwidState();
    if (state.epoch == epoch)
        state.info = info;
    co_return info;
}

QString generatedHwid() {
    const QByteArray digest = QCryptographicHash::hash(secureRandomBytes(16), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

std::optional<QString> storedHwid() {
    try {
        return PreferencesStore::instance().getString(hwidKey());
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnHwid: reading the stored device id"));
        return std::nullopt;
    }
}

void storeHwid(const QString &id) {
    try {
        PreferencesStore::instance().setString(hwidKey(), id);
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnHwid: storing the device id (kept for this run)"));
    }
}

} // namespace

VpnDeviceInfo VpnDeviceInfo::fallback() {
    QString version = QSysInfo::productVersion();
    if (version.isEmpty() || version == QLatin1String("unknown"))
        version = QSysInfo::kernelVersion();
    return {.hwid = QString(), .os = QStringLiteral("macos"), .osVersion = version, .model = QStringLiteral("Android")};
}

QCoro::Task<VpnDeviceInfo> VpnHwid::deviceInfo() {
    auto &state = hwidState();
    if (state.info)
        co_return VpnDeviceInfo(*state.info); // QCoro moves a named lvalue out of its place
    if (!state.asking.valid())
        state.asking = SharedTask<VpnDeviceInfo>::start(askEngineForDeviceInfo(state.epoch));
    // A copy: a reset meanwhile replaces the state's task, not this one.
    const SharedTask<VpnDeviceInfo> asking = state.asking;
    co_return co_await asking;
}

QCoro::Task<QString> VpnHwid::get() {
    auto &state = hwidState();
    if (!state.id.isEmpty())
        co_return QString(state.id); // a copy: QCoro moves a named lvalue out of its place
    if (const auto stored = storedHwid(); stored && stored->size() >= kMinStoredLength) {
        state.id = *stored;
        co_return *stored;
    }
    const quint64 epoch = state.epoch;
    const VpnDeviceInfo info = co_await deviceInfo();
    QString id = info.hwid;
    if (id.isEmpty())
        id = generatedHwid();
    storeHwid(id);
    if (hwidState().epoch == epoch)
        hwidState().id = id;
    co_return id;
}

void VpnHwid::resetForTesting() {
    auto &state = hwidState();
    state.id.clear();
    state.info.reset();
    state.asking = {};
    ++state.epoch;
}
