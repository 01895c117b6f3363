#include "vpn/vpn_controller.h"

#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"
#include "utils/errors.h"
#include "utils/worker_run.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_manual_input.h"
#include "vpn/vpn_orders.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/links/vpn_subscription_url.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

const QString VpnController::kCheckingInternetDetail = QStringLiteral("Проверка интернета…");

namespace {

const QString kManualUrlPrefix = QStringLiteral("manual:");
const QString kActiveOrderStatus = QStringLiteral("active");
const QString kDefaultTariffLabel = QStringLiteral("Тариф");
const QString kReconnectWord = QStringLiteral("переподключение");

const QString kEnterLinkMessage = QStringLiteral("Введите ссылку");
const QString kInvalidLinkMessage =
    QStringLiteral("Неверная ссылка (vless/vmess/trojan/ss/socks/hysteria2/wireguard или JSON)");
const QString kNoJsonNodesMessage = QStringLiteral("В JSON нет узлов Xray");
const QString kOrderNotLoadedMessage = QStringLiteral("Не удалось загрузить заказ");
// As the order pages say it: an active order whose link the provider has not issued yet.
const QString kOrderWithoutUrlMessage = QStringLiteral("Ссылка готовится… Обновите экран через минуту или проверьте почту.");
const QString kImportFailedMessage =
    QStringLiteral("Не удалось импортировать подписку. Проверьте ссылку и попробуйте ещё раз.");
const QString kJsonImportFailedMessage =
    QStringLiteral("Не удалось прочитать конфигурацию. Проверьте, что это JSON конфигурации Xray.");
const QString kPingNoAnswerMessage =
    QStringLiteral("Пинг: узел не ответил по TCP (проверьте сеть или нажмите «Подключить»)");
const QString kImportFirstMessage =
    QStringLiteral("Сначала импортируйте подписку (кнопка «Импорт»), затем выберите сервер");
const QString kSelectServerMessage = QStringLiteral("Выберите сервер в списке");

std::optional<QString> vpnControllerNonBlank(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// awaitWithin needs a value; the service's stops have none.
QCoro::Task<bool> vpnControllerDone(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// Whether b holds a's ids in a's order.
bool vpnSameProfileIds(const QList<VpnProfile> &a, const QList<VpnProfile> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const VpnProfile &x, const VpnProfile &y) { return x.id == y.id; });
}

// Where the node of this id is among nodes; -1 for none.
qsizetype vpnIndexOfProfile(const QList<VpnProfile> &nodes, const std::optional<QString> &id) {
    if (!id)
        return -1;
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(), [&id](const VpnProfile &p) { return p.id == *id; });
    return found != nodes.cend() ? found - nodes.cbegin() : -1;
}

// The node at index, else the first; none for no nodes.
std::optional<VpnProfile> vpnProfileAtOrFirst(const QList<VpnProfile> &nodes, qsizetype index) {
    if (index >= 0 && index < nodes.size())
        return nodes.at(index);
    if (!nodes.isEmpty())
        return nodes.constFirst();
    return std::nullopt;
}

struct VpnNodesLookup {
    bool sameIds = false;
    qsizetype remembered = -1; // index of the last chosen node
};

} // namespace

VpnController::VpnController(QObject *parent)
    : QObject(parent), mRepository(std::make_unique<VpnSubscriptionRepository>()),
      mOrders(VpnOrders::create()) {
    mReleaseTimer.setSingleShot(true);
    connect(&mReleaseTimer, &QTimer::timeout, this, [this] { releaseOnWorker(std::exchange(mReplacedHeld, {})); });
}

VpnController::~VpnController() {
    // Before any member goes: closing the clients resumes the operations waiting on them, and
    // their guards must already see the controller gone (a QPointer clears only later, in
    // ~QObject).
    mLife.reset();
    dispose();
}

// ---- notification -------------------------------------------------------------------------

void VpnController::notify() {
    mLastNotifiedPhase = mPhase;
    mLastNotifiedDetail = mStatusDetail;
    if (!mDisposed)
        Q_EMIT changed();
}

void VpnController::setFailure(const QString &text) {
    mError = text;
    mPhase = VpnUiPhase::error;
}

