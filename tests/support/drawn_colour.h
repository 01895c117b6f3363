#pragma once

#include <QtGui/QColor>

// A translucent colour as it is drawn over an opaque ground: what contrastRatio, which takes
// opaque colours, needs for a tint or a label on a tint.
inline QColor drawnOver(const QColor &top, const QColor &ground) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + ground.redF() * (1 - a), top.greenF() * a + ground.greenF() * (1 - a),
                            top.blueF() * a + ground.blueF() * (1 - a));
}

