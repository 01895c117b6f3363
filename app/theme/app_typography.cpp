/*
 * Turns roles, sizes and weights into fonts and the interface's named text styles. Each named
 * style passes fixed numbers and one palette colour through style, which takes its font from
 * AppTypography::font, and that takes its family list from families. css writes a style out as
 * text but leaves out the line height.
 */
#include "theme/app_typography.h"

#include "theme/app_palette.h"

namespace {

TextStyle style(FontRole role, qreal size, int weight, std::optional<qreal> lineHeight, const QColor &color) {
    return TextStyle{AppTypography::font(role, size, weight), lineHeight, color};
}

} // namespace

QString TextStyle::css() const {
    // A font without a family list falls back to its single family name.
    const QStringList fams = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    QStringList quoted;
    for (const QString &f : fams)
        quoted << QLatin1Char('"') + f + QLatin1Char('"');
    // Each arg fills the lowest marker left, so the order of the calls matters. An opaque colour
    // is written as #rrggbb; otherwise alpha stays on Qt's 0..255 scale, so the light scrim
    // becomes rgba(0, 0, 0, 96).
    return QStringLiteral("font-family: %1; font-size: %2px; font-weight: %3; color: %4;")
        .arg(quoted.join(QStringLiteral(", ")))
        .arg(font.pixelSize())
        .arg(int(font.weight()))
        .arg(color.alpha() == 255 ? color.name(QColor::HexRgb)
                                  : QStringLiteral("rgba(%1, %2, %3, %4)")
                                        .arg(color.red())
                                        .arg(color.green())
                                        .arg(color.blue())
                                        .arg(color.alpha()));
}

QStringList AppTypography::families(FontRole role) {
    // In order of preference: Qt moves on to the second family when the first is not available.
    if (role == FontRole::Display)
        return {QStringLiteral("Inter Display"), QStringLiteral("Inter")};
    return {QStringLiteral("Inter")};
}

QFont AppTypography::font(FontRole role, qreal pixelSize, int weight) {
    QFont f;
    f.setFamilies(families(role));
    // Guides Qt's choice when none of the families is installed.
    f.setStyleHint(QFont::SansSerif);
    // QFont takes whole pixels, so a size of 13.5 becomes 14.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}

TextStyle AppTypography::navTitle(const AppPalette &p) {
    return style(FontRole::Text, 14, 600, 1.3, p.textPrimary);
}

TextStyle AppTypography::navSubtitle(const AppPalette &p) {
    return style(FontRole::Text, 12, 400, 1.3, p.textSecondary);
}

TextStyle AppTypography::sheetTitle(const AppPalette &p) {
    return style(FontRole::Display, 20, 700, 1.2, p.textPrimary);
}

TextStyle AppTypography::bodySecondary(const AppPalette &p) {
    return style(FontRole::Text, 13, 400, 1.4, p.textSecondary);
}

TextStyle AppTypography::stepTitle(const AppPalette &p) {
    return style(FontRole::Text, 15, 600, 1.3, p.textPrimary);
}

// Same size, weight and colour as stepTitle, but with no line height set.
TextStyle AppTypography::emptyTitle(const AppPalette &p) {
    return style(FontRole::Text, 15, 600, std::nullopt, p.textPrimary);
}

TextStyle AppTypography::sectionTitle(const AppPalette &p) {
    return style(FontRole::Text, 14, 700, std::nullopt, p.textPrimary);
}
