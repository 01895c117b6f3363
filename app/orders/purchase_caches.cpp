/*
 * Keeps three small pieces of checkout state in PreferencesStore: an order's pay links, the
 * identifiers of recent orders and the checklist's ticks. Pay links are written with their save
 * time, and the read side uses that time to decide whether they still count. Text that does not
 * parse is treated as absent. Nothing here calls persist(), so a caller that needs the data on
 * disk at a given moment does that itself.
 */
#include "orders/purchase_caches.h"

#include "preferences/preferences_store.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"

#include <cmath>

namespace {

// The widest time a date holds: 100 million days either side of 1970, in milliseconds.
constexpr qint64 kPayLinksMaxDateMs = 8'640'000'000'000'000;

// Decodes element by element and keeps the order of the input. Elements that yield no link or
// throw JsonFormatException are skipped, so three elements with a damaged second give two links,
// and a list damaged throughout gives an empty one.
QList<CheckoutPayLink> decodePayLinkList(const Json &list) {
    QList<CheckoutPayLink> links;
    for (const Json &element : list) {
        try {
            if (auto link = CheckoutPayLink::fromJson(element))
                links.append(std::move(*link));
        } catch (const JsonFormatException &) {
            // A damaged element costs only itself.
        }
    }
    return links;
}

Json payLinksEntry(const QList<CheckoutPayLink> &links) {
    Json list = Json::array();
    for (const CheckoutPayLink &link : links)
        list.push_back(link.toJson());
    Json entry = Json::object();
    entry["savedAt"] = AppClock::nowMs();
    entry["links"] = std::move(list);
    return entry;
}

} // namespace

const QString SandboxOrdersCache::kKey = QStringLiteral("sandbox_order_ids_v1");

QString PurchasePayLinksCache::key(const QString &orderId) {
    return QStringLiteral("purchase_pay_links_") + orderId.trimmed();
}

// With no links it leaves an earlier entry as it is, so an order answer without links cannot wipe
// usable ones.
QCoro::Task<> PurchasePayLinksCache::save(QString orderId, QList<CheckoutPayLink> links) {
    if (orderId.trimmed().isEmpty() || links.isEmpty())
        co_return;
    PreferencesStore::instance().setString(key(orderId), json::dumpQ(payLinksEntry(links)));
}

QCoro::Task<std::optional<QList<CheckoutPayLink>>> PurchasePayLinksCache::read(QString orderId) {
    if (orderId.trimmed().isEmpty())
        co_return std::nullopt;
    PreferencesStore &prefs = PreferencesStore::instance();
    const auto text = prefs.getString(key(orderId));
    if (!text || text->isEmpty())
        co_return std::nullopt;
    const auto entry = json::tryParse(*text);
    if (!entry) {
        qCWarning(lcPurchase) << "pay-link cache entry does not decode; ignored";
        co_return std::nullopt;
    }
    if (entry->is_array())
        co_return decodePayLinkList(*entry);
    if (!entry->is_object())
        co_return std::nullopt;
    const Json *savedAt = json::find(*entry, "savedAt");
    std::optional<qint64> savedMs;
    if (savedAt && savedAt->is_number()) {
        // A time no date can hold is damage, not an age: the entry reads as none and stays (and
        // the conversions below stay defined).
        const double asDouble = savedAt->get<double>();
        // Checked as a double before any narrowing: 1e300 is finite yet far beyond qint64.
        if (!std::isfinite(asDouble) || std::fabs(asDouble) > double(kPayLinksMaxDateMs)) {
            qCWarning(lcPurchase) << "pay-link cache entry has a save time out of range; ignored";
            co_return std::nullopt;
        }
        savedMs = savedAt->is_number_float() ? qint64(std::trunc(asDouble)) : savedAt->get<qint64>();
        if (std::llabs(*savedMs) > kPayLinksMaxDateMs) {
            qCWarning(lcPurchase) << "pay-link cache entry has a save time out of range; ignored";
            co_return std::nullopt;
        }
    }
    // kLifetimeMs is 2,592,000,000 and the comparison is strict: an entry exactly 30 days old is
    // still returned, one a millisecond older is removed. Without a numeric savedAt there is no
    // age, so the entry does not expire.
    if (savedMs && AppClock::nowMs() - *savedMs > kLifetimeMs) {
        prefs.remove(key(orderId));
        co_return std::nullopt;
    }
    const Json *links = json::find(*entry, "links");
    if (!links || !links->is_array())
        co_return std::nullopt;
    // Can be an empty list rather than none, so callers test for both.
    co_return decodePayLinkList(*links);
}

QCoro::Task<> PurchasePayLinksCache::remove(QString orderId) {
    if (!orderId.trimmed().isEmpty())
        PreferencesStore::instance().remove(key(orderId));
    co_return;
}

QStringList SandboxOrdersCache::read() {
    QStringList ids;
    const auto text = PreferencesStore::instance().getString(kKey);
    if (!text || text->isEmpty())
        return ids;
    const auto list = json::tryParse(*text);
    if (!list || !list->is_array())
        return ids;
    for (const Json &element : *list)
        if (element.is_string())
            if (const QString id = json::toQString(element).trimmed(); !id.isEmpty())
                ids.append(id);
    return ids;
}

// Moves rather than duplicates: with A, B, C stored, remembering B gives B, A, C. A 41st
// identifier pushes the oldest out. Since read() returns nothing for damaged text, the next write
// replaces it with a list of just the new order.
QCoro::Task<> SandboxOrdersCache::remember(QString orderId) {
    orderId = orderId.trimmed();
    if (orderId.isEmpty())
        co_return;
    QStringList ids = read();
    ids.removeAll(orderId);
    ids.prepend(orderId);
    while (ids.size() > kMaxEntries)
        ids.removeLast();
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    PreferencesStore::instance().setString(kKey, json::dumpQ(list));
}

ChecklistStore &ChecklistStore::instance() {
    static ChecklistStore store;
    return store;
}

// A key that was never set reads as unticked.
QCoro::Task<bool> ChecklistStore::isChecked(QString key) {
    co_return PreferencesStore::instance().getBool(preferenceKey(key)).value_or(false);
}

QCoro::Task<> ChecklistStore::setChecked(QString key, bool checked) {
    PreferencesStore::instance().setBool(preferenceKey(key), checked);
    co_return;
}
