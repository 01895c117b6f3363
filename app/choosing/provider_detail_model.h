#pragma once

#include "catalog/catalog_models.h"
#include "net/failure_cause.h"
#include "reviews/provider_review.h"
#include "reviews/review_eligibility_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class CatalogController;

// What the provider pages compute, apart from their widgets: the look, the live provider, the
// tariff order, the shown rating, the review action and the texts of the pages' cards.

// The look a provider page is opened in, chosen by the pageTier of the provider it was opened
// with (a later catalogue change of the tier does not switch an open page).
enum class ProviderPageLook { standard, premium };
ProviderPageLook providerPageLookFor(const CatalogProvider &provider);

// "(21 отзыв)", "(3 отзыва)", "(11 отзывов)": the standard page's rating label.
QString providerReviewCountLabel(qint64 count);
// The hero's review count: 999, 1.0K (1000), 12.3K, 1000.0K (999999), 2.5M.
QString formatReviewCount(qint64 count);
// "Показать ещё 1 тариф", "… 2 тарифа", "… 11 тарифов".
QString showMoreTariffsLabel(qint64 hidden);
// When a review was written, as the premium review card says it: "сегодня", "вчера",
// "6 дн. назад", "1 неделю назад", "2 нед. назад", then the date "5.3.2025" (of createdAt in its
// own zone). Whole days from createdAt to now, the remainder dropped; a time in the future
// (a device clock behind the backend's) reads "сегодня".
QString providerReviewRelativeDate(const QDateTime &createdAt, const QDateTime &now);
// price with "₽" put before it when it has none (₽450, as the catalogue writes prices).
QString priceWithRoubleSign(const QString &price);
// How many of the premium review card's five stars are gold: the rating to the nearest whole
// number, halves away from zero (3.5 → 4, 2.49 → 2).
int premiumReviewGoldStars(double rating);

// The premium hero's countries: the display labels, the line it shows (the first three labels,
// else the locations line) and whether it offers "(смотреть все)".
struct ProviderHeroCountries {
    QStringList labels;
    QString line;
    bool showAllHint = false;
};
ProviderHeroCountries providerHeroCountries(const CatalogProvider &provider);

// What the premium tariff tile shows of a tariff.
struct PremiumTariffTileValues {
    bool popular = false;
    QString devices;          // trimmed; empty: no devices row
    QString priceText;        // the big price: "₽" + current with a discount, else price with "₽"
    QString formerPriceText;  // with a discount: "₽" + the struck-through former price; else empty
    QStringList listed;       // the first three inclusions
    qint64 extra = 0;         // inclusions beyond them
};
PremiumTariffTileValues premiumTariffTileValues(const CatalogTariff &tariff);

// Share of the premium hero's features block shown while collapsed: 76 points of the measured
// height while it overflows (over 38 points) and is collapsed, else all of it.
qreal featureChipsClipFactor(bool overflowing, bool expanded, qreal measuredHeight);

// The standard page's review action under its rating.
struct ProviderReviewAction {
    enum class Kind { nothing, progress, writeReview, note };
    Kind kind = Kind::nothing;
    QString note; // Kind::note only

    bool operator==(const ProviderReviewAction &) const = default;
};
// Signed in: a progress ring until the check answered, then the button when it allowed, else
// the line that explains the refusal; signed out: the button (the add-review page asks for an
// account itself).
ProviderReviewAction standardProviderReviewAction(bool authenticated,
                                                  const std::optional<ReviewEligibilityResult> &eligibility);
// The premium page's floating review button: only on the reviews tab (1), for a guest, or when
// the check allowed a review.
bool premiumReviewFabVisible(int tabIndex, bool authenticated, const std::optional<ReviewEligibilityResult> &eligibility);
// The premium reviews tab's line under "Пока нет отзывов".
QString premiumReviewsEmptyLine(const std::optional<ReviewEligibilityResult> &eligibility);

// The state of one provider page (either look) and what it shows from it. The page owns it,
// feeds it the answers of its loads and redraws on `changed`; the catalogue's changes come in
// by themselves.
class ProviderDetailModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPremiumCollapsedTariffs = 4;
    static constexpr int kStandardReviewsShown = 8;

    explicit ProviderDetailModel(CatalogProvider opened, QObject *parent = nullptr);

    const CatalogProvider &openedProvider() const { return mOpened; }
    ProviderPageLook look() const { return mLook; }

    // The catalogue the page reads; none reads as an empty catalogue that is not loading.
    void setCatalog(CatalogController *catalog);
    CatalogProviderList catalogProviders() const;
    bool catalogLoading() const;

    // The catalogue's entry with the opened provider's id, else the opened provider.
    CatalogProvider liveProvider() const;
    // The catalogue has finished loading and no longer lists the provider.
    bool isProviderUnavailable() const;
    QList<CatalogTariff> sortedTariffs() const;
    // The lowest tariffPriceRub of the sorted tariffs, the first on a tie; none without tariffs.
    std::optional<CatalogTariff> cheapestTariff() const;
    // The reviews' aggregate while there are reviews, else the live provider's own figures.
    ReviewAggregate shownRating() const;
    // Sort chips only for a live provider with two tariffs or more.
    bool showsSortChips() const;
    // Premium tariffs tab: the tiles shown and those behind "Показать ещё".
    int visibleTariffCount() const;
    int hiddenTariffCount() const;
    CatalogProviderList similarProviders() const;
    // The standard page's review cards: the first eight reviews.
    ProviderReviewList shownReviews() const;

    bool isFavorite() const { return mFavorite; }
    void setFavorite(bool favorite);
    TariffSortMode sortMode() const { return mSortMode; }
    // Applies another order and shortens the premium tariffs tab again; the current order
    // changes nothing (false).
    bool chooseSortMode(TariffSortMode mode);
    bool showAllTariffs() const { return mShowAll; }
    void showAll();
    bool descriptionExpanded() const { return mDescriptionExpanded; }
    void toggleDescription();
    int tabIndex() const { return mTabIndex; }
    // A tab change that has settled; false when the index is the current one.
    bool settleTab(int index);
    const ProviderReviewList &reviews() const { return mReviews; }
    void setReviews(ProviderReviewList reviews);
    // The reviews could not be loaded and none are at hand: the line with the cause the page
    // shows, with a retry, in place of "no reviews yet". Empty once reviews came.
    const QString &reviewsFailure() const { return mReviewsFailure; }
    void setReviewsFailure(FailureCause cause);
    const std::optional<ReviewEligibilityResult> &eligibility() const { return mEligibility; }
    void setEligibility(ReviewEligibilityResult eligibility);

    // FirebaseBootstrap::authenticated, read now.
    static bool authenticated();
    ProviderReviewAction standardReviewAction() const;
    bool reviewFabVisible() const;

Q_SIGNALS:
    void changed();

private:
    CatalogProvider mOpened;
    ProviderPageLook mLook;
    QPointer<CatalogController> mCatalog;
    QMetaObject::Connection mCatalogConnection;
    bool mFavorite = false;
    TariffSortMode mSortMode = TariffSortMode::recommended;
    bool mShowAll = false;
    bool mDescriptionExpanded = false;
    int mTabIndex = 0;
    ProviderReviewList mReviews;
    QString mReviewsFailure;
    std::optional<ReviewEligibilityResult> mEligibility;
};
