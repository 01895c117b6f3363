/*
 * Turns an intent into an action through CatalogDeepLinkAction::plan() and then carries out the
 * one case that matches. Planning, opening pages and claiming a referral are awaited, and the
 * widget may go away meanwhile, so a WidgetGuard created before the first wait is asked before
 * pages or messages use context. Tab changes and support go through the shell service and need no
 * widget.
 */
#include "deeplink/widgets/catalog_deep_link_navigator.h"

#include "catalog/catalog_controller.h"
#include "choosing/comparison_controller.h"
#include "deeplink/catalog_deep_link_action.h"
#include "catalog/catalog_link_routes.h"
#include "deeplink/widgets/gamification_deep_link_stub.h"
#include "orders/referral_claim_service.h"
#include "navigation/app_shell_service.h"
#include "navigation/shell_routes.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

namespace {

void showCatalogLinkMessage(QWidget *context, const QString &text) {
    MessageBarOptions options;
    options.durationMs = CatalogDeepLinkAction::kMessageDurationMs;
    MessageBar::show(context, text, std::move(options));
}

} // namespace

QCoro::Task<> CatalogDeepLinkNavigator::navigate(QWidget *context, CatalogDeepLinkIntentPtr intent) {
    // Inside the task: a missing scope fails the task, not its caller.
    CatalogDeepLinkResolver resolver(CatalogScope::of(context));
    co_await navigate(context, std::move(intent), std::move(resolver));
}

QCoro::Task<> CatalogDeepLinkNavigator::navigate(QWidget *context, CatalogDeepLinkIntentPtr intent,
                                                 CatalogDeepLinkResolver resolver) {
    if (!intent)
        co_return;
    WidgetGuard guard(context);
    // The resolver is a by-value parameter and so lives in this coroutine's frame, which keeps the
    // reference given to plan() valid across the wait.
    const CatalogDeepLinkAction action = co_await CatalogDeepLinkAction::plan(std::move(intent), resolver);
    auto &shell = AppShellService::instance();
    using Kind = CatalogDeepLinkAction::Kind;
    switch (action.kind) {
    case Kind::nothing:
        co_return;
    case Kind::selectTab:
        shell.setTab(action.tab);
        co_return;
    case Kind::showMiss:
        if (guard)
            showCatalogLinkMessage(context, action.text);
        co_return;
    case Kind::openProvider: {
        // Checked before setTab, so a widget that is gone leaves the current tab as it was.
        if (!guard)
            co_return;
        // The tab is switched first, so the page is pushed with the link's tab already selected.
        shell.setTab(action.tab);
        QString route = CatalogLinkRoutes::kProviderDetail.name();
        std::any provider(action.target->provider);
        co_await RouteTable::pushNamed(context, std::move(route), std::move(provider));
        co_return;
    }
    case Kind::openTariff: {
        if (!guard)
            co_return;
        shell.setTab(action.tab);
        // The provider's page goes underneath at once, so going back from the tariff leads to it.
        RouteTable::open(context, CatalogLinkRoutes::kProviderDetail.name(), std::any(action.target->provider));
        // Only the tariff page is awaited, not the provider page opened beneath it: this task can
        // end while the provider page is still there.
        QString route = CatalogLinkRoutes::kTariffDetail.name();
        std::any pair(*action.target);
        co_await RouteTable::pushNamed(context, std::move(route), std::move(pair));
        co_return;
    }
    case Kind::compare:
        shell.setTab(action.tab);
        // With no providers the tab still changes, but the comparison keeps its present content.
        if (!action.providers.isEmpty())
            ComparisonScope::of(guard.widget()).setProviders(action.providers);
        co_return;
    case Kind::openActivity: {
        // Unlike the provider and tariff cases, the tab changes even when the widget is gone; only
        // the page needs it.
        shell.setTab(action.tab);
        if (!guard)
            co_return;
        QString route = ShellRoutes::kMyActivity.name();
        // An empty std::any stands for a route without an argument.
        std::any none;
        co_await RouteTable::pushNamed(context, std::move(route), std::move(none));
        co_return;
    }
    case Kind::openSupport:
        shell.openSupport(action.support);
        co_return;
    case Kind::claimReferral: {
        // The confirmation waits for the backend's answer: "accepted" only when it was.
        QString code = action.text;
        const ReferralClaimOutcome outcome = co_await ReferralClaimService::instance().claim(std::move(code));
        // Asked again because the claim may outlast the widget; the claim itself is sent either
        // way, and only the message is dropped.
        if (guard)
            showCatalogLinkMessage(context, ReferralClaimService::messageFor(outcome));
        co_return;
    }
    case Kind::showInvite:
        if (guard)
            showCatalogLinkMessage(context, action.text);
        co_return;
    case Kind::showGamification:
        if (guard)
            GamificationDeepLinkStub::show(context);
        co_return;
    }
}
