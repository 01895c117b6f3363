#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// What the stores below the cloud sync tell it after a local change of the user's settings. The
// interface sits here because the cloud sync depends on those stores (the theme mode, the local
// database) and they may not depend on it. The cloud sync is the default implementation, handed
// down by the start-up (app/startup/app_wiring.cpp). Tests set their own.
class LocalSettingsSync {
public:
    virtual ~LocalSettingsSync() = default;

    // Moves the applied clock of settings to now, so older remote settings are not applied.
    virtual QCoro::Task<> bumpSettingsSyncAppliedClock() = 0;
    // Arms a push of the local settings and favourites.
    virtual void scheduleUserCloudPush() = 0;

    static LocalSettingsSync &instance();
    // An empty pointer brings back the cloud sync.
    static void setInstance(std::shared_ptr<LocalSettingsSync> sync);
    // The default instance() makes while none is set (the cloud sync provides it).
    static void provideDefault(std::function<std::shared_ptr<LocalSettingsSync>()> make);
};
