#pragma once

#include "catalog/favorites_store.h"
#include "choosing/provider_detail_model.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class ReviewsSubscription;

// What both looks of the provider page share: the state (ProviderDetailModel), the loads it
// starts when it opens (the favourite flag, again on every UserLocalDataHub signal; for a signed-in
// user the merged reviews and the eligibility check), what it releases when it closes, and the
// actions behind its buttons. Answers that arrive after the page has closed are dropped.
class ProviderDetailPageBase : public QWidget {
    Q_OBJECT
public:
    ~ProviderDetailPageBase() override;

    ProviderDetailModel &model() const { return *mModel; }
    // The review stream is listened to (signed in at opening, not closed yet).
    bool listensToReviews() const { return mReviews != nullptr; }

protected:
    explicit ProviderDetailPageBase(CatalogProvider provider, QWidget *parent = nullptr);

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Note the flag, toggle the favourite, read it again, then the favourite haptic for the new state.
    void toggleFavorite();
    // The add-review page for the live provider; after a published review the catalogue's
    // ratings are fetched again and the eligibility is asked again.
    void writeReview();
    // The tariff's page over this one, with the live provider.
    void openTariff(const CatalogTariff &tariff);
    enum class TapHaptic { none, primary, secondary };
    // The provider's support chat (a ticket made when missing), then back to the main shell.
    void askProvider(TapHaptic haptic);
    // The report thread with the platform's team, after the account gate.
    void askPelora(TapHaptic haptic);
    // Starts the haptic without waiting for it.
    void playTapHaptic(TapHaptic haptic);
    void shareProvider();
    void reloadFavorite();
    void loadCanReview();
    // After a failed load of the reviews: asks for them again.
    void retryReviews();

private:
    void findCatalog();
    void watchReviews();
    QCoro::Task<> toggleFavoriteFlow();
    QCoro::Task<> writeReviewFlow();
    QCoro::Task<> askPeloraFlow(TapHaptic haptic);
    QCoro::Task<> shareFlow();

    ProviderDetailModel *mModel;
    FavoritesStore mFavorites;
    std::unique_ptr<ReviewsSubscription> mReviews;
};
