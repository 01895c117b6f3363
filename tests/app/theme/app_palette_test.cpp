#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "theme/theme_mode_store.h"

#include "test_support.h"

#include <QtCore/QObject>

#include <stdexcept>

namespace {

struct RoleValues {
    const char *name;
    QColor AppPalette::*role;
    QRgb light;
    QRgb dark;
};

const RoleValues kRoles[] = {
    {"background", &AppPalette::background, 0xFFF5F5FA, 0xFF0A0A0F},
    {"surface", &AppPalette::surface, 0xFFFFFFFF, 0xFF16161F},
    {"surfaceMuted", &AppPalette::surfaceMuted, 0xFFF5F5FA, 0xFF1E1E2A},
    {"border", &AppPalette::border, 0xFFE5E5EE, 0xFF2A2A3A},
    {"divider", &AppPalette::divider, 0xFFEEEEF5, 0xFF2A2A3A},
    {"textPrimary", &AppPalette::textPrimary, 0xFF1A1A2E, 0xFFFFFFFF},
    {"textSecondary", &AppPalette::textSecondary, 0xFF666688, 0xFF8888AA},
    {"textTertiary", &AppPalette::textTertiary, 0xFF8888AA, 0xFF6B6B85},
    {"accent", &AppPalette::accent, 0xFF22C55E, 0xFF22C55E},
    {"accentStrong", &AppPalette::accentStrong, 0xFF16A34A, 0xFF4ADE80},
    {"accentSoft", &AppPalette::accentSoft, 0xFFDCFCE7, 0xFF14532D},
    {"success", &AppPalette::success, 0xFF22C55E, 0xFF22C55E},
    {"successSoft", &AppPalette::successSoft, 0xFFDCFCE7, 0xFF14532D},
    {"successText", &AppPalette::successText, 0xFF15803D, 0xFF86EFAC},
    {"warningSoft", &AppPalette::warningSoft, 0xFFFEF9C3, 0xFF422006},
    {"warningText", &AppPalette::warningText, 0xFFA16207, 0xFFFBBF24},
    {"infoSoft", &AppPalette::infoSoft, 0xFFEFF6FF, 0xFF1E3A5F},
    {"infoText", &AppPalette::infoText, 0xFF1E40AF, 0xFF93C5FD},
    {"scrim", &AppPalette::scrim, 0x60000000, 0x99000000},
};

// Records what the scope showed when save was called, and can fail.
class FakeThemeModeStore : public ThemeModeStore {
public:
    explicit FakeThemeModeStore(AppThemeScope **scope) : mScope(scope) {}
    QCoro::Task<ThemeMode> load() override { co_return stored.value_or(ThemeMode::Dark); }
    QCoro::Task<> save(ThemeMode mode) override {
        seenBySave.push_back((*mScope)->themeMode().value());
        if (fail)
            throw std::runtime_error("disk full");
        stored = mode;
        co_return;
    }
    std::optional<ThemeMode> stored;
    std::vector<ThemeMode> seenBySave;
    bool fail = false;

private:
    AppThemeScope **mScope;
};

} // namespace

TEST(AppPaletteTest, LightAndDarkSetsHoldTheirColours) {
    for (const RoleValues &r : kRoles) {
        EXPECT_EQ((AppPalette::light().*r.role).rgba(), r.light) << r.name;
        EXPECT_EQ((AppPalette::dark().*r.role).rgba(), r.dark) << r.name;
    }
    EXPECT_EQ(AppPalette::fallback(), AppPalette::light());
}

TEST(AppPaletteTest, LerpInterpolatesEveryColour) {
    const AppPalette half = AppPalette::light().lerp(AppPalette::dark(), 0.5);
    for (const RoleValues &r : kRoles) {
        const QColor a = QColor::fromRgba(r.light), b = QColor::fromRgba(r.dark), h = half.*r.role;
        EXPECT_NEAR(h.red(), (a.red() + b.red()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.green(), (a.green() + b.green()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.blue(), (a.blue() + b.blue()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.alpha(), (a.alpha() + b.alpha()) / 2.0, 0.51) << r.name;
    }
    EXPECT_EQ(AppPalette::light().lerp(AppPalette::dark(), 0.0), AppPalette::light());
    EXPECT_EQ(AppPalette::light().lerp(AppPalette::dark(), 1.0), AppPalette::dark());
    EXPECT_EQ(AppPalette::dark().lerp(nullptr, 0.5), AppPalette::dark());
}

TEST(AppPaletteTest, OfFollowsTheScopeAndFallsBackToLight) {
    QObject root;
    QObject child(&root);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light()) << "no scope";

    AppThemeScope scope(ThemeMode::Dark, nullptr);
    AppThemeScope::publish(&scope, &root);
    EXPECT_EQ(AppThemeScope::maybeOf(&child), &scope);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::dark());

    scope.themeMode().setValue(ThemeMode::System);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light()) << "system defaults to light";
    scope.setSystemBrightness(ThemeBrightness::Dark);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::dark());

    scope.themeMode().setValue(ThemeMode::Light);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light());
    AppThemeScope::publish(nullptr, &root);
}

TEST(AppThemeScopeTest, SetThemeModeChangesTheModeBeforeSaving) {
    AppThemeScope *scopePtr = nullptr;
    auto store = std::make_shared<FakeThemeModeStore>(&scopePtr);
    AppThemeScope scope(ThemeMode::Dark, store);
    scopePtr = &scope;
    int changes = 0;
    int brightnessChanges = 0;
    QObject::connect(&scope.themeMode(), &ObservableBase::changed, [&] { ++changes; });
    QObject::connect(&scope, &AppThemeScope::brightnessChanged, [&] { ++brightnessChanges; });

    runTask(scope.setThemeMode(ThemeMode::System));
    EXPECT_EQ(scope.themeMode().value(), ThemeMode::System);
    ASSERT_EQ(store->seenBySave.size(), 1u);
    EXPECT_EQ(store->seenBySave[0], ThemeMode::System) << "the observable changes before the store is written";
    EXPECT_EQ(store->stored, ThemeMode::System);
    EXPECT_EQ(runTask(store->load()), ThemeMode::System);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(brightnessChanges, 1) << "dark -> system (light)";
}

TEST(AppThemeScopeTest, SaveFailurePropagatesWithTheModeAlreadyChanged) {
    AppThemeScope *scopePtr = nullptr;
    auto store = std::make_shared<FakeThemeModeStore>(&scopePtr);
    store->fail = true;
    AppThemeScope scope(ThemeMode::Dark, store);
    scopePtr = &scope;

    EXPECT_THROW(runTask(scope.setThemeMode(ThemeMode::Light)), std::runtime_error);
    EXPECT_EQ(scope.themeMode().value(), ThemeMode::Light);
    EXPECT_FALSE(store->stored.has_value());
}
