/*
 * Runs the part of the tariff page that does not depend on its look: it turns model signals into
 * redraws, holds the review stream and carries out the awaited actions. A look builds its own
 * widgets and then calls start(); until then the catalogue is not bound and model changes cause no
 * redraw. After that, reviews and the eligibility result go into the model, whose change signal
 * leads through modelChanged() to the look's rebuild(), which asks buildSections() for a fresh
 * column. The coroutines test a guard after a wait, because the page may be gone when they resume.
 */
#include "choosing/screens/tariff_detail_page.h"

#include "catalog/catalog_controller.h"
#include "choosing/comparison_log.h"
#include "choosing/tariff_detail_model.h"
#include "choosing/widgets/catalog_share.h"
#include "haptics/app_haptics.h"
#include "orders/screens/purchase_coordinator.h"
#include "reviews/reviews_routes.h"
#include "reviews/user_reviews_store.h"
#include "reviews/widgets/report_navigation_service.h"
#include "navigation/app_shell_service.h"
#include "utils/detach.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "widgets/kit/lists/state_view.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>

TariffDetailPage::TariffDetailPage(CatalogProvider provider, CatalogTariff tariff, QWidget *parent)
    : QWidget(parent), mModel(new TariffDetailModel(std::move(provider), std::move(tariff), this)) {
    // The model is a child of the page, so Qt destroys it with the page and nothing here has to
    // release it.
    connect(mModel, &TariffDetailModel::changed, this, &TariffDetailPage::modelChanged);
    connect(mModel, &TariffDetailModel::busyChanged, this, [this](bool busy) {
        // A purchase that ends after the page was closed clears the flag without a redraw.
        if (isMounted(this))
            busyChanged(busy);
    });
}

// Defined here because the header only forward-declares ReviewsSubscription, and the unique_ptr
// needs the complete type to destroy it.
TariffDetailPage::~TariffDetailPage() = default;

const CatalogProvider &TariffDetailPage::openedProvider() const { return mModel->openedProvider(); }

const CatalogTariff &TariffDetailPage::openedTariff() const { return mModel->openedTariff(); }

// A subscription can be cancelled while the pointer is still held, so a non-null pointer alone
// does not mean an open stream.
bool TariffDetailPage::isSubscribed() const { return mSubscription && !mSubscription->isCancelled(); }

void TariffDetailPage::start() {
    // Must come first: bindCatalog() and modelChanged() do nothing while the flag is false.
    mStarted = true;
    bindCatalog();
    // Called directly and not through modelChanged(), so the first layout does not depend on the
    // page being mounted yet.
    rebuild();
    busyChanged(mModel->busy());
    if (!TariffDetailModel::authenticated())
        return;
    watchReviews();
    runGuarded(this, QStringLiteral("TariffDetail.loadCanReview"), loadCanReview());
}

void TariffDetailPage::watchReviews() {
    // On a retry the assignment replaces the former subscription. The stream follows the opened
    // provider's id, not the live one.
    mSubscription = UserReviewsStore::instance().watchMergedForProvider(openedProvider().id);
    connect(mSubscription.get(), &ReviewsSubscription::reviewsDelivered, this,
            [this](const ProviderReviewList &reviews) {
                if (!isMounted(this))
                    return;
                // Cleared before the list is handed over, so that a redraw set off by the model no
                // longer finds the failure.
                mReviewsFailure.clear();
                mModel->setDeliveredReviews(reviews);
            });
    connect(mSubscription.get(), &ReviewsSubscription::reviewsFailed, this, [this](FailureCause cause) {
        if (!isMounted(this))
            return;
        mReviewsFailure = failureLine(QStringLiteral("Не удалось загрузить отзывы."), cause,
                                      QStringLiteral("Не удалось загрузить отзывы. Попробуйте ещё раз."));
        // The failure text is kept in the page and not in the model, so no change signal follows
        // and the redraw is asked for here.
        rebuild();
    });
}

QCoro::Task<> TariffDetailPage::loadCanReview() {
    WidgetGuard guard(this);
    QPointer<TariffDetailModel> model = mModel;
    // The ids are copied into the coroutine before the wait, so the request does not lean on a
    // page that may close meanwhile.
    const QString providerId = openedProvider().id;
    const QString tariffId = openedTariff().tariffId;
    const ReviewEligibilityResult result =
        co_await ReviewEligibilityService::instance().getStatus(providerId, std::optional<QString>(tariffId));
    if (!guard || !model)
        co_return;
    model->setEligibility(result);
}

