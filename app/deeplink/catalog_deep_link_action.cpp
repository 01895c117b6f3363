/*
 * Turns a parsed catalogue intent into a plain record of what to show. plan tests the intent's
 * dynamic type branch by branch, and the first match builds the action and returns it. Provider
 * and tariff links look their target up through the resolver and become a miss message when it is
 * absent; the other branches have no miss.
 */
#include "deeplink/catalog_deep_link_action.h"

namespace {

// loaded is what the wait returned: false picks the "still loading" text, so the user is not told
// that a target is absent while the catalogue may simply not have arrived. tab stays -1.
CatalogDeepLinkAction catalogLinkMiss(bool loaded) {
    CatalogDeepLinkAction action;
    action.kind = CatalogDeepLinkAction::Kind::showMiss;
    action.text = QString::fromUtf8(loaded ? CatalogDeepLinkAction::kNotInCatalog
                                           : CatalogDeepLinkAction::kCatalogStillLoading);
    return action;
}

CatalogDeepLinkAction catalogLinkTab(CatalogDeepLinkAction::Kind kind, int tab) {
    CatalogDeepLinkAction action;
    action.kind = kind;
    action.tab = tab;
    return action;
}

} // namespace

// resolver is held by reference across the waits, so it must outlive the returned task; intent is
// held by value.
QCoro::Task<CatalogDeepLinkAction> CatalogDeepLinkAction::plan(CatalogDeepLinkIntentPtr intent,
                                                               const CatalogDeepLinkResolver &resolver) {
    // Borrowed from intent, which lives in the coroutine's frame, so the casted pointers stay
    // valid across co_await. A null intent fails every cast and reaches the last return.
    const CatalogDeepLinkIntent *raw = intent.get();
    if (const auto *link = dynamic_cast<const ProviderDeepLink *>(raw)) {
        const bool loaded = co_await resolver.waitForCatalogLoaded();
        // Looked up even when the wait returned false: a provider that is found opens anyway, and
        // loaded only chooses the wording of a miss.
        auto provider = resolver.findProvider(link->providerId);
        if (!provider)
            co_return catalogLinkMiss(loaded);
        CatalogDeepLinkAction action = catalogLinkTab(Kind::openProvider, AppShellService::CatalogTab);
        action.target = CatalogProviderTariff{std::move(*provider), {}};
        co_return action;
    }
    if (const auto *link = dynamic_cast<const TariffDeepLink *>(raw)) {
        const bool loaded = co_await resolver.waitForCatalogLoaded();
        auto pair = resolver.findTariff(link->providerId, link->tariffId);
        if (!pair)
            co_return catalogLinkMiss(loaded);
        CatalogDeepLinkAction action = catalogLinkTab(Kind::openTariff, AppShellService::CatalogTab);
        action.target = std::move(*pair);
        co_return action;
    }
    if (const auto *link = dynamic_cast<const CompareDeepLink *>(raw)) {
        CatalogDeepLinkAction action = catalogLinkTab(Kind::compare, AppShellService::ComparisonTab);
        // Without ids the providers stay empty, and the action only leads to the comparison tab.
        if (!link->ids.isEmpty())
            action.providers = resolver.findProviders(link->ids);
        co_return action;
    }
    if (dynamic_cast<const FiltersDeepLink *>(raw))
        co_return catalogLinkTab(Kind::selectTab, AppShellService::FiltersTab);
    if (dynamic_cast<const ProfileActivityDeepLink *>(raw))
        co_return catalogLinkTab(Kind::openActivity, AppShellService::ProfileTab);
    if (const auto *link = dynamic_cast<const SupportDeepLink *>(raw)) {
        CatalogDeepLinkAction action;
        action.kind = Kind::openSupport;
        action.support.contextProviderId = link->providerId;
        action.support.ticketId = link->ticketId;
        action.support.source = QStringLiteral("deeplink");
        // A missing, empty or blank id asks for a new ticket: "  " trims to nothing and gives
        // true, "42" gives false. The id itself is passed on untrimmed.
        action.support.createTicketIfMissing = !link->ticketId || link->ticketId->trimmed().isEmpty();
        co_return action;
    }
    if (const auto *link = dynamic_cast<const RefDeepLink *>(raw)) {
        CatalogDeepLinkAction action;
        action.kind = Kind::claimReferral;
        action.text = link->code;
        co_return action;
    }
    if (const auto *link = dynamic_cast<const InviteDeepLink *>(raw)) {
        CatalogDeepLinkAction action;
        action.kind = Kind::showInvite;
        // Only builds the message; the token is stored by CatalogDeepLinkHandler::handleIntent
        // before it passes the intent on.
        action.text = QStringLiteral("Приглашение сохранено (") + link->token + QLatin1Char(')');
        co_return action;
    }
    if (dynamic_cast<const GamificationDeepLink *>(raw)) {
        CatalogDeepLinkAction action;
        action.kind = Kind::showGamification;
        co_return action;
    }
    if (dynamic_cast<const CatalogTabDeepLink *>(raw))
        co_return catalogLinkTab(Kind::selectTab, AppShellService::CatalogTab);
    // A null intent or a type without a branch ends here, as kind nothing with tab -1.
    co_return CatalogDeepLinkAction();
}
