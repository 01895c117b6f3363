#pragma once

#include <qcoro/qcorotask.h>

// A run that kept its session in memory (no keyring) moves to the stored form once the keyring
// answers: the installation key into the keyring, the session into its file, so the user stays
// who they are. Tried whenever the application becomes active again.
class KeyringRecovery {
public:
    KeyringRecovery() = delete;

    // True when the keyring is in use (already, or from now on); false while it still fails.
    // Overlapping calls share nothing and do no harm. Never fails.
    static QCoro::Task<bool> retry();
    // Calls retry each time the application becomes active while the keyring is unavailable.
    static void followApplicationState();
};
