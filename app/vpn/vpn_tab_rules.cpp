/*
 * Turns the controller's state into what the VPN tab shows and does: banner, status line, shield
 * tap, card contents, flags and messages. The functions work from their arguments and keep nothing
 * between calls; the one piece of memory is ErrorToastGate's last text, which its owner updates.
 * Error texts for the status line, toasts and import messages pass through userVisibleText before
 * they are shown.
 */
#include "vpn/vpn_tab_rules.h"

#include "utils/json_reader.h"
#include "net/user_failure_text.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <QtCore/QRegularExpression>


namespace VpnTabRules {

QString engineBannerText(const std::optional<QString> &setupProblem) {
    // The engine's generic sentence is replaced too, because it names no missing piece and the
    // fallback at least tells the user what to do.
    if (!setupProblem || setupProblem->trimmed().isEmpty() || *setupProblem == VpnFailureText::kEngineUnavailable)
        return QString::fromUtf8(kEngineUnavailableFallback);
    return setupProblem->trimmed();
}

std::optional<QString> bannerText(bool engineUnavailable, const std::optional<QString> &setupProblem) {
    if (engineUnavailable)
        return engineBannerText(setupProblem);
    // With the engine available, a blank problem counts as none, so no empty banner appears.
    if (setupProblem && !setupProblem->trimmed().isEmpty())
        return setupProblem->trimmed();
    return std::nullopt;
}

bool isManualUrl(const QString &url) { return url.startsWith(QLatin1String(kManualUrlPrefix)); }

bool isBusy(VpnUiPhase phase) {
    return phase == VpnUiPhase::loadingSubscription || phase == VpnUiPhase::pinging || phase == VpnUiPhase::connecting;
}

bool isConnected(VpnUiPhase phase, bool trafficVerified) { return phase == VpnUiPhase::connected && trafficVerified; }

StatusLine statusLine(VpnUiPhase phase, bool hasNodes, const std::optional<QString> &error,
                      const std::optional<QString> &selectedName) {
    using Role = VpnShieldPalette::Role;
    switch (phase) {
    case VpnUiPhase::idle:
    case VpnUiPhase::ready:
        // Idle and ready read the same; what matters is whether there are nodes to connect to.
        return {hasNodes ? QStringLiteral("Не подключено") : QStringLiteral("Импортируйте подписку"), Role::textSecondary};
    case VpnUiPhase::loadingSubscription:
        return {QStringLiteral("Загрузка подписки…"), Role::warning};
    case VpnUiPhase::pinging:
        return {QStringLiteral("Проверка узлов…"), Role::warning};
    case VpnUiPhase::connecting:
        return {QStringLiteral("Подключение…"), Role::warning};
    case VpnUiPhase::connected:
        return {selectedName ? QStringLiteral("Подключено · ") + *selectedName : QStringLiteral("Подключено"), Role::accent};
    case VpnUiPhase::error:
        // Never an exception's text or an address with its key, whoever set the error.
        return {userVisibleText(error.value_or(QString()), QStringLiteral("Ошибка")), Role::danger};
    }
    // Reached only by a value that no case above names.
    return {QString(), Role::textSecondary};
}

ShieldTap shieldTap(bool engineUnavailable, bool connected, VpnUiPhase phase, bool hasNodes) {
    // The order decides. An unavailable engine is reported before anything is attempted, and a tap
    // while connecting cancels the attempt instead of starting a second one.
    if (engineUnavailable)
        return ShieldTap::showUnavailableToast;
    if (connected || phase == VpnUiPhase::connecting)
        return ShieldTap::disconnect;
    return hasNodes ? ShieldTap::connect : ShieldTap::openImportMenu;
}

IntentPlan planIntent(const VpnOpenIntent &intent) {
    IntentPlan plan;
    plan.autoConnect = intent.autoConnect;
    plan.openJsonEditor = intent.openJsonEditor;
    // Missing and blank values both become empty text here, so a URL of spaces with order "42"
    // plans an import of order 42. The two flags above are copied whichever import is chosen, even
    // none.
    const QString url = intent.subscriptionUrl.value_or(QString()).trimmed();
    const QString order = intent.orderId.value_or(QString()).trimmed();
    if (!url.isEmpty()) {
        plan.import = IntentPlan::Import::url;
        plan.value = url;
    } else if (!order.isEmpty()) {
        plan.import = IntentPlan::Import::order;
        plan.value = order;
    }
    return plan;
}

std::optional<QString> ErrorToastGate::candidate(const std::optional<QString> &error) const {
    if (!error)
        return std::nullopt;
    if (error->trimmed().isEmpty())
        return std::nullopt;
    const QString text = userVisibleText(*error, QStringLiteral("Что-то пошло не так. Попробуйте ещё раз."));
    // Compares the text after userVisibleText has reworked it, so different raw errors that read
    // the same to the user count as one. Nothing is recorded here: the caller must pass the shown
    // text to markShown, or the next call offers it again.
    if (mLast && *mLast == text)
        return std::nullopt;
    return text;
}

SubCardState subCardState(const VpnSubscriptionEntry &entry, const std::optional<QString> &activeSubscriptionId,
                          const QSet<QString> &expanded, const QList<VpnProfile> &profiles,
                          const std::optional<VpnProfile> &selected, VpnUiPhase phase) {
    SubCardState s;
    s.active = activeSubscriptionId && *activeSubscriptionId == entry.id;
    s.expanded = expanded.contains(entry.id);
    // The profiles belong to the active subscription, so other cards must not list them.
    if (s.active)
        s.nodes = profiles;
    // An active entry with 12 loaded nodes and a stored count of 15 shows 12; before its nodes
    // arrive it shows 15.
    s.serverCount = s.active && !s.nodes.isEmpty() ? s.nodes.size() : entry.serverCount;
    if (selected)
        s.selectedNodeId = selected->id;
    s.busy = isBusy(phase);
    // Only the selected node is marked, and only in the pinging phase; busy above also covers
    // loading and connecting.
    if (phase == VpnUiPhase::pinging && selected)
        s.pingingNodeId = selected->id;
    if (s.nodes.isEmpty()) {
        // A manual entry's nodes live only in memory: after a restart nothing will load them, so
        // it never claims to be loading.
        const bool awaitingNodes = s.active && !isManualUrl(entry.url);
        s.bodyText = QString::fromUtf8(awaitingNodes ? kLoadingServersText : kNoNodesText);
    }
    return s;
}

QString flagFor(const QString &displayName) {
    struct FlagKeys {
        const char *keys[3];
        const char *flag;
    };
    // Order matters: the first row with a match wins, wherever the key stands in the name.
    // "Frankfurt - Japan" gets Japan's flag because that row comes before Germany's. Keys must be
    // lower case, since the name is lower-cased before the search.
    static constexpr FlagKeys table[] = {
        {{"usa", "сша", "united states"}, "🇺🇸"},
        {{"korea", "корея"}, "🇰🇷"},
        {{"singapore", "сингапур"}, "🇸🇬"},
        {{"japan", "япония"}, "🇯🇵"},
        {{"netherlands", "нидерланды", "amsterdam"}, "🇳🇱"},
        {{"germany", "германия", "frankfurt"}, "🇩🇪"},
        {{"finland", "финляндия", "helsinki"}, "🇫🇮"},
        {{"hong kong", "гонконг"}, "🇭🇰"},
        {{"taiwan", "тайвань"}, "🇹🇼"},
        {{"russia", "россия"}, "🇷🇺"},
        {{"uk", "london", "britain"}, "🇬🇧"},
        {{"france", "франция"}, "🇫🇷"},
        {{"turkey", "турция"}, "🇹🇷"},
        {{"poland", "польша"}, "🇵🇱"},
        {{"canada", "канада"}, "🇨🇦"},
        {{"australia", "австралия"}, "🇦🇺"},
        {{"india", "индия"}, "🇮🇳"},
        {{"brazil", "бразилия"}, "🇧🇷"},
        {{"sweden", "швеция"}, "🇸🇪"},
        {{"norway", "норвегия"}, "🇳🇴"},
        {{"italy", "италия"}, "🇮🇹"},
        {{"spain", "испания"}, "🇪🇸"},
        {{"uae", "оаэ"}, "🇦🇪"},
        {{"kazakhstan", "казахстан"}, "🇰🇿"},
    };
    const QString name = displayName.toLower();
    for (const FlagKeys &entry : table) {
        for (const char *key : entry.keys) {
            // Rows with two keys leave the third pointer null, hence the check before it is used.
            if (key && name.contains(QString::fromUtf8(key)))
                return QString::fromUtf8(entry.flag);
        }
    }
    return QStringLiteral("🌐");
}

QString pingText(std::optional<int> delayMs) {
    // A negative delay is treated as no measurement, as in vpnPingRole, so the text and its colour
    // agree.
    if (!delayMs || *delayMs < 0)
        return QStringLiteral("—");
    return QString::number(*delayMs) + QStringLiteral("ms");
}

std::optional<QString> importOutcomeMessage(VpnUiPhase phase, const std::optional<QString> &error, int nodeCount,
                                            const std::optional<QString> &droppedNote) {
    // Checked first, so a failed import is reported as such even when nodeCount is above zero.
    if (phase == VpnUiPhase::error)
        return userVisibleText(error.value_or(QString()), QStringLiteral("Ошибка импорта"));
    if (nodeCount > 0 && droppedNote && !droppedNote->isEmpty())
        return QStringLiteral("Импортировано узлов: ") + QString::number(nodeCount) + QStringLiteral(". ") + *droppedNote;
    if (nodeCount > 0)
        return QStringLiteral("Импортировано узлов: ") + QString::number(nodeCount);
    // No error and no nodes: there is nothing to announce.
    return std::nullopt;
}

std::optional<JsonCopy> jsonCopyFor(const std::optional<VpnProfile> &selected) {
    if (!selected)
        return std::nullopt;
    const QString config = VpnSubscriptionParser::configurationOf(*selected);
    // A selected profile can still yield a blank configuration; returning none keeps the caller
    // from replacing the clipboard with empty text.
    if (config.trimmed().isEmpty())
        return std::nullopt;
    // Text that parses as JSON is written out afresh from the parsed value, so its layout may
    // differ from the stored one. Anything else is copied unchanged below, with a message that
    // leaves out the server's name.
    if (const std::optional<Json> parsed = json::tryParse(config))
        return JsonCopy{json::dumpQ(*parsed, 2),
                        QStringLiteral("JSON скопирован (") + selected->displayName() + QLatin1Char(')')};
    return JsonCopy{config, QStringLiteral("JSON скопирован")};
}

} // namespace VpnTabRules