void VpnController::beginLoading() {
    mPhase = VpnUiPhase::loadingSubscription;
    mError.reset();
    mImportNote.reset();
    notify();
}

// Call from a catch block: the failure's own text goes to the log (cut down), the user reads
// its sentence, or fallback where it has none.
void VpnController::failImport(const QString &operation, const QString &fallback) {
    const QString text = caughtFailureText();
    qCInfo(lcVpn).noquote() << operation + QStringLiteral(" failed: ") + VpnImportText::forLog(text);
    setFailure(caughtUserFailureText(fallback));
}

VpnUiPhase VpnController::idleOrReady() const { return mProfiles.isEmpty() ? VpnUiPhase::idle : VpnUiPhase::ready; }

void VpnController::onNotice(const QString &text) {
    if (!text.isEmpty()) {
        mError = text;
        mPhase = text.contains(kReconnectWord) ? VpnUiPhase::connecting : VpnUiPhase::error;
    } else if (VpnConnectionService::instance().trafficVerified()) {
        mPhase = VpnUiPhase::connected;
        mError.reset();
    }
    notify();
}

void VpnController::onStatus(const VpnEngineStatus &) {
    const VpnConnectionService &service = VpnConnectionService::instance();
    const VpnUiPhase phaseBefore = mPhase;
    const std::optional<QString> detailBefore = mStatusDetail;
    const bool busyElsewhere = mPhase == VpnUiPhase::pinging || mPhase == VpnUiPhase::loadingSubscription;
    const bool up = service.isTunnelUp();
    if (service.trafficVerified() && !busyElsewhere) {
        mPhase = VpnUiPhase::connected;
        mStatusDetail.reset();
        mError.reset();
    } else if (up && !service.trafficVerified() && !busyElsewhere) {
        mPhase = VpnUiPhase::connecting;
        mStatusDetail = kCheckingInternetDetail;
    } else if (!up && (mPhase == VpnUiPhase::connected ||
                       (mPhase == VpnUiPhase::connecting && mStatusDetail == kCheckingInternetDetail))) {
        mPhase = idleOrReady();
        mStatusDetail.reset();
    }
    const bool unchanged = mPhase == phaseBefore && mStatusDetail == detailBefore;
    if (unchanged && mLastNotifiedPhase == mPhase && mLastNotifiedDetail == mStatusDetail)
        return;
    notify();
}

// ---- start-up -----------------------------------------------------------------------------

QCoro::Task<> VpnController::init() {
    const LifeGuard self = lifeGuard();
    try {
        mSubscriptions = co_await VpnSubscriptionsStore::loadAll();
        if (!self)
            co_return;
        mActiveSubscriptionId = co_await VpnSubscriptionsStore::activeId();
        if (!self)
            co_return;
        const auto active = co_await VpnSubscriptionsStore::activeEntry();
        if (!self)
            co_return;
        if (active) {
            mCurrentSubscriptionUrl = active->url;
        } else {
            const auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
            if (!self)
                co_return;
            mCurrentSubscriptionUrl = last;
        }
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: stored subscriptions"));
    }

    VpnConnectionService &service = VpnConnectionService::instance();
    if (!mNoticeConnection)
        mNoticeConnection = connect(&service, &VpnConnectionService::notice, this, &VpnController::onNotice);

    try {
        co_await service.ensureInitialized();
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: engine"));
    }
    if (!self)
        co_return;
    VpnConnectionService &current = VpnConnectionService::instance();
    current.releaseStuckState();

    const QString state = current.status().state.toUpper();
    if (state == QLatin1String("CONNECTING") || state == QLatin1String("DISCONNECTING")) {
        // A tunnel left half-way by an earlier run: stopped before anything else is tried.
        try {
            const auto stopped = co_await awaitWithin(vpnControllerDone(current.disconnect()), kStuckTunnelStopWaitMs,
                                                      lcVpn(), QStringLiteral("VpnController.init: stop"));
            if (!stopped)
                qCInfo(lcVpn) << "init: the stuck tunnel did not stop in time";
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: stop"));
        }
        if (!self)
            co_return;
    }

    if (mPhase == VpnUiPhase::connecting) {
        mPhase = idleOrReady();
        mError.reset();
    }
    VpnConnectionService &now = VpnConnectionService::instance();
    if (!now.nativeUnavailable()) {
        if (!mStatusConnection)
            mStatusConnection = connect(&now, &VpnConnectionService::statusChanged, this, &VpnController::onStatus);
        const std::optional<QString> problem = co_await now.setupProblem();
        if (!self)
            co_return;
        mSetupProblem = problem;
    } else {
        // What the machine lacks stays apart from the last operation's error: no import clears it.
        mEngineUnavailable = true;
        mSetupProblem = now.nativeUnavailableReason();
    }
    notify();
}

