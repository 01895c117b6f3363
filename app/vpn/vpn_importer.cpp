#include "vpn/vpn_importer.h"

#include "net/user_failure_text.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/errors.h"
#include "utils/worker_run.h"
#include "vpn/subscriptions/vpn_manual_input.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/links/vpn_subscription_url.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/vpn_orders.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/vpn_tab_rules.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

namespace {

const QString kActiveOrderStatus = QStringLiteral("active");
const QString kDefaultTariffLabel = QStringLiteral("Тариф");

const QString kEnterLinkMessage = QStringLiteral("Введите ссылку");
const QString kInvalidLinkMessage =
    QStringLiteral("Неверная ссылка (vless/vmess/trojan/ss/socks/hysteria2/wireguard или JSON)");
const QString kNoJsonNodesMessage = QStringLiteral("В JSON нет узлов Xray");
const QString kOrderNotLoadedMessage = QStringLiteral("Не удалось загрузить заказ");
// As the order pages say it: an active order whose link the provider has not issued yet.
const QString kOrderWithoutUrlMessage = QStringLiteral("Ссылка готовится… Обновите экран через минуту или проверьте почту.");
const QString kImportFailedMessage =
    QStringLiteral("Не удалось импортировать подписку. Проверьте ссылку и попробуйте ещё раз.");
const QString kManualNodesLostMessage =
    QStringLiteral("Узлы, введённые вручную, не сохранились. Добавьте ссылку снова через «Ручной ввод».");
const QString kJsonImportFailedMessage =
    QStringLiteral("Не удалось прочитать конфигурацию. Проверьте, что это JSON конфигурации Xray.");

// Whether b holds a's ids in a's order.
bool vpnSameProfileIds(const QList<VpnProfile> &a, const QList<VpnProfile> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const VpnProfile &x, const VpnProfile &y) { return x.id == y.id; });
}

struct VpnNodesLookup {
    bool sameIds = false;
    qsizetype remembered = -1; // index of the last chosen node
};

} // namespace

std::optional<QString> vpnControllerNonBlank(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

qsizetype vpnIndexOfProfile(const QList<VpnProfile> &nodes, const std::optional<QString> &id) {
    if (!id)
        return -1;
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(), [&id](const VpnProfile &p) { return p.id == *id; });
    return found != nodes.cend() ? found - nodes.cbegin() : -1;
}

std::optional<VpnProfile> vpnProfileAtOrFirst(const QList<VpnProfile> &nodes, qsizetype index) {
    if (index >= 0 && index < nodes.size())
        return nodes.at(index);
    if (!nodes.isEmpty())
        return nodes.constFirst();
    return std::nullopt;
}

VpnImporter::VpnImporter(VpnTabState &state, VpnImportCallbacks callbacks)
    : mState(state), mCallbacks(std::move(callbacks)), mRepository(std::make_unique<VpnSubscriptionRepository>()),
      mOrders(VpnOrders::create()) {
    mReleaseTimer.setSingleShot(true);
    QObject::connect(&mReleaseTimer, &QTimer::timeout, &mReleaseTimer,
                     [this] { releaseOnWorker(std::exchange(mReplacedHeld, {})); });
}

VpnImporter::~VpnImporter() = default;

void VpnImporter::close() {
    mRepository->close();
    mOrders->close();
}

void VpnImporter::beginLoading() {
    mState.phase = VpnUiPhase::loadingSubscription;
    mState.error.reset();
    mState.importNote.reset();
    mCallbacks.changed();
}

// Call from a catch block: the failure's own text goes to the log (cut down), the user reads
// its sentence, or fallback where it has none.
void VpnImporter::failImport(const QString &operation, const QString &fallback) {
    const QString text = caughtFailureText();
    qCInfo(lcVpn).noquote() << operation + QStringLiteral(" failed: ") + VpnImportText::forLog(text);
    mCallbacks.failed(caughtUserFailureText(fallback));
}

