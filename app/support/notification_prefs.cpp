/*
 * Reads and writes the two push switches straight through to the preferences store and maps a push
 * type to the switch that governs it. The tasks have nothing to wait for; they only give callers
 * an awaitable interface. Only writes are guarded: a read that throws reaches the awaiter.
 */
#include "support/notification_prefs.h"

#include "preferences/preferences_store.h"
#include "support/support_log.h"
#include "utils/detach.h"

namespace {

bool notificationSwitch(const char *key) {
    return PreferencesStore::instance().getBool(QString::fromLatin1(key)).value_or(true);
}

// The exception ends here, so a setter's task finishes normally even when nothing was stored, and
// the next read then returns the old value or the default.
void storeNotificationSwitch(const char *key, bool enabled) {
    try {
        PreferencesStore::instance().setBool(QString::fromLatin1(key), enabled);
    } catch (...) {
        logCaughtFailure(lcPush(), QStringLiteral("storing the notification switch ") + QString::fromLatin1(key));
    }
}

} // namespace

NotificationPrefs &NotificationPrefs::instance() {
    static NotificationPrefs prefs; // keeps no state
    return prefs;
}

QCoro::Task<bool> NotificationPrefs::proposalStatusEnabled() { co_return notificationSwitch(kProposalStatusKey); }

QCoro::Task<bool> NotificationPrefs::supportMessageEnabled() { co_return notificationSwitch(kSupportMessageKey); }

QCoro::Task<> NotificationPrefs::setProposalStatusEnabled(bool enabled) {
    storeNotificationSwitch(kProposalStatusKey, enabled);
    co_return;
}

QCoro::Task<> NotificationPrefs::setSupportMessageEnabled(bool enabled) {
    storeNotificationSwitch(kSupportMessageKey, enabled);
    co_return;
}

QCoro::Task<bool> NotificationPrefs::shouldShowType(QString type) {
    if (type == QLatin1String("proposal_status"))
        co_return notificationSwitch(kProposalStatusKey);
    if (type == QLatin1String("support_message") || type == QLatin1String("support_confirm") ||
        type == QLatin1String("support_status") || type == QLatin1String("report_message"))
        co_return notificationSwitch(kSupportMessageKey);
    // Types outside both groups pass without touching the store, so a new push type is shown until
    // it is assigned to a switch above.
    co_return true;
}