QCoro::Task<> VpnController::restoreActiveSubscriptionIfNeeded() {
    const QString url = mCurrentSubscriptionUrl.value_or(QString()).trimmed();
    if (url.isEmpty() || url.startsWith(kManualUrlPrefix) || !mProfiles.isEmpty())
        co_return;
    beginLoading();
    co_await importFromUrl(url, false);
}

QCoro::Task<> VpnController::reloadSubscriptions() {
    const LifeGuard self = lifeGuard();
    auto entries = co_await VpnSubscriptionsStore::loadAll();
    if (self)
        mSubscriptions = std::move(entries);
}

QCoro::Task<> VpnController::enrichLabelsFromOrdersIfNeeded() {
    const LifeGuard self = lifeGuard();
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
            const auto found = std::find_if(mSubscriptions.begin(), mSubscriptions.end(), [&](const VpnSubscriptionEntry &e) {
                return VpnSubscriptionUrl::resolve(e.url) == resolved;
            });
            if (found == mSubscriptions.end())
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
                for (VpnSubscriptionEntry &e : mSubscriptions)
                    if (e.id == updated.id)
                        e = updated;
                wrote = true;
            }
        }
        if (wrote) {
            co_await reloadSubscriptions();
            if (!self)
                co_return;
            notify();
        }
    } catch (...) {
        if (!self)
            co_return;
        qCInfo(lcVpn).noquote() << QStringLiteral("labels from orders skipped: ") +
                                       VpnImportText::forLog(caughtFailureText());
    }
}

// ---- imports ------------------------------------------------------------------------------

