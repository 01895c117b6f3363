#include "theme/app_theme.h"

#include "theme/app_typography.h"
#include "reset_registry.h"

namespace {

// Outline of an input with an error.
constexpr QRgb kInputErrorRed = 0xFFEF4444;

AppTheme::VpnShieldPaletteProvider &vpnShieldProvider() {
    static AppTheme::VpnShieldPaletteProvider provider;
    PELORA_REGISTER_RESET("AppTheme.vpnShieldPaletteProvider", [] { provider = nullptr; });
    return provider;
}

QString css(const QColor &c) {
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor c, qreal opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QString family(FontRole role) {
    return QLatin1Char('"') + AppTypography::families(role).constFirst() + QLatin1Char('"');
}

} // namespace

AppThemeData AppTheme::light() {
    return forBrightness(ThemeBrightness::Light);
}

AppThemeData AppTheme::dark() {
    return forBrightness(ThemeBrightness::Dark);
}

AppThemeData AppTheme::forBrightness(ThemeBrightness brightness) {
    AppThemeData t;
    t.brightness = brightness;
    t.palette = brightness == ThemeBrightness::Dark ? AppPalette::dark() : AppPalette::light();
    t.qpalette = buildQPalette(t.palette);
    t.styleSheet = buildStyleSheet(t.palette);
    if (const auto &provider = vpnShieldProvider())
        t.vpnShieldPalette = provider(brightness);
    return t;
}

void AppTheme::setVpnShieldPaletteProvider(VpnShieldPaletteProvider provider) {
    vpnShieldProvider() = std::move(provider);
}

QString AppTheme::checkMarkResource() {
    return QStringLiteral(":/pelora/theme/check_mark.svg");
}

QPalette AppTheme::buildQPalette(const AppPalette &p) {
    const QColor white(Qt::white);
    QPalette q;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        const QColor text = disabled ? p.textTertiary : p.textPrimary;
        q.setColor(g, QPalette::Window, p.background);
        q.setColor(g, QPalette::WindowText, text);
        q.setColor(g, QPalette::Base, p.surface);
        q.setColor(g, QPalette::AlternateBase, p.surfaceMuted);
        q.setColor(g, QPalette::Text, text);
        q.setColor(g, QPalette::PlaceholderText, p.textTertiary);
        q.setColor(g, QPalette::Button, p.surface);
        q.setColor(g, QPalette::ButtonText, text);
        q.setColor(g, QPalette::BrightText, white);
        q.setColor(g, QPalette::Highlight, disabled ? p.accentSoft : p.accent);
        q.setColor(g, QPalette::HighlightedText, white);
        q.setColor(g, QPalette::Link, p.accent);
        q.setColor(g, QPalette::LinkVisited, p.accentStrong);
        q.setColor(g, QPalette::ToolTipBase, p.surface);
        q.setColor(g, QPalette::ToolTipText, p.textPrimary);
        q.setColor(g, QPalette::Light, p.surface);
        q.setColor(g, QPalette::Midlight, p.divider);
        q.setColor(g, QPalette::Mid, p.border);
        q.setColor(g, QPalette::Dark, p.border);
        q.setColor(g, QPalette::Shadow, p.scrim);
    }
    return q;
}

