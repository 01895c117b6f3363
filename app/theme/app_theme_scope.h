#pragma once

#include "theme/app_theme.h"
#include "theme/theme_mode.h"
#include "utils/observable.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class ThemeModeStore;

// Publishes the theme mode to the screen tree: the themeMode observable and the store that keeps
// it. Screens that show the mode listen to themeMode; AppPalette::of reads the resolved theme
// (the scope is its AppPaletteSource).
class AppThemeScope : public QObject, public AppPaletteSource {
    Q_OBJECT
public:
    AppThemeScope(ThemeMode initial, std::shared_ptr<ThemeModeStore> store, QObject *parent = nullptr);

    Observable<ThemeMode> &themeMode() { return mThemeMode; }
    const Observable<ThemeMode> &themeMode() const { return mThemeMode; }
    ThemeModeStore *store() const { return mStore.get(); }

    // The scope above context (or the process default), without subscribing the caller; null when none.
    static AppThemeScope *maybeOf(const QObject *context);
    // Registers scope for anchor and its descendants (null anchor: the process default).
    static void publish(AppThemeScope *scope, QObject *anchor = nullptr);

    // Sets themeMode at once, then stores the mode. A failing store propagates to the caller with
    // themeMode already changed.
    QCoro::Task<> setThemeMode(ThemeMode mode);

    // What "system" means right now; set from the platform by the theme applier. Light by default.
    ThemeBrightness systemBrightness() const { return mSystemBrightness; }
    void setSystemBrightness(ThemeBrightness brightness);

    // The brightness the current mode resolves to, and the palette of that theme.
    ThemeBrightness brightness() const;
    const AppPalette &palette() const override;

Q_SIGNALS:
    // The resolved brightness changed (mode or system setting).
    void brightnessChanged();

private:
    Observable<ThemeMode> mThemeMode;
    std::shared_ptr<ThemeModeStore> mStore;
    ThemeBrightness mSystemBrightness = ThemeBrightness::Light;
    ThemeBrightness mLastBrightness;
};
