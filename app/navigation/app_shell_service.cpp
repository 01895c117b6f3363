/*
 * Holds the one AppShellService and passes requests between parts of the app. A request is stored
 * first and its signal bumped last, because listeners run inside the bump and may take the request
 * at once. Each take method empties what it returns, so a stored request is handed out once.
 */
#include "navigation/app_shell_service.h"

#include "reset_registry.h"

#include <memory>

namespace {

std::unique_ptr<AppShellService> &currentShellService() {
    static std::unique_ptr<AppShellService> service;
    return service;
}

} // namespace

AppShellService &AppShellService::instance() {
    // A fresh instance drops the observables and every connection made to them.
    PELORA_REGISTER_RESET("AppShellService", [] { currentShellService().reset(); });
    // A reference to the pointer itself: after a reset it is null, and the next call builds a new
    // service. A service reference kept from before the reset is no longer valid.
    auto &s = currentShellService();
    if (!s)
        s.reset(new AppShellService);
    return *s;
}

void AppShellService::setTab(int index) { mTab.setValue(index); }

void AppShellService::showTab(int index) {
    bringShellToFront();
    setTab(index);
}

void AppShellService::openSupport(SupportOpenIntent intent, PagesOverShell pages) {
    mPendingSupport = std::move(intent);
    if (pages == PagesOverShell::Close)
        bringShellToFront();
    setTab(SupportTab);
    bump(mSupportSignal);
}

void AppShellService::openVpn(VpnOpenIntent intent, PagesOverShell pages) {
    mPendingVpnOpen = std::move(intent);
    if (pages == PagesOverShell::Close)
        bringShellToFront();
    setTab(VpnTab);
    bump(mVpnOpenSignal);
}

void AppShellService::applyPushRoute(PushRouteIntent intent) {
    mPendingPushRoute = std::move(intent);
    bump(mPushRouteSignal);
}

void AppShellService::applyCatalogDeepLink(CatalogDeepLinkIntentPtr intent) {
    if (!intent)
        return;
    // Read before the move below empties intent. A later link without extended does not lower the
    // flag; only takePendingFiltersExtended() does.
    if (auto filters = dynamic_cast<const FiltersDeepLink *>(intent.get()); filters && filters->extended)
        mPendingFiltersExtended = true;
    mPendingCatalogDeepLink = std::move(intent);
    bump(mCatalogDeepLinkSignal);
}

std::optional<SupportOpenIntent> AppShellService::takePendingSupportIntent() { return std::exchange(mPendingSupport, std::nullopt); }

std::optional<VpnOpenIntent> AppShellService::takePendingVpnOpen() { return std::exchange(mPendingVpnOpen, std::nullopt); }

std::optional<PushRouteIntent> AppShellService::takePendingPushRoute() {
    return std::exchange(mPendingPushRoute, std::nullopt);
}

CatalogDeepLinkIntentPtr AppShellService::takePendingCatalogDeepLink() { return std::exchange(mPendingCatalogDeepLink, nullptr); }

bool AppShellService::takePendingFiltersExtended() { return std::exchange(mPendingFiltersExtended, false); }
