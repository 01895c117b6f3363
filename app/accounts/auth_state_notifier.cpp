/*
 * Keeps the current sign-in snapshot, built from a session, a kept account or neither. New states
 * go through publish(), which advances mGeneration and emits changed() only when the snapshot
 * differs. bind() starts one restore and uses the generation to drop an answer that a newer state
 * has overtaken. signOutToGuest() shows the guest first, then signs out, clears the bootstrap,
 * rotates the installation key and looks for a new guest session.
 */
#include "accounts/auth_state_notifier.h"

#include "identity/firebase_bootstrap.h"
#include "accounts/installation_device_key.h"
#include "accounts/auth_session_switch.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "reset_registry.h"

#include <QtCore/QPointer>

// Sets the stage alone. A guest that has a session comes from fromIdentitySession() instead and
// carries its uid.
AuthSnapshot AuthSnapshot::guest() {
    AuthSnapshot s;
    s.stage = AuthStage::anonymous;
    return s;
}

AuthSnapshot AuthSnapshot::fromIdentitySession(const IdentitySession &session) {
    AuthSnapshot s;
    s.uid = session.uid;
    s.email = session.email;
    s.displayName = session.displayName;
    // Tested first, so an anonymous session marked as verified still gives the anonymous stage
    // with emailVerified false.
    if (session.anonymous) {
        s.stage = AuthStage::anonymous;
        s.isGuest = true;
        s.emailVerified = false;
    } else {
        s.stage = session.emailVerified ? AuthStage::verified : AuthStage::registered;
        s.isGuest = false;
        s.emailVerified = session.emailVerified;
    }
    return s;
}

// Starts from guest(), so the stage is anonymous and the account's uid is not copied: the address
// and name can be shown without the account counting as signed in.
AuthSnapshot AuthSnapshot::pendingRestore(const IdentitySession &account) {
    AuthSnapshot s = guest();
    s.email = account.email;
    s.displayName = account.displayName;
    s.restorePending = true;
    return s;
}

namespace {

// Without a restored session: the kept account while its restore waits, else the guest.
AuthSnapshot snapshotWithoutSession() {
    const auto kept = IdentityAuth::keptAccount();
    return kept ? AuthSnapshot::pendingRestore(*kept) : AuthSnapshot::guest();
}

} // namespace

// Created on first use and not deleted, so no destructor runs at exit. A reset works on the same
// object, which keeps its signal connections.
AuthStateNotifier &AuthStateNotifier::instance() {
    static AuthStateNotifier *notifier = new AuthStateNotifier();
    PELORA_REGISTER_RESET("AuthStateNotifier", [] { notifier->resetForTesting(); });
    return *notifier;
}

void AuthStateNotifier::publish(const AuthSnapshot &snapshot) {
    // Counts even when the snapshot is equal. If bind() noted 4 and a refresh publishes the same
    // guest, the counter becomes 5 and the late restore gives way.
    ++mGeneration;
    if (mSnapshot == snapshot)
        return;
    mSnapshot = snapshot;
    Q_EMIT changed();
}

void AuthStateNotifier::bind() {
    // Only resetForTesting() clears the flag, so a later call does not repeat a restore that
    // failed.
    if (mBound)
        return;
    mBound = true;
    // Passed to the lambda as a parameter: its frame keeps parameters across the await, while
    // captures would vanish with the lambda object when bind() returns.
    const quint64 generation = mGeneration;
    // The notifier is passed as a guard, not a raw pointer: the restore may outlive it.
    const auto restore = [](QPointer<AuthStateNotifier> self, quint64 generation) -> QCoro::Task<> {
        try {
            const auto session = co_await IdentityAuth::restoreSession();
            // The notifier gone, or a sign-in, sign-out or reset meanwhile: theirs is the newer
            // state (a sign-in or sign-out has published or replaced the session).
            if (!self || self->mGeneration != generation)
                co_return;
            if (!session) {
                // The token service failed: the account stays in view, not a guest in its place.
                if (const auto kept = IdentityAuth::keptAccount())
                    self->publish(AuthSnapshot::pendingRestore(*kept));
                // With no kept account nothing is published here, unlike in refresh(), which falls
                // back to the guest.
                co_return;
            }
            const auto current = IdentityAuth::currentSession();
            // The session can be replaced before anything is published, so the restored one counts
            // only while its uid is the current one.
            if (!current || current->uid != session->uid)
                co_return;
            self->publish(AuthSnapshot::fromIdentitySession(*session));
        } catch (const std::exception &e) {
            // The snapshot stays as it was. If nothing else publishes, waitForFirstSnapshot() ends
            // at its poll limit.
            debugPrint(QStringLiteral("AuthStateNotifier.bind: ") + describeException(e));
        }
    };
    detachTask(lcAuth(), QStringLiteral("AuthStateNotifier.bind"), restore(this, generation));
}

