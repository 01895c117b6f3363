/*
 * Ties the application's activation to a retry that stores the installation key first, then the
 * session, and only then marks the keyring available. The activation handler and its detached
 * coroutine share activationTries, which holds back a second try while one runs and starts the
 * pause after a failure. A direct call to retry neither reads nor changes that record.
 */
#include "accounts/keyring_recovery.h"
#include "accounts/installation_device_key.h"
#include "identity/identity_auth.h"
#include "identity/keyring_status.h"
#include "reset_registry.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtGui/QGuiApplication>

#include <optional>

namespace {

struct ActivationTries {
    bool running = false;
    // Empty before the first failure and after a success, so the next activation need not wait.
    std::optional<qint64> failedAtMs;
};

ActivationTries &activationTries() {
    static ActivationTries tries;
    PELORA_REGISTER_RESET("KeyringRecovery", [] { activationTries() = {}; });
    return tries;
}

QCoro::Task<> retryOnActivation() {
    auto &tries = activationTries();
    // Set before the first co_await, so an activation that arrives while the keyring is being
    // asked starts no second try.
    tries.running = true;
    const bool ok = co_await KeyringRecovery::retry();
    tries.running = false;
    // The time is taken when the try ends, so time spent waiting for the keyring does not shorten
    // the pause.
    if (ok)
        tries.failedAtMs.reset();
    else
        tries.failedAtMs = AppClock::nowMs();
}

} // namespace

QCoro::Task<bool> KeyringRecovery::retry() {
    if (KeyringStatus::instance().isAvailable())
        co_return true;
    if (!co_await InstallationDeviceKey::storeRunOnlyKey())
        co_return false;
    if (KeyringStatus::instance().isAvailable())
        co_return true; // another retry finished first
    try {
        IdentityAuth::storeCurrentSession();
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("KeyringRecovery.storeCurrentSession"));
        co_return false;
    }
    // Comes last because isAvailable ends later retries at once: marked any earlier, a session
    // that failed to store would not be tried again.
    KeyringStatus::instance().markAvailable();
    co_return true;
}

void KeyringRecovery::followApplicationState() {
    static bool following = false;
    // Without an application object the flag stays false, so a later call can still connect; once
    // connected, further calls do nothing.
    if (following || !qGuiApp)
        return;
    following = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            onApplicationActive();
    });
}

void KeyringRecovery::onApplicationActive() {
    const auto &tries = activationTries();
    if (KeyringStatus::instance().isAvailable() || tries.running)
        return;
    // The pause is 1,800,000 ms: 1,799,999 ms after a failure an activation is still ignored, and
    // at 1,800,000 ms it starts a try.
    if (tries.failedAtMs && AppClock::nowMs() - *tries.failedAtMs < std::chrono::milliseconds(kPauseAfterFailure).count())
        return;
    detachTask(lcAuth(), QStringLiteral("KeyringRecovery.retry"), retryOnActivation());
}
