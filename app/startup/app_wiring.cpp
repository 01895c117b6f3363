#include "startup/app_wiring.h"

#include "accounts/identity_session_bootstrap_backend.h"
#include "catalog/catalog_link_opener.h"
#include "data/local_settings_sync.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "identity/identity_auth.h"
#include "identity/session_bootstrap_backend.h"
#include "net/api_client.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/vpn_orders_backend.h"
#include "support/firestore_support_tickets_listener.h"
#include "support/support_user_tickets_listener.h"
#include "sync/user_cloud_sync_service.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/vpn_controller.h"
#include "vpn/vpn_orders.h"

#include <memory>

void wireAppServices() {
    // net ← identity: every authorised call carries the session's token.
    installIdTokenProvider([](bool forceRefresh) { return IdentityAuth::getIdToken(forceRefresh); });
    // identity ← accounts: the bootstrap's calls go to the REST identity.
    SessionBootstrapBackend::provideDefault([] { return std::make_shared<IdentitySessionBootstrapBackend>(); });
    // data ← sync: the theme store bumps and pushes the cloud copy of the settings.
    LocalSettingsSync::provideDefault(makeCloudSettingsSync);
    // catalog ← deeplink: a banner's link of the app's own scheme goes to the link handler.
    CatalogLinkOpener::provideDefault(makeHandlerCatalogLinkOpener);
    // support ← support's Firestore listener: the prompt, hub and chat read the user's tickets.
    SupportUserTicketsListener::provideDefault([] { return std::make_shared<FirestoreSupportTicketsListener>(); });
    // vpn ← orders: subscriptions are labelled from their orders, and an import refreshes them.
    VpnOrders::provide(makeOrderServiceVpnOrders, [] { refreshActiveSubscriptionsDetached(); });
    // The VPN tab's controller (the tab's screen knows only the abstract one).
    AbstractVpnTabController::setAppFactory(
        [](QObject *parent) -> AbstractVpnTabController * { return new VpnController(parent); });
}
