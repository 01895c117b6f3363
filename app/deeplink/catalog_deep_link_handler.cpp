/*
 * Parses catalogue links and either passes their intent to the shell or parks the link in
 * PendingDeepLinkStore. handleUri feeds handleIntent, which decides by the onboarding flag;
 * flushPendingIfAny later takes the parked link out. The flush does not check the flag itself, so
 * its caller has to choose the moment.
 */
#include "deeplink/catalog_deep_link_handler.h"

#include "service_slot.h"

#include "catalog/catalog_link_opener.h"
#include "data/onboarding_seen_store.h"
#include "deeplink/pending_deep_link_store.h"
#include "deeplink/deep_link_router.h"
#include "navigation/app_shell_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(CatalogDeepLinkHandler, CatalogDeepLinkHandler)

namespace {

// The catalogue's links go through whichever handler is registered.
class HandlerCatalogLinkOpener final : public CatalogLinkOpener {
public:
    // The handler is looked up at each call, so one set after this opener was made is used too.
    QCoro::Task<> openLink(QUrl link) override { return CatalogDeepLinkHandler::instance().handleUri(std::move(link)); }
};

} // namespace

std::shared_ptr<CatalogLinkOpener> makeHandlerCatalogLinkOpener() { return std::make_shared<HandlerCatalogLinkOpener>(); }

QCoro::Task<> CatalogDeepLinkHandler::handleUri(QUrl link) {
    CatalogDeepLinkIntentPtr intent = DeepLinkRouter::parse(link);
    if (!intent)
        co_return;
    co_await handleIntent(std::move(intent), std::move(link));
}

QCoro::Task<> CatalogDeepLinkHandler::handleIntent(CatalogDeepLinkIntentPtr intent, QUrl link) {
    bool seen = false;
    try {
        seen = co_await OnboardingSeenStore::isSeen();
    } catch (const std::exception &e) {
        // Unknown counts as not seen: the link waits in preferences rather than being lost.
        debugPrint(QStringLiteral("CatalogDeepLinkHandler: ") + describeException(e));
    }
    if (!seen) {
        // The link is kept rather than the intent, which is why handleUri passes both; takePending
        // parses it again.
        co_await PendingDeepLinkStore::save(link);
        co_return;
    }
    // Has to come before the move below, since invite points into the object intent owns. If
    // storing the token throws, the intent is not applied.
    if (const auto *invite = dynamic_cast<const InviteDeepLink *>(intent.get()))
        co_await PendingDeepLinkStore::saveInviteToken(invite->token);
    AppShellService::instance().applyCatalogDeepLink(std::move(intent));
}

QCoro::Task<> CatalogDeepLinkHandler::flushPendingIfAny() {
    // Taking the link also removes it, so a second flush finds nothing to apply.
    CatalogDeepLinkIntentPtr intent = co_await PendingDeepLinkStore::takePending();
    if (!intent)
        co_return;
    debugPrint(QStringLiteral("CatalogDeepLinkHandler: flush pending"));
    AppShellService::instance().applyCatalogDeepLink(std::move(intent));
}
