/*
 * Checks the logic behind the tariff page without building a widget. Small builders fill in the
 * few fields a case needs, and table rows run under a trace that names the one that failed. The
 * free functions take their data as arguments and pick the live pair, the listed reviews, the
 * rating, the review action and the price texts. The model adds state to them: delivered reviews,
 * a purchase flag and the session, which it reads at the time of the call.
 */
#include "choosing/tariff_detail_model.h"
#include "identity/firebase_bootstrap.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Without a name the id serves as one, so a tariff that was picked can still be told by its name.
CatalogTariff tariffPageTariff(const QString &id, const QString &name = {}) {
    CatalogTariff t;
    t.tariffId = id;
    t.name = name.isEmpty() ? id : name;
    return t;
}

CatalogProvider tariffPageProvider(const QString &id, const QString &name, QList<CatalogTariff> tariffs) {
    CatalogProvider p;
    p.id = id;
    p.name = name;
    p.tariffs = std::move(tariffs);
    return p;
}

// The tariff id may be absent, empty or set, and the review filter has to handle the three. The
// provider is the same for each review.
ProviderReview tariffPageReview(const QString &id, std::optional<QString> tariffId, double rating) {
    ProviderReview r;
    r.id = id;
    r.providerId = QStringLiteral("p1");
    r.tariffId = std::move(tariffId);
    r.rating = rating;
    return r;
}

// One string shows both which reviews were kept and in what order.
QString reviewIds(const ProviderReviewList &reviews) {
    QStringList ids;
    for (const ProviderReview &r : reviews)
        ids << r.id;
    return ids.join(u',');
}

} // namespace

