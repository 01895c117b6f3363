#pragma once

#include "navigation/app_shell_service.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

// The rules of the VPN tab, apart from its widgets: what the status line says, what a tap on the
// shield does, what each subscription card shows, how an intent is carried out, which error is
// toasted, which flag a server gets, and how import outcomes and copies are worded.
namespace VpnTabRules {

inline constexpr const char *kManualUrlPrefix = "manual:";
// The banner's text when the engine is unavailable and nothing names the missing piece.
inline constexpr const char *kEngineUnavailableFallback =
    "VPN недоступен: движок VPN не отвечает. Перезапустите приложение.";

// The banner's text while the engine is unavailable: the reason the controller keeps for it (which
// names what is missing: the core, tunvale, ...), except that none, or the engine's generic
// sentence, reads as the fallback above.
QString engineBannerText(const std::optional<QString> &setupProblem);
// The banner over the list, or none: what the machine lacks (the controller's setupProblem),
// never the last import's or connect's error, so it stays until the machine changes.
std::optional<QString> bannerText(bool engineUnavailable, const std::optional<QString> &setupProblem);

// Nodes typed in by the user: they live only in memory and have no URL to fetch.
bool isManualUrl(const QString &url);

// loadingSubscription, pinging and connecting: the controls that start work are disabled.
bool isBusy(VpnUiPhase phase);
// Connected as the tab shows it: the connected phase with traffic verified.
bool isConnected(VpnUiPhase phase, bool trafficVerified);

struct StatusLine {
    QString text;
    VpnShieldPalette::Role color;
};
// The line under the shield.
StatusLine statusLine(VpnUiPhase phase, bool hasNodes, const std::optional<QString> &error,
                      const std::optional<QString> &selectedName);

// A tap on an unavailable engine's shield says why (showUnavailableToast): the shield always takes taps.
enum class ShieldTap { showUnavailableToast, disconnect, connect, openImportMenu };
ShieldTap shieldTap(bool engineUnavailable, bool connected, VpnUiPhase phase, bool hasNodes);

// What the tab does with a taken intent: import a URL (which wins), else import an order, else
// nothing; blanks count as missing.
struct IntentPlan {
    enum class Import { none, url, order };
    Import import = Import::none;
    QString value; // the trimmed URL or order id
    bool autoConnect = false;
    bool openJsonEditor = false;
};
IntentPlan planIntent(const VpnOpenIntent &intent);

// Shows each new error text once: the same text twice in a row is shown once, even far apart,
// unless the user asked again (forget, at a tap that may fail the same way).
class ErrorToastGate {
public:
    // The text to show as the user may read it (userVisibleText; a generic sentence for a text
    // that is none), or none (empty, or the last one shown).
    std::optional<QString> candidate(const std::optional<QString> &error) const;
    void markShown(const QString &text) { mLast = text; }
    void forget() { mLast.reset(); }
    const std::optional<QString> &lastShown() const { return mLast; }

private:
    std::optional<QString> mLast;
};

// What a subscription card shows.
struct SubCardState {
    bool active = false;
    bool expanded = false;
    QList<VpnProfile> nodes;   // the active entry's nodes; none for the others
    qint64 serverCount = 0;    // the live count for the active entry with nodes, else the stored one
    std::optional<QString> selectedNodeId;
    bool busy = false;
    std::optional<QString> pingingNodeId; // the selected node while pinging
    // The body's text when it lists no servers: "Загрузка серверов…" while the active entry's
    // nodes are still to come, else "Нет узлов в подписке"; none when servers are listed.
    std::optional<QString> bodyText;
};
inline constexpr const char *kLoadingServersText = "Загрузка серверов…";
inline constexpr const char *kNoNodesText = "Нет узлов в подписке";

SubCardState subCardState(const VpnSubscriptionEntry &entry, const std::optional<QString> &activeSubscriptionId,
                          const QSet<QString> &expanded, const QList<VpnProfile> &profiles,
                          const std::optional<VpnProfile> &selected, VpnUiPhase phase);

// The flag for a server: the first key of a fixed table found in its lower-cased name, else 🌐.
QString flagFor(const QString &displayName);

// A server's ping read-out: "—" without a delay or for a negative one, else the number and "ms".
QString pingText(std::optional<int> delayMs);

// The message after an import from the menu: the error as the user may read it (userVisibleText)
// or "Ошибка импорта" in the error phase; else "Импортировано узлов: N" with nodes, followed by the
// note of nodes dropped because the core would refuse them; else none.
std::optional<QString> importOutcomeMessage(VpnUiPhase phase, const std::optional<QString> &error, int nodeCount,
                                            const std::optional<QString> &droppedNote = std::nullopt);

// "Копировать JSON": what goes on the clipboard and the message; none when there is no
// configuration to copy (the caller shows kSelectNodeFirst).
struct JsonCopy {
    QString clipboard;
    QString message;
};
inline constexpr const char *kSelectNodeFirst = "Сначала импортируйте подписку и выберите сервер";
std::optional<JsonCopy> jsonCopyFor(const std::optional<VpnProfile> &selected);

} // namespace VpnTabRules
