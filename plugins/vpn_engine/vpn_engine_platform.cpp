/*
 * Gives access to the registered engine, and turns engine states and failures into the fixed words
 * the log shows.
 */
#include "vpn_engine/vpn_engine_platform.h"

#include "service_slot.h"

PELORA_SERVICE_SLOT_STORAGE(VpnEnginePlatform)

std::shared_ptr<VpnEnginePlatform> VpnEnginePlatform::current() { return VpnEnginePlatformSlot(); }

QString vpnEngineStateName(VpnEngineState state) {
    switch (state) {
    case VpnEngineState::connecting:
        return QStringLiteral("CONNECTING");
    case VpnEngineState::connected:
        return QStringLiteral("CONNECTED");
    case VpnEngineState::disconnecting:
        return QStringLiteral("DISCONNECTING");
    case VpnEngineState::disconnected:
        // Shares the return below with any value outside the enum. With no default label,
        // compilers can warn when a new state lacks a case.
        break;
    }
    return QStringLiteral("DISCONNECTED");
}

QString VpnEngineFailure::describe() const {
    const char *name = "FAILED";
    switch (code) {
    case Code::startFailed:
        name = "START";
        break;
    case Code::badConfig:
        name = "CONFIG_ERROR";
        break;
    case Code::invalidArgument:
        name = "INVALID_ARGUMENT";
        break;
    case Code::permissionDenied:
        name = "VPN_PERMISSION_DENIED";
        break;
    case Code::unavailable:
        name = "UNAVAILABLE";
        break;
    case Code::timeout:
        name = "TIMEOUT";
        break;
    case Code::failed:
        break;
    }
    const QString text = QString::fromLatin1(name);
    // A timeout with message "no reply" gives "TIMEOUT: no reply"; with an empty message, just
    // "TIMEOUT". The problem, subject and writeFailure are not included, so the message must carry
    // what the log needs.
    return message.isEmpty() ? text : text + QStringLiteral(": ") + message;
}

#include "moc_vpn_engine_platform.cpp"
