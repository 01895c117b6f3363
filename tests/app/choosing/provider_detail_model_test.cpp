/*
 * Checks what the provider page shows: first the free functions that turn dates, counts, prices
 * and eligibility answers into texts, then ProviderDetailModel, which holds the state of the page.
 * The text tests run tables of inputs and expected strings, with the limits on both sides of a
 * change of wording. The model tests change the sort order, the tab, the reviews or the session
 * and read the derived values again. Sign-in comes from the static FirebaseBootstrap state, while
 * the eligibility answer is handed to the model by its caller.
 */
#include "app/choosing/comparison_test_support.h"

#include "choosing/provider_detail_model.h"
#include "identity/firebase_bootstrap.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace {

// Takes the price as label text, since reading the digits out of such labels is part of what the
// tests check.
CatalogTariff detailPricedTariff(const QString &id, const QString &price) {
    CatalogTariff t = comparisonTestTariff(id);
    t.price = price;
    return t;
}

ProviderReview detailRatedReview(double rating, std::optional<QString> tariffId = std::nullopt) {
    ProviderReview r;
    r.rating = rating;
    r.tariffId = std::move(tariffId);
    return r;
}

// The reason is free to contradict the refusal: canReview may be passed here too, which the table
// of review actions uses for its last row.
ReviewEligibilityResult detailRefused(ReviewEligibilityReason reason) { return {false, reason}; }

// Folds the kind and, for a note, its text into one string, so that a table row can state the
// whole expected action. The switch has no default, which lets a compiler warn when a new kind is
// not handled; the return after it covers values outside the enumerators.
QString describeDetailReviewAction(const ProviderReviewAction &a) {
    switch (a.kind) {
    case ProviderReviewAction::Kind::nothing:
        return QStringLiteral("nothing");
    case ProviderReviewAction::Kind::progress:
        return QStringLiteral("progress");
    case ProviderReviewAction::Kind::writeReview:
        return QStringLiteral("button");
    case ProviderReviewAction::Kind::note:
        return QStringLiteral("note: ") + a.note;
    }
    return {};
}

} // namespace

