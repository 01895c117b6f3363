#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

class QPainter;
class QRectF;

// The interface's icons, addressed by their code points in the icon font the screens were
// designed with (AppIcon names each: AppIcon::HeartOutline, AppIcon::Search, ...). Each is drawn
// with the Material Icons glyph that matches its meaning (Debian's fonts-material-design-icons-
// iconfont). Unknown code points draw a neutral square glyph; without the font file a square
// outline is drawn.
class AppIcons {
public:
    static bool isKnown(uint codePoint);
    static QList<uint> knownCodePoints();
    // The Material glyph drawn for codePoint (the fallback glyph when it is unknown).
    static uint materialGlyph(uint codePoint);
    static uint fallbackGlyph();

    // The glyph in logicalSize × logicalSize, in color. devicePixelRatio 0 takes the application's.
    static QPixmap pixmap(uint codePoint, const QColor &color, int logicalSize, qreal devicePixelRatio = 0);
    static QIcon icon(uint codePoint, const QColor &color, int logicalSize);
    // Paints the glyph fitted into rect (for custom-painted widgets, e.g. a turning chevron).
    static void paint(QPainter &painter, const QRectF &rect, uint codePoint, const QColor &color);
    // Paints a Material glyph directly, for the kit's own symbols that have no code point in
    // the design's font (show password, offline, ...).
    static void paintMaterial(QPainter &painter, const QRectF &rect, uint materialGlyph, const QColor &color);

    static QString fontPath();
    // Loads and registers the font file; false when it is missing or unreadable.
    static bool ensureFontLoaded();
    // The registered family name ("Material Icons"), empty when the font is missing.
    static QString fontFamily();
    // Whether the font has a drawing for the Material glyph.
    static bool fontHasGlyph(uint materialGlyph);
};