TEST(TariffDetailModelTest, LivePairFallsBackPieceByPiece) {
    const CatalogProvider opened = tariffPageProvider(QStringLiteral("p1"), QStringLiteral("Открытый"),
                                                      {tariffPageTariff(QStringLiteral("t1"), QStringLiteral("Старый"))});
    const CatalogTariff openedTariff = opened.tariffs[0];
    // Two tariffs share the id t1, so the case can tell that the first one wins. The one with id
    // t0 in front shows that the match goes by id and not by position.
    const CatalogProvider live = tariffPageProvider(
        QStringLiteral("p1"), QStringLiteral("Живой"),
        {tariffPageTariff(QStringLiteral("t0")), tariffPageTariff(QStringLiteral("t1"), QStringLiteral("Новый")),
         tariffPageTariff(QStringLiteral("t1"), QStringLiteral("Второй с тем же id"))});
    const CatalogProvider liveWithoutTariff = tariffPageProvider(QStringLiteral("p1"), QStringLiteral("Без тарифа"), {});
    // Another provider with a tariff of the same id. "Чужой" must not turn up in a result: a
    // tariff is looked for inside the matching provider alone.
    const CatalogProvider other = tariffPageProvider(QStringLiteral("p2"), QStringLiteral("Другой"),
                                                     {tariffPageTariff(QStringLiteral("t1"), QStringLiteral("Чужой"))});
    struct Case {
        const char *what;
        CatalogProviderList catalog;
        QString provider;
        QString tariff;
    };
    // Provider and tariff fall back separately. With the tariff gone, the live provider is paired
    // with the tariff as it was opened; with the provider gone, both come from the opened pair. In
    // the first row two entries have the id p1, and the earlier one is used.
    const Case cases[] = {
        {"both found, first matches win", {other, live, liveWithoutTariff}, QStringLiteral("Живой"), QStringLiteral("Новый")},
        {"tariff gone", {liveWithoutTariff}, QStringLiteral("Без тарифа"), QStringLiteral("Старый")},
        {"provider gone", {other}, QStringLiteral("Открытый"), QStringLiteral("Старый")},
        {"empty catalogue", {}, QStringLiteral("Открытый"), QStringLiteral("Старый")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TariffPagePair pair = liveProviderTariff(c.catalog, opened, openedTariff);
        EXPECT_EQ(pair.provider.name, c.provider);
        EXPECT_EQ(pair.tariff.name, c.tariff);
    }
}

TEST(TariffDetailModelTest, TheRatingCountsTheTariffsReviewsElseTheOnesItLists) {
    const ProviderReviewList delivered = {
        tariffPageReview(QStringLiteral("a"), std::nullopt, 1),
        tariffPageReview(QStringLiteral("b"), QStringLiteral("t2"), 1),
        tariffPageReview(QStringLiteral("c"), QStringLiteral("t1"), 5),
        tariffPageReview(QStringLiteral("d"), QString(), 1),
        tariffPageReview(QStringLiteral("e"), QStringLiteral("t1"), 4),
    };
    const ProviderReviewList kept = tariffPageReviews(delivered, QStringLiteral("t1"));
    // Review b belongs to t2 and is dropped. An absent id (a) and an empty one (d) both mean the
    // provider as a whole, so these stay beside the tariff's own c and e, in the order delivered.
    EXPECT_EQ(reviewIds(kept), QStringLiteral("a,c,d,e"));

    CatalogTariff liveTariff = tariffPageTariff(QStringLiteral("t1"));
    // These figures differ from what the reviews give, so the result shows which source was used.
    liveTariff.rating = 3.2;
    liveTariff.reviewCount = 17;
    // Only c and e count: (5 + 4) / 2 = 4.5 over 2 reviews. The two provider reviews rated 1 are
    // listed on the page but left out of its rating.
    EXPECT_EQ(tariffPageRating(kept, QStringLiteral("t1"), liveTariff), (ReviewAggregate{4.5, 2}));
    // Only reviews of the provider as a whole: the page counts the two it lists, never "0 отзывов".
    const ProviderReviewList providerLevel = tariffPageReviews({delivered[0], delivered[3]}, QStringLiteral("t1"));
    EXPECT_EQ(providerLevel.size(), 2);
    // No review names the tariff, so the two listed ones are averaged: (1 + 1) / 2 = 1, with a
    // count of 2. The tariff's own 3.2 and 17 are passed over while anything is listed.
    EXPECT_EQ(tariffPageRating(providerLevel, QStringLiteral("t1"), liveTariff), (ReviewAggregate{1, 2}));
    // Nothing listed: the tariff's own figures.
    EXPECT_EQ(tariffPageRating({}, QStringLiteral("t1"), liveTariff), (ReviewAggregate{3.2, 17}));
}

TEST(TariffDetailModelTest, ReviewActionOfEachLook) {
    using A = TariffReviewAction;
    using R = ReviewEligibilityReason;
    const auto answer = [](bool can, R reason) { return std::optional(ReviewEligibilityResult{can, reason}); };
    struct Case {
        const char *what;
        bool authenticated;
        // Empty while the check has not answered, which for a signed-in user means progress. A
        // refusal is a filled value with its reason.
        std::optional<ReviewEligibilityResult> eligibility;
        A standard;
        A premium;
    };
    // The looks part in three rows: for a guest, at the limit and after a failed check the
    // standard look offers something where the premium one gives nothing. A new reason needs a
    // decision for both.
    const Case cases[] = {
        {"guest", false, std::nullopt, A::writeReview, A::nothing},
        {"checking", true, std::nullopt, A::progress, A::progress},
        {"allowed", true, answer(true, R::canReview), A::writeReview, A::writeReview},
        {"no interaction", true, answer(false, R::noConfirmedInteraction), A::supportAfterRefusal, A::supportAfterRefusal},
        {"limit reached", true, answer(false, R::reviewLimitReached), A::oneReviewNotice, A::nothing},
        {"failed check", true, answer(false, R::unknown), A::checkFailedNotice, A::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(standardTariffReviewAction(c.authenticated, c.eligibility), c.standard);
        EXPECT_EQ(premiumTariffReviewAction(c.authenticated, c.eligibility), c.premium);
    }
}

// The catalogue's price is what the user pays: a discount is never taken off it a second time.
TEST(TariffDetailModelTest, PremiumPriceShowsWhatTheUserPays) {
    struct Case {
        const char *what;
        QString price;
        bool hasDiscount;
        qint64 percent;
        std::optional<QString> original;
        // The hero text is rebuilt from the digits with the sign in front, so "999 ₽" becomes
        // "₽999" and a price without digits becomes "₽0".
        QString heroPrice;
        std::optional<QString> heroFormer;
        // The card keeps the catalogue's own text until a discount applies, and then takes the
        // rebuilt form: "999 ₽" stays as it is without one, while "850 ₽" turns into "₽850".
        QString cardPrice;
        std::optional<QString> cardFormer;
        std::optional<QString> discountLabel;
    };
    // In the third row 15% off 1000 is already the 850 in the price, so 850 is shown and the
    // percentage goes no further than its label. A discount needs the flag and a percentage above
    // 0: the second row has the flag alone, and its old price is not struck out.
    const Case cases[] = {
        {"no discount keeps the price text", QStringLiteral("₽450"), false, 0, std::nullopt, QStringLiteral("₽450"),
         std::nullopt, QStringLiteral("₽450"), std::nullopt, std::nullopt},
        {"flag without percent", QStringLiteral("999 ₽"), true, 0, QStringLiteral("1 500 ₽"), QStringLiteral("₽999"),
         std::nullopt, QStringLiteral("999 ₽"), std::nullopt, std::nullopt},
        {"discount with its pre-discount label", QStringLiteral("850 ₽"), true, 15, QStringLiteral("1 000 ₽"),
         QStringLiteral("₽850"), QStringLiteral("₽1000"), QStringLiteral("₽850"), QStringLiteral("1 000 ₽"),
         QStringLiteral("-15%")},
        {"discount without a label strikes nothing", QStringLiteral("999"), true, 50, std::nullopt,
         QStringLiteral("₽999"), std::nullopt, QStringLiteral("₽999"), std::nullopt, QStringLiteral("-50%")},
        {"a label without digits is struck as given", QStringLiteral("500"), true, 10, QStringLiteral("дороже"),
         QStringLiteral("₽500"), QStringLiteral("дороже"), QStringLiteral("₽500"), QStringLiteral("дороже"),
         QStringLiteral("-10%")},
        {"no digits", QStringLiteral("бесплатно"), false, 0, std::nullopt, QStringLiteral("₽0"), std::nullopt,
         QStringLiteral("бесплатно"), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CatalogTariff t = tariffPageTariff(QStringLiteral("t1"));
        t.price = c.price;
        t.hasDiscount = c.hasDiscount;
        t.discountPercent = c.percent;
        t.originalPriceLabel = c.original;
        const PremiumTariffPrice price = premiumTariffPrice(t);
        EXPECT_EQ(price.heroPrice, c.heroPrice);
        EXPECT_EQ(price.heroFormer, c.heroFormer);
        EXPECT_EQ(price.cardPrice, c.cardPrice);
        EXPECT_EQ(price.cardFormer, c.cardFormer);
        EXPECT_EQ(price.discountLabel, c.discountLabel);
    }
}

TEST(TariffDetailModelTest, TrustLineAndRatingPill) {
    EXPECT_EQ(premiumTrustLine(ProviderTrustTier::none), QStringLiteral("Провайдер на витрине"));
    EXPECT_EQ(premiumTrustLine(ProviderTrustTier::verified), QStringLiteral("Проверено Пелорой"));
    EXPECT_EQ(premiumTrustLine(ProviderTrustTier::verifiedPlus), QStringLiteral("Проверено+"));
    EXPECT_EQ(premiumTrustLine(ProviderTrustTier::partnerElite), QStringLiteral("Партнёр Elite"));
    // The rating is rounded to one decimal, 4.26 to 4.3, and a whole 4 still prints as 4.0. The
    // noun follows the count: "1 отзыв" but "22 отзыва".
    EXPECT_EQ(premiumTariffRatingText(4.26, 1), QStringLiteral("4.3 · 1 отзыв"));
    EXPECT_EQ(premiumTariffRatingText(4, 22), QStringLiteral("4.0 · 22 отзыва"));
}

TEST(TariffDetailModelTest, KeepsSixReviewsAndOnePurchaseAtATime) {
    TariffDetailModel model(tariffPageProvider(QStringLiteral("p1"), QStringLiteral("P"), {}),
                            tariffPageTariff(QStringLiteral("t1")));
    ProviderReviewList eight;
    // The reviews carry the tariff id the model was built with, so the filter drops none and just
    // the limit of six is at work.
    for (int i = 0; i < 8; ++i)
        eight << tariffPageReview(QString::number(i), QStringLiteral("t1"), 5);
    QSignalSpy changed(&model, &TariffDetailModel::changed);
    model.setDeliveredReviews(eight);
    EXPECT_EQ(changed.count(), 1);
    // The limit applies to what is shown. The model still holds all eight, so the full number
    // stays available.
    EXPECT_EQ(model.reviews().size(), 8);
    EXPECT_EQ(reviewIds(model.shownReviews()), QStringLiteral("0,1,2,3,4,5"));

    QSignalSpy busy(&model, &TariffDetailModel::busyChanged);
    EXPECT_TRUE(model.beginPurchase());
    EXPECT_FALSE(model.beginPurchase());
    model.endPurchase();
    EXPECT_TRUE(model.beginPurchase());
    // Begin, end and the second begin each signal once, while the refused begin between them
    // signals nothing. That makes three, and index 1 is the false sent by endPurchase().
    ASSERT_EQ(busy.count(), 3);
    EXPECT_EQ(busy[1][0].toBool(), false);
}

TEST(TariffDetailModelTest, LookFollowsThePageTier) {
    CatalogProvider provider = tariffPageProvider(QStringLiteral("p1"), QStringLiteral("P"), {});
    // A provider whose tier was left at its default gets the standard look.
    EXPECT_EQ(tariffPageLookFor(provider), TariffPageLook::standard);
    provider.pageTier = ProviderPageTier::premium;
    EXPECT_EQ(tariffPageLookFor(provider), TariffPageLook::premium);
    // The model's own action reads the session as it is now.
    TariffDetailModel model(provider, tariffPageTariff(QStringLiteral("t1")));
    // Nobody is signed in yet, and the premium look offers a guest nothing. This has to be read
    // before the session is set below.
    EXPECT_EQ(model.reviewAction(), TariffReviewAction::nothing);
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    // The model was not told about the sign-in, yet its answer changes. No eligibility has been
    // delivered to it, so the action is progress.
    EXPECT_EQ(model.reviewAction(), TariffReviewAction::progress);
}
