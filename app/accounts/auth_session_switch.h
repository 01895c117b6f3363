#pragma once

#include <qcoro/qcorotask.h>

// Steps around a sign-in that changes the account, over the platform's sign-in clients only (the
// OAuth sign-in and the sign-out both call it, so it calls neither). The current session (guest or account)
// stays in place until a new sign-in succeeds and replaces it, so a cancelled or failed
// attempt leaves the user signed in as before.
class AuthSessionSwitch {
public:
    AuthSessionSwitch() = delete;

    // Before an OAuth sign-in: forgets the Google client's cached account, so the sheet offers
    // a choice. The REST session and the bootstrap state are left as they are.
    static QCoro::Task<> prepareForOAuth();
    // Google's sign-out, every failure ignored.
    static QCoro::Task<> signOutGoogleCache();
    // Before a password sign-in. The guest session is no longer dropped here: the sign-in
    // replaces it when it succeeds, and keeps it when it fails.
    static QCoro::Task<> signOutIfEphemeral();
};
