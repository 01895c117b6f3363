/*
 * Combines the chosen mode with the platform's brightness and emits brightnessChanged only when
 * the resolved result changes. Both ways in, a change of mThemeMode and setSystemBrightness,
 * compare that result with mLastBrightness. brightness and palette are worked out anew on each
 * call.
 */
#include "theme/app_theme_scope.h"

#include "theme/theme_mode_store.h"
#include "utils/scope_registry.h"

AppThemeScope::AppThemeScope(ThemeMode initial, std::shared_ptr<ThemeModeStore> store, QObject *parent)
    : QObject(parent), mThemeMode(initial), mStore(std::move(store)) {
    // mLastBrightness has no initialiser in the class, so it must be set before the first
    // comparison reads it.
    mLastBrightness = brightness();
    connect(&mThemeMode, &ObservableBase::changed, this, [this] {
        const ThemeBrightness b = brightness();
        if (b != mLastBrightness) {
            // Stored before the signal, so a slot that changes the mode again compares with the
            // new value.
            mLastBrightness = b;
            Q_EMIT brightnessChanged();
        }
    });
}

AppThemeScope *AppThemeScope::maybeOf(const QObject *context) {
    return ScopeOf<AppThemeScope>::maybeOf(context);
}

void AppThemeScope::publish(AppThemeScope *scope, QObject *anchor) {
    ScopeOf<AppThemeScope>::publish(scope, anchor);
}

QCoro::Task<> AppThemeScope::setThemeMode(ThemeMode mode) {
    mThemeMode.setValue(mode);
    // Keep the store alive across the wait even if the scope goes away meanwhile.
    std::shared_ptr<ThemeModeStore> store = mStore;
    if (store)
        co_await store->save(mode);
}

void AppThemeScope::setSystemBrightness(ThemeBrightness brightness) {
    if (mSystemBrightness == brightness)
        return;
    mSystemBrightness = brightness;
    // With the mode fixed to Dark, a platform change from Light to Dark is remembered but resolves
    // to Dark as before, so no signal follows.
    const ThemeBrightness b = this->brightness();
    if (b != mLastBrightness) {
        mLastBrightness = b;
        Q_EMIT brightnessChanged();
    }
}

ThemeBrightness AppThemeScope::brightness() const {
    return resolveThemeBrightness(mThemeMode.value(), mSystemBrightness);
}

const AppPalette &AppThemeScope::palette() const {
    return brightness() == ThemeBrightness::Dark ? AppPalette::dark() : AppPalette::light();
}

#include "moc_app_theme_scope.cpp"