QCoro::Task<> VpnImporter::restoreActiveSubscriptionIfNeeded() {
    const QString url = mState.currentSubscriptionUrl.value_or(QString()).trimmed();
    if (url.isEmpty() || !mState.profiles.isEmpty())
        co_return;
    beginLoading();
    co_await importFromUrl(url, false);
}

QCoro::Task<> VpnImporter::reloadSubscriptions() {
    const VpnLifeGuard self(mCallbacks.life);
    auto entries = co_await VpnSubscriptionsStore::loadAll();
    if (self)
        mState.subscriptions = std::move(entries);
}

QCoro::Task<> VpnImporter::enrichLabelsFromOrdersIfNeeded() {
    const VpnLifeGuard self(mCallbacks.life);
    try {
        const QList<VpnOrders::Summary> items = co_await mOrders->fetchList();
        if (!self)
            co_return;
        bool wrote = false;
        int looked = 0;
        for (const VpnOrders::Summary &item : items) {
            if (item.orderStatus.trimmed().toLower() != kActiveOrderStatus)
                continue;
            if (++looked > kMaxOrdersToLabel)
                break;
            // The read goes on in the background after its bound; it only ever returns a value.
            const auto read = co_await awaitWithin(mOrders->getOrderJson(item.id), kOrderReadTimeoutMs, lcVpn(),
                                                   QStringLiteral("VpnController: order read for labels"));
            if (!self)
                co_return;
            if (!read || !*read)
                continue;
            const Json &order = **read;
            const QString orderUrl = json::stringOr(order, "subscriptionUrl").trimmed();
            if (orderUrl.isEmpty())
                continue;
            const QString resolved = VpnSubscriptionUrl::resolve(orderUrl);
            const auto found = std::find_if(mState.subscriptions.begin(), mState.subscriptions.end(), [&](const VpnSubscriptionEntry &e) {
                return VpnSubscriptionUrl::resolve(e.url) == resolved;
            });
            if (found == mState.subscriptions.end())
                continue;
            QString provider = item.providerName.value_or(QString()).trimmed();
            if (provider.isEmpty())
                provider = json::stringOr(order, "providerName").trimmed();
            const QString tariff = VpnSubscriptionLabels::tariffNameFromOrderJson(order);
            if (provider.isEmpty() && !vpnControllerNonBlank(found->providerName) &&
                !vpnControllerNonBlank(found->tariffName))
                continue;
            VpnSubscriptionEntry updated = *found;
            if (!provider.isEmpty())
                updated.providerName = provider;
            if (tariff != kDefaultTariffLabel)
                updated.tariffName = tariff;
            updated.orderId = item.id;
            if (updated == *found)
                continue;
            // In place: labelling must not switch the active subscription.
            const bool stored = co_await VpnSubscriptionsStore::updateInPlace(updated);
            if (!self)
                co_return;
            if (stored) {
                // Found again: the list may have been replaced while the store was written.
                for (VpnSubscriptionEntry &e : mState.subscriptions)
                    if (e.id == updated.id)
                        e = updated;
                wrote = true;
            }
        }
        if (wrote) {
            co_await reloadSubscriptions();
            if (!self)
                co_return;
            mCallbacks.changed();
        }
    } catch (...) {
        if (!self)
            co_return;
        qCInfo(lcVpn).noquote() << QStringLiteral("labels from orders skipped: ") +
                                       VpnImportText::forLog(caughtFailureText());
    }
}

