/*
 * Exercises the model behind a review form purely through its public calls, without widgets or a
 * backend. State builds up inside a model from call to call (eligibility, stars, comment, chosen
 * options), so the order of steps within a test matters. Each test creates its own model, and the
 * last one needs none because the animation curves are static functions of progress.
 */
#include "reviews/add_review_model.h"

#include <gtest/gtest.h>


TEST(AddReviewModelTest, BodyFollowsSessionAndEligibility) {
    // The first two checks must run before setEligible: loading appears only while a session
    // exists and eligibility is still unknown.
    AddReviewModel model(QStringLiteral("p1"), std::nullopt);
    EXPECT_EQ(model.body(true), AddReviewModel::Body::loading);
    // Without a backend session the form shows at once: no spinner.
    EXPECT_EQ(model.body(false), AddReviewModel::Body::form);
    model.setEligible(false);
    EXPECT_EQ(model.body(true), AddReviewModel::Body::notEligible);
    model.setEligible(true);
    EXPECT_EQ(model.body(true), AddReviewModel::Body::form);
}

TEST(AddReviewModelTest, FifthStarGlowsOnlyFromBelowFive) {
    struct Case {
        std::optional<int> before; // none: the initial 4.0
        int tap;
        bool glow;
    };
    // A glow needs a tap on five and a lower rating before it. {5, 5} starts at five, so nothing
    // is gained; {1, 4} rises but stops short.
    const Case cases[] = {
        {std::nullopt, 5, true}, {4, 5, true}, {3, 5, true}, {5, 5, false}, {1, 4, false}, {5, 1, false},
    };
    for (const Case &c : cases) {
        // A row without a prior tap is traced as 0, though its model really starts at 4.0.
        SCOPED_TRACE(testing::Message() << c.before.value_or(0) << " -> " << c.tap);
        AddReviewModel model(QStringLiteral("p1"), std::nullopt);
        if (c.before)
            model.tapStar(*c.before);
        // The tap under test happens inside the expectation, so rating() has to be read after it.
        // The rating follows the tap whether or not the star glows.
        EXPECT_EQ(model.tapStar(c.tap), c.glow);
        EXPECT_EQ(model.rating(), c.tap);
    }
}

TEST(AddReviewModelTest, CommentCounterAndWalls) {
    AddReviewModel model(QStringLiteral("p1"), std::nullopt);
    EXPECT_EQ(model.counterText(), QStringLiteral("0/500"));
    EXPECT_EQ(model.setComment(QString(37, u'a')), AddReviewModel::CommentWall::none);
    EXPECT_EQ(model.counterText(), QStringLiteral("37/500"));
    // Reaching exactly 500 reports atLimit, even in one jump from 37 as with a paste.
    EXPECT_EQ(model.setComment(QString(500, u'a')), AddReviewModel::CommentWall::atLimit);
    EXPECT_TRUE(model.commentAtLimit());
    // One deleted and typed again lands on the limit again.
    EXPECT_EQ(model.setComment(QString(499, u'a')), AddReviewModel::CommentWall::none);
    EXPECT_EQ(model.setComment(QString(500, u'a')), AddReviewModel::CommentWall::atLimit);
    // 501 is told apart from 500: it reports beyond although the model was already at the limit.
    EXPECT_EQ(model.setComment(QString(501, u'a')), AddReviewModel::CommentWall::beyond);
}

TEST(AddReviewModelTest, PublishedReviewKeepsListOrderAndTrimsTheComment) {
    AddReviewModel model(QStringLiteral("p1"), QStringLiteral("t7"));
    const QStringList &pros = AddReviewModel::prosOptions();
    const QStringList &cons = AddReviewModel::consOptions();
    // Options are picked by index, so rewording them does not break the test. The taps go 4, 0, 2,
    // then 2 again, and the built review must hold 0 and 4 in list order, not tap order.
    EXPECT_TRUE(model.togglePro(pros[4]));
    EXPECT_TRUE(model.togglePro(pros[0]));
    EXPECT_TRUE(model.togglePro(pros[2]));
    EXPECT_FALSE(model.togglePro(pros[2])); // deselected again
    EXPECT_TRUE(model.toggleCon(cons[3]));
    EXPECT_TRUE(model.toggleCon(cons[1]));
    model.setComment(QStringLiteral("   Хорошо работает  \n"));

    // The creation time is passed in, so the result does not depend on a clock.
    const QDateTime at(QDate(2025, 5, 2), QTime(10, 0));
    const ProviderReview review = model.buildReview(QStringLiteral("Сова417"), at);
    EXPECT_EQ(review.id, QStringLiteral("local"));
    EXPECT_EQ(review.providerId, QStringLiteral("p1"));
    EXPECT_EQ(review.tariffId, std::optional<QString>(QStringLiteral("t7")));
    EXPECT_EQ(review.author, QStringLiteral("Сова417"));
    EXPECT_EQ(review.rating, 4.0); // stars never touched
    EXPECT_EQ(review.comment, QStringLiteral("Хорошо работает"));
    EXPECT_EQ(review.pros, (QStringList{pros[0], pros[4]}));
    EXPECT_EQ(review.cons, (QStringList{cons[1], cons[3]}));
    EXPECT_EQ(review.createdAt, at);

    AddReviewModel none(QStringLiteral("p1"), std::nullopt);
    // A comment of spaces alone trims to empty, and the options and tariff left unset stay empty
    // in the review.
    none.setComment(QStringLiteral("   "));
    EXPECT_TRUE(none.trimmedComment().isEmpty());
    const ProviderReview bare = none.buildReview(QStringLiteral("x"), at);
    EXPECT_TRUE(bare.pros.isEmpty());
    EXPECT_TRUE(bare.cons.isEmpty());
    EXPECT_FALSE(bare.tariffId.has_value());
}

TEST(AddReviewModelTest, StarPopAndGlowCurves) {
    EXPECT_DOUBLE_EQ(AddReviewModel::starPopScale(0), 1.0);
    // The curve jumps at the start: exactly 1.0 at zero, then about 0.7 right after. From there it
    // climbs to 1.2 at 0.55 and settles back at 1.0.
    EXPECT_NEAR(AddReviewModel::starPopScale(1e-6), 0.7, 1e-3);
    EXPECT_NEAR(AddReviewModel::starPopScale(0.55), 1.2, 1e-9);
    EXPECT_NEAR(AddReviewModel::starPopScale(1.0), 1.0, 1e-9);
    // Only bounds are checked midway, which leaves the easing between the fixed points free to
    // change.
    EXPECT_GT(AddReviewModel::starPopScale(0.3), 0.7);
    EXPECT_LT(AddReviewModel::starPopScale(0.3), 1.2);

    EXPECT_EQ(AddReviewModel::jackpotGlowOpacity(0), 0.0);
    EXPECT_NEAR(AddReviewModel::jackpotGlowOpacity(0.01), 0.22, 0.01);
    EXPECT_NEAR(AddReviewModel::jackpotGlowOpacity(1.0), 0.0, 1e-9);
}
