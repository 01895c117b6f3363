#pragma once

#include "navigation/catalog_deep_link_intent.h"
#include "utils/observable.h"

#include <QtCore/QString>

#include <optional>

// Requests to open the support tab; field order allows designated initialisers, e.g.
// openSupport({.contextProviderId = id, .source = "push"}).
struct SupportOpenIntent {
    bool openReport = false;
    std::optional<QString> reportSource;
    std::optional<QString> contextProviderId;
    std::optional<QString> ticketId;
    std::optional<QString> tariffId;
    std::optional<QString> orderId;
    std::optional<QString> templateId;
    std::optional<QString> source;
    bool createTicketIfMissing = false;

    bool operator==(const SupportOpenIntent &) const = default;
};

struct VpnOpenIntent {
    std::optional<QString> orderId;
    std::optional<QString> subscriptionUrl;
    bool autoConnect = false;
    bool openJsonEditor = false;

    bool operator==(const VpnOpenIntent &) const = default;
};

// Built from a tapped push message.
struct PushRouteIntent {
    QString type;
    std::optional<QString> providerId;
    std::optional<QString> orderId;
    std::optional<QString> ticketId;
    bool suggestOpenSupport = false;

    bool operator==(const PushRouteIntent &) const = default;
};

// The application-wide intent bus. Callers never switch tabs themselves: they call here, the
// request waits in its slot (a newer one replaces an older one) and a signal counter is bumped,
// so even a request equal to the previous one notifies. Listeners of the observables run at
// once, inside the call.
class AppShellService {
public:
    enum Tab { SupportTab = 0, ComparisonTab = 1, CatalogTab = 2, VpnTab = 3, FiltersTab = 4, ProfileTab = 5 };

    // Made on first use; the reset registry drops it after every test, with its observables and
    // their connections.
    static AppShellService &instance();

    Observable<int> &tab() { return mTab; }
    Observable<int> &supportSignal() { return mSupportSignal; }
    Observable<int> &pushRouteSignal() { return mPushRouteSignal; }
    Observable<int> &vpnOpenSignal() { return mVpnOpenSignal; }
    Observable<int> &catalogDeepLinkSignal() { return mCatalogDeepLinkSignal; }
    Observable<int> &shellToFrontSignal() { return mShellToFrontSignal; }
    Observable<int> &supportUnreadCount() { return mSupportUnreadCount; }
    // Whether the support tab shows a conversation (its composer): floating buttons keep out of it.
    Observable<bool> &supportConversationShown() { return mSupportConversationShown; }

    const std::optional<SupportOpenIntent> &pendingSupportIntent() const { return mPendingSupport; }
    const std::optional<PushRouteIntent> &pendingPushRoute() const { return mPendingPushRoute; }
    const std::optional<VpnOpenIntent> &pendingVpnOpen() const { return mPendingVpnOpen; }
    const CatalogDeepLinkIntentPtr &pendingCatalogDeepLink() const { return mPendingCatalogDeepLink; }
    bool pendingFiltersExtended() const { return mPendingFiltersExtended; }

    // What a request for a tab does with the pages pushed over the main shell.
    enum class PagesOverShell {
        // The user asked for the tab: the pages over the shell close (down to one that guards
        // itself), so the tab is what they see and no stale page waits above it.
        Close,
        // Work handed to the tab in passing (a paid order's first hand-off): the page the user
        // reads stays, and the tab changes beneath it.
        Keep,
    };

    // Selects the tab and nothing else: the shell's own tab changes.
    void setTab(int index);
    // A page's way to another tab: closes the pages over the shell, then selects the tab.
    void showTab(int index);
    // Stores the intent, closes the pages over the shell unless told to keep them, selects tab 0,
    // bumps supportSignal.
    void openSupport(SupportOpenIntent intent = {}, PagesOverShell pages = PagesOverShell::Close);
    // Stores the intent, closes the pages over the shell unless told to keep them, selects tab 3,
    // bumps vpnOpenSignal.
    void openVpn(VpnOpenIntent intent = {}, PagesOverShell pages = PagesOverShell::Close);
    // Stores the route and bumps pushRouteSignal; the tab is left alone.
    void applyPushRoute(PushRouteIntent intent);
    // Stores the intent (a FiltersDeepLink with extended also raises pendingFiltersExtended)
    // and bumps catalogDeepLinkSignal. A null intent is ignored.
    void applyCatalogDeepLink(CatalogDeepLinkIntentPtr intent);
    // Bumps shellToFrontSignal: the main shell closes the pages over it that may go unasked, at
    // once, so a tab or a page opened next is what the user sees (a link from outside, a tab
    // request from a page).
    void bringShellToFront() { bump(mShellToFrontSignal); }

    std::optional<SupportOpenIntent> takePendingSupportIntent();
    std::optional<VpnOpenIntent> takePendingVpnOpen();
    std::optional<PushRouteIntent> takePendingPushRoute();
    CatalogDeepLinkIntentPtr takePendingCatalogDeepLink();
    bool takePendingFiltersExtended();

private:
    AppShellService() = default;
    static void bump(Observable<int> &counter) { counter.setValue(counter.value() + 1); }

    Observable<int> mTab{CatalogTab};
    Observable<int> mSupportSignal{0};
    Observable<int> mPushRouteSignal{0};
    Observable<int> mVpnOpenSignal{0};
    Observable<int> mCatalogDeepLinkSignal{0};
    Observable<int> mShellToFrontSignal{0};
    Observable<int> mSupportUnreadCount{0};
    Observable<bool> mSupportConversationShown{false};

    std::optional<SupportOpenIntent> mPendingSupport;
    std::optional<PushRouteIntent> mPendingPushRoute;
    std::optional<VpnOpenIntent> mPendingVpnOpen;
    CatalogDeepLinkIntentPtr mPendingCatalogDeepLink;
    bool mPendingFiltersExtended = false;
};
