#include "accounts/keyring_recovery.h"
#include "accounts/installation_device_key.h"
#include "identity/identity_auth.h"
#include "identity/keyring_status.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtGui/QGuiApplication>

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
    KeyringStatus::instance().markAvailable();
    co_return true;
}

void KeyringRecovery::followApplicationState() {
    static bool following = false;
    if (following || !qGuiApp)
        return;
    following = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !KeyringStatus::instance().isAvailable())
            detachTask(lcAuth(), QStringLiteral("KeyringRecovery.retry"), KeyringRecovery::retry());
    });
}
