#pragma once

#include "catalog/catalog_models.h"
#include "reviews/provider_review.h"
#include "reviews/review_eligibility_service.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class CatalogController;

// What the tariff pages compute, apart from their widgets: the look, the live provider and
// tariff, the reviews kept and shown, the rating, the review action and the premium look's
// price texts.

// The look a tariff page is opened in, by the pageTier of the provider it was opened with.
enum class TariffPageLook { standard, premium };
TariffPageLook tariffPageLookFor(const CatalogProvider &provider);

// The provider and tariff a page shows.
struct TariffPagePair {
    CatalogProvider provider;
    CatalogTariff tariff;
};

// The catalogue's first provider with the opened provider's id and its first tariff with the
// opened tariff's id; each falls back to the opened object when the catalogue has none.
TariffPagePair liveProviderTariff(const CatalogProviderList &catalog, const CatalogProvider &opened,
                                  const CatalogTariff &openedTariff);

// The reviews a tariff page keeps of a delivered list: those without a tariff (none or empty)
// and those of this tariff, in the list's order.
ProviderReviewList tariffPageReviews(const ProviderReviewList &delivered, const QString &tariffId);

// The rating a tariff page shows: the aggregate of the kept reviews that name this tariff, else
// of the kept reviews it lists (the provider's), else the live tariff's own figures.
ReviewAggregate tariffPageRating(const ProviderReviewList &kept, const QString &openedTariffId,
                                 const CatalogTariff &liveTariff);

// What the review block under the reviews shows.
enum class TariffReviewAction {
    nothing,
    progress,          // the eligibility check has not answered yet
    writeReview,       // "Написать отзыв"
    supportAfterRefusal, // the refusal for lack of a confirmed interaction, "Написать в поддержку"
    oneReviewNotice,   // standard look: the note on one review per confirmation
    checkFailedNotice, // standard look: the check gave no usable answer, "Не удалось проверить…"
};
// Standard look: a guest may start a review (the add-review page asks for an account itself).
TariffReviewAction standardTariffReviewAction(bool authenticated,
                                              const std::optional<ReviewEligibilityResult> &eligibility);
// Premium look: nothing for a guest, nothing for refusals other than a missing interaction.
TariffReviewAction premiumTariffReviewAction(bool authenticated,
                                             const std::optional<ReviewEligibilityResult> &eligibility);

// The price texts of the premium look's hero and parameters card. The catalogue's `price` is
// what the user pays and `originalPriceLabel` the price before the discount, so the price shown
// is the price text's number as it is, and only a pre-discount label is struck through.
struct PremiumTariffPrice {
    bool discounted = false; // hasDiscount with a percent above 0
    qint64 payRub = 0;       // tariffPriceRub
    QString heroPrice;       // "₽499"
    std::optional<QString> heroFormer;  // struck through: "₽" + the label's number ("₽1000")
    QString cardPrice;       // discounted: "₽499"; otherwise the price text as given
    std::optional<QString> cardFormer;  // struck through: originalPriceLabel as given
    std::optional<QString> discountLabel; // "-15%"
};
PremiumTariffPrice premiumTariffPrice(const CatalogTariff &tariff);

// The premium provider card's trust line: "Провайдер на витрине", "Проверено Пелорой",
// "Проверено+", "Партнёр Elite".
QString premiumTrustLine(ProviderTrustTier tier);
// The premium parameters card's rating pill: "4.5 · 12 отзывов", "4.0 · 1 отзыв".
QString premiumTariffRatingText(double rating, qint64 reviewCount);

// The state of one tariff page (either look) and what it shows from it. The page owns it, feeds
// it the answers of its loads and redraws on `changed`; the catalogue's changes come in by
// themselves. busy is the page's own purchase guard.
class TariffDetailModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kReviewsShown = 6;

    TariffDetailModel(CatalogProvider provider, CatalogTariff tariff, QObject *parent = nullptr);

    const CatalogProvider &openedProvider() const { return mProvider; }
    const CatalogTariff &openedTariff() const { return mTariff; }
    TariffPageLook look() const { return tariffPageLookFor(mProvider); }

    // The catalogue the page reads; none reads as an empty catalogue.
    void setCatalog(CatalogController *catalog);
    TariffPagePair live() const;

    // A delivered review list, kept as tariffPageReviews has it.
    void setDeliveredReviews(const ProviderReviewList &delivered);
    const ProviderReviewList &reviews() const { return mReviews; }
    ProviderReviewList shownReviews() const;
    ReviewAggregate shownRating() const;

    const std::optional<ReviewEligibilityResult> &eligibility() const { return mEligibility; }
    void setEligibility(ReviewEligibilityResult eligibility);

    // FirebaseBootstrap::authenticated, read now.
    static bool authenticated();
    TariffReviewAction reviewAction() const;

    bool busy() const { return mBusy; }
    // Sets busy; false (nothing changes) when it was set already.
    bool beginPurchase();
    void endPurchase();

Q_SIGNALS:
    // Something shown changed: the catalogue, the reviews or the eligibility.
    void changed();
    void busyChanged(bool busy);

private:
    CatalogProvider mProvider;
    CatalogTariff mTariff;
    QPointer<CatalogController> mCatalog;
    QMetaObject::Connection mCatalogConnection;
    ProviderReviewList mReviews;
    std::optional<ReviewEligibilityResult> mEligibility;
    bool mBusy = false;
};