QCoro::Task<> VpnImporter::persistSubscription(qint64 serverCount, QString url, PersistValues values) {
    const VpnLifeGuard self(mCallbacks.life);
    const QString id = VpnSubscriptionEntry::idForUrl(url);
    std::optional<VpnSubscriptionEntry> existing;
    const auto findExisting = [&] {
        for (const VpnSubscriptionEntry &e : std::as_const(mState.subscriptions))
            if (e.id == id)
                return std::optional<VpnSubscriptionEntry>(e);
        return std::optional<VpnSubscriptionEntry>();
    };
    existing = findExisting();
    if (!existing) {
        // A controller that was never initialised (the orders' own) has no list yet: what is
        // stored must still not lose its labels and first import time.
        co_await reloadSubscriptions();
        if (!self)
            co_return;
        existing = findExisting();
    }

    VpnSubscriptionEntry entry;
    entry.id = id;
    entry.url = url;
    if (values.title)
        entry.title = VpnSubscriptionLabels::decodeHappText(values.title).value_or(*values.title);
    else if (existing)
        entry.title = existing->title;
    const auto given = [&existing](const std::optional<QString> &value, std::optional<QString> VpnSubscriptionEntry::*field) {
        if (value)
            return value;
        return existing ? (*existing).*field : std::optional<QString>();
    };
    entry.userinfo = given(values.userinfo, &VpnSubscriptionEntry::userinfo);
    entry.providerName = given(values.providerName, &VpnSubscriptionEntry::providerName);
    entry.tariffName = given(values.tariffName, &VpnSubscriptionEntry::tariffName);
    entry.orderId = given(values.orderId, &VpnSubscriptionEntry::orderId);
    entry.links = given(values.links, &VpnSubscriptionEntry::links);
    const qint64 now = AppClock::nowMs();
    entry.importedAtMs = existing ? existing->importedAtMs : now;
    if (values.refresh)
        entry.lastRefreshMs = now;
    else if (existing)
        entry.lastRefreshMs = existing->lastRefreshMs;
    entry.serverCount = serverCount;

    co_await VpnSubscriptionsStore::upsert(entry);
    if (!self)
        co_return;
    co_await reloadSubscriptions();
    if (!self)
        co_return;
    mState.activeSubscriptionId = id;
    mState.currentSubscriptionUrl = url;
}