QString AppTheme::buildStyleSheet(const AppPalette &p) {
    const QString text = family(FontRole::Text);
    const QString display = family(FontRole::Display);
    const QString error = css(QColor::fromRgba(kInputErrorRed));

    QString s;
    // App bars: flat, no tint.
    s += QStringLiteral("QFrame[variant=\"appBar\"] { background: %1; border: none; }\n").arg(css(p.surface));
    s += QStringLiteral("QLabel[variant=\"appBarTitle\"] { font-family: %1; font-size: 17px; font-weight: 600;"
                        " color: %2; background: transparent; }\n")
             .arg(display, css(p.textPrimary));
    // Cards.
    s += QStringLiteral("QFrame[variant=\"card\"] { background: %1; border: 1px solid %2; border-radius: 12px;"
                        " margin: 0px; }\n")
             .arg(css(p.surface), css(p.border));
    // Filled buttons.
    s += QStringLiteral("QPushButton[variant=\"filled\"] { background: %1; color: #ffffff; border: none;"
                        " border-radius: 12px; min-height: 48px; padding: 0px 16px; font-family: %2;"
                        " font-size: 15px; font-weight: 600; }\n")
             .arg(css(p.accent), text);
    s += QStringLiteral("QPushButton[variant=\"filled\"]:disabled { background: %1; color: %2; }\n")
             .arg(css(p.accentSoft), css(withAlpha(p.accent, 0.5)));
    // Outlined buttons; the 1 px outline is drawn inside the 48 px.
    s += QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
                        " border: 1px solid %2; border-radius: 12px; min-height: 46px; padding: 0px 15px;"
                        " font-family: %3; font-size: 15px; font-weight: 500; }\n")
             .arg(css(p.textPrimary), css(p.border), text);
    s += QStringLiteral("QPushButton[variant=\"outlined\"]:disabled { color: %1; }\n").arg(css(p.textTertiary));
    // Text buttons.
    s += QStringLiteral("QPushButton[variant=\"text\"] { background: transparent; color: %1; border: none;"
                        " padding: 0px 8px; min-height: 40px; font-family: %2; font-size: 14px;"
                        " font-weight: 500; }\n")
             .arg(css(p.accent), text);
    s += QStringLiteral("QPushButton[variant=\"text\"]:disabled { color: %1; }\n").arg(css(p.textTertiary));
    // Input fields: padding 12/14 less the outline so focus does not move the text.
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 12px; padding: 11px 13px; font-family: %4; font-size: 15px;"
                        " selection-background-color: %5; selection-color: #ffffff; }\n")
             .arg(css(p.surfaceMuted), css(p.textPrimary), css(p.border), text, css(p.accent));
    s += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid %1;"
                        " padding: 10px 12px; }\n")
             .arg(css(p.accent));
    s += QStringLiteral("QLineEdit[error=\"true\"], QTextEdit[error=\"true\"], QPlainTextEdit[error=\"true\"],"
                        " QLineEdit[error=\"true\"]:focus, QTextEdit[error=\"true\"]:focus,"
                        " QPlainTextEdit[error=\"true\"]:focus { border: 1px solid %1; padding: 11px 13px; }\n")
             .arg(error);
    s += QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %1; }\n")
             .arg(css(p.textTertiary));
    // Dividers: no space around them.
    s += QStringLiteral("QFrame[variant=\"divider\"] { background: %1; border: none; margin: 0px;"
                        " min-height: 1px; max-height: 1px; }\n")
             .arg(css(p.divider));
    s += QStringLiteral("QFrame[variant=\"divider\"][orientation=\"vertical\"] { min-height: 0px;"
                        " max-height: 16777215px; min-width: 1px; max-width: 1px; }\n");
    // Check boxes.
    s += QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid %1;"
                        " border-radius: 4px; background: transparent; }\n")
             .arg(css(p.border));
    s += QStringLiteral("QCheckBox::indicator:checked { background: %1; border-color: %1; image: url(%2); }\n")
             .arg(css(p.accent), checkMarkResource());
    s += QStringLiteral("QCheckBox::indicator:disabled { border-color: %1; }\n").arg(css(p.divider));
    // List tiles.
    s += QStringLiteral("QWidget[variant=\"listTile\"] { border-radius: 12px; padding: 2px 16px; }\n");
    // Bottom navigation.
    s += QStringLiteral("QWidget[variant=\"bottomNav\"] { background: transparent; border: none; }\n");
    s += QStringLiteral("QToolButton[variant=\"navItem\"] { background: transparent; border: none; color: %1;"
                        " font-family: %2; font-size: 10px; font-weight: 400; }\n")
             .arg(css(p.textSecondary), text);
    s += QStringLiteral("QToolButton[variant=\"navItem\"]:checked { color: %1; font-weight: 500; }\n")
             .arg(css(p.accent));
    return s;
}

ThemeBrightness resolveThemeBrightness(ThemeMode mode, ThemeBrightness system) {
    switch (mode) {
    case ThemeMode::Light:
        return ThemeBrightness::Light;
    case ThemeMode::Dark:
        return ThemeBrightness::Dark;
    case ThemeMode::System:
        break;
    }
    return system;
}
