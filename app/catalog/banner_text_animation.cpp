/*
 * Picks entrance timings by block count and spreads the blocks' start points evenly, so the last
 * block ends with the run.
 */
#include "catalog/banner_text_animation.h"

#include <algorithm>

BannerTextAnimationSpec BannerTextAnimationSpec::forBlockCount(int count) {
    using std::chrono::milliseconds;
    switch (std::clamp(count, 1, 8)) {
    case 1:
        return {milliseconds(700), 0.22, 0.85};
    case 2:
        return {milliseconds(900), 0.18, 0.5};
    case 3:
        return {milliseconds(1050), 0.16, 0.38};
    case 4:
        return {milliseconds(1200), 0.14, 0.32};
    default:
        return {milliseconds(1350), 0.12, 0.26};
    }
}

double BannerTextAnimationSpec::intervalStart(int index, int count) const {
    if (count <= 1)
        return 0;
    // Three blocks with span 0.38: latest is 0.62, starts are 0, 0.31 and 0.62, ends 0.38, 0.69
    // and 1.
    const double latest = std::max(0.0, 1 - blockSpan);
    return std::clamp(index * latest / (count - 1), 0.0, latest);
}

double BannerTextAnimationSpec::intervalEnd(int index, int count) const {
    return std::clamp(intervalStart(index, count) + blockSpan, 0.0, 1.0);
}
