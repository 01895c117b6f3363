#pragma once

#include <qcoro/qcorotask.h>

// Whether onboarding has been completed ("onboarding_seen_v1" in the preferences store).
class OnboardingSeenStore {
public:
    static QCoro::Task<bool> isSeen();
    static QCoro::Task<> markSeen();

    // Lets the once-per-process legacy migration run again (the reset registry runs it after
    // every test).
    static void resetForTesting();

private:
    static void migrateLegacyOnce();
};