QCoro::Task<> VpnController::persistSubscription(qint64 serverCount, QString url, PersistValues values) {
    const LifeGuard self = lifeGuard();
    const QString id = VpnSubscriptionEntry::idForUrl(url);
    std::optional<VpnSubscriptionEntry> existing;
    const auto findExisting = [&] {
        for (const VpnSubscriptionEntry &e : std::as_const(mSubscriptions))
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
    mActiveSubscriptionId = id;
    mCurrentSubscriptionUrl = url;
}

QCoro::Task<> VpnController::importFromUrl(QString reference, bool forceRefresh) {
    const LifeGuard self = lifeGuard();
    beginLoading();
    QList<VpnProfile> replaced; // freed on a worker once the tab has let go of it too
    try {
        const QString url = VpnSubscriptionUrl::resolve(reference);
        // The cached body is not cleared first: with forceRefresh the cache is not read, and a
        // successful fetch replaces it, so a refresh that fails offline keeps the offline copy.
        const VpnSubscriptionFetchResult fetched = co_await mRepository->fetchSubscription(url, forceRefresh);
        if (!self)
            co_return;
        const VpnParsedNodes parsed = co_await VpnSubscriptionParser::parseProfilesOnWorker(fetched.body);
        if (!self)
            co_return;
        const QList<VpnProfile> &nodes = parsed.nodes;
        const VpnDroppedNodes &dropped = parsed.dropped;
        if (nodes.isEmpty() && !dropped.isEmpty())
            throw StateError(VpnImportText::allNodesRefusedMessage(dropped.summary()));
        if (nodes.isEmpty()) {
            qCInfo(lcVpn).noquote() << "subscription without nodes; its body begins:"
                                    << VpnImportText::forLog(VpnImportText::bodyStart(fetched.body));
            throw StateError(VpnImportText::noNodesMessage(fetched.body));
        }
        if (!dropped.isEmpty())
            mImportNote = dropped.summary();

        // A refresh mostly brings the same ids: compared here, on a worker, that costs the UI
        // thread nothing, and the tab keeps its rows as they are. The node to select again is
        // looked for there too: a walk through 100,000 nodes is milliseconds of memory traffic.
        const quint64 revision = mProfileIdsRevision;
        const std::optional<QString> lastId = co_await VpnPreferencesStore::lastProfileId();
        if (!self)
            co_return;
        const QFuture<VpnNodesLookup> looking = runOnWorker([held = mProfiles, nodes, lastId] {
            return VpnNodesLookup{vpnSameProfileIds(held, nodes), vpnIndexOfProfile(nodes, lastId)};
        });
        const VpnNodesLookup lookup = co_await looking;
        if (!self)
            co_return;
        const bool sameIds = lookup.sameIds;
        replaced = replaceProfiles(nodes, sameIds && revision == mProfileIdsRevision);
        mCurrentSubscriptionUrl = url;
        // Named: see docs/gcc12-coroutines.md.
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
        const bool answerHolds = lastNow == lastId && (remembered < 0 ? mProfiles.isSharedWith(nodes)
                                                                      : remembered < mProfiles.size() &&
                                                                            mProfiles.at(remembered).id == *lastNow);
        if (!answerHolds)
            remembered = vpnIndexOfProfile(mProfiles, lastNow);
        mSelectedProfile = vpnProfileAtOrFirst(mProfiles, remembered);
        mPhase = VpnUiPhase::ready;
        qCInfo(lcVpn) << "subscription imported:" << nodes.size() << "nodes";
    } catch (...) {
        if (!self)
            co_return;
        failImport(QStringLiteral("importFromUrl"), kImportFailedMessage);
    }
    notify();
    releaseLater(std::move(replaced));
}

// Freeing a list of 100,000 nodes hands its memory back to the system, which holds up the UI
// thread's own page faults meanwhile (tens of ms): that waits until the new list is on screen.
void VpnController::releaseLater(QList<VpnProfile> replaced) {
    if (replaced.isEmpty())
        return;
    if (!mReplacedHeld.isEmpty())
        releaseOnWorker(std::exchange(mReplacedHeld, {}));
    mReplacedHeld = std::move(replaced);
    mReleaseTimer.start(kReleaseReplacedMs);
}

QCoro::Task<bool> VpnController::importFromOrder(QString orderId) {
    const LifeGuard self = lifeGuard();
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

        co_await importFromUrl(url);
        if (!self)
            co_return false;
        if (mPhase != VpnUiPhase::error && mCurrentSubscriptionUrl) {
            const QString importedUrl = *mCurrentSubscriptionUrl;
            const PersistValues labels{.providerName = providerName, .tariffName = tariffName, .orderId = orderId};
            co_await persistSubscription(mProfiles.size(), importedUrl, labels);
            if (!self)
                co_return false;
            notify();
        }
        co_return mPhase != VpnUiPhase::error;
    } catch (...) {
        if (!self)
            co_return false;
        failImport(QStringLiteral("importFromOrder"), kImportFailedMessage);
        notify();
        co_return false;
    }
}

QList<VpnProfile> VpnController::replaceProfiles(QList<VpnProfile> nodes, bool sameIds) {
    if (!sameIds)
        ++mProfileIdsRevision;
    return std::exchange(mProfiles, std::move(nodes));
}

QCoro::Task<> VpnController::importManualNodes(QList<VpnProfile> nodes) {
    // The nodes live only in memory; the entry's id comes from the first node's, so a new
    // manual import of the same kind replaces the earlier entry.
    replaceProfiles(nodes);
    mSelectedProfile = nodes.constFirst();
    const QString url = kManualUrlPrefix + nodes.constFirst().id;
    const PersistValues values{.title = nodes.constFirst().displayName()};
    co_await persistSubscription(1, url, values);
}