// Suspends only when no session is current. It publishes in every case where the restore does not
// throw.
QCoro::Task<> AuthStateNotifier::refresh() {
    auto session = IdentityAuth::currentSession();
    if (!session)
        session = co_await IdentityAuth::restoreSession();
    publish(session ? AuthSnapshot::fromIdentitySession(*session) : snapshotWithoutSession());
}

QCoro::Task<> AuthStateNotifier::refreshIdentitySession(const IdentitySession &session) {
    publish(AuthSnapshot::fromIdentitySession(session));
    co_return;
}

QCoro::Task<SessionLeftOnDisk> AuthStateNotifier::signOutToGuest() {
    // Comes before the first await, so listeners see the guest at once and a restore still running
    // from bind() is outdated.
    publish(AuthSnapshot::guest());
    const SessionLeftOnDisk left = co_await IdentityAuth::signOut();
    // The account is signed out already; a Google cache left behind does not stop the guest.
    co_await AuthSessionSwitch::signOutGoogleCache();
    FirebaseBootstrap::setReady(false);
    FirebaseBootstrap::setUserUid(std::nullopt);
    FirebaseBootstrap::setIdentityUid(std::nullopt);
    // A failed rotation is logged and the sign-out goes on, so ensureAuth() still runs.
    try {
        co_await InstallationDeviceKey::rotate();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("InstallationDeviceKey.rotate: ") + describeException(e));
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("InstallationDeviceKey.rotate"));
    }
    co_await FirebaseBootstrap::ensureAuth();
    // Read back because ensureAuth() gives no result here. Only an anonymous session is published
    // with its uid; otherwise the plain guest is.
    const auto session = IdentityAuth::currentSession();
    publish(session && session->anonymous ? AuthSnapshot::fromIdentitySession(*session) : AuthSnapshot::guest());
    co_return left;
}

// Returns without waiting once the stage is known. After kFirstSnapshotPolls delays it gives up,
// so callers must expect a snapshot whose stage is still unknown.
QCoro::Task<AuthSnapshot> AuthStateNotifier::waitForFirstSnapshot() {
    for (int i = 0; i < kFirstSnapshotPolls && mSnapshot.stage == AuthStage::unknown; ++i)
        co_await AppClock::delay(kFirstSnapshotPollMs);
    co_return AuthSnapshot(mSnapshot); // a copy: QCoro moves a named lvalue out of its place
}

void AuthStateNotifier::resetForTesting() {
    // Advanced, not set back to zero: a restore begun at generation 0 would match a zeroed counter
    // and publish into the next test.
    ++mGeneration;
    mSnapshot = AuthSnapshot::initial();
    mBound = false;
}

QString AuthStateNotifier::signOutNotKeptText(PrivateFiles::WriteFailure failure) {
    QString cause;
    QString remedy;
    switch (failure) {
    case PrivateFiles::WriteFailure::noSpace:
        cause = QStringLiteral("на диске нет места");
        remedy = QStringLiteral("освободите место на диске");
        break;
    case PrivateFiles::WriteFailure::readOnly:
        cause = QStringLiteral("диск доступен только для чтения");
        remedy = QStringLiteral("подключите диск для записи");
        break;
    case PrivateFiles::WriteFailure::noPermission:
        cause = QStringLiteral("нет прав на запись в папку приложения");
        remedy = QStringLiteral("проверьте права на папку");
        break;
    case PrivateFiles::WriteFailure::unknown:
        cause = QStringLiteral("ошибка записи на диск");
        remedy = QStringLiteral("проверьте диск");
        break;
    }
    // For noSpace, %1 becomes "на диске нет места" and %2 "освободите место на диске". The
    // two-argument arg() fills both in one pass.
    return QStringLiteral("Вы вышли только до перезапуска: вход не удалось стереть с диска (%1). При следующем "
                          "запуске этот аккаунт снова будет открыт на этом компьютере — %2 и выйдите ещё раз.")
        .arg(cause, remedy);
}

#include "moc_auth_state_notifier.cpp"
