#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class CatalogController;
class ReviewsSubscription;
class TariffDetailModel;

// What both looks of the tariff page share: the state (TariffDetailModel), its start and end,
// and the actions. A look lays out its sections from the model in rebuild(), which runs again
// whenever the catalogue, the reviews or the eligibility change while the page is shown, and
// reflects the purchase guard in busyChanged().
//
// Start (at the end of the look's construction): a signed-in user's review stream for the
// opened provider, each list kept as the model filters it, then the eligibility check; a guest
// gets neither. End: the stream is cancelled as soon as the page is closed.
class TariffDetailPage : public QWidget {
    Q_OBJECT
public:
    ~TariffDetailPage() override;

    TariffDetailModel *model() const { return mModel; }
    const CatalogProvider &openedProvider() const;
    const CatalogTariff &openedTariff() const;
    // The review stream is open.
    bool isSubscribed() const;

    // "Купить": one purchase at a time from this page. Busy is set before anything is awaited,
    // so a second tap meanwhile does nothing; it is cleared when the purchase ends, also when it
    // fails, and the failure is then passed on.
    QCoro::Task<> purchase();
    // "Спросить провайдера": the provider's support conversation with the tariff question, then
    // back to the first page, where the support tab is in front.
    void askProvider();
    // Shares the live tariff; not awaited.
    void share();
    // "Написать отзыв": the add-review page; after a published review the catalogue's ratings and
    // the eligibility are loaded again.
    QCoro::Task<> writeReview();
    // "Написать в поддержку" after a refusal: the report thread with the platform's team.
    QCoro::Task<> supportAfterRefusal();

protected:
    TariffDetailPage(CatalogProvider provider, CatalogTariff tariff, QWidget *parent);

    // The look calls it at the end of its construction: binds the catalogue, lays the sections
    // out, then opens the review stream and starts the eligibility load.
    void start();
    virtual void rebuild() = 0;
    virtual void busyChanged(bool busy) = 0;

    // The slots of the controls: each starts its action guarded (failures are logged).
    void onBuyTapped();
    void onWriteReviewTapped();
    void onSupportTapped();

    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> loadCanReview();
    void bindCatalog();
    void modelChanged();

    TariffDetailModel *mModel;
    std::unique_ptr<ReviewsSubscription> mSubscription;
    bool mStarted = false;
};

// The look for a provider and one of its tariffs: the premium page when the provider's page tier
// is premium, else the standard page; both get the same two objects.
TariffDetailPage *tariffDetailBodyFor(const CatalogProvider &provider, const CatalogTariff &tariff);

// The page of one tariff as the rest of the App opens it (the route CatalogLinkRoutes::kTariffDetail,
// the provider pages, the catalogue's links): it shows tariffDetailBodyFor of what it was opened with.
class TariffDetailScreen : public QWidget {
    Q_OBJECT
public:
    TariffDetailScreen(const CatalogProvider &provider, const CatalogTariff &tariff, QWidget *parent = nullptr);

    TariffDetailPage *body() const { return mBody; }

private:
    TariffDetailPage *mBody;
};
