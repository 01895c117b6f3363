#pragma once

#include "firebase_core/firebase_core.h"
#include "theme/theme_mode.h"
#include "utils/observable.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ThemeModeStore;

// The steps of start-up that reach into other areas. Each is replaceable: an area that is not
// built yet leaves its step doing nothing until it sets its own default here, and tests
// substitute fakes (a step that throws fails exactly as the real one would).
struct StartupSteps {
    using Step = std::function<QCoro::Task<>()>;
    // Reads the stored theme mode again (the cloud sync calls it after applying remote settings).
    using ThemeReload = std::function<QCoro::Task<ThemeMode>()>;

    // Told the name of every step as start-up begins it ("AppLocalDb.init", ...); may be empty.
    std::function<void(const QString &)> record;

    // The background push handler with messaging (Linux delivers no push, so it never runs there),
    // and the checkout's wait for the push token.
    std::function<void()> registerBackgroundPushHandler;
    Step initLocalDb;
    Step initHaptics;
    std::function<std::shared_ptr<ThemeModeStore>()> createThemeModeStore;
    std::function<QCoro::Task<>(FirebaseOptions)> initializeFirebase;
    // The client library's sign-in settings; there is no such library on Linux.
    Step configureFirebaseAuthSettings;
    Step ensureAuth;
    Step applyHttpApiBase;
    // Cloud sync of settings and favourites for a signed-in user.
    std::function<QCoro::Task<>(ThemeReload reload, Observable<ThemeMode> *themeMode)> configureCloudSync;
    Step startDeepLinks;
    Step startVpnAutoConnect;
    Step startVpnShortcuts;
    Step initPushAfterFirebase;
    std::function<QCoro::Task<>(QString uid)> startCloudSync;

    // The steps of the running application.
    static StartupSteps defaults();
};
