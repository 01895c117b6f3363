#include "haptics/widgets/app_haptics_navigator_observer.h"

#include "haptics/app_haptics.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"

void AppHapticsNavigatorObserver::didPush(const NavRoute &route, const NavRoute *previous) {
    if (route.kind != RouteKind::Page || previous == nullptr)
        return;
    // Not tied to the route: a pop before it fires does not cancel the landing.
    AppClock::singleShot(route.fullscreenDialog ? kFullscreenDialogRevealMs : kPageRevealMs, nullptr, [] {
        detachTask(lcHaptics(), QStringLiteral("AppHaptics.screenRevealLanding"), AppHaptics::screenRevealLanding());
    });
}

void AppHapticsNavigatorObserver::didPop(const NavRoute &, const NavRoute *) {
    detachTask(lcHaptics(), QStringLiteral("AppHaptics.screenDismissPop"), AppHaptics::screenDismissPop());
}
