#pragma once

#include "utils/errors.h"

#include "private_files.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

// The REST identity session: Google's Identity Toolkit and Secure Token services issue and
// refresh the Firebase ID tokens the backend trusts; the session lives in a file of our own.
struct IdentitySession {
    QString uid;
    QString idToken;
    QString refreshToken;
    std::optional<QString> email;
    std::optional<QString> displayName;
    bool emailVerified = false;
    bool anonymous = false; // the installation's guest session made from a custom token

    bool operator==(const IdentitySession &other) const = default;
};

// A refusal of the identity service, with a Russian sentence for the user.
class IdentityAuthException : public AppException {
public:
    using AppException::AppException;
};

// The operation finished after a newer sign-in or a sign-out; its result was dropped.
// Callers treat it as if nothing had happened.
class StaleIdentitySession : public std::exception {
public:
    const char *what() const noexcept override { return "stale identity session"; }
};

// How a restore of the stored session ended.
struct SessionRestore {
    enum class Outcome {
        restored,  // the stored session with fresh tokens
        noSession, // none stored, the refresh token refused, or overtaken by a sign-in or sign-out
        kept,      // the service could not be reached or failed: the stored session waits for a retry
    };
    Outcome outcome = Outcome::noSession;
    std::optional<IdentitySession> session; // set when restored
};

// Why a sign-out left the stored session on the disk (the data folder took no write); none when
// nothing restorable is left.
using SessionLeftOnDisk = std::optional<PrivateFiles::WriteFailure>;

class IdentityAuth {
public:
    IdentityAuth() = delete;

    // Bound of every Identity Toolkit and Secure Token call.
    static constexpr std::chrono::milliseconds kRestTimeout{25'000};
    // getIdToken renews a cached ID token that expires within this margin (or has expired).
    static constexpr std::chrono::milliseconds kRenewMargin{5 * 60'000};

    // The session of the file with freshly refreshed tokens, or none.
    static QCoro::Task<std::optional<IdentitySession>> restoreSession();
    // The same restore, telling a stored session kept after a transient failure from none.
    static QCoro::Task<SessionRestore> restoreStoredSession();
    static QCoro::Task<std::optional<QString>> getIdToken(bool forceRefresh = false);

    static QCoro::Task<IdentitySession> signInWithEmailPassword(const QString &email, const QString &password);
    static QCoro::Task<IdentitySession> signInWithAppleIdToken(const QString &identityToken);
    static QCoro::Task<IdentitySession> signInWithGoogleIdToken(const QString &idToken);
    static QCoro::Task<IdentitySession> signInWithCustomToken(const QString &customToken);
    // Signs out of this run in any case; the stored session is removed, else emptied in place,
    // else kept from being restored again in this run (the next start would restore it: the
    // caller tells the user).
    static QCoro::Task<SessionLeftOnDisk> signOut();

    static QString humanizePlatformError(const std::exception &error);
    // The session a sign-in answer holds, for any text the service or a proxy may send; throws
    // IdentityAuthException (nothing else) when the status or the body holds none.
    static IdentitySession sessionOfAnswer(int httpStatus, const QString &body, bool anonymous);

    // The cached session (none when signed out or not yet restored).
    static std::optional<IdentitySession> currentSession();
    // Writes the cached session to its file: the keyring is back after a run kept it in memory.
    // Throws AppException when the file cannot be written.
    static void storeCurrentSession();
    // The account of the session file while it is not restored (no cached session, the token
    // service not reached yet): uid and profile, never its tokens. None for a guest's session,
    // without a file, or once a session is cached.
    static std::optional<IdentitySession> keptAccount();
    // <application data>/ThePeloraVPN/auth/session.json; the folders are created with mode 0700.
    static QString sessionFilePath();

    // Forgets the cached session as a new process would (the file stays); whatever is in flight
    // turns stale. The reset registry runs it after every test.
    static void resetForTesting();
};