QCoro::Task<> VpnImporter::importFromUrl(QString reference, bool forceRefresh) {
    if (reference.startsWith(QLatin1String(VpnTabRules::kManualUrlPrefix))) {
        co_await restoreManualEntry(std::move(reference));
        co_return;
    }
    const VpnLifeGuard self(mCallbacks.life);
    beginLoading();
    QList<VpnProfile> replaced; // freed on a worker once the tab has let go of it too
    try {
        const QString url = VpnSubscriptionUrl::resolve(reference);
        // The cached body is not cleared first: with forceRefresh the cache is not read, and a
        // successful fetch replaces it, so a refresh that fails offline keeps the offline copy.
        VpnSubscriptionFetchResult fetched = co_await mRepository->fetchSubscription(url, forceRefresh);
        if (!self)
            co_return;
        const VpnParsedNodes parsed = co_await VpnSubscriptionParser::parseProfilesOnWorker(fetched.body);
        if (!self)
            co_return;
        const QList<VpnProfile> &nodes = parsed.nodes;
        const VpnDroppedNodes &dropped = parsed.dropped;
        if (nodes.isEmpty() && !dropped.isEmpty())
            throw StateError(dropped.allRefusedMessage());
        if (nodes.isEmpty()) {
            qCInfo(lcVpn).noquote() << "subscription without nodes; its body begins:"
                                    << VpnImportText::forLog(VpnImportText::bodyStart(fetched.body));
            throw StateError(VpnImportText::noNodesMessage(fetched.body));
        }
        if (!dropped.isEmpty())
            mState.importNote = dropped.summary();
        // The body (megabytes, made on a worker) is not needed past here: freed on the UI thread
        // at the end of the import, it would hand its pages back inside the turn that shows the list.
        releaseOnWorker(std::exchange(fetched.body, QString()));

        // A refresh mostly brings the same ids: compared here, on a worker, that costs the UI
        // thread nothing, and the tab keeps its rows as they are. The node to select again is
        // looked for there too: a walk through 100,000 nodes is milliseconds of memory traffic.
        const quint64 revision = mState.profileIdsRevision;
        const std::optional<QString> lastId = co_await VpnPreferencesStore::lastProfileId();
        if (!self)
            co_return;
        const QFuture<VpnNodesLookup> looking = runOnWorker([held = mState.profiles, nodes, lastId] {
            return VpnNodesLookup{vpnSameProfileIds(held, nodes), vpnIndexOfProfile(nodes, lastId)};
        });
        const VpnNodesLookup lookup = co_await looking;
        if (!self)
            co_return;
        const bool sameIds = lookup.sameIds;
        replaced = replaceProfiles(nodes, sameIds && revision == mState.profileIdsRevision);
        mState.currentSubscriptionUrl = url;
        const PersistValues values{.title = fetched.title, .userinfo = fetched.userinfo, .refresh = forceRefresh};
        co_await persistSubscription(nodes.size(), url, values);
        if (!self)
            co_return;
        const std::optional<QString> lastNow = co_await VpnPreferencesStore::lastProfileId();
        if (!self)
            co_return;
        // The worker's answer holds for the list it looked in; a node chosen meanwhile, or a
        // list replaced meanwhile, is looked for here instead.
        qsizetype remembered = lookup.remembered;
        const bool answerHolds = lastNow == lastId && (remembered < 0 ? mState.profiles.isSharedWith(nodes)
                                                                      : remembered < mState.profiles.size() &&
                                                                            mState.profiles.at(remembered).id == *lastNow);
        if (!answerHolds)
            remembered = vpnIndexOfProfile(mState.profiles, lastNow);
        mState.selectedProfile = vpnProfileAtOrFirst(mState.profiles, remembered);
        mState.phase = VpnUiPhase::ready;
        qCInfo(lcVpn) << "subscription imported:" << nodes.size() << "nodes";
    } catch (...) {
        if (!self)
            co_return;
        failImport(QStringLiteral("importFromUrl"), kImportFailedMessage);
    }
    mCallbacks.changed();
    releaseLater(std::move(replaced));
}

// Freeing a list of 100,000 nodes hands its memory back to the system, which holds up the UI
// thread's own page faults meanwhile (tens of ms): that waits until the new list is on screen.
void VpnImporter::releaseLater(QList<VpnProfile> replaced) {
    if (replaced.isEmpty())
        return;
    if (!mReplacedHeld.isEmpty())
        releaseOnWorker(std::exchange(mReplacedHeld, {}));
    mReplacedHeld = std::move(replaced);
    mReleaseTimer.start(kReleaseReplacedMs);
}

QCoro::Task<bool> VpnImporter::importFromOrder(QString orderId) {
    const VpnLifeGuard self(mCallbacks.life);
    beginLoading();
    try {
        const std::optional<Json> order = co_await mOrders->getOrderJson(orderId);
        if (!self)
            co_return false;
        if (!order)
            throw StateError(kOrderNotLoadedMessage);
        const QString status = json::stringOr(*order, "status");
        if (status != kActiveOrderStatus)
            throw StateError(QStringLiteral("Заказ ещё не активен: подписка появится, когда он будет оплачен."));
        const QString url = json::stringOr(*order, "subscriptionUrl").trimmed();
        if (url.isEmpty())
            throw StateError(kOrderWithoutUrlMessage);
        const std::optional<QString> providerName = vpnControllerNonBlank(json::stringOr(*order, "providerName"));
        const QString tariffName = VpnSubscriptionLabels::tariffNameFromOrderJson(*order);

        co_await importFromUrl(url, true);
        if (!self)
            co_return false;
        if (mState.phase != VpnUiPhase::error && mState.currentSubscriptionUrl) {
            const QString importedUrl = *mState.currentSubscriptionUrl;
            const PersistValues labels{.providerName = providerName, .tariffName = tariffName, .orderId = orderId};
            co_await persistSubscription(mState.profiles.size(), importedUrl, labels);
            if (!self)
                co_return false;
            mCallbacks.changed();
        }
        co_return mState.phase != VpnUiPhase::error;
    } catch (...) {
        if (!self)
            co_return false;
        failImport(QStringLiteral("importFromOrder"), kImportFailedMessage);
        mCallbacks.changed();
        co_return false;
    }
}

