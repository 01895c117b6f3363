/*
 * Derives the values and Russian texts of the provider pages from catalogue, review and
 * eligibility data. The free functions work from their arguments, so the sign-in state and the
 * eligibility answer are passed in. ProviderDetailModel keeps the page's own state, looks the
 * provider up in the catalogue again on each read and stores no derived value, so a single
 * `changed` is enough for a page to read everything afresh. Setters of plain state stay silent
 * when the value is the same; those that take the answer of a load emit every time.
 */
#include "choosing/provider_detail_model.h"

#include "catalog/catalog_controller.h"
#include "catalog/catalog_helpers.h"
#include "choosing/similar_providers.h"
#include "identity/firebase_bootstrap.h"
#include "utils/price_digits.h"
#include "utils/russian_plural.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kRouble = QStringLiteral("₽");
// A fixed 24 hours: ages count elapsed time and not midnights, so a review written at 23:00 and
// read at 01:00 is still from today.
constexpr qint64 kMsPerDay = 86400000;
constexpr int kTileListedInclusions = 3;
constexpr qreal kFeatureChipsCollapsedHeight = 76;

} // namespace

ProviderPageLook providerPageLookFor(const CatalogProvider &provider) {
    return provider.pageTier == ProviderPageTier::premium ? ProviderPageLook::premium : ProviderPageLook::standard;
}

QString providerReviewCountLabel(qint64 count) {
    return QStringLiteral("(") + QString::number(count) + QLatin1Char(' ') +
           russianPlural(count, QStringLiteral("отзыв"), QStringLiteral("отзыва"), QStringLiteral("отзывов")) +
           QStringLiteral(")");
}

QString formatReviewCount(qint64 count) {
    // The unit is picked from the raw count, before any rounding. Dividing as double keeps one
    // decimal: 12345 / 1000.0 is 12.345 and prints as 12.3K.
    if (count < 1000)
        return QString::number(count);
    if (count < 1000000)
        return QString::number(double(count) / 1000.0, 'f', 1) + QLatin1Char('K');
    return QString::number(double(count) / 1000000.0, 'f', 1) + QLatin1Char('M');
}

QString showMoreTariffsLabel(qint64 hidden) {
    return QStringLiteral("Показать ещё ") + QString::number(hidden) + QLatin1Char(' ') +
           russianPlural(hidden, QStringLiteral("тариф"), QStringLiteral("тарифа"), QStringLiteral("тарифов"));
}

