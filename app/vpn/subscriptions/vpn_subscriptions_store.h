#pragma once

#include "vpn/subscriptions/vpn_subscription_entry.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The imported subscriptions, kept as one list in the preferences store. No cache: every call
// reads or writes the store, so two screens never disagree. upsert and
// remove read, change and write the whole list, so callers run them one at a time. Writes throw
// PreferencesException when the store cannot be written.
class VpnSubscriptionsStore {
public:
    VpnSubscriptionsStore() = delete;

    static constexpr const char *kListKey = "vpn_subscriptions_v1";
    static constexpr const char *kActiveIdKey = "vpn_active_subscription_id";
    // Stored list text that could not be read is moved to this key + the time in milliseconds
    // (never overwritten), so that no later save erases it.
    static constexpr const char *kUnreadableKeyPrefix = "vpn_subscriptions_v1.corrupt-";

    // The stored entries. Without a stored list (or after unreadable text was moved aside) the
    // last subscription URL becomes the one entry, saved and active.
    static QCoro::Task<QList<VpnSubscriptionEntry>> loadAll();
    static QCoro::Task<> saveAll(QList<VpnSubscriptionEntry> entries);
    // Replaces the entry with the same id or URL in place, else adds it first; it becomes the
    // active entry and its URL the last subscription URL.
    static QCoro::Task<> upsert(VpnSubscriptionEntry entry);
    // Replaces the entry with the same id where it stands; which entry is active and the last
    // subscription URL stay as they are. False (nothing written) when no entry has that id.
    static QCoro::Task<bool> updateInPlace(VpnSubscriptionEntry entry);
    // Removes the entries with that id; when the active one went, the first entry left becomes
    // active (or nothing is, and the last subscription URL goes too).
    static QCoro::Task<> remove(QString id);
    static QCoro::Task<std::optional<QString>> activeId();
    // Stores the id, or removes the key for none.
    static QCoro::Task<> setActiveId(std::optional<QString> id);
    // The entry with the active id, else the first; none for an empty list.
    static QCoro::Task<std::optional<VpnSubscriptionEntry>> activeEntry();
};
