/*
 * Computes what a tariff page shows, first as free functions over plain values and then as a model
 * that holds one page's state and calls them. The model keeps the provider and tariff the page was
 * opened with, and looks up their current versions in the catalogue on each request instead of
 * storing them. Delivered reviews are filtered once on arrival, and the rating and the shown list
 * are both derived from that filtered list.
 */
#include "choosing/tariff_detail_model.h"

#include "utils/russian_plural.h"

#include "catalog/catalog_controller.h"
#include "identity/firebase_bootstrap.h"
#include "utils/price_digits.h"

TariffPageLook tariffPageLookFor(const CatalogProvider &provider) {
    return provider.pageTier == ProviderPageTier::premium ? TariffPageLook::premium : TariffPageLook::standard;
}

TariffPagePair liveProviderTariff(const CatalogProviderList &catalog, const CatalogProvider &opened,
                                  const CatalogTariff &openedTariff) {
    for (const CatalogProvider &provider : catalog) {
        if (provider.id != opened.id)
            continue;
        for (const CatalogTariff &tariff : provider.tariffs) {
            if (tariff.tariffId == openedTariff.tariffId)
                return {provider, tariff};
        }
        // The provider is still listed but the tariff is gone: the live provider is paired with
        // the opened tariff. The search ends here, so a later entry with the same id is not looked
        // at.
        return {provider, openedTariff};
    }
    return {opened, openedTariff};
}

ProviderReviewList tariffPageReviews(const ProviderReviewList &delivered, const QString &tariffId) {
    ProviderReviewList kept;
    for (const ProviderReview &review : delivered) {
        // A review with no tariff counts for the provider as a whole and stays on every tariff's
        // page.
        if (!review.tariffId || review.tariffId->isEmpty() || *review.tariffId == tariffId)
            kept << review;
    }
    return kept;
}

// With five kept reviews of which two name the opened tariff, the figures come from those two; if
// none name it, from all five. The live tariff's own numbers are reached only when the kept list
// is empty.
ReviewAggregate tariffPageRating(const ProviderReviewList &kept, const QString &openedTariffId,
                                 const CatalogTariff &liveTariff) {
    ProviderReviewList ofTariff;
    for (const ProviderReview &review : kept) {
        if (review.tariffId && *review.tariffId == openedTariffId)
            ofTariff << review;
    }
    if (!ofTariff.isEmpty())
        return reviewListAggregate(ofTariff);
    // The page lists the provider's reviews: its figures count those, never "0 отзывов" over them.
    if (!kept.isEmpty())
        return reviewListAggregate(kept);
    return {liveTariff.rating, liveTariff.reviewCount};
}

TariffReviewAction standardTariffReviewAction(bool authenticated,
                                              const std::optional<ReviewEligibilityResult> &eligibility) {
    if (!authenticated)
        return TariffReviewAction::writeReview;
    // No stored result means the check is still pending, which differs from a result that refuses.
    if (!eligibility)
        return TariffReviewAction::progress;
    if (eligibility->canReview)
        return TariffReviewAction::writeReview;
    switch (eligibility->reason) {
    case ReviewEligibilityReason::noConfirmedInteraction:
        return TariffReviewAction::supportAfterRefusal;
    case ReviewEligibilityReason::reviewLimitReached:
        return TariffReviewAction::oneReviewNotice;
    default:
        // No usable answer: say so rather than guess a reason.
        return TariffReviewAction::checkFailedNotice;
    }
}

TariffReviewAction premiumTariffReviewAction(bool authenticated,
                                             const std::optional<ReviewEligibilityResult> &eligibility) {
    if (!authenticated)
        return TariffReviewAction::nothing;
    if (!eligibility)
        return TariffReviewAction::progress;
    if (eligibility->canReview)
        return TariffReviewAction::writeReview;
    return eligibility->reason == ReviewEligibilityReason::noConfirmedInteraction
               ? TariffReviewAction::supportAfterRefusal
               : TariffReviewAction::nothing;
}

