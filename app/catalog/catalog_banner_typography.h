#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

// Sizes of a banner's text layers by role ("headline", "subline", "badge", "secondary", "legal",
// "cta"; any other role gets the neutral values). Lengths are UTF-16 code units of the trimmed
// text; sizes are logical pixels.
namespace CatalogBannerTypography {

// The size before any fitting.
double baseFontSp(const QString &role);
// The smallest size fitting may shrink to.
double minFontSp(const QString &role);
// The longest text a role shows.
int maxTextLength(const QString &role);
// How many lines a text of that length may take.
int maxLinesFor(const QString &role, qsizetype textLength);
// Trimmed, then cut to the role's longest text (no ellipsis; never inside a surrogate pair).
QString clampText(const QString &role, const QString &text);
// The base size scaled down for a stack of textCount layers, then shrunk (not below the role's
// minimum) when a rough estimate of the text's line width exceeds maxWidth. Never above the
// scaled size, also where the minimum is larger than it.
double fontSizeFor(const QString &role, int textCount, const QString &text, double maxWidth);

} // namespace CatalogBannerTypography

// A layer's colour: "#" and exactly six hexadecimal digits (after trimming), fully opaque;
// anything else, none included, gives white.
QColor parseBannerColor(const std::optional<QString> &color);

// A layer's font weight: exactly "bold" 700, exactly "semibold" 600, anything else 400.
int bannerFontWeight(const std::optional<QString> &fontWeight);
