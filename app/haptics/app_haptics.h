#pragma once

#include "theme/theme_mode.h"
#include "utils/shared_task.h"

#include <qcoro/qcorotask.h>

// The App's haptic choreographer: every screen plays a named pattern through here. One
// scheduler enforces the user's switch, a minimum gap between pulses and exclusive patterns
// that silence all other pulses for a window. Patterns never fail; awaiting them is optional.
class AppHaptics {
public:
    AppHaptics() = delete;

    // Reads "haptics_enabled" (missing = on). Store failures reach the caller.
    static QCoro::Task<> init();
    // Switches at once, then stores the flag; when the store refuses, the old setting is back
    // and the failure reaches the caller.
    static QCoro::Task<> setEnabled(bool on);
    static bool enabled();
    // No scheduled pulse plays for durationMs from now (replaces any earlier window).
    static void suppressFor(qint64 durationMs);

    static QCoro::Task<> navTabChanged(int previousTab, int nextTab);
    static QCoro::Task<> navComparisonTab();
    static QCoro::Task<> heartbeatFavorite(bool added);
    static QCoro::Task<> filterPiston(bool on);
    static QCoro::Task<> stepperTag(bool on);
    static QCoro::Task<> resetFiltersLid(int activeFilters);
    static QCoro::Task<> catalogEmptyBreeze();
    static QCoro::Task<> sortMenuItem();
    static QCoro::Task<> typingPulseTick();
    static QCoro::Task<> errorTremor();
    static QCoro::Task<> messageSendWeight(bool withImage, int textLength);
    static QCoro::Task<> uiSecondaryTap();
    static QCoro::Task<> uiPrimaryTap();
    static QCoro::Task<> typingStopRelease();
    static QCoro::Task<> sheetRatchetFlickDismiss();
    // Every drag update of a sheet: at most one selection click per 16 ms, never waits.
    static void sheetRatchetDragStep();
    static QCoro::Task<> uiDismissTap();
    static QCoro::Task<> characterWallBeyond();
    static QCoro::Task<> uiToggleTap();
    static QCoro::Task<> successSoft();
    static QCoro::Task<> validationSoft();
    static QCoro::Task<> characterWallAtLimit();
    static QCoro::Task<> geigerStar(int stars);
    static QCoro::Task<> outgoingLink();
    static QCoro::Task<> pickerRow();
    static QCoro::Task<> searchClear();
    static QCoro::Task<> providerCardOpen();
    static QCoro::Task<> themeMatrix(ThemeMode mode);
    static QCoro::Task<> uiDestructiveConfirmTap();
    static QCoro::Task<> chipSquishTap();
    static QCoro::Task<> tariffCardOpen();
    static QCoro::Task<> screenRevealLanding();
    static QCoro::Task<> screenDismissPop();

    // The once-per-process launch sequence while the splash is shown. splashDone is shared
    // because it is awaited several times (the vibration cancel and each pause's race); a
    // failed or empty splashDone counts as a finished splash.
    static QCoro::Task<> appLaunchSplashCelebrationDuring(SharedTask<> splashDone);

    // Back to the start-of-process state (switch on, no windows, launch not played). The reset
    // registry runs it after every test.
    static void resetForTesting();
};
