#pragma once

#include "widgets/kit/navigation/navigator_observer.h"

// Registered on the root navigator: a pushed page lands with screenRevealLanding once its
// transition is nearly over, and every pop plays screenDismissPop.
class AppHapticsNavigatorObserver : public NavigatorObserver {
public:
    // Delays of the reveal after a page push, matching the page transitions.
    static constexpr qint64 kFullscreenDialogRevealMs = 200;
    static constexpr qint64 kPageRevealMs = 280;

    void didPush(const NavRoute &route, const NavRoute *previous) override;
    void didPop(const NavRoute &route, const NavRoute *previous) override;
};
