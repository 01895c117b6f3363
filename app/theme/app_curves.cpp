/*
 * Evaluates cubic easing curves and converts them for Qt. transform finds the parameter u at which
 * x equals the given progress, then evaluates y at that u; toEasingCurve skips this and hands the
 * same control points to Qt. The functions in AppCurves build a new QEasingCurve on each call.
 */
#include "theme/app_curves.h"

#include <QtCore/QPointF>

#include <algorithm>
#include <cmath>

namespace {

double bezier(double a, double b, double u) {
    // One coordinate of the curve with end points 0 and 1.
    const double v = 1.0 - u;
    return 3.0 * a * v * v * u + 3.0 * b * v * u * u + u * u * u;
}

// Derivative of bezier by u, the divisor of the Newton step.
double bezierSlope(double a, double b, double u) {
    const double v = 1.0 - u;
    return 3.0 * a * v * v + 6.0 * (b - a) * v * u + 3.0 * (1.0 - b) * u * u;
}

} // namespace

double CubicBezierCurve::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0)
        return t;
    // x(u) rises monotonically for control x in 0..1: Newton steps, bisection as a safety net.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1, x2, u) - t;
        if (std::abs(err) < 1e-9)
            return bezier(y1, y2, u);
        const double d = bezierSlope(x1, x2, u);
        // Where x(u) is almost flat, the division would throw u far off, so bisection takes over.
        if (std::abs(d) < 1e-9)
            break;
        u -= err / d;
        if (u < 0.0 || u > 1.0)
            break;
    }
    // Bisection starts afresh from t, because Newton may have left u outside 0..1.
    double lo = 0.0, hi = 1.0;
    u = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(x1, x2, u);
        if (std::abs(x - t) < 1e-9)
            break;
        (x < t ? lo : hi) = u;
        u = (lo + hi) / 2.0;
    }
    // y is not clamped, which lets kEaseOutBack pass 1.
    return bezier(y1, y2, u);
}

QEasingCurve CubicBezierCurve::toEasingCurve() const {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

namespace AppCurves {

QEasingCurve easeOutCurve() { return kEaseOut.toEasingCurve(); }
QEasingCurve easeOutCubicCurve() { return kEaseOutCubic.toEasingCurve(); }
QEasingCurve easeOutBackCurve() { return kEaseOutBack.toEasingCurve(); }
QEasingCurve easeInOutCurve() { return kEaseInOut.toEasingCurve(); }
QEasingCurve linearCurve() { return QEasingCurve(QEasingCurve::Linear); }

} // namespace AppCurves
