/*
 * Checks the shape of the four app curves in two ways: as plain functions with clamped ends and
 * fixed reference values, and against the QEasingCurve that each one converts to.
 */
#include "theme/app_curves.h"

#include <gtest/gtest.h>

TEST(AppCurvesTest, CurvesRunFromZeroToOne) {
    for (const CubicBezierCurve &c :
         {AppCurves::kEaseOut, AppCurves::kEaseOutCubic, AppCurves::kEaseOutBack, AppCurves::kEaseInOut}) {
        EXPECT_DOUBLE_EQ(c.transform(0.0), 0.0);
        EXPECT_DOUBLE_EQ(c.transform(1.0), 1.0);
        EXPECT_DOUBLE_EQ(c.transform(-0.5), 0.0);
        EXPECT_DOUBLE_EQ(c.transform(1.5), 1.0);
        const QEasingCurve q = c.toEasingCurve();
        EXPECT_EQ(q.type(), QEasingCurve::BezierSpline);
        // The exact ends are covered above, so this samples between them; 2e-3 leaves room for two
        // separate numeric solutions of the same curve.
        for (double t = 0.05; t < 1.0; t += 0.05)
            EXPECT_NEAR(q.valueForProgress(t), c.transform(t), 2e-3) << t;
    }
}

TEST(AppCurvesTest, KnownValuesAndShapes) {
    // Reference values solved independently by bisection.
    EXPECT_NEAR(AppCurves::easeOut(0.5), 0.802403, 1e-5);
    EXPECT_NEAR(AppCurves::easeOutCubic(0.5), 0.875094, 1e-5);
    EXPECT_NEAR(AppCurves::easeOutBack(0.5), 1.067553, 1e-5);
    EXPECT_NEAR(AppCurves::easeInOut(0.25), 0.129162, 1e-5);
    EXPECT_NEAR(AppCurves::easeInOut(0.5), 0.5, 1e-9);
    EXPECT_NEAR(AppCurves::easeInOut(0.55), 0.585660, 1e-5);

    double peak = 0.0, prev = 0.0;
    bool monotone = true;
    // Counting in whole hundredths keeps t free of summed rounding. Because prev starts at 0.0,
    // the first sample may not be negative either.
    for (int i = 1; i < 100; ++i) {
        const double t = i / 100.0;
        peak = std::max(peak, AppCurves::easeOutBack(t));
        const double v = AppCurves::easeOutCubic(t);
        monotone = monotone && v >= prev;
        prev = v;
    }
    EXPECT_NEAR(peak, 1.0869, 1e-3) << "ease-out-back overshoots";
    EXPECT_TRUE(monotone);
}