// When beginPurchase() refuses, the task ends without calling endPurchase(): the busy flag belongs
// to the purchase already running, and a second tap must not clear it.
QCoro::Task<> TariffDetailPage::purchase() {
    // Busy before the first wait: a tap while the haptic plays must find it set.
    if (!mModel->beginPurchase())
        co_return;
    WidgetGuard guard(this);
    QPointer<TariffDetailModel> model = mModel;
    // An exception is kept here until the flag has been cleared. Success, failure and a page
    // closed during the haptic thus all pass through endPurchase().
    std::exception_ptr failure;
    try {
        co_await AppHaptics::uiPrimaryTap();
        if (guard) {
            // Read after the haptic, so the checkout gets the provider and tariff as they are at
            // that moment.
            TariffPagePair live = mModel->live();
            co_await PurchaseCoordinator::startPurchase(this, std::move(live.provider), std::move(live.tariff));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (model)
        model->endPurchase();
    if (failure)
        std::rethrow_exception(failure);
}

void TariffDetailPage::askProvider() {
    const TariffPagePair live = mModel->live();
    SupportOpenIntent intent{.contextProviderId = live.provider.id,
                             .tariffId = live.tariff.tariffId,
                             .templateId = QStringLiteral("tariff_question"),
                             .source = QStringLiteral("tariff_detail"),
                             .createTicketIfMissing = true};
    AppShellService::instance().openSupport(std::move(intent));
}

void TariffDetailPage::share() {
    // A local copy, because both halves are moved into the share task, which can still be running
    // after this method has returned.
    TariffPagePair live = mModel->live();
    runGuarded(this, QStringLiteral("TariffDetail.share"),
               CatalogShare::shareTariff(this, std::move(live.provider), std::move(live.tariff)));
}

QCoro::Task<> TariffDetailPage::writeReview() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiPrimaryTap();
    guard.check();
    // Looked up before the review page opens and held weakly, since the catalogue may be destroyed
    // while that page is in front.
    QPointer<CatalogController> catalog = CatalogScope::maybeOf(this);
    AddReviewRequest request{mModel->live().provider.id, std::optional<QString>(openedTariff().tariffId)};
    const std::optional<bool> published = co_await RouteTable::push<bool>(this, ReviewRoutes::kAddReview, std::move(request));
    // An empty optional also compares unequal to true, so a page left without a result ends here
    // just as an explicit false does.
    if (!guard || published != true)
        co_return;
    // Without a catalogue only this step is skipped; the eligibility is still loaded again below.
    if (catalog)
        co_await catalog->refreshReviewAggregates();
    guard.check();
    runGuarded(this, QStringLiteral("TariffDetail.loadCanReview"), loadCanReview());
}

QCoro::Task<> TariffDetailPage::supportAfterRefusal() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiSecondaryTap();
    guard.check();
    co_await openPeloraReportFlow(this, mModel->live().provider.id, QStringLiteral("tariff_page"));
}

void TariffDetailPage::onBuyTapped() {
    // A failed purchase has been reported by the checkout itself; it is only logged here.
    runGuarded(this, QStringLiteral("TariffDetail.purchase"), purchase());
}

void TariffDetailPage::onWriteReviewTapped() {
    runGuarded(this, QStringLiteral("TariffDetail.writeReview"), writeReview());
}

void TariffDetailPage::onSupportTapped() {
    runGuarded(this, QStringLiteral("TariffDetail.supportAfterRefusal"), supportAfterRefusal());
}

bool TariffDetailPage::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // TariffDetailScreen creates the page without a parent, so the lookup in start() runs before
    // the page has its place in the widget tree. It is repeated when the parent changes and when
    // the page is shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindCatalog();
    return handled;
}

void TariffDetailPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Closed (not merely covered by another page): nothing more is delivered.
    if (!isMounted(this))
        mSubscription.reset();
}

void TariffDetailPage::bindCatalog() {
    if (mStarted)
        mModel->setCatalog(CatalogScope::maybeOf(this));
}

// Before start() the look may not have its layouts yet, and rebuild() would use them too soon.
void TariffDetailPage::modelChanged() {
    if (mStarted && isMounted(this))
        rebuild();
}

QWidget *TariffDetailPage::buildSections() {
    // One copy serves the whole column, so the head, the parameters and the tail agree with each
    // other. The finished widget has no parent; the caller must put it into a layout.
    const TariffPagePair live = mModel->live();
    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("tariffSections"));
    auto *column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (QWidget *head = sectionHead(live))
        column->addWidget(head);
    column->addWidget(sectionLabel(QStringLiteral("Параметры тарифа")));
    column->addWidget(paramsSection(live));
    column->addWidget(sectionLabel(QStringLiteral("Включено")));
    column->addWidget(includedSection(live.tariff.included));
    column->addWidget(sectionLabel(QStringLiteral("Локация")));
    column->addWidget(locationsSection(live.tariff.locations));
    column->addWidget(sectionLabel(QStringLiteral("Отзывы")));
    const ProviderReviewList shown = mModel->shownReviews();
    // The failure is shown only when there is no review to show. With three cards and a failed
    // stream the cards stay; with none, the retry view appears if there is a failure text and the
    // plain note if there is not. The text stays set during a retry, until a list is delivered.
    if (shown.isEmpty() && !mReviewsFailure.isEmpty()) {
        KitStateView *failed = reviewsFailureView(this, [this] {
            mSubscription.reset(); // ends the failed stream; the new one fetches at once
            watchReviews();
        });
        setReviewsFailure(failed, mReviewsFailure);
        column->addWidget(failed);
    } else if (shown.isEmpty()) {
        QWidget *none = noReviewsNote(QStringLiteral("Пока нет отзывов на этот тариф."));
        none->setObjectName(QStringLiteral("tariffReviewsEmpty"));
        column->addWidget(none);
    }
    // The gap of 10 follows the last card too, so the review action starts 10 + 12 = 22 below it,
    // but 12 below the empty note.
    for (const ProviderReview &review : shown) {
        column->addWidget(reviewCard(review));
        column->addSpacing(10);
    }
    // The gap is added only together with the widget, so a look that returns null leaves no blank
    // strip.
    if (QWidget *action = reviewAction()) {
        column->addSpacing(12);
        column->addWidget(action);
    }
    if (QWidget *tail = sectionTail(live)) {
        column->addSpacing(20);
        column->addWidget(tail);
    }
    return sections;
}

#include "moc_tariff_detail_page.cpp"
