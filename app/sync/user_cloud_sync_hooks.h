#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

// What local stores tell the cloud sync after a local change. The cloud sync registers its
// own implementation; until then (and in tests that do not care) nothing happens.
class UserCloudSyncHooks {
public:
    virtual ~UserCloudSyncHooks() = default;

    // Moves the applied clock of settings to now, so older remote settings are not applied.
    virtual QCoro::Task<> bumpSettingsSyncAppliedClock();
    // Arms a push of the local settings and favourites.
    virtual void scheduleUserCloudPush();

    // The registered hooks; the do-nothing ones when nothing was registered.
    static std::shared_ptr<UserCloudSyncHooks> instance();
    // An empty pointer restores the do-nothing hooks.
    static void setInstance(std::shared_ptr<UserCloudSyncHooks> hooks);
};
