#include "identity/firebase_bootstrap.h"
#include "config/build_settings.h"

#include "firebase_core/firebase_core.h"
#include "identity/session_bootstrap_backend.h"
#include "net/failure_cause.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/shared_task.h"
#include "reset_registry.h"

#include <algorithm>
#include <exception>

namespace {

struct BootstrapState {
    bool ready = false;
    std::optional<QString> userUid;
    std::optional<QString> identityUid;
    // Bumped by every write; a bootstrap run that finishes after a newer write (a later run,
    // a sign-in or a sign-out) leaves that write standing.
    quint64 generation = 0;
    // The guest-session restore under way: callers that come meanwhile wait for it. Finished the
    // moment the run ends, so a caller after that (the network is back) starts a new one.
    SharedTask<> restoring;
    // The latest ensureAuth run, and the retries of a stored session the service failed, each
    // with the generation it belongs to.
    SharedTask<> bootstrapRun;
    quint64 bootstrapGeneration = 0;
    SharedTask<> retrying;
    quint64 retryGeneration = 0;
    // Why the latest attempt left no session (other once one was settled).
    FailureCause lastFailure = FailureCause::other;
};

BootstrapState &state() {
    static BootstrapState s;
    PELORA_REGISTER_RESET("FirebaseBootstrap", [] { FirebaseBootstrap::resetForTesting(); });
    return s;
}

QCoro::Task<> retryStoredSession(quint64 generation);

// Restores the stored session or signs the installation's guest in. True when a session was
// settled; false when there is none (also while a stored session waits for its retry).
QCoro::Task<bool> ensureIdentitySession(quint64 generation) {
    auto &backend = SessionBootstrapBackend::instance();
    const auto current = [generation] { return state().generation == generation; };
    try {
        const BootstrapRestore restored = co_await backend.restoreSession();
        if (!current())
            co_return false;
        if (restored.uid) {
            state().identityUid = *restored.uid;
            state().ready = true;
            state().lastFailure = FailureCause::other;
            co_return true;
        }
        if (restored.waiting) {
            // The service failed, the account did not end: a guest made now would be written over
            // the account's session. It is retried in the background instead.
            state().ready = false;
            state().retrying = SharedTask<>::start(retryStoredSession(generation));
            state().retryGeneration = generation;
            co_return false;
        }
        const auto token = co_await backend.fetchInstallationCustomToken();
        if (!current())
            co_return false;
        if (token && !token->isEmpty()) {
            const QString uid = co_await backend.signInWithCustomToken(*token);
            if (!current())
                co_return false;
            state().identityUid = uid;
            state().ready = true;
            state().lastFailure = FailureCause::other;
            co_return true;
        }
        // No token, its failure swallowed below: the cause still tells the screens why.
        if (current())
            state().lastFailure = backend.customTokenFailure();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("FirebaseBootstrap: ") + describeException(e));
        if (current())
            state().lastFailure = failureCauseOf(e);
    } catch (...) {
        debugPrint(QStringLiteral("FirebaseBootstrap: unknown error"));
    }
    if (current())
        state().ready = false;
    co_return false;
}

// Restores the waiting session with growing pauses until the service answers. Ends when any
// newer write (a sign-in, a sign-out, another bootstrap) takes over; a refusal then leads to the
// installation's guest, as at a start without a stored session.
QCoro::Task<> retryStoredSession(quint64 generation) {
    qint64 pauseMs = FirebaseBootstrap::kRestoreRetryFirstMs;
    for (;;) {
        co_await AppClock::delay(pauseMs);
        if (state().generation != generation)
            co_return;
        pauseMs = std::min(pauseMs * 2, FirebaseBootstrap::kRestoreRetryMaxMs);
        BootstrapRestore restored;
        try {
            restored = co_await SessionBootstrapBackend::instance().restoreSession();
        } catch (...) {
            logCaughtFailure(lcAuth(), QStringLiteral("FirebaseBootstrap.retryStoredSession"));
            co_return;
        }
        if (state().generation != generation)
            co_return;
        if (restored.waiting)
            continue;
        if (restored.uid) {
            state().identityUid = *restored.uid;
            state().ready = true;
        } else if (!co_await ensureIdentitySession(generation)) {
            co_return;
        }
        if (state().generation == generation && state().identityUid)
            SessionBootstrapBackend::instance().sessionSettledLater(*state().identityUid);
        co_return;
    }
}

