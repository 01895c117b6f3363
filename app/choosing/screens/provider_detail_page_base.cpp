/*
 * Runs the loads and button actions behind a provider page and puts the loaded results into the
 * ProviderDetailModel. Construction looks up the catalogue and starts the favourite load, plus the
 * review stream and the eligibility check for a signed-in user. Slow actions are split in two: a
 * plain method hands a coroutine to runGuarded, and the coroutine checks a WidgetGuard after a
 * wait before it touches the page again. The loads and the favourite use the id of openedProvider,
 * while the other actions take liveProvider.
 */
#include "choosing/screens/provider_detail_page_base.h"
#include "catalog/widgets/favorite_toggle_failure.h"

#include "catalog/catalog_controller.h"
#include "catalog/catalog_link_routes.h"
#include "choosing/widgets/catalog_share.h"
#include "haptics/app_haptics.h"
#include "reviews/reviews_routes.h"
#include "reviews/user_reviews_store.h"
#include "reviews/widgets/report_navigation_service.h"
#include "navigation/app_shell_service.h"
#include "sync/user_local_data_hub.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QEvent>

ProviderDetailPageBase::ProviderDetailPageBase(CatalogProvider provider, QWidget *parent)
    : QWidget(parent), mModel(new ProviderDetailModel(std::move(provider), this)) {
    findCatalog();
    reloadFavorite();
    connect(&UserLocalDataHub::instance(), &ObservableBase::changed, this, &ProviderDetailPageBase::reloadFavorite);
    // The sign-in state is read here at opening; retryReviews reads it again before it starts a
    // stream.
    if (ProviderDetailModel::authenticated()) {
        watchReviews();
        loadCanReview();
    }
}

void ProviderDetailPageBase::watchReviews() {
    // mReviews owns the subscription, so replacing or resetting it also drops the two connections
    // made below.
    mReviews = UserReviewsStore::instance().watchMergedForProvider(mModel->openedProvider().id);
    connect(mReviews.get(), &ReviewsSubscription::reviewsDelivered, this, [this](const ProviderReviewList &reviews) {
        if (isMounted(this))
            mModel->setReviews(reviews);
    });
    connect(mReviews.get(), &ReviewsSubscription::reviewsFailed, this, [this](FailureCause cause) {
        if (isMounted(this))
            mModel->setReviewsFailure(cause);
    });
}

void ProviderDetailPageBase::retryReviews() {
    if (!ProviderDetailModel::authenticated())
        return;
    // The reset has to come first: assignment alone would ask the store for the new stream while
    // the old one was still alive.
    mReviews.reset(); // ends the failed stream; the new one fetches at once
    watchReviews();
}

// Closing the page ends the stream; the hub's connection goes with the page.
ProviderDetailPageBase::~ProviderDetailPageBase() = default;

bool ProviderDetailPageBase::event(QEvent *event) {
    // The catalogue is published for the window, which the page joins only after it is built
    // (itself, or the entry that holds it).
    if (event->type() == QEvent::ParentChange)
        findCatalog();
    // The base call must stay, because QWidget::event is what dispatches to handlers such as
    // showEvent.
    return QWidget::event(event);
}

// ParentChange reaches only the widget whose own parent changed. When a holder of the page is
// moved into the window instead, this is where the catalogue is looked up again.
void ProviderDetailPageBase::showEvent(QShowEvent *event) {
    findCatalog();
    QWidget::showEvent(event);
}

// The lookup can give null, which is handed on as it is, so this may be repeated freely until the
// page sits under a scope.
void ProviderDetailPageBase::findCatalog() { mModel->setCatalog(CatalogScope::maybeOf(this)); }

void ProviderDetailPageBase::reloadFavorite() {
    runGuarded(this, QStringLiteral("FavoritesStore.isProviderFavorite"),
               mFavorites.isProviderFavorite(mModel->openedProvider().id),
               [this](bool favorite) { mModel->setFavorite(favorite); });
}

void ProviderDetailPageBase::loadCanReview() {
    runGuarded(this, QStringLiteral("ReviewEligibilityService.getStatus"),
               ReviewEligibilityService::instance().getStatus(mModel->openedProvider().id),
               [this](ReviewEligibilityResult result) { mModel->setEligibility(result); });
}