PremiumTariffPrice premiumTariffPrice(const CatalogTariff &tariff) {
    const QString rouble = QStringLiteral("₽");
    PremiumTariffPrice price;
    // Both the flag and a positive percent are required, so a flagged tariff with 0 percent is
    // priced as undiscounted.
    price.discounted = tariff.hasDiscount && tariff.discountPercent > 0;
    price.payRub = tariffPriceRub(tariff);
    // "₽" before the number, as the catalogue and the params card write it.
    price.heroPrice = rouble + QString::number(price.payRub);
    if (!price.discounted) {
        // Without a discount the card repeats the price text unchanged, while the hero above still
        // uses the number; the former prices and the label stay unset.
        price.cardPrice = tariff.price;
        return price;
    }
    price.cardPrice = rouble + QString::number(price.payRub);
    // Only %1 is a placeholder for arg; the last percent sign is plain text, so 15 gives "-15%".
    price.discountLabel = QStringLiteral("-%1%").arg(tariff.discountPercent);
    const QString former = tariff.originalPriceLabel.value_or(QString()).trimmed();
    // A blank label leaves both former prices unset, though the discount label is still shown.
    if (!former.isEmpty()) {
        price.cardFormer = tariff.originalPriceLabel;
        const std::optional<qint64> formerRub = priceDigitsValue(former);
        // The hero rebuilds the label from its number, and falls back to the trimmed text when no
        // number can be read from it.
        price.heroFormer = formerRub ? rouble + QString::number(*formerRub) : former;
    }
    return price;
}

QString premiumTrustLine(ProviderTrustTier tier) {
    switch (tier) {
    case ProviderTrustTier::verified:
        return QStringLiteral("Проверено Пелорой");
    case ProviderTrustTier::verifiedPlus:
        return QStringLiteral("Проверено+");
    case ProviderTrustTier::partnerElite:
        return QStringLiteral("Партнёр Elite");
    case ProviderTrustTier::none:
        break;
    }
    // Reached by the tier none and also by a value outside the listed ones.
    return QStringLiteral("Провайдер на витрине");
}

QString premiumTariffRatingText(double rating, qint64 reviewCount) {
    return QString::number(rating, 'f', 1) + QStringLiteral(" · ")
           + russianCount(reviewCount, QStringLiteral("отзыв"), QStringLiteral("отзыва"), QStringLiteral("отзывов"));
}

TariffDetailModel::TariffDetailModel(CatalogProvider provider, CatalogTariff tariff, QObject *parent)
    : QObject(parent), mProvider(std::move(provider)), mTariff(std::move(tariff)) {}

void TariffDetailModel::setCatalog(CatalogController *catalog) {
    if (mCatalog == catalog)
        return;
    // Drops the old catalogue's signal first, so that it can no longer trigger redraws here. On
    // the first call the connection is empty and this does nothing.
    disconnect(mCatalogConnection);
    mCatalog = catalog;
    if (catalog)
        mCatalogConnection = connect(catalog, &CatalogController::changed, this, &TariffDetailModel::changed);
    Q_EMIT changed();
}

TariffPagePair TariffDetailModel::live() const {
    // mCatalog is a QPointer and turns null when the catalogue is destroyed; the empty list then
    // makes the opened provider and tariff the answer.
    return liveProviderTariff(mCatalog ? mCatalog->providers() : CatalogProviderList(), mProvider, mTariff);
}

void TariffDetailModel::setDeliveredReviews(const ProviderReviewList &delivered) {
    // Replaces the earlier list rather than adding to it, and filters by the opened tariff's id,
    // which does not change with the catalogue.
    mReviews = tariffPageReviews(delivered, mTariff.tariffId);
    Q_EMIT changed();
}

ProviderReviewList TariffDetailModel::shownReviews() const { return mReviews.mid(0, kReviewsShown); }

ReviewAggregate TariffDetailModel::shownRating() const {
    return tariffPageRating(mReviews, mTariff.tariffId, live().tariff);
}

void TariffDetailModel::setEligibility(ReviewEligibilityResult eligibility) {
    mEligibility = eligibility;
    Q_EMIT changed();
}

bool TariffDetailModel::authenticated() { return FirebaseBootstrap::authenticated(); }

TariffReviewAction TariffDetailModel::reviewAction() const {
    // The look comes from the opened provider, so a tier change in the catalogue does not switch
    // the rules on an open page.
    return look() == TariffPageLook::premium ? premiumTariffReviewAction(authenticated(), mEligibility)
                                             : standardTariffReviewAction(authenticated(), mEligibility);
}

// A caller that gets true holds the guard and must call endPurchase() on every way out, or later
// purchases on this page stay refused.
bool TariffDetailModel::beginPurchase() {
    if (mBusy)
        return false;
    mBusy = true;
    Q_EMIT busyChanged(true);
    return true;
}

void TariffDetailModel::endPurchase() {
    // A call without a running purchase emits nothing, so busyChanged fires only on real changes.
    if (!mBusy)
        return;
    mBusy = false;
    Q_EMIT busyChanged(false);
}

#include "moc_tariff_detail_model.cpp"
