#include "launch/widgets/window_fit.h"

#include <gtest/gtest.h>

// The window's minimum and first size stay inside the screen, whatever its size and scale (an
// available area in the window's units: 1600 × 1100 at scale 2 is 800 × 550 less the panel).
TEST(WindowFitTest, MinimumAndFirstSizeStayInsideTheScreen) {
    struct Row {
        QRect available;
        QSize minimum;
        QSize first;
    } rows[] = {
        {QRect(0, 0, 1600, 1100), QSize(360, 560), QSize(1100, 760)}, // the design's own
        {QRect(0, 0, 1920, 1040), QSize(360, 560), QSize(1100, 760)},
        {QRect(0, 0, 800, 550), QSize(360, 502), QSize(784, 502)},     // 1600 × 1100 at scale 2
        {QRect(0, 32, 800, 518), QSize(360, 470), QSize(784, 470)},    // with a top panel
        {QRect(0, 0, 300, 400), QSize(284, 352), QSize(284, 352)},     // a tiny screen
        {QRect(), QSize(360, 560), QSize(1100, 760)},                  // no screen known
    };
    for (const Row &r : rows) {
        const WindowFit::Sizes sizes = WindowFit::sizesFor(r.available);
        EXPECT_EQ(sizes.minimum, r.minimum) << r.available.width() << "x" << r.available.height();
        EXPECT_EQ(sizes.first, r.first) << r.available.width() << "x" << r.available.height();
        if (!r.available.isEmpty()) {
            EXPECT_LE(sizes.first.height(), r.available.height());
            EXPECT_LE(sizes.first.width(), r.available.width());
        }
    }
}