// The empty success callback is there only to reach the failure handler that follows it; the flow
// updates the model itself.
void ProviderDetailPageBase::toggleFavorite() {
    runGuarded(this, QStringLiteral("ProviderDetail.toggleFavorite"), toggleFavoriteFlow(), [] {},
               [this](const std::exception &e) { showFavoriteToggleFailure(this, e); });
}

QCoro::Task<> ProviderDetailPageBase::toggleFavoriteFlow() {
    WidgetGuard guard(this);
    // Read before the first wait, since a hub signal can make reloadFavorite overwrite the flag
    // while the toggle is running.
    const bool was = mModel->isFavorite();
    const QString id = mModel->openedProvider().id;
    co_await mFavorites.toggleProvider(id);
    // The page may be deleted during a wait, and mFavorites and mModel go with it, so each check
    // precedes their next use.
    guard.check();
    const bool now = co_await mFavorites.isProviderFavorite(id);
    guard.check();
    mModel->setFavorite(now);
    // Takes the opposite of the flag noted at the start: false before the tap gives true here.
    co_await AppHaptics::heartbeatFavorite(!was);
}

void ProviderDetailPageBase::writeReview() { runGuarded(this, QStringLiteral("ProviderDetail.writeReview"), writeReviewFlow()); }

QCoro::Task<> ProviderDetailPageBase::writeReviewFlow() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiPrimaryTap();
    guard.check();
    const AddReviewRequest request{mModel->liveProvider().id, std::nullopt};
    const std::optional<bool> published = co_await RouteTable::push<bool>(this, ReviewRoutes::kAddReview, request);
    guard.check();
    // Both false and an empty optional, meaning no result came back, end the flow here; only true
    // goes on.
    if (published != true)
        co_return;
    if (CatalogController *catalog = CatalogScope::maybeOf(this))
        co_await catalog->refreshReviewAggregates();
    // Reached with or without a catalogue, so the eligibility is asked again even when there were
    // no ratings to refresh.
    guard.check();
    loadCanReview();
}

void ProviderDetailPageBase::openTariff(const CatalogTariff &tariff) {
    // std::any gives its value back only as the exact type stored, so the receiving route must
    // expect CatalogProviderTariff.
    RouteTable::open(this, CatalogLinkRoutes::kTariffDetail.name(),
                     std::any(CatalogProviderTariff{mModel->liveProvider(), tariff}));
}

// TapHaptic::none matches neither branch and starts nothing.
void ProviderDetailPageBase::playTapHaptic(TapHaptic haptic) {
    if (haptic == TapHaptic::primary)
        runGuarded(this, QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
    else if (haptic == TapHaptic::secondary)
        runGuarded(this, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap());
}

void ProviderDetailPageBase::askProvider(TapHaptic haptic) {
    // Nothing is awaited here, so the support call follows at once and needs no guard.
    playTapHaptic(haptic);
    AppShellService::instance().openSupport({.contextProviderId = mModel->liveProvider().id,
                                             .templateId = QStringLiteral("tariff_question"),
                                             .source = QStringLiteral("provider_detail"),
                                             .createTicketIfMissing = true});
}

void ProviderDetailPageBase::askPelora(TapHaptic haptic) {
    runGuarded(this, QStringLiteral("ProviderDetail.askPelora"), askPeloraFlow(haptic));
}

QCoro::Task<> ProviderDetailPageBase::askPeloraFlow(TapHaptic haptic) {
    WidgetGuard guard(this);
    // Unlike playTapHaptic, this waits for the haptic to finish before the report flow opens; with
    // none it goes straight on.
    if (haptic == TapHaptic::primary)
        co_await AppHaptics::uiPrimaryTap();
    else if (haptic == TapHaptic::secondary)
        co_await AppHaptics::uiSecondaryTap();
    guard.check();
    co_await openPeloraReportFlow(this, mModel->liveProvider().id, QStringLiteral("provider_page"));
}

void ProviderDetailPageBase::shareProvider() { runGuarded(this, QStringLiteral("ProviderDetail.share"), shareFlow()); }

QCoro::Task<> ProviderDetailPageBase::shareFlow() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiSecondaryTap();
    // The page itself is passed to the share call, so it must still exist after the haptic.
    guard.check();
    co_await CatalogShare::shareProvider(this, mModel->liveProvider());
}

#include "moc_provider_detail_page_base.cpp"