QString providerReviewRelativeDate(const QDateTime &createdAt, const QDateTime &now) {
    const qint64 days = createdAt.msecsTo(now) / kMsPerDay; // truncated towards zero
    // Takes both a createdAt some hours ahead of now, which truncates to 0, and one ahead by days,
    // which gives a negative count.
    if (days <= 0)
        return QStringLiteral("сегодня");
    if (days == 1)
        return QStringLiteral("вчера");
    // The tests go from young to old, so each one needs only its upper bound; swapping two of them
    // would change the texts.
    if (days < 7)
        return QString::number(days) + QStringLiteral(" дн. назад");
    if (days < 14)
        return QStringLiteral("1 неделю назад");
    // Integer division counts whole weeks: 14 to 20 days give 2, 21 to 27 give 3, 28 and 29 give
    // 4.
    if (days < 30)
        return QString::number(days / 7) + QStringLiteral(" нед. назад");
    const QDate date = createdAt.date();
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// The sign goes before the number, as the catalogue writes its own prices (₽1990): one form on
// every screen.
QString priceWithRoubleSign(const QString &price) { return price.contains(kRouble) ? price : kRouble + price; }

int premiumReviewGoldStars(double rating) {
    // NaN would pass through round and clamp unchanged, and converting it to int is undefined, so
    // it leaves here. Other ratings are rounded and then held in range: 5.4 gives 5, -1 gives 0.
    if (std::isnan(rating))
        return 0;
    return int(std::clamp(std::round(rating), 0.0, 5.0));
}

ProviderHeroCountries providerHeroCountries(const CatalogProvider &provider) {
    ProviderHeroCountries c;
    c.labels = providerCountryLabelsForDisplay(provider);
    // mid() copes with a short list, so two labels give a line of two. The locations line is used
    // only when there is no label at all.
    c.line = c.labels.isEmpty() ? providerDetailLocationsLine(provider) : c.labels.mid(0, 3).join(QStringLiteral(", "));
    // Either source is enough: two labels, or extra locations with one label or none.
    c.showAllHint = c.labels.size() >= 2 || provider.extraLocationsCount > 0;
    return c;
}

PremiumTariffTileValues premiumTariffTileValues(const CatalogTariff &tariff) {
    PremiumTariffTileValues v;
    v.popular = tariffIsPopular(tariff);
    v.devices = tariff.devices.trimmed();
    if (tariff.hasDiscount) {
        // A discounted tile rebuilds both prices from their digits. A current price without a
        // value becomes 0; a former price that is absent or has no value falls back to the current
        // one, so both texts are then equal.
        const qint64 current = priceDigitsValue(tariff.price).value_or(0);
        const qint64 former = priceDigitsValue(tariff.originalPriceLabel.value_or(QString())).value_or(current);
        v.priceText = kRouble + QString::number(current);
        v.formerPriceText = kRouble + QString::number(former);
    } else {
        v.priceText = priceWithRoubleSign(tariff.price);
    }
    v.listed = tariff.included.mid(0, kTileListedInclusions);
    // Five inclusions give three listed and an extra of 2; three or fewer give 0.
    v.extra = tariff.included.size() - v.listed.size();
    return v;
}

qreal featureChipsClipFactor(bool overflowing, bool expanded, qreal measuredHeight) {
    // A height of zero or below cannot be divided by, so the block is then shown whole.
    if (!overflowing || expanded || measuredHeight <= 0)
        return 1;
    // A measured height of 152 gives 76 / 152 = 0.5. A block that overflows but is lower than 76
    // would give more than 1 (50 gives 1.52), which the upper limit turns into the whole block.
    return std::min<qreal>(1, std::max<qreal>(0, kFeatureChipsCollapsedHeight / measuredHeight));
}

ProviderReviewAction standardProviderReviewAction(bool authenticated,
                                                  const std::optional<ReviewEligibilityResult> &eligibility) {
    using Kind = ProviderReviewAction::Kind;
    // The order of the tests matters: a guest has no answer to wait for and must not see the
    // progress ring, and only an answer that refuses reaches the switch.
    if (!authenticated)
        return {Kind::writeReview, {}};
    if (!eligibility)
        return {Kind::progress, {}};
    if (eligibility->canReview)
        return {Kind::writeReview, {}};
    switch (eligibility->reason) {
    case ReviewEligibilityReason::noConfirmedInteraction:
        return {Kind::note,
                QStringLiteral("Отзывы доступны после подтверждённого взаимодействия. Вопросы — через кнопки помощи выше.")};
    case ReviewEligibilityReason::reviewLimitReached:
        return {Kind::note,
                QStringLiteral("Один отзыв на подтверждение. После нового подтверждения можно оставить ещё один.")};
    // Both reasons go on to the general line after the switch. They are listed instead of using a
    // default, so that a compiler can warn when the enum gains a value.
    case ReviewEligibilityReason::canReview:
    case ReviewEligibilityReason::unknown:
        break;
    }
    // No usable answer (the check failed, or contradicted itself): say so rather than guess a reason.
    return {Kind::note, QStringLiteral("Не удалось проверить, можно ли оставить отзыв. Попробуйте позже.")};
}

bool premiumReviewFabVisible(int tabIndex, bool authenticated, const std::optional<ReviewEligibilityResult> &eligibility) {
    if (tabIndex != 1)
        return false;
    if (!authenticated)
        return true;
    // Without an answer yet the button stays hidden for a signed-in user, so it never shows and
    // then disappears because the check refused.
    return eligibility && eligibility->canReview;
}

QString premiumReviewsEmptyLine(const std::optional<ReviewEligibilityResult> &eligibility) {
    // While no answer is known the inviting line is used; the other one needs an actual refusal,
    // whatever its reason.
    if (!eligibility || eligibility->canReview)
        return QStringLiteral("Будьте первым, кто оставит отзыв");
    return QStringLiteral("Отзывы доступны после подтверждённого взаимодействия");
}

// --- ProviderDetailModel ---

ProviderDetailModel::ProviderDetailModel(CatalogProvider opened, QObject *parent)
    : QObject(parent), mOpened(std::move(opened)), mLook(providerPageLookFor(mOpened)) {}

void ProviderDetailModel::setCatalog(CatalogController *catalog) {
    if (mCatalog == catalog)
        return;
    // Comes before the pointer is replaced; otherwise the previous catalogue would go on
    // triggering `changed` here.
    disconnect(mCatalogConnection);
    mCatalog = catalog;
    if (catalog)
        mCatalogConnection = connect(catalog, &CatalogController::changed, this, &ProviderDetailModel::changed);
    Q_EMIT changed();
}

CatalogProviderList ProviderDetailModel::catalogProviders() const { return mCatalog ? mCatalog->providers() : CatalogProviderList(); }

bool ProviderDetailModel::catalogLoading() const { return mCatalog && mCatalog->isLoading(); }

CatalogProvider ProviderDetailModel::liveProvider() const {
    // The QPointer reads null once the catalogue is destroyed. The page then keeps showing the
    // provider it was opened with, as it does when the id is not listed.
    if (mCatalog) {
        for (const CatalogProvider &p : mCatalog->providers()) {
            if (p.id == mOpened.id)
                return p;
        }
    }
    return mOpened;
}

bool ProviderDetailModel::isProviderUnavailable() const {
    // During a load a missing entry proves nothing. With no catalogue set this test does not hold
    // and the result is true.
    if (catalogLoading())
        return false;
    if (mCatalog) {
        for (const CatalogProvider &p : mCatalog->providers()) {
            if (p.id == mOpened.id)
                return false;
        }
    }
    return true;
}

QList<CatalogTariff> ProviderDetailModel::sortedTariffs() const { return sortTariffs(liveProvider().tariffs, mSortMode); }

std::optional<CatalogTariff> ProviderDetailModel::cheapestTariff() const {
    std::optional<CatalogTariff> cheapest;
    qint64 lowest = 0;
    // Walks the sorted list, so which of two equally cheap tariffs wins depends on the current
    // sort mode.
    for (const CatalogTariff &t : sortedTariffs()) {
        const qint64 price = tariffPriceRub(t);
        // lowest means nothing until a first tariff is taken, hence the first test. The strict
        // comparison keeps the earlier one: of 300, 200, 200 the second stays.
        if (!cheapest || price < lowest) {
            cheapest = t;
            lowest = price;
        }
    }
    return cheapest;
}

ReviewAggregate ProviderDetailModel::shownRating() const {
    // Rating and count come from the same source, so an average of loaded reviews is not paired
    // with the catalogue's count.
    if (!mReviews.isEmpty())
        return reviewListAggregate(mReviews);
    const CatalogProvider live = liveProvider();
    return {live.rating, live.reviewCount};
}

bool ProviderDetailModel::showsSortChips() const { return liveProvider().tariffs.size() >= 2; }

int ProviderDetailModel::visibleTariffCount() const {
    const int n = int(liveProvider().tariffs.size());
    // Six tariffs show 4 and hide 2 until showAll() is called; three show 3 and hide 0.
    return mShowAll ? n : std::min(n, kPremiumCollapsedTariffs);
}

int ProviderDetailModel::hiddenTariffCount() const { return int(liveProvider().tariffs.size()) - visibleTariffCount(); }

CatalogProviderList ProviderDetailModel::similarProviders() const {
    return findSimilarProviders(liveProvider(), catalogProviders());
}

ProviderReviewList ProviderDetailModel::shownReviews() const { return mReviews.mid(0, kStandardReviewsShown); }

void ProviderDetailModel::setFavorite(bool favorite) {
    if (mFavorite == favorite)
        return;
    mFavorite = favorite;
    Q_EMIT changed();
}

bool ProviderDetailModel::chooseSortMode(TariffSortMode mode) {
    if (mode == mSortMode)
        return false;
    mSortMode = mode;
    mShowAll = false;
    // Emitted after both fields are set, since a listener may read the order and the tile count
    // straight away.
    Q_EMIT changed();
    return true;
}

void ProviderDetailModel::showAll() {
    if (mShowAll)
        return;
    mShowAll = true;
    Q_EMIT changed();
}

void ProviderDetailModel::toggleDescription() {
    mDescriptionExpanded = !mDescriptionExpanded;
    Q_EMIT changed();
}

bool ProviderDetailModel::settleTab(int index) {
    if (index == mTabIndex)
        return false;
    mTabIndex = index;
    Q_EMIT changed();
    return true;
}

void ProviderDetailModel::setReviews(ProviderReviewList reviews) {
    mReviews = std::move(reviews);
    // Done for an empty list too, so a load that succeeded without reviews reads as "no reviews"
    // and not as a failure.
    mReviewsFailure.clear();
    Q_EMIT changed();
}

void ProviderDetailModel::setReviewsFailure(FailureCause cause) {
    // mReviews is left alone, so shownRating() and shownReviews() keep their last values after a
    // failed reload.
    mReviewsFailure = failureLine(QStringLiteral("Не удалось загрузить отзывы."), cause,
                                  QStringLiteral("Не удалось загрузить отзывы. Попробуйте ещё раз."));
    Q_EMIT changed();
}

void ProviderDetailModel::setEligibility(ReviewEligibilityResult eligibility) {
    mEligibility = eligibility;
    Q_EMIT changed();
}

bool ProviderDetailModel::authenticated() { return FirebaseBootstrap::authenticated(); }

ProviderReviewAction ProviderDetailModel::standardReviewAction() const {
    // The sign-in state is read on each call. This model emits nothing when it changes, so a page
    // has to ask again after a sign-in or sign-out.
    return standardProviderReviewAction(authenticated(), mEligibility);
}

bool ProviderDetailModel::reviewFabVisible() const {
    return premiumReviewFabVisible(mTabIndex, authenticated(), mEligibility);
}

#include "moc_provider_detail_model.cpp"
