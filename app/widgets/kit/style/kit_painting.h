#pragma once

#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

class QPainter;
class QPushButton;
class QRectF;
class QString;

// Small painting helpers shared by the screens. Colours come from the caller (a palette role
// or a fixed value); nothing here knows the App's theme.

// The fixed red of destructive actions, as a fill under a white label (5.7:1) in either theme.
inline constexpr QRgb kDestructiveRed = 0xFFC81E1E;

// colour with its alpha multiplied by opacity (0..1): "accent at 15 % opacity".
QColor withOpacity(QColor colour, qreal opacity);

// Whether a palette is a dark one (judged by its window colour).
bool isDarkPalette(const QPalette &palette);

// Dimming behind overlays when the caller has none: the palette's scrim, light or dark.
QColor defaultScrimColor(const QPalette &palette);

// A rounded rectangle with its own radius per corner.
QPainterPath roundedRectPath(const QRectF &rect, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);

// Fills rect with rounded corners and, when borderWidth > 0 and border is valid, strokes a
// border of that width drawn inside rect (the outer edge of the stroke lies on rect).
void paintRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                      const QColor &border = QColor(), qreal borderWidth = 0);

// The hover or press wash of a control: fills rect's rounded shape with colour, as the painter
// is set up (no antialiasing of its own).
void paintRoundedWash(QPainter &painter, const QRectF &rect, qreal radius, const QColor &colour);

// A soft drop shadow under a rounded shape: the shape moved by offset, blurred by blurRadius (as
// CSS's box-shadow blur) and filled with colour. Paint it before the shape itself; it spreads
// about blurRadius beyond the shape, so the painter must have room there.
void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &colour, QPointF offset,
                     qreal blurRadius);

// A shadow as CSS's box-shadow gives one: colour, blur, spread (negative: drawn inside the
// shape's edge) and offset.
struct KitShadow {
    QColor color;
    qreal blur = 0;
    qreal spread = 0;
    QPointF offset;
};

// Paints shadow under a rounded shape (before the shape itself).
void paintShadow(QPainter &painter, const QRectF &shape, qreal radius, const KitShadow &shadow);
// How far beyond the shape the shadow reaches on its farthest side, rounded up.
int shadowReach(const KitShadow &shadow);

// Fills rect with a scrim colour.
void paintScrim(QPainter &painter, const QRectF &rect, const QColor &scrim);

// A flat, semibold text button in the given colour (message bar and dialog actions).
QPushButton *flatTextButton(const QString &label, const QString &objectName, const QColor &colour);