QCoro::Task<> runBootstrap(quint64 generation) { co_await ensureIdentitySession(generation); }

bool storedSessionWaiting() {
    const auto &s = state();
    return s.retrying.valid() && !s.retrying.isFinished() && s.retryGeneration == s.generation;
}

// The shared run never fails, so no waiter sees a failure.
QCoro::Task<> restoreGuestSession() {
    try {
        co_await FirebaseBootstrap::ensureAuth();
    } catch (...) {
        debugPrint(QStringLiteral("FirebaseBootstrap: restore failed"));
    }
}

} // namespace

bool FirebaseBootstrap::ready() { return state().ready; }
FailureCause FirebaseBootstrap::lastFailureCause() { return state().lastFailure; }
std::optional<QString> FirebaseBootstrap::userUid() { return state().userUid; }
std::optional<QString> FirebaseBootstrap::identityUid() { return state().identityUid; }

void FirebaseBootstrap::setReady(bool ready) {
    ++state().generation;
    state().ready = ready;
}

void FirebaseBootstrap::setUserUid(std::optional<QString> uid) {
    ++state().generation;
    state().userUid = std::move(uid);
}

void FirebaseBootstrap::setIdentityUid(std::optional<QString> uid) {
    ++state().generation;
    state().identityUid = std::move(uid);
}

std::optional<QString> FirebaseBootstrap::activeUid() {
    const auto &s = state();
    return s.userUid ? s.userUid : s.identityUid;
}

bool FirebaseBootstrap::authenticated() {
    const auto &s = state();
    return s.ready && (s.userUid.has_value() || (s.identityUid && !s.identityUid->isEmpty()));
}

QCoro::Task<> FirebaseBootstrap::ensureAuth() {
    auto &s = state();
    const quint64 generation = ++s.generation;
    s.ready = false;
    s.userUid.reset();
    s.identityUid.reset();
    if (!FirebaseCore::hasApp())
        co_return;
    s.bootstrapRun = SharedTask<>::start(runBootstrap(generation));
    s.bootstrapGeneration = generation;
    // A copy: a later run replaces the state's, not the one awaited here.
    const SharedTask<> run = s.bootstrapRun;
    co_await run;
}

QCoro::Task<> FirebaseBootstrap::restoreIfSignedOut() {
    if (authenticated() || !FirebaseCore::hasApp())
        co_return;
    // A stored session waiting for the service has its own retries; no guest may replace it.
    if (storedSessionWaiting())
        co_return;
    auto &s = state();
    if (!s.restoring.valid() || s.restoring.isFinished()) {
        // The start-up's run still under way is the one to wait for, not a second one beside it.
        if (s.bootstrapRun.valid() && !s.bootstrapRun.isFinished() && s.bootstrapGeneration == s.generation)
            s.restoring = s.bootstrapRun;
        else
            s.restoring = SharedTask<>::start(restoreGuestSession());
    }
    // A copy: a reset meanwhile replaces the state's run, not the one awaited here.
    const SharedTask<> run = s.restoring;
    co_await run;
}

QCoro::Task<> FirebaseBootstrap::waitForStoredSession() {
    while (storedSessionWaiting()) {
        const SharedTask<> retries = state().retrying;
        co_await retries;
    }
}

bool FirebaseBootstrap::restoringStoredSession() { return storedSessionWaiting(); }

void FirebaseBootstrap::resetForTesting() {
    // A run still under way stays stale (the generation goes on counting) and is no longer
    // shared: the next caller starts its own.
    auto &s = state();
    s = BootstrapState{.generation = s.generation + 1};
}

FirebaseOptions FirebaseBootstrap::firebaseOptions() {
    FirebaseOptions options;
    options.apiKey = QString::fromUtf8(BuildSettings::firebaseApiKey);
    options.appId = QString::fromUtf8(BuildSettings::firebaseAppId);
    options.messagingSenderId = QString::fromUtf8(BuildSettings::firebaseSenderId);
    options.projectId = QString::fromUtf8(BuildSettings::firebaseProjectId);
    options.databaseUrl = QString::fromUtf8(BuildSettings::firebaseDatabaseUrl);
    options.storageBucket = QString::fromUtf8(BuildSettings::firebaseStorageBucket);
    options.bundleId = QStringLiteral("com.vanter.thepelora");
    if (const QString dev = devBackendOverride(); !dev.isEmpty())
        options.pointAllHostsAt(dev);
    return options;
}