TEST(ProviderDetailTextsTest, RelativeDateOfAReview) {
    // A fixed noon, so that the results do not depend on the day or the hour of the test run.
    const QDateTime now(QDate(2025, 4, 19), QTime(12, 0), QTimeZone::utc());
    struct Case {
        qint64 hoursAgo;
        QString text;
    };
    // Days are full spans of 24 hours, not calendar days: 23 hours before noon is 13:00 on the
    // previous date and still reads "сегодня", while 30 hours make one full day. Weeks are rounded
    // down, so 13 days are one week and 20 days are two. The date form has no leading zeros: 45
    // days before 19 April is 5.3.2025.
    const Case cases[] = {
        {0, QStringLiteral("сегодня")},
        {23, QStringLiteral("сегодня")},
        {30, QStringLiteral("вчера")},
        {6 * 24, QStringLiteral("6 дн. назад")},
        {7 * 24, QStringLiteral("1 неделю назад")},
        {13 * 24, QStringLiteral("1 неделю назад")},
        {14 * 24, QStringLiteral("2 нед. назад")},
        {20 * 24, QStringLiteral("2 нед. назад")},
        {29 * 24, QStringLiteral("4 нед. назад")},
        {45 * 24, QStringLiteral("5.3.2025")},
        // A device clock behind the backend's: never a negative number of days.
        {-5, QStringLiteral("сегодня")},
        {-2 * 24, QStringLiteral("сегодня")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hoursAgo);
        // A negative hoursAgo moves the review into the future: -5 gives a time five hours after
        // now.
        EXPECT_EQ(providerReviewRelativeDate(now.addSecs(-c.hoursAgo * 3600), now), c.text);
    }
    // The date is that of createdAt in its own zone: 23:30 UTC on 31 December stays in December.
    const QDateTime lateUtc(QDate(2024, 12, 31), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(providerReviewRelativeDate(lateUtc, now), QStringLiteral("31.12.2024"));
}

TEST(ProviderDetailTextsTest, ReviewCountInThousandsAndMillions) {
    // The unit is chosen before rounding. 999999 is still below a million, so it is divided by
    // 1000 and 999.999 rounds to "1000.0K".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0"},         {999, "999"},         {1000, "1.0K"}, {1500, "1.5K"},
        {12345, "12.3K"}, {999999, "1000.0K"}, {1000000, "1.0M"}, {2500000, "2.5M"},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(formatReviewCount(count), QString::fromUtf8(text)) << count;
}

TEST(ProviderDetailTextsTest, RussianPluralsOfReviewsAndHiddenTariffs) {
    // The last digit picks the form, except that 11 and 112 end in 11 and 12 and take the plural
    // "отзывов". 21 goes with 1 again.
    const std::pair<qint64, const char *> reviews[] = {
        {1, "(1 отзыв)"},    {3, "(3 отзыва)"},  {5, "(5 отзывов)"},
        {11, "(11 отзывов)"}, {21, "(21 отзыв)"}, {112, "(112 отзывов)"},
    };
    for (const auto &[count, text] : reviews)
        EXPECT_EQ(providerReviewCountLabel(count), QString::fromUtf8(text)) << count;

    // 5, 6, 9, 15 and 25 tariffs leave 1, 2, 5, 11 and 21 behind the button.
    const std::pair<int, const char *> showMore[] = {
        {5, "Показать ещё 1 тариф"},    {6, "Показать ещё 2 тарифа"},   {9, "Показать ещё 5 тарифов"},
        {15, "Показать ещё 11 тарифов"}, {25, "Показать ещё 21 тариф"},
    };
    // The model shows four tariffs at first, so each count here is the number hidden plus four: 25
    // tariffs leave 21, which takes the singular "тариф".
    for (const auto &[tariffs, text] : showMore) {
        QList<CatalogTariff> list;
        for (int i = 0; i < tariffs; ++i)
            list << comparisonTestTariff(QString::number(i));
        ProviderDetailModel model(comparisonTestProvider(QStringLiteral("p"), {}, list));
        EXPECT_EQ(model.visibleTariffCount(), 4);
        EXPECT_EQ(showMoreTariffsLabel(model.hiddenTariffCount()), QString::fromUtf8(text)) << tariffs;
    }
}

TEST(ProviderDetailTextsTest, PremiumTileValues) {
    // The label has a space between the digits and a period after them. The tile keeps the digits
    // and puts the currency sign in front, giving "₽1290".
    CatalogTariff discounted = detailPricedTariff(QStringLiteral("a"), QStringLiteral("₽1 290/мес"));
    discounted.hasDiscount = true;
    discounted.discountPercent = 20;
    PremiumTariffTileValues v = premiumTariffTileValues(discounted);
    EXPECT_EQ(v.priceText, QStringLiteral("₽1290"));
    EXPECT_EQ(v.formerPriceText, QStringLiteral("₽1290")); // no former label: the current price
    discounted.originalPriceLabel = QStringLiteral("1 590 ₽");
    EXPECT_EQ(premiumTariffTileValues(discounted).formerPriceText, QStringLiteral("₽1590"));
    // A price text without digits counts as zero instead of leaving the tile empty.
    discounted.price = QStringLiteral("бесплатно");
    EXPECT_EQ(premiumTariffTileValues(discounted).priceText, QStringLiteral("₽0"));

    EXPECT_EQ(premiumTariffTileValues(detailPricedTariff(QStringLiteral("b"), QStringLiteral("₽450"))).priceText,
              QStringLiteral("₽450"));
    v = premiumTariffTileValues(detailPricedTariff(QStringLiteral("b"), QStringLiteral("450")));
    EXPECT_EQ(v.priceText, QStringLiteral("₽450"));
    // Without a discount the former price stays empty, so there is nothing to strike through.
    EXPECT_TRUE(v.formerPriceText.isEmpty());

    CatalogTariff included = detailPricedTariff(QStringLiteral("c"), QStringLiteral("1"));
    included.included = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(premiumTariffTileValues(included).extra, 0);
    // Three items are listed by name and the rest become a number: five included items leave an
    // extra of 2.
    included.included << QStringLiteral("d") << QStringLiteral("e");
    v = premiumTariffTileValues(included);
    EXPECT_EQ(v.listed, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(v.extra, 2);

    // Stars are rounded to the nearest whole: 3.5 gives 4, 2.49 gives 2.
    EXPECT_EQ(premiumReviewGoldStars(3.5), 4);
    EXPECT_EQ(premiumReviewGoldStars(2.49), 2);
    EXPECT_EQ(premiumReviewGoldStars(0), 0);
}

TEST(ProviderDetailTextsTest, HeroCountriesAndFeatureClip) {
    CatalogProvider p = comparisonTestProvider(QStringLiteral("p"));
    p.catalogCountryLabels = {QStringLiteral("Германия")};
    ProviderHeroCountries c = providerHeroCountries(p);
    EXPECT_EQ(c.line, QStringLiteral("Германия"));
    EXPECT_FALSE(c.showAllHint);
    // With four countries the line names the first three and the hint appears. One country fits as
    // it is and needs no hint.
    p.catalogCountryLabels << QStringLiteral("Франция") << QStringLiteral("Польша") << QStringLiteral("Чехия");
    c = providerHeroCountries(p);
    EXPECT_EQ(c.line, QStringLiteral("Германия, Франция, Польша"));
    EXPECT_TRUE(c.showAllHint);
    p.catalogCountryLabels.clear();
    EXPECT_TRUE(providerHeroCountries(p).line.isEmpty());
    // The number of extra locations stands in when there are no country labels. The hint is then
    // shown as well, since the line names no country.
    p.extraLocationsCount = 3;
    c = providerHeroCountries(p);
    EXPECT_EQ(c.line, QStringLiteral("3 локации"));
    EXPECT_TRUE(c.showAllHint);

    // Just the first combination is clipped. Changing either flag, or passing 70 or 0 as the last
    // argument, gives the factor 1.
    EXPECT_DOUBLE_EQ(featureChipsClipFactor(true, false, 100), 0.76);
    EXPECT_DOUBLE_EQ(featureChipsClipFactor(true, false, 70), 1); // 76 points or less: cut nowhere
    EXPECT_DOUBLE_EQ(featureChipsClipFactor(true, true, 100), 1);
    EXPECT_DOUBLE_EQ(featureChipsClipFactor(false, false, 100), 1);
    EXPECT_DOUBLE_EQ(featureChipsClipFactor(true, false, 0), 1);
}

TEST(ProviderDetailReviewActionTest, EachLookBySignInAndAnswer) {
    using Reason = ReviewEligibilityReason;
    // The expected notes carry the "note: " prefix that describeDetailReviewAction adds.
    const QString noInteraction =
        QStringLiteral("note: Отзывы доступны после подтверждённого взаимодействия. Вопросы — через кнопки помощи выше.");
    const QString limit =
        QStringLiteral("note: Один отзыв на подтверждение. После нового подтверждения можно оставить ещё один.");
    const QString unchecked = QStringLiteral("note: Не удалось проверить, можно ли оставить отзыв. Попробуйте позже.");
    // One row holds the input for both page looks: standard is the action of the standard page,
    // fabOnReviewsTab the visibility of the button on the premium page.
    struct Case {
        const char *name;
        bool signedIn;
        std::optional<ReviewEligibilityResult> answer;
        QString standard;
        bool fabOnReviewsTab;
    };
    // Sign-in is looked at before the answer, so a guest gets the button even with a refusal at
    // hand. For a signed-in user a missing answer means progress. A refusal whose reason is
    // canReview is treated like a failed check, so it cannot open the review form.
    const Case cases[] = {
        {"guest", false, std::nullopt, QStringLiteral("button"), true},
        {"guest with a stray answer", false, detailRefused(Reason::unknown), QStringLiteral("button"), true},
        {"waiting for the check", true, std::nullopt, QStringLiteral("progress"), false},
        {"allowed", true, ReviewEligibilityResult{true, Reason::canReview}, QStringLiteral("button"), true},
        {"no confirmed interaction", true, detailRefused(Reason::noConfirmedInteraction), noInteraction, false},
        {"limit reached", true, detailRefused(Reason::reviewLimitReached), limit, false},
        {"check failed", true, detailRefused(Reason::unknown), unchecked, false},
        {"contradicting answer", true, detailRefused(Reason::canReview), unchecked, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeDetailReviewAction(standardProviderReviewAction(c.signedIn, c.answer)), c.standard);
        EXPECT_EQ(premiumReviewFabVisible(1, c.signedIn, c.answer), c.fabOnReviewsTab);
        // Tab 0 is not the reviews tab, so the button stays hidden there even for rows that show
        // it on tab 1.
        EXPECT_FALSE(premiumReviewFabVisible(0, c.signedIn, c.answer));
    }
    // A missing answer is worded like a permission; a refusal replaces the invitation.
    EXPECT_EQ(premiumReviewsEmptyLine(std::nullopt), QStringLiteral("Будьте первым, кто оставит отзыв"));
    EXPECT_EQ(premiumReviewsEmptyLine(ReviewEligibilityResult{true, Reason::canReview}),
              QStringLiteral("Будьте первым, кто оставит отзыв"));
    EXPECT_EQ(premiumReviewsEmptyLine(detailRefused(Reason::reviewLimitReached)),
              QStringLiteral("Отзывы доступны после подтверждённого взаимодействия"));
}

TEST(ProviderDetailModelTest, ReviewActionFollowsTheSessionAndTheTab) {
    ProviderDetailModel model(comparisonTestProvider(QStringLiteral("p")));
    EXPECT_EQ(model.standardReviewAction().kind, ProviderReviewAction::Kind::writeReview);
    // The session changes after the model was built and no method of the model is called in
    // between: standardReviewAction looks at the session at each call. With a user but no
    // eligibility answer yet, it moves from the button to progress.
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    EXPECT_EQ(model.standardReviewAction().kind, ProviderReviewAction::Kind::progress);
    model.setEligibility({true, ReviewEligibilityReason::canReview});
    // Eligibility alone is not enough, as the model starts on another tab than the reviews.
    EXPECT_FALSE(model.reviewFabVisible());
    // settleTab reports whether the tab changed, so settling on the same tab a second time returns
    // false.
    EXPECT_TRUE(model.settleTab(1));
    EXPECT_FALSE(model.settleTab(1));
    EXPECT_TRUE(model.reviewFabVisible());
}

TEST(ProviderDetailModelTest, AnotherSortOrderShortensTheTariffsAgain) {
    QList<CatalogTariff> tariffs;
    // Prices fall as the number rises: t1 costs 600 and t6 costs 100, so sorting by the lowest
    // price has to turn the list round.
    for (int i = 1; i <= 6; ++i)
        tariffs << detailPricedTariff(QStringLiteral("t%1").arg(i), QString::number(700 - i * 100));
    ProviderDetailModel model(comparisonTestProvider(QStringLiteral("p"), {}, tariffs));
    int notifications = 0;
    QObject::connect(&model, &ProviderDetailModel::changed, [&] { ++notifications; });

    model.showAll();
    EXPECT_EQ(model.visibleTariffCount(), 6);
    EXPECT_EQ(model.hiddenTariffCount(), 0);
    EXPECT_TRUE(model.chooseSortMode(TariffSortMode::priceLow));
    // A new order folds the list back to four tariffs, although all six were shown just before.
    EXPECT_FALSE(model.showAllTariffs());
    EXPECT_EQ(model.visibleTariffCount(), 4);
    EXPECT_EQ(model.sortedTariffs().first().tariffId, QStringLiteral("t6"));
    // The chosen order again: nothing changes.
    model.showAll();
    // The count is taken after showAll, so that a notification from showAll itself is not blamed
    // on the repeated sort mode.
    const int before = notifications;
    EXPECT_FALSE(model.chooseSortMode(TariffSortMode::priceLow));
    EXPECT_TRUE(model.showAllTariffs());
    EXPECT_EQ(notifications, before);
}

TEST(ProviderDetailModelTest, CheapestTariffIsTheFirstOfTheLowestInTheShownOrder) {
    // Without tariffs there is no cheapest one, and the optional is empty. A caller has to check
    // it before reading the tariff.
    ProviderDetailModel none(comparisonTestProvider(QStringLiteral("p")));
    EXPECT_FALSE(none.cheapestTariff().has_value());

    // "—" has no digits and counts as 0, like a free tariff; the first of the two in the shown order wins.
    ProviderDetailModel model(comparisonTestProvider(
        QStringLiteral("p"), {},
        {detailPricedTariff(QStringLiteral("a"), QStringLiteral("₽300")), detailPricedTariff(QStringLiteral("b"), QStringLiteral("—")),
         detailPricedTariff(QStringLiteral("c"), QStringLiteral("0 ₽"))}));
    EXPECT_EQ(model.cheapestTariff()->tariffId, QStringLiteral("b"));
    // From the highest price down, the tariff at 300 comes first and the two zeros fill places 1
    // and 2. Which zero leads is read from the model, so the test does not depend on how the sort
    // orders equal prices.
    model.chooseSortMode(TariffSortMode::priceHigh);
    const QString firstZero = model.sortedTariffs().at(1).tariffId;
    EXPECT_EQ(model.cheapestTariff()->tariffId, firstZero);
}

TEST(ProviderDetailModelTest, ShownRatingComesFromTheReviewsWhileThereAreAny) {
    CatalogProvider p = comparisonTestProvider(QStringLiteral("p"));
    p.rating = 4.1;
    p.reviewCount = 120;
    ProviderDetailModel model(p);
    // Without loaded reviews the provider's own rating and count are used.
    EXPECT_EQ(model.shownRating(), (ReviewAggregate{4.1, 120}));
    model.setReviews({detailRatedReview(5), detailRatedReview(4), detailRatedReview(4, QStringLiteral("t1"))});
    // (5 + 4 + 4) / 3 is 4.333, rounded to two decimals. The review tied to a tariff counts like
    // the others, and the provider's 120 gives way to the number of loaded reviews.
    EXPECT_EQ(model.shownRating(), (ReviewAggregate{4.33, 3}));

    ProviderReviewList ten;
    // Ten reviews go in and eight are shown, so the list on the page has a limit of its own.
    for (int i = 0; i < 10; ++i)
        ten << detailRatedReview(i % 5);
    model.setReviews(ten);
    EXPECT_EQ(model.shownReviews().size(), 8);
}
