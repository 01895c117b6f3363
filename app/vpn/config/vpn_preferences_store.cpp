/*
 * Keeps the VPN preferences in the shared `PreferencesStore` and turns what is stored there into
 * typed values. Getters read the store directly and replace an absent flag, an unknown routing
 * profile or a malformed app list with a default instead of reporting an error. Setters first
 * change the store and then await `persist()`, so their task finishes only after that call has.
 * Routing profiles pass through `storageId()` on the way in and `fromStorage()` on the way out, so
 * those two must agree on the texts.
 */
#include "vpn/config/vpn_preferences_store.h"

#include "utils/json_reader.h"

#include "preferences/preferences_store.h"

namespace {

QString prefKey(const char *key) { return QString::fromLatin1(key); }

// A flag that was never written reads as false, so all four switches below start out off.
bool readFlag(const char *key) { return PreferencesStore::instance().getBool(prefKey(key)).value_or(false); }

// Element texts as the list's own reader would print them: a text as it is, other values in
// their JSON spelling, lists and maps spelled out element by element.
QString vpnBlockedAppText(const Json &value) {
    // Text is returned without quotes at every depth, because the list and map branches call this
    // function again: ["b", 1] becomes [b, 1]. The result is therefore not JSON and can't be
    // parsed back.
    if (value.is_string())
        return json::toQString(value);
    if (value.is_array()) {
        QStringList items;
        for (const Json &item : value)
            items << vpnBlockedAppText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.is_object()) {
        QStringList items;
        for (auto it = value.begin(); it != value.end(); ++it)
            items << QString::fromStdString(it.key()) + QStringLiteral(": ") + vpnBlockedAppText(it.value());
        return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return QString::fromStdString(json::dump(value));
}

} // namespace

// These texts are what the preferences hold between runs. Renaming one makes an already stored
// choice unknown to `fromStorage()`, which then falls back to `subscription`.
QString VpnRoutingProfiles::storageId(VpnRoutingProfileId id) {
    switch (id) {
    case VpnRoutingProfileId::subscription:
        return QStringLiteral("subscription");
    case VpnRoutingProfileId::fullProxy:
        return QStringLiteral("full_proxy");
    case VpnRoutingProfileId::ruDirect:
        return QStringLiteral("ru_direct");
    case VpnRoutingProfileId::blockAds:
        return QStringLiteral("block_ads");
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer; it
    // gets the same default as unreadable storage.
    return QStringLiteral("subscription");
}

VpnRoutingProfileId VpnRoutingProfiles::fromStorage(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return VpnRoutingProfileId::subscription;
    // Searching through `storageId()` keeps one table for both directions, but a profile missing
    // from `all` could be saved and never read back. The comparison is exact: "full_proxy"
    // matches, "Full_Proxy" ends as `subscription`.
    for (VpnRoutingProfileId id : all) {
        if (storageId(id) == *text)
            return id;
    }
    return VpnRoutingProfileId::subscription;
}

QString VpnRoutingProfiles::title(VpnRoutingProfileId id) {
    switch (id) {
    case VpnRoutingProfileId::subscription:
        return QStringLiteral("Из подписки");
    case VpnRoutingProfileId::fullProxy:
        return QStringLiteral("Всё через VPN");
    case VpnRoutingProfileId::ruDirect:
        return QStringLiteral("Россия без VPN");
    case VpnRoutingProfileId::blockAds:
        return QStringLiteral("Без рекламы");
    }
    return {};
}

QString VpnRoutingProfiles::hint(VpnRoutingProfileId id) {
    switch (id) {
    case VpnRoutingProfileId::subscription:
        return QStringLiteral("Как задал провайдер");
    case VpnRoutingProfileId::fullProxy:
        return QStringLiteral("Весь трафик в туннеле");
    case VpnRoutingProfileId::ruDirect:
        return QStringLiteral("ru/su сайты напрямую");
    case VpnRoutingProfileId::blockAds:
        return QStringLiteral("Рекламные домены блокируются");
    }
    return {};
}

// Not interchangeable with `storageId()`: `fromStorage()` doesn't recognise these spellings and
// would answer `subscription`.
QString VpnRoutingProfiles::textForm(VpnRoutingProfileId id) {
    switch (id) {
    case VpnRoutingProfileId::subscription:
        return QStringLiteral("VpnRoutingProfileId.subscription");
    case VpnRoutingProfileId::fullProxy:
        return QStringLiteral("VpnRoutingProfileId.fullProxy");
    case VpnRoutingProfileId::ruDirect:
        return QStringLiteral("VpnRoutingProfileId.ruDirect");
    case VpnRoutingProfileId::blockAds:
        return QStringLiteral("VpnRoutingProfileId.blockAds");
    }
    return {};
}

// Absent, empty or unparsable text and any JSON other than a list all give an empty list. Order
// and duplicates are kept, and elements that aren't text are converted rather than rejected: ["a",
// "", 5, ["b", 1]] yields "a", "5" and "[b, 1]".
QStringList parseVpnBlockedApps(const std::optional<QString> &stored) {
    if (!stored || stored->isEmpty())
        return {};
    const auto document = json::tryParse(*stored);
    if (!document || !document->is_array())
        return {};
    QStringList apps;
    for (const Json &item : *document) {
        QString text = vpnBlockedAppText(item);
        // Only an empty string is dropped here; an empty nested list has already become "[]" and
        // stays.
        if (!text.isEmpty())
            apps << std::move(text);
    }
    return apps;
}

QCoro::Task<std::optional<QString>> VpnPreferencesStore::lastSubscriptionUrl() {
    co_return PreferencesStore::instance().getString(prefKey(kLastSubscriptionUrlKey));
}

// The URL is taken by value so that the coroutine owns it across the suspension at `persist()`.
QCoro::Task<> VpnPreferencesStore::setLastSubscriptionUrl(std::optional<QString> url) {
    auto &prefs = PreferencesStore::instance();
    // No URL, an empty one and one of spaces alone all become empty here, and each removes the key
    // instead of storing an empty text.
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        prefs.remove(prefKey(kLastSubscriptionUrlKey));
    else
        prefs.setString(prefKey(kLastSubscriptionUrlKey), trimmed);
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<bool> VpnPreferencesStore::lanBypassEnabled() { co_return readFlag(kLanBypassKey); }
QCoro::Task<bool> VpnPreferencesStore::tlsFragmentationEnabled() { co_return readFlag(kTlsFragmentationKey); }
QCoro::Task<bool> VpnPreferencesStore::autoConnectEnabled() { co_return readFlag(kAutoConnectKey); }
QCoro::Task<bool> VpnPreferencesStore::killSwitchEnabled() { co_return readFlag(kKillSwitchKey); }

QCoro::Task<> VpnPreferencesStore::setLanBypass(bool on) {
    PreferencesStore::instance().setBool(prefKey(kLanBypassKey), on);
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<> VpnPreferencesStore::setTlsFragmentation(bool on) {
    PreferencesStore::instance().setBool(prefKey(kTlsFragmentationKey), on);
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<> VpnPreferencesStore::setAutoConnect(bool on) {
    PreferencesStore::instance().setBool(prefKey(kAutoConnectKey), on);
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<> VpnPreferencesStore::setKillSwitch(bool on) {
    PreferencesStore::instance().setBool(prefKey(kKillSwitchKey), on);
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<VpnRoutingProfileId> VpnPreferencesStore::routingProfile() {
    co_return VpnRoutingProfiles::fromStorage(PreferencesStore::instance().getString(prefKey(kRoutingProfileKey)));
}

QCoro::Task<> VpnPreferencesStore::setRoutingProfile(VpnRoutingProfileId profile) {
    PreferencesStore::instance().setString(prefKey(kRoutingProfileKey), VpnRoutingProfiles::storageId(profile));
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<QStringList> VpnPreferencesStore::blockedApps() {
    co_return parseVpnBlockedApps(PreferencesStore::instance().getString(prefKey(kBlockedAppsKey)));
}

QCoro::Task<std::optional<QString>> VpnPreferencesStore::lastProfileId() {
    co_return PreferencesStore::instance().getString(prefKey(kLastProfileIdKey));
}

// Unlike the subscription URL, the id is stored as given: it isn't trimmed, and an empty id is
// written rather than removing the key.
QCoro::Task<> VpnPreferencesStore::setLastProfileId(QString id) {
    PreferencesStore::instance().setString(prefKey(kLastProfileIdKey), id);
    co_await PreferencesStore::instance().persist();
}
