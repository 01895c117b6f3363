#pragma once

#include "identity/identity_auth.h"
#include "utils/observable.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class AuthStage {
    unknown,    // nothing known yet
    anonymous,  // the installation's guest session, or no session
    registered, // an account whose e-mail is not verified
    verified,   // an account with a verified e-mail
};

struct AuthSnapshot {
    AuthStage stage = AuthStage::unknown;
    std::optional<QString> uid;
    bool isGuest = true;
    bool emailVerified = false;
    std::optional<QString> email;
    std::optional<QString> displayName;
    // A stored account whose session is not restored yet (the token service failed): shown with
    // its name and address, and nothing offered that would sign another one in over it. Its
    // uid stays none and it counts as no account until the restore succeeds.
    bool restorePending = false;

    // Stage unknown: nothing known yet (the state at process start).
    static AuthSnapshot initial() { return AuthSnapshot{}; }
    // Stage anonymous without uid: a guest, or no session.
    static AuthSnapshot guest();
    static AuthSnapshot fromIdentitySession(const IdentitySession &session);
    // The kept account of IdentityAuth::keptAccount while its restore waits.
    static AuthSnapshot pendingRestore(const IdentitySession &account);

    // Registered or verified.
    bool isFullAccount() const { return stage == AuthStage::registered || stage == AuthStage::verified; }

    bool operator==(const AuthSnapshot &other) const = default;
};

// The process-wide sign-in state that screens watch. `changed` fires only when a published
// snapshot differs from the current one.
class AuthStateNotifier : public ObservableBase {
    Q_OBJECT
public:
    static AuthStateNotifier &instance();

    const AuthSnapshot &snapshot() const { return mSnapshot; }
    bool bound() const { return mBound; }

    // Once per process: restores the stored session in the background and publishes it, unless
    // a sign-in or sign-out got there first.
    void bind();
    // The cached session (or a restored one) into the snapshot; the guest snapshot without one.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshIdentitySession(const IdentitySession &session);
    // Ends the account and signs a new installation guest in (with a rotated installation key).
    // Tells why the account's stored session is still on the disk, if it is.
    QCoro::Task<SessionLeftOnDisk> signOutToGuest();
    // What the user reads after a sign-out whose stored session could not be erased.
    static QString signOutNotKeptText(PrivateFiles::WriteFailure failure);
    // While the stage is unknown, waits up to 20 times 50 ms for the first snapshot; then the
    // current snapshot.
    QCoro::Task<AuthSnapshot> waitForFirstSnapshot();

    // Replaces the snapshot and notifies, when it differs.
    void publish(const AuthSnapshot &snapshot);

    static constexpr int kFirstSnapshotPolls = 20;
    static constexpr qint64 kFirstSnapshotPollMs = 50;

    // Stage unknown and not bound, as at process start; a restore in flight is dropped. Quiet:
    // listeners are not told. The reset registry runs it after every test.
    void resetForTesting();

private:
    AuthStateNotifier() = default;

    AuthSnapshot mSnapshot;
    bool mBound = false;
    // Bumped by every publication; a restore started earlier does not overwrite a newer one.
    quint64 mGeneration = 0;
};
