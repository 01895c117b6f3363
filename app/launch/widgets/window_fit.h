#pragma once

#include <QtCore/QRect>
#include <QtCore/QSize>

class QWidget;

// The main window's minimum and first size on a screen: the design's (360 × 560 at least,
// 1100 × 760 at first), each kept inside the screen's available area, so a large scale factor
// or a small screen never gets a window that asks for more than it has (at scale 2 a
// 1600 × 1100 screen is 800 × 550 of the window's units).
namespace WindowFit {

inline constexpr QSize kMinimum{360, 560};
inline constexpr QSize kFirst{1100, 760};

struct Sizes {
    QSize minimum;
    QSize first;
};
// For available, in the window's units; an empty area gives the design's sizes.
Sizes sizesFor(const QRect &available);

// Sets window's minimum size and size from the screen it is on.
void apply(QWidget *window);

} // namespace WindowFit