QList<VpnProfile> VpnImporter::replaceProfiles(QList<VpnProfile> nodes, bool sameIds) {
    if (!sameIds)
        ++mState.profileIdsRevision;
    return std::exchange(mState.profiles, std::move(nodes));
}

QCoro::Task<> VpnImporter::importManualNodes(QList<VpnProfile> nodes, QString links) {
    const VpnLifeGuard self(mCallbacks.life);
    // The entry keeps the links as typed, like a subscription's cached body; its id comes from
    // the first node's, so a new manual import of the same kind replaces the earlier entry.
    const QString url = QLatin1String(VpnTabRules::kManualUrlPrefix) + nodes.constFirst().id;
    // Past the cap of a cached body the text would crowd the preferences file out: such an entry
    // lasts for this run, and says so when it is opened again.
    PersistValues values{.title = nodes.constFirst().displayName()};
    if (links.size() <= VpnSubscriptionRepository::kMaxCachedBodyChars)
        values.links = std::move(links);
    // Stored first: a disk that refuses leaves the list shown as it was, not nodes that are gone
    // at the next start.
    co_await persistSubscription(nodes.size(), url, values);
    if (!self)
        co_return;
    mState.selectedProfile = nodes.constFirst();
    replaceProfiles(std::move(nodes));
}

QCoro::Task<> VpnImporter::restoreManualEntry(QString url) {
    const VpnLifeGuard self(mCallbacks.life);
    beginLoading();
    QList<VpnProfile> replaced = mState.profiles;
    try {
        const auto stored = [&]() -> std::optional<QString> {
            for (const VpnSubscriptionEntry &e : std::as_const(mState.subscriptions))
                if (e.url == url)
                    return e.links;
            return std::nullopt;
        };
        if (!stored()) {
            co_await reloadSubscriptions();
            if (!self)
                co_return;
        }
        const std::optional<QString> links = stored();
        // An entry stored before its links were kept has nothing to show: said, not shown empty.
        if (!links)
            throw StateError(kManualNodesLostMessage);
        // Kept as typed: share links, or an Xray configuration.
        VpnManualInput input = co_await VpnManualInput::classifyOnWorker(*links);
        if (!self)
            co_return;
        QList<VpnProfile> nodes = std::move(input.nodes);
        if (input.kind == VpnManualInput::Kind::jsonConfig) {
            nodes = (co_await VpnSubscriptionParser::parseProfilesOnWorker(input.value, VpnNodeOrigin::user)).nodes;
            if (!self)
                co_return;
        } else if (input.kind != VpnManualInput::Kind::shareLinks) {
            nodes.clear();
        }
        if (nodes.isEmpty())
            throw StateError(kManualNodesLostMessage);
        co_await importManualNodes(std::move(nodes), *links);
        if (!self)
            co_return;
        mState.phase = VpnUiPhase::ready;
        mState.error.reset();
    } catch (...) {
        if (!self)
            co_return;
        failImport(QStringLiteral("restoreManualEntry"), kManualNodesLostMessage);
    }
    mCallbacks.changed();
    releaseLater(std::move(replaced));
}

