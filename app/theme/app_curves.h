#pragma once

#include <QtCore/QEasingCurve>

// A cubic Bézier easing curve through (0, 0) and (1, 1) with two inner control points.
struct CubicBezierCurve {
    double x1, y1, x2, y2;

    // The curve's value at progress t (0..1): solves x(u) = t, returns y(u). t is clamped to 0..1.
    double transform(double t) const;
    // The same curve for Qt animations.
    QEasingCurve toEasingCurve() const;
};

// The named curves of the interface's animations.
namespace AppCurves {

inline constexpr CubicBezierCurve kEaseOut{0.25, 0.1, 0.25, 1.0};
inline constexpr CubicBezierCurve kEaseOutCubic{0.215, 0.61, 0.355, 1.0};
// Overshoots above 1 before settling.
inline constexpr CubicBezierCurve kEaseOutBack{0.175, 0.885, 0.32, 1.275};
// Slow at both ends (the premium card frame's breathing).
inline constexpr CubicBezierCurve kEaseInOut{0.42, 0.0, 0.58, 1.0};
// Slow start, full speed at the end (a pop settling back).
inline constexpr CubicBezierCurve kEaseIn{0.42, 0.0, 1.0, 1.0};

inline double easeOut(double t) { return kEaseOut.transform(t); }
inline double easeOutCubic(double t) { return kEaseOutCubic.transform(t); }
inline double easeOutBack(double t) { return kEaseOutBack.transform(t); }
inline double easeInOut(double t) { return kEaseInOut.transform(t); }
inline double easeIn(double t) { return kEaseIn.transform(t); }

QEasingCurve easeOutCurve();
QEasingCurve easeOutCubicCurve();
QEasingCurve easeOutBackCurve();
QEasingCurve easeInOutCurve();
QEasingCurve linearCurve();

} // namespace AppCurves
