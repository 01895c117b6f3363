#include "widgets/kit/style/app_theme_applier.h"

#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_fonts.h"
#include "reset_registry.h"
#include "system_appearance/system_appearance.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace {

std::optional<ThemeBrightness> &applied() {
    static std::optional<ThemeBrightness> b;
    return b;
}

// The platform's own palette, taken before the first theme replaces the application's.
const QPalette &platformPalette() {
    static const QPalette p = [] {
        if (!applied())
            return QGuiApplication::palette();
        // Too late to see the platform's palette: the style's own stands in.
        return qApp && QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    }();
    return p;
}

// The application font before the first theme set the text face.
const QFont &platformFont() {
    static const QFont f = QGuiApplication::font();
    return f;
}

} // namespace

ThemeBrightness AppThemeApplier::systemBrightness() {
    if (const std::optional<bool> dark = SystemAppearance::instance().prefersDark())
        return *dark ? ThemeBrightness::Dark : ThemeBrightness::Light;
    return platformPalette().color(QPalette::Active, QPalette::Window).lightness() < 128 ? ThemeBrightness::Dark
                                                                                         : ThemeBrightness::Light;
}

ThemeBrightness AppThemeApplier::resolve(ThemeMode mode) { return resolveThemeBrightness(mode, systemBrightness()); }

void AppThemeApplier::apply(ThemeMode mode, AppThemeScope *scope) {
    if (scope)
        scope->setSystemBrightness(systemBrightness());
    apply(AppTheme::forBrightness(resolve(mode)));
}

void AppThemeApplier::apply(const AppThemeData &theme) {
    PELORA_REGISTER_RESET("AppThemeApplier", [] {
        applied().reset();
        qApp->setStyleSheet(QString());
        QApplication::setPalette(platformPalette());
        QApplication::setFont(platformFont());
    });
    platformPalette(); // remember the platform's choices before they are replaced
    platformFont();
    applied() = theme.brightness;
    AppFonts::ensureLoaded();
    const QFont font = AppTypography::font(FontRole::Text, 14);
    if (QApplication::font() != font)
        QApplication::setFont(font);
    // The sheet is the same for both themes: it is set once, since replacing it re-polishes
    // every widget. A switch only replaces the palette; the components repaint from it.
    if (qApp->styleSheet() != theme.styleSheet)
        qApp->setStyleSheet(theme.styleSheet);
    if (QApplication::palette() != theme.qpalette)
        QApplication::setPalette(theme.qpalette);
}

std::optional<ThemeBrightness> AppThemeApplier::appliedBrightness() {
    return applied();
}

QMetaObject::Connection AppThemeApplier::follow(AppThemeScope *scope) {
    apply(scope->themeMode().value(), scope);
    // "System" follows the desktop while the application runs; other modes ignore the change.
    QObject::connect(&SystemAppearance::instance(), &SystemAppearance::changed, scope,
                     [scope] { apply(scope->themeMode().value(), scope); });
    return QObject::connect(&scope->themeMode(), &ObservableBase::changed, scope,
                            [scope] { apply(scope->themeMode().value(), scope); });
}

void AppThemeApplier::repolish(QWidget *widget) {
    if (!widget)
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
