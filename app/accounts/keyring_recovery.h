#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

// A run that kept its session in memory (no keyring) moves to the stored form once the keyring
// answers: the installation key into the keyring, the session into its file, so the user stays
// who they are. Tried when the application becomes active again, but never in a loop: a try may
// put up the keyring's own prompt, and the window coming back after "Cancel" is no reason to ask
// again. After a failed (or declined) try the next one waits for kPauseAfterFailure.
class KeyringRecovery {
public:
    KeyringRecovery() = delete;

    static constexpr std::chrono::minutes kPauseAfterFailure{30};

    // True when the keyring is in use (already, or from now on); false while it still fails.
    // Overlapping calls share nothing and do no harm. Never fails.
    static QCoro::Task<bool> retry();
    // Calls onApplicationActive each time the application becomes active.
    static void followApplicationState();
    // Retries unless the keyring is in use, a try is under way, or the last one failed less
    // than kPauseAfterFailure ago.
    static void onApplicationActive();
};