QCoro::Task<> VpnImporter::importManualLink(QString text) {
    const VpnLifeGuard self(mCallbacks.life);
    VpnManualInput input;
    const QString typed = text.trimmed();
    try {
        input = co_await VpnManualInput::classifyOnWorker(std::move(text));
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("importManualLink"));
        mCallbacks.failed(caughtUserFailureText(kInvalidLinkMessage));
        mCallbacks.changed();
        co_return;
    }
    if (!self)
        co_return;
    mState.importNote.reset();
    switch (input.kind) {
    case VpnManualInput::Kind::empty:
        mCallbacks.failed(kEnterLinkMessage);
        mCallbacks.changed();
        co_return;
    case VpnManualInput::Kind::invalid:
        mCallbacks.failed(input.refused.isEmpty() ? kInvalidLinkMessage : input.refused);
        mCallbacks.changed();
        co_return;
    case VpnManualInput::Kind::jsonConfig: {
        const bool ok = co_await importRawJsonConfig(input.value);
        if (!self)
            co_return;
        if (!ok)
            mState.phase = VpnUiPhase::error;
        mCallbacks.changed();
        co_return;
    }
    case VpnManualInput::Kind::subscription:
        co_await importFromUrl(input.value, true);
        co_return;
    case VpnManualInput::Kind::order:
        co_await importFromOrder(input.value);
        co_return;
    case VpnManualInput::Kind::shareLinks:
        break;
    }
    // Held until the tab has let go of them too: a replaced subscription of 100,000 nodes is
    // freed on a worker.
    QList<VpnProfile> replaced = mState.profiles;
    try {
        co_await importManualNodes(std::move(input.nodes), typed);
        if (!self)
            co_return;
        mState.phase = VpnUiPhase::ready;
        mState.error.reset();
        if (!input.dropped.isEmpty())
            mState.importNote = input.dropped;
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("importManualLink"));
        mCallbacks.failed(caughtUserFailureText(QStringLiteral("Не удалось добавить ссылку. Проверьте её и попробуйте ещё раз.")));
    }
    mCallbacks.changed();
    releaseOnWorker(std::move(replaced));
}

QCoro::Task<bool> VpnImporter::importRawJsonConfig(QString jsonText) {
    const VpnLifeGuard self(mCallbacks.life);
    beginLoading();
    try {
        const VpnParsedNodes parsed = co_await VpnSubscriptionParser::parseProfilesOnWorker(jsonText, VpnNodeOrigin::user);
        if (!self)
            co_return false;
        const QList<VpnProfile> &nodes = parsed.nodes;
        const VpnDroppedNodes &dropped = parsed.dropped;
        if (nodes.isEmpty() && !dropped.isEmpty())
            throw StateError(dropped.allRefusedMessage());
        if (nodes.isEmpty())
            throw StateError(kNoJsonNodesMessage);
        if (!dropped.isEmpty())
            mState.importNote = dropped.summary();
        co_await importManualNodes(nodes, jsonText.trimmed());
        if (!self)
            co_return false;
        mState.phase = VpnUiPhase::ready;
        mCallbacks.changed();
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        failImport(QStringLiteral("importRawJsonConfig"), kJsonImportFailedMessage);
        mCallbacks.changed();
        co_return false;
    }
}

QCoro::Task<> VpnImporter::removeSubscription(QString entryId) {
    const VpnLifeGuard self(mCallbacks.life);
    try {
        co_await VpnSubscriptionsStore::remove(entryId);
        if (!self)
            co_return;
        auto entries = co_await VpnSubscriptionsStore::loadAll();
        if (!self)
            co_return;
        mState.subscriptions = std::move(entries);
        auto active = co_await VpnSubscriptionsStore::activeId();
        if (!self)
            co_return;
        mState.activeSubscriptionId = std::move(active);
        auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
        if (!self)
            co_return;
        mState.currentSubscriptionUrl = std::move(last);
        if (!mState.activeSubscriptionId) {
            releaseOnWorker(replaceProfiles({}));
            mState.selectedProfile.reset();
            mState.phase = VpnUiPhase::idle;
        }
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("removeSubscription"));
        mCallbacks.failed(caughtUserFailureText(QStringLiteral("Не удалось удалить подписку. Попробуйте ещё раз.")));
    }
    mCallbacks.changed();
}
