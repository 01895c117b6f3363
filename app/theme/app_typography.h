#pragma once

#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>

struct AppPalette;

// The two system faces the interface is designed for. "SF Pro Text" is drawn with Inter and
// "SF Pro Display" with Inter Display (Debian's fonts-inter); when those are missing the
// platform's default sans-serif face takes over.
enum class FontRole { Text, Display };

// A text style: the font (pixel size, weight), the line height as a multiple of the size
// (none = the font's own), and the colour.
struct TextStyle {
    QFont font;
    std::optional<qreal> lineHeight;
    QColor color;

    // Style-sheet declarations for this style, e.g. for a QLabel:
    // "font-family: \"Inter\"; font-size: 14px; font-weight: 600; color: #1a1a2e;"
    QString css() const;
};

class AppTypography {
public:
    // Family names tried in order for a role.
    static QStringList families(FontRole role);
    // A font of the role at a size in logical pixels and an OpenType weight (400, 500, 600, 700).
    static QFont font(FontRole role, qreal pixelSize, int weight = 400);

    static TextStyle navTitle(const AppPalette &p);      // Text 14, 600, 1.3, textPrimary
    static TextStyle navSubtitle(const AppPalette &p);   // Text 12, 400, 1.3, textSecondary
    static TextStyle sheetTitle(const AppPalette &p);    // Display 20, 700, 1.2, textPrimary
    static TextStyle bodySecondary(const AppPalette &p); // Text 13, 400, 1.4, textSecondary
    static TextStyle stepTitle(const AppPalette &p);     // Text 15, 600, 1.3, textPrimary
    static TextStyle emptyTitle(const AppPalette &p);    // Text 15, 600, default, textPrimary
    static TextStyle sectionTitle(const AppPalette &p);  // Text 14, 700, default, textPrimary
};