QCoro::Task<> VpnController::importManualLink(QString text) {
    const LifeGuard self = lifeGuard();
    VpnManualInput input;
    try {
        input = co_await VpnManualInput::classifyOnWorker(std::move(text));
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("importManualLink"));
        setFailure(caughtUserFailureText(kInvalidLinkMessage));
        notify();
        co_return;
    }
    if (!self)
        co_return;
    mImportNote.reset();
    switch (input.kind) {
    case VpnManualInput::Kind::empty:
        setFailure(kEnterLinkMessage);
        notify();
        co_return;
    case VpnManualInput::Kind::invalid:
        setFailure(input.dropped.isEmpty() ? kInvalidLinkMessage : VpnImportText::allNodesRefusedMessage(input.dropped));
        notify();
        co_return;
    case VpnManualInput::Kind::jsonConfig: {
        const bool ok = co_await importRawJsonConfig(input.value);
        if (!self)
            co_return;
        if (!ok)
            mPhase = VpnUiPhase::error;
        notify();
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
    QList<VpnProfile> replaced = mProfiles;
    try {
        co_await importManualNodes(std::move(input.nodes));
        if (!self)
            co_return;
        mPhase = VpnUiPhase::ready;
        mError.reset();
        if (!input.dropped.isEmpty())
            mImportNote = input.dropped;
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("importManualLink"));
        setFailure(caughtUserFailureText(QStringLiteral("Не удалось добавить ссылку. Проверьте её и попробуйте ещё раз.")));
    }
    notify();
    releaseOnWorker(std::move(replaced));
}

QCoro::Task<bool> VpnController::importRawJsonConfig(QString jsonText) {
    const LifeGuard self = lifeGuard();
    beginLoading();
    try {
        const VpnParsedNodes parsed = co_await VpnSubscriptionParser::parseProfilesOnWorker(jsonText);
        if (!self)
            co_return false;
        const QList<VpnProfile> &nodes = parsed.nodes;
        const VpnDroppedNodes &dropped = parsed.dropped;
        if (nodes.isEmpty() && !dropped.isEmpty())
            throw StateError(VpnImportText::allNodesRefusedMessage(dropped.summary()));
        if (nodes.isEmpty())
            throw StateError(kNoJsonNodesMessage);
        if (!dropped.isEmpty())
            mImportNote = dropped.summary();
        co_await importManualNodes(nodes);
        if (!self)
            co_return false;
        mPhase = VpnUiPhase::ready;
        notify();
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        failImport(QStringLiteral("importRawJsonConfig"), kJsonImportFailedMessage);
        notify();
        co_return false;
    }
}

QCoro::Task<> VpnController::refreshSubscription(VpnSubscriptionEntry entry) { co_await importFromUrl(entry.url, true); }

QCoro::Task<> VpnController::removeSubscription(QString entryId) {
    const LifeGuard self = lifeGuard();
    try {
        co_await VpnSubscriptionsStore::remove(entryId);
        if (!self)
            co_return;
        auto entries = co_await VpnSubscriptionsStore::loadAll();
        if (!self)
            co_return;
        mSubscriptions = std::move(entries);
        auto active = co_await VpnSubscriptionsStore::activeId();
        if (!self)
            co_return;
        mActiveSubscriptionId = std::move(active);
        auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
        if (!self)
            co_return;
        mCurrentSubscriptionUrl = std::move(last);
        if (!mActiveSubscriptionId) {
            releaseOnWorker(replaceProfiles({}));
            mSelectedProfile.reset();
            mPhase = VpnUiPhase::idle;
        }
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("removeSubscription"));
        setFailure(caughtUserFailureText(QStringLiteral("Не удалось удалить подписку. Попробуйте ещё раз.")));
    }
    notify();
}

// ---- nodes: selection and ping ------------------------------------------------------------

void VpnController::selectProfile(const VpnProfile &profile) {
    mSelectedProfile = profile;
    notify();
}

QCoro::Task<> VpnController::pingProfile(VpnProfile profile) {
    selectProfile(profile);
    co_await pingSelected();
}

bool VpnController::pingBlocked() const {
    return mEngineUnavailable || VpnConnectionService::instance().nativeUnavailable();
}

