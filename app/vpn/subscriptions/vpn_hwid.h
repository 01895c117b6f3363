#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// What every subscription request tells about the device.
struct VpnDeviceInfo {
    QString hwid;
    QString os;
    QString osVersion;
    QString model;

    // hwid empty, os "macos", the system's version, model "Android": the values subscription
    // servers already know from the first clients, kept as they are.
    static VpnDeviceInfo fallback();

    bool operator==(const VpnDeviceInfo &) const = default;
};

// The device id sent with every subscription request: stored under "vpn_stable_hwid" so it
// stays the same across runs, and held in memory with the device info for the process. Never
// fails: the engine's silence, errors and odd answers leave the fallback, and an id that cannot
// be stored is still used for this run.
class VpnHwid {
public:
    VpnHwid() = delete;

    static constexpr const char *kStoredKey = "vpn_stable_hwid";
    static constexpr int kMinStoredLength = 8;

    // The id in memory; else a stored one of at least 8 characters; else the engine's hwid or,
    // without one, the first 32 lower-case hex digits of SHA-256 over 16 secure random bytes,
    // stored first.
    static QCoro::Task<QString> get();

    // Asks the engine ("getDeviceInfo", 3 s) once per process; overlapping first calls share
    // the one question.
    static QCoro::Task<VpnDeviceInfo> deviceInfo();

    // Forgets what the process holds, as a new run would (the reset registry runs it).
    static void resetForTesting();
};
