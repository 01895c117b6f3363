/*
 * Decides how banner text is fitted: length limit, line count, font size, colour and weight. One
 * table of values per role feeds the size and length functions, and fontSizeFor combines it with
 * the line count to shrink text for a given width. Unknown roles and malformed colours or weights
 * get defaults, so nothing here reports an error.
 */
#include "catalog/catalog_banner_typography.h"

#include <algorithm>

namespace {

// `base` and `minimum` are font sizes, `longest` is a limit in UTF-16 units, as QString::size
// counts.
struct BannerRoleMetrics {
    double base;
    double minimum;
    int longest;
};

BannerRoleMetrics bannerRoleMetrics(const QString &role) {
    if (role == QLatin1String("headline"))
        return {18, 13, 32};
    if (role == QLatin1String("subline"))
        return {12, 10, 48};
    if (role == QLatin1String("badge"))
        return {10, 9, 22};
    if (role == QLatin1String("secondary"))
        return {10, 9, 36};
    if (role == QLatin1String("legal"))
        return {8, 7.5, 40};
    if (role == QLatin1String("cta"))
        return {11, 9, 20};
    return {12, 9, 40};
}

bool isBannerHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

namespace CatalogBannerTypography {

double baseFontSp(const QString &role) { return bannerRoleMetrics(role).base; }

double minFontSp(const QString &role) { return bannerRoleMetrics(role).minimum; }

int maxTextLength(const QString &role) { return bannerRoleMetrics(role).longest; }

int maxLinesFor(const QString &role, qsizetype textLength) {
    if (role == QLatin1String("headline"))
        return textLength > 36 ? 3 : 2;
    if (role == QLatin1String("subline"))
        return textLength > 40 ? 3 : 2;
    if (role == QLatin1String("secondary"))
        return textLength <= 28 ? 1 : 2;
    if (role == QLatin1String("cta"))
        return 1;
    return 2;
}

QString clampText(const QString &role, const QString &text) {
    const QString trimmed = text.trimmed();
    const int longest = maxTextLength(role);
    if (trimmed.size() <= longest)
        return trimmed;
    QString cut = trimmed.left(longest);
    // Half a surrogate pair would draw as a replacement box.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

double fontSizeFor(const QString &role, int textCount, const QString &text, double maxWidth) {
    const double factor = textCount <= 1 ? 1.0 : textCount == 2 ? 0.94 : textCount == 3 ? 0.88 : 0.82;
    const double size = baseFontSp(role) * factor;
    const qsizetype length = text.trimmed().size();
    // Nothing to fit, or no usable width: the negated comparison also catches NaN.
    if (length == 0 || !(maxWidth > 0))
        return size;
    // Each character counts as 0.52 of the size, spread over the allowed lines. A 40-character
    // headline among two texts has size 16.92 and three lines, so it needs about 117.3; a width of
    // 100 shrinks it to about 14.4, and a width of 60 stops at the minimum of 13.
    const double needed = double(length) / maxLinesFor(role, length) * size * 0.52;
    if (maxWidth >= needed)
        return size;
    // Where the role's minimum is above the scaled size, the scaled size wins.
    return std::min(size, std::max(minFontSp(role), size * maxWidth / needed));
}

} // namespace CatalogBannerTypography

QColor parseBannerColor(const std::optional<QString> &color) {
    const QColor white(255, 255, 255);
    if (!color)
        return white;
    const QString value = color->trimmed();
    // The size test comes first, so `front()` and `begin() + 1` are not evaluated on an empty
    // string.
    if (value.size() != 7 || value.front() != u'#' || !std::all_of(value.begin() + 1, value.end(), isBannerHexDigit))
        return white;
    // The digits were checked above, so the conversion cannot fail. Alpha is forced to opaque:
    // "#1A2B3C" becomes 0xFF1A2B3C.
    const uint rgb = QStringView(value).mid(1).toUInt(nullptr, 16);
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

int bannerFontWeight(const std::optional<QString> &fontWeight) {
    if (fontWeight && *fontWeight == QLatin1String("bold"))
        return 700;
    if (fontWeight && *fontWeight == QLatin1String("semibold"))
        return 600;
    return 400;
}