void VpnController::restorePhaseAfterPing() {
    if (VpnConnectionService::instance().trafficVerified()) {
        mPhase = VpnUiPhase::connected;
        mError.reset();
    } else {
        mPhase = idleOrReady();
    }
    mStatusDetail.reset();
}

QCoro::Task<> VpnController::pingSelected() {
    const LifeGuard self = lifeGuard();
    if (pingBlocked()) {
        mError = VpnConnectionService::instance().nativeUnavailableReason();
        mPhase = VpnUiPhase::error;
        notify();
        co_return;
    }
    if (!mSelectedProfile)
        co_return;
    mPhase = VpnUiPhase::pinging;
    mStatusDetail.reset();
    notify();
    const VpnProfile node = *mSelectedProfile;
    try {
        const qint64 delay = co_await VpnConnectionService::instance().measureDelay(node);
        if (!self)
            co_return;
        if (delay > 0) {
            const VpnProfile measured = node.copyWith(int(delay));
            if (mSelectedProfile && mSelectedProfile->id == node.id)
                mSelectedProfile = measured;
            // Looked up read-only: the tab shares the list, and writing copies it whole.
            for (qsizetype i = 0; i < mProfiles.size(); ++i)
                if (mProfiles.at(i).id == node.id)
                    mProfiles[i] = measured;
        }
        if (delay < 0)
            mError = kPingNoAnswerMessage;
        else
            mError.reset();
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("ping"));
        mError = caughtUserFailureText(QStringLiteral("Не удалось измерить пинг. Попробуйте ещё раз."));
    }
    restorePhaseAfterPing();
    notify();
}

// ---- connect ------------------------------------------------------------------------------

QCoro::Task<> VpnController::connectSelected() {
    VpnConnectionService &service = VpnConnectionService::instance();
    if (mEngineUnavailable || service.nativeUnavailable()) {
        setFailure(service.nativeUnavailableReason().value_or(VpnConnectionService::kEngineUnavailableMessage));
        notify();
        co_return;
    }
    if (mProfiles.isEmpty()) {
        setFailure(kImportFirstMessage);
        notify();
        co_return;
    }
    if (!mSelectedProfile) {
        setFailure(kSelectServerMessage);
        notify();
        co_return;
    }
    mPhase = VpnUiPhase::connecting;
    mError.reset();
    mStatusDetail.reset();
    // The node's name and id are the user's own labels, not credentials.
    qCInfo(lcVpn).noquote() << QStringLiteral("connectSelected: ") + mSelectedProfile->displayName() +
                                   QStringLiteral(" (") + mSelectedProfile->id + QLatin1Char(')');
    notify();
    co_await runConnect(*mSelectedProfile);
}

QCoro::Task<> VpnController::runConnect(VpnProfile profile) {
    const LifeGuard self = lifeGuard();
    std::optional<QString> failure;
    try {
        const auto done = co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().connectProfile(profile)),
                                               kConnectBoundMs, lcVpn(), QStringLiteral("VpnController connect"));
        if (!self)
            co_return;
        if (!done)
            throw StateError(QStringLiteral("Таймаут подключения (%1 с). Проверьте узел или сеть.").arg(kConnectBoundMs / 1000));
        VpnConnectionService &service = VpnConnectionService::instance();
        if (service.trafficVerified()) {
            qCInfo(lcVpn) << "connected OK";
            mPhase = VpnUiPhase::connected;
            mError.reset();
        } else {
            const bool acknowledged = co_await service.tryAcknowledgeTunnelConnected(profile);
            if (!self)
                co_return;
            if (acknowledged) {
                qCInfo(lcVpn) << "connected (system VPN + Xray)";
                mPhase = VpnUiPhase::connected;
                mError.reset();
            } else {
                qCInfo(lcVpn) << "connect finished but not verified";
                const auto hint = vpnControllerNonBlank(co_await VpnTunnelObservation::lastTunnelDiagnosticHint(
                    VpnConnectionService::instance().tunnelHint()));
                if (!self)
                    co_return;
                setFailure(hint ? *hint
                                : QStringLiteral("VPN не маршрутизирует трафик. Отключите другие VPN на этом компьютере и "
                                                 "попробуйте снова."));
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        failure = caughtFailureText();
    }

    if (failure) {
        try {
            co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().disconnect()),
                                 kStopAfterFailedConnectMs, lcVpn(), QStringLiteral("VpnController: stop after failure"));
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("VpnController: stop after failure"));
        }
        if (!self)
            co_return;
        const QStringList lines =
            co_await VpnTunnelObservation::readConnectLogSnippet(VpnConnectionService::instance().engine());
        if (!self)
            co_return;
        QString text = VpnConnectError::format(*failure, lines);
        if (VpnConnectError::isTimeout(*failure)) {
            // Told by what the tunnel wrote before it was stopped, not blamed on its rights.
            const std::optional<QString> log = co_await VpnTunnelObservation::readTunnelLastError();
            if (!self)
                co_return;
            if (log)
                qCInfo(lcVpn).noquote() << "connect timed out; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*log);
            text = VpnConnectError::timeoutMessage(log, VpnConnectionService::instance().trafficProbesUnanswered());
        }
        qCInfo(lcVpn).noquote() << QStringLiteral("connect error: ") + VpnImportText::forLog(text);
        setFailure(text);
    }
    // The connect asked the engine again: a problem fixed meanwhile leaves the banner.
    mSetupProblem = VpnConnectionService::instance().tunnelSetupMessage();
    mStatusDetail.reset();
    notify();
}

