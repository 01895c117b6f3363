/*
 * Tracks keyring availability as a two-state switch: repeated reports of the same state return
 * early, so signals mark changes only.
 */
#include "identity/keyring_status.h"

#include "reset_registry.h"
#include "utils/app_log.h"

KeyringStatus &KeyringStatus::instance() {
    // Never deleted, so code running during static destruction can still use it.
    static KeyringStatus *status = new KeyringStatus;
    PELORA_REGISTER_RESET("KeyringStatus", [] { KeyringStatus::resetForTesting(); });
    return *status;
}

void KeyringStatus::markUnavailable(const QString &why) {
    if (!mAvailable)
        return;
    qCWarning(lcAuth).noquote() << "keyring unavailable, the installation key and a guest's session are kept for this run only:" << why;
    mAvailable = false;
    Q_EMIT availabilityChanged(false);
    // After a recovery, a second loss still emits availabilityChanged but asks for no notice.
    if (!mNoticeGiven) {
        mNoticeGiven = true;
        requestNotice(kUnavailableNotice);
    }
}

void KeyringStatus::markAvailable() {
    if (mAvailable)
        return;
    qCInfo(lcAuth) << "keyring available again";
    mAvailable = true;
    Q_EMIT availabilityChanged(true);
    requestNotice(kRecoveredNotice);
}

void KeyringStatus::requestNotice(const QString &text) {
    // Stored before the signal so a directly connected slot can take it; it replaces a notice not
    // yet taken.
    mPendingNotice = text;
    Q_EMIT noticeRequested();
}

void KeyringStatus::resetForTesting() {
    auto &s = instance();
    s.mAvailable = true;
    s.mNoticeGiven = false;
    s.mPendingNotice.clear();
}

#include "moc_keyring_status.cpp"
