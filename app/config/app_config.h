#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The backend base URL every request is built under, and the poll periods other areas use.
class AppConfig {
public:
    // The accepted remote value; none until setRuntimeApiBaseUrl stored one.
    static std::optional<QString> runtimeApiBaseUrl();
    // runtimeApiBaseUrl when present and non-empty, else the built-in default origin.
    static QString apiBaseUrl();
    // apiBaseUrl is non-empty after trimming.
    static bool apiBaseUrlConfigured();
    // Stores the normalised value; a rejected value clears an earlier accepted one.
    static void setRuntimeApiBaseUrl(const QString &value);

    // The built-in default origin: the build setting, or the development backend when
    // THEPELORA_DEV_BACKEND names a loopback origin.
    static QString defaultApiOrigin();
    // Trimmed, trailing "/" removed, accepted only for an allowed host over https (or the
    // development origin itself); none otherwise.
    static std::optional<QString> normalizeAllowedBase(const QString &value);

    static constexpr std::chrono::milliseconds catalogPollInterval = std::chrono::seconds(360);
    static constexpr std::chrono::milliseconds reviewsPollInterval = std::chrono::seconds(300);
    static constexpr std::chrono::milliseconds supportPollInterval = std::chrono::seconds(28);

    // Remote Config fetch settings used by every caller.
    static constexpr std::chrono::milliseconds remoteConfigFetchTimeout = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds remoteConfigMinimumFetchInterval = std::chrono::seconds(900);

    // Forgets the accepted remote value (the reset registry runs it after every test; a test
    // calls it after pointing the development override elsewhere).
    static void resetForTesting();
};

// Start-up step: takes "vps_api_base_url" from Remote Config when a Firebase app exists.
// Never fails; on any failure the base URL stays as it was.
QCoro::Task<> applyHttpApiBaseFromRemoteConfig();