QCoro::Task<> VpnController::disconnect() {
    const LifeGuard self = lifeGuard();
    mPhase = idleOrReady();
    mStatusDetail.reset();
    mError.reset();
    notify();
    bool failed = false;
    try {
        const auto stopped = co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().disconnect()),
                                                  kDisconnectWaitMs, lcVpn(), QStringLiteral("VpnController disconnect"));
        if (!stopped)
            qCInfo(lcVpn) << "disconnect still running after" << kDisconnectWaitMs << "ms";
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController disconnect"));
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        VpnConnectionService::instance().releaseStuckState();
    notify();
}

// ---- auto-connect -------------------------------------------------------------------------

QCoro::Task<> VpnController::tryAutoConnect() {
    const VpnConnectionService &service = VpnConnectionService::instance();
    if (mAutoConnectRunning || mEngineUnavailable || service.nativeUnavailable() || service.trafficVerified() ||
        mPhase == VpnUiPhase::loadingSubscription || mPhase == VpnUiPhase::pinging || mPhase == VpnUiPhase::connecting)
        co_return;
    // Marked before the setting is read, so that two triggers in a row never both go on.
    mAutoConnectRunning = true;
    const LifeGuard self = lifeGuard();
    std::exception_ptr failure;
    try {
        co_await doTryAutoConnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        mAutoConnectRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VpnController::doTryAutoConnect() {
    const LifeGuard self = lifeGuard();
    const bool enabled = co_await VpnPreferencesStore::autoConnectEnabled();
    if (!self || !enabled)
        co_return;
    QString url = mCurrentSubscriptionUrl.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        const auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
        if (!self)
            co_return;
        url = last.value_or(QString()).trimmed();
    }
    if (url.isEmpty())
        co_return;
    if (mProfiles.isEmpty()) {
        // A manual entry's nodes lived only in memory: there is nothing to reload.
        if (url.startsWith(kManualUrlPrefix))
            co_return;
        co_await importFromUrl(url, false);
        if (!self || mPhase == VpnUiPhase::error)
            co_return;
    }
    if (!mSelectedProfile && !mProfiles.isEmpty()) {
        const std::optional<QString> lastId = co_await VpnPreferencesStore::lastProfileId();
        if (!self)
            co_return;
        mSelectedProfile = vpnProfileAtOrFirst(mProfiles, vpnIndexOfProfile(mProfiles, lastId));
        notify();
    }
    if (mSelectedProfile && !VpnConnectionService::instance().trafficVerified())
        co_await connectSelected();
}

void VpnController::dispose() {
    if (mDisposed)
        return;
    QObject::disconnect(mNoticeConnection);
    QObject::disconnect(mStatusConnection);
    mRepository->close();
    mOrders->close();
    mDisposed = true;
}
