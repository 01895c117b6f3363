/*
 * Keeps subscriptions as one JSON string under a single preferences key, with the active id and
 * the last URL under keys of their own. Every change loads the whole list through loadAll, edits
 * the copy in memory and writes it back through saveAll, and only then updates the active id and
 * the last URL where the change calls for it. Loading can write too: an unreadable list is moved
 * to another key, and a remembered last URL is turned into a first entry. Since each change
 * suspends between its load and its save, overlapping changes could overwrite each other.
 */
#include "vpn/subscriptions/vpn_subscriptions_store.h"

#include "vpn/config/vpn_preferences_store.h"

#include "utils/app_clock.h"
#include "utils/app_log.h"

#include "preferences/preferences_store.h"

namespace {

QString subscriptionsPrefKey(const char *key) { return QString::fromLatin1(key); }

// Keeps what the list key holds under a key of its own before the list key is cleared: the
// copy is written first, so a store that cannot be written loses nothing.
void setUnreadableListAside(PreferencesStore &prefs, const QVariant &raw) {
    const QString prefix = subscriptionsPrefKey(VpnSubscriptionsStore::kUnreadableKeyPrefix);
    const qint64 now = AppClock::nowMs();
    QString key = prefix + QString::number(now);
    // Two lists set aside in the same millisecond must not share a key: at time 5000 the first
    // ends in "5000", the next in "5000-1", then "5000-2".
    for (int n = 1; prefs.contains(key); ++n)
        key = prefix + QString::number(now) + QLatin1Char('-') + QString::number(n);
    prefs.setValue(key, raw);
    prefs.remove(subscriptionsPrefKey(VpnSubscriptionsStore::kListKey));
    qCWarning(lcVpn).noquote() << QStringLiteral("Stored subscriptions unreadable: kept aside as ") + key;
}

} // namespace

QCoro::Task<QList<VpnSubscriptionEntry>> VpnSubscriptionsStore::loadAll() {
    PreferencesStore &prefs = PreferencesStore::instance();
    const QVariant raw = prefs.value(subscriptionsPrefKey(kListKey));
    if (raw.isValid()) {
        if (raw.typeId() == QMetaType::QString) {
            const QString text = raw.toString();
            if (!text.isEmpty()) {
                VpnStoredSubscriptionList stored = readVpnSubscriptionList(text);
                // A readable list is returned even with no entries, so an emptied list does not
                // start the migration below.
                if (!stored.unreadable)
                    co_return std::move(stored.entries);
                setUnreadableListAside(prefs, raw);
            }
        } else {
            // A value that is not a string cannot be parsed as a list, so it is set aside with its
            // type unchanged.
            setUnreadableListAside(prefs, raw);
        }
    }

    // First start with this store, or a list that had to be set aside: the last URL migrates.
    const std::optional<QString> lastUrl = co_await VpnPreferencesStore::lastSubscriptionUrl();
    if (!lastUrl || lastUrl->trimmed().isEmpty())
        co_return QList<VpnSubscriptionEntry>();
    VpnSubscriptionEntry entry;
    entry.id = VpnSubscriptionEntry::idForUrl(*lastUrl);
    entry.url = lastUrl->trimmed();
    entry.importedAtMs = AppClock::nowMs();
    const QList<VpnSubscriptionEntry> migrated{entry};
    // The list is saved before the active id, so the id never names an entry that is not stored
    // yet.
    co_await saveAll(migrated);
    co_await setActiveId(entry.id);
    co_return migrated;
}

QCoro::Task<> VpnSubscriptionsStore::saveAll(QList<VpnSubscriptionEntry> entries) {
    PreferencesStore &prefs = PreferencesStore::instance();
    prefs.setString(subscriptionsPrefKey(kListKey), VpnSubscriptionEntry::listToJsonString(entries));
    co_await prefs.persist();
}

QCoro::Task<> VpnSubscriptionsStore::upsert(VpnSubscriptionEntry entry) {
    QList<VpnSubscriptionEntry> entries = co_await loadAll();
    // Matching by URL as well keeps a re-import under a new id from adding a second entry; the old
    // one takes the new id. With A and B stored, an unknown C gives C, A, B.
    const auto found = std::find_if(entries.begin(), entries.end(), [&entry](const VpnSubscriptionEntry &e) {
        return e.id == entry.id || e.url == entry.url;
    });
    if (found == entries.end())
        entries.prepend(entry);
    else
        *found = entry;
    co_await saveAll(entries);
    co_await setActiveId(entry.id);
    co_await VpnPreferencesStore::setLastSubscriptionUrl(entry.url);
}

QCoro::Task<bool> VpnSubscriptionsStore::updateInPlace(VpnSubscriptionEntry entry) {
    QList<VpnSubscriptionEntry> entries = co_await loadAll();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&entry](const VpnSubscriptionEntry &e) { return e.id == entry.id; });
    if (found == entries.end())
        co_return false;
    *found = std::move(entry);
    co_await saveAll(entries);
    co_return true;
}

QCoro::Task<> VpnSubscriptionsStore::remove(QString id) {
    QList<VpnSubscriptionEntry> entries = co_await loadAll();
    entries.removeIf([&id](const VpnSubscriptionEntry &e) { return e.id == id; });
    co_await saveAll(entries);
    // An unset active id equals no id, so this returns then as well. The check follows the save,
    // so the list is written even when no entry matched.
    if (co_await activeId() != id)
        co_return;
    if (!entries.isEmpty()) {
        co_await setActiveId(entries.first().id);
        co_await VpnPreferencesStore::setLastSubscriptionUrl(entries.first().url);
    } else {
        co_await setActiveId(std::nullopt);
        // Clearing the URL leaves loadAll nothing to migrate, so the removed subscription cannot
        // return that way.
        co_await VpnPreferencesStore::setLastSubscriptionUrl(std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> VpnSubscriptionsStore::activeId() {
    co_return PreferencesStore::instance().getString(subscriptionsPrefKey(kActiveIdKey));
}

QCoro::Task<> VpnSubscriptionsStore::setActiveId(std::optional<QString> id) {
    PreferencesStore &prefs = PreferencesStore::instance();
    if (id)
        prefs.setString(subscriptionsPrefKey(kActiveIdKey), *id);
    else
        prefs.remove(subscriptionsPrefKey(kActiveIdKey));
    co_await prefs.persist();
}

QCoro::Task<std::optional<VpnSubscriptionEntry>> VpnSubscriptionsStore::activeEntry() {
    const QList<VpnSubscriptionEntry> entries = co_await loadAll();
    if (entries.isEmpty())
        co_return std::nullopt;
    if (const std::optional<QString> id = co_await activeId()) {
        for (const VpnSubscriptionEntry &entry : entries)
            if (entry.id == *id)
                co_return entry;
    }
    // Reached when no id is stored or it matches no entry; the stored id is left as it is.
    co_return entries.first();
}
