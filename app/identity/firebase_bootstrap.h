#pragma once

#include "firebase_core/firebase_core.h"
#include "net/failure_cause.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Whether a backend session exists and for whom. Every sign-in of this system goes through
// the REST session, so the client library's user stays none; sign-in and sign-out write the
// fields through the setters.
class FirebaseBootstrap {
public:
    // A stored session the identity service could not refresh is tried again after these
    // pauses, doubling from the first to the longest (on the App clock).
    static constexpr qint64 kRestoreRetryFirstMs = 2'000;
    static constexpr qint64 kRestoreRetryMaxMs = 60'000;

    // The project's built-in options; every REST host on the development backend when the
    // override is set.
    static FirebaseOptions firebaseOptions();

    static bool ready();
    // Why the latest bootstrap left no session (no network, a failing server, ...); other when it
    // settled one or failed for another reason.
    static FailureCause lastFailureCause();
    // Uid of the user signed in by the Firebase client library; always none here.
    static std::optional<QString> userUid();
    // Uid of the REST session (installation or account).
    static std::optional<QString> identityUid();

    static void setReady(bool ready);
    static void setUserUid(std::optional<QString> uid);
    static void setIdentityUid(std::optional<QString> uid);

    // userUid when set, else identityUid.
    static std::optional<QString> activeUid();
    // ready, and a client-library user or a non-empty identityUid.
    static bool authenticated();

    // Resets the session, then restores the stored session or signs the installation in.
    // Never fails; without a Firebase app it stops after the reset. A stored session that could
    // not be refreshed for want of the service is kept (no guest replaces it) and retried in
    // the background, with growing pauses, until it is back or refused.
    static QCoro::Task<> ensureAuth();

    // When nobody is signed in (a start without network left no session): ensureAuth, so the
    // installation's guest session is made again once the network is back. Calls that overlap
    // share one run, also with an ensureAuth still under way; nothing while a stored session
    // waits for its retries. Never fails.
    static QCoro::Task<> restoreIfSignedOut();
    // While a stored session waits for the service: finishes when its retries end (the session
    // back, refused and followed by the guest, or overtaken by a sign-in or sign-out). At once
    // otherwise. Never fails.
    static QCoro::Task<> waitForStoredSession();
    // Whether a stored session waits for the service (its retries under way): the account is
    // kept, not gone, and screens say it is coming back instead of offering a sign-in.
    static bool restoringStoredSession();

    // No session, as at process start; a bootstrap still running is dropped. The reset registry
    // runs it after every test.
    static void resetForTesting();
};
