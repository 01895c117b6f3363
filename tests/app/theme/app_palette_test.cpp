/*
 * Checks the colour sets, the contrast of texts drawn with them, and the scope that selects a set.
 * The contrast tests walk tables of roles, so the same loops cover both themes and a failure names
 * the theme, text and ground. The lookup test publishes a scope on a parent QObject and reads the
 * palette through its child. The scope tests change the mode through a fake store that looks back
 * at the scope while saving, so the scope pointer it holds must be filled in before the first
 * save.
 */
#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "theme/theme_mode_store.h"
#include "vpn/vpn_shield_palette.h"

#include "drawn_colour.h"
#include "test_support.h"

#include <QtCore/QObject>

#include <stdexcept>

namespace {

// Every colour role, for checks that go over all of them.
struct PaletteRole {
    const char *name;
    // A pointer to member, so one entry reads its colour from whichever palette it is applied to.
    QColor AppPalette::*role;
};

// Loops over this table see only what is listed, so a new palette role needs an entry here to get
// its halfway check.
const PaletteRole kRoles[] = {
    {"background", &AppPalette::background},
    {"surface", &AppPalette::surface},
    {"surfaceMuted", &AppPalette::surfaceMuted},
    {"border", &AppPalette::border},
    {"divider", &AppPalette::divider},
    {"textPrimary", &AppPalette::textPrimary},
    {"textSecondary", &AppPalette::textSecondary},
    {"textTertiary", &AppPalette::textTertiary},
    {"accent", &AppPalette::accent},
    {"accentStrong", &AppPalette::accentStrong},
    {"accentSoft", &AppPalette::accentSoft},
    {"onAccent", &AppPalette::onAccent},
    {"success", &AppPalette::success},
    {"successSoft", &AppPalette::successSoft},
    {"successText", &AppPalette::successText},
    {"warningSoft", &AppPalette::warningSoft},
    {"warningText", &AppPalette::warningText},
    {"infoSoft", &AppPalette::infoSoft},
    {"infoText", &AppPalette::infoText},
    {"scrim", &AppPalette::scrim},
};

// Records what the scope showed when save was called, and can fail.
class FakeThemeModeStore : public ThemeModeStore {
public:
    // Takes the address of the caller's pointer because the scope is constructed with the store
    // and so does not exist yet; the caller sets the pointer afterwards. The scope is not owned.
    explicit FakeThemeModeStore(AppThemeScope **scope) : mScope(scope) {}
    QCoro::Task<ThemeMode> load() override { co_return stored.value_or(ThemeMode::Dark); }
    QCoro::Task<> save(ThemeMode mode) override {
        // Recorded ahead of the failure check, so a save that throws leaves an entry too. The
        // scope pointer must be set by now, since it is dereferenced here.
        seenBySave.push_back((*mScope)->themeMode().value());
        // Thrown inside a coroutine, the exception is carried by the returned task and reaches
        // whoever awaits it.
        if (fail)
            throw std::runtime_error("disk full");
        stored = mode;
        co_return;
    }
    // Stays empty when a save fails, which lets a test tell a failed write from a completed one.
    std::optional<ThemeMode> stored;
    std::vector<ThemeMode> seenBySave;
    bool fail = false;

private:
    AppThemeScope **mScope;
};

} // namespace

TEST(AppPaletteTest, FallbackIsTheLightSet) { EXPECT_EQ(AppPalette::fallback(), AppPalette::light()); }

TEST(AppPaletteTest, LerpInterpolatesEveryColour) {
    const AppPalette half = AppPalette::light().lerp(AppPalette::dark(), 0.5);
    for (const PaletteRole &r : kRoles) {
        const QColor a = AppPalette::light().*r.role, b = AppPalette::dark().*r.role, h = half.*r.role;
        // Two integer channels can meet at a half: 10 and 13 give 11.5, and both 11 and 12 must
        // pass. Hence 0.51 rather than 0.5.
        EXPECT_NEAR(h.red(), (a.red() + b.red()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.green(), (a.green() + b.green()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.blue(), (a.blue() + b.blue()) / 2.0, 0.51) << r.name;
        EXPECT_NEAR(h.alpha(), (a.alpha() + b.alpha()) / 2.0, 0.51) << r.name;
    }
    // At 0 and 1 the comparison is exact: the ends may not pick up any rounding.
    EXPECT_EQ(AppPalette::light().lerp(AppPalette::dark(), 0.0), AppPalette::light());
    EXPECT_EQ(AppPalette::light().lerp(AppPalette::dark(), 1.0), AppPalette::dark());
    // A null target leaves the palette as it was, even at 0.5.
    EXPECT_EQ(AppPalette::dark().lerp(nullptr, 0.5), AppPalette::dark());
}

// Every role a text is drawn in (links take accentStrong) reads at 4.5:1 or better on every
// ground it is drawn on, in both themes; the state texts also on their own tint.
TEST(AppPaletteTest, EveryTextRoleReadsAtFourAndAHalfToOneOnItsGrounds) {
    const PaletteRole texts[] = {
        {"textPrimary", &AppPalette::textPrimary},   {"textSecondary", &AppPalette::textSecondary},
        {"textTertiary", &AppPalette::textTertiary}, {"accentStrong", &AppPalette::accentStrong},
        {"successText", &AppPalette::successText},   {"warningText", &AppPalette::warningText},
        {"infoText", &AppPalette::infoText},
    };
    // Each of the seven texts is paired with each of these three grounds, 21 checks per theme.
    const PaletteRole grounds[] = {
        {"background", &AppPalette::background},
        {"surface", &AppPalette::surface},
        {"surfaceMuted", &AppPalette::surfaceMuted},
    };
    // These are fixed pairs, not a cross product: a text is measured only on the fill that belongs
    // to it.
    const std::pair<PaletteRole, PaletteRole> onTint[] = {
        {{"successText", &AppPalette::successText}, {"successSoft", &AppPalette::successSoft}},
        {{"warningText", &AppPalette::warningText}, {"warningSoft", &AppPalette::warningSoft}},
        {{"infoText", &AppPalette::infoText}, {"infoSoft", &AppPalette::infoSoft}},
        {{"accentStrong", &AppPalette::accentStrong}, {"accentSoft", &AppPalette::accentSoft}},
        // Labels of filled controls (primary buttons, the selected pills, the user's chat bubbles).
        {{"onAccent", &AppPalette::onAccent}, {"accent", &AppPalette::accent}},
    };
    // Holds addresses, not copies, so light() and dark() must return references to palettes that
    // outlive the loop.
    for (const auto &[theme, palette] : {std::pair{"light", &AppPalette::light()}, std::pair{"dark", &AppPalette::dark()}}) {
        for (const PaletteRole &text : texts)
            for (const PaletteRole &ground : grounds)
                EXPECT_GE(contrastRatio(palette->*text.role, palette->*ground.role), 4.5)
                    << theme << ": " << text.name << " on " << ground.name;
        for (const auto &[text, tint] : onTint)
            EXPECT_GE(contrastRatio(palette->*text.role, palette->*tint.role), 4.5)
                << theme << ": " << text.name << " on " << tint.name;
    }
}

// The VPN tab paints with its own colours: every text role there reads at 4.5:1 on the grounds it
// is drawn on (captions and pings sit on the page, the cards and the menus; the active card's
// texts on its faint accent fill), in both variants.
TEST(AppPaletteTest, TheVpnTabsTextsReadAtFourAndAHalfToOne) {
    using Role = VpnShieldPalette::Role;
    // This palette is read through color() with an enum value, so the tables pair roles with names
    // instead of holding member pointers.
    const std::pair<Role, const char *> texts[] = {
        {Role::textPrimary, "textPrimary"}, {Role::textSecondary, "textSecondary"}, {Role::textMuted, "textMuted"},
        {Role::accent, "accent"},           {Role::warning, "warning"},             {Role::danger, "danger"},
    };
    const std::pair<Role, const char *> grounds[] = {
        {Role::background, "background"}, {Role::surface, "surface"}, {Role::surfaceHigh, "surfaceHigh"}};
    for (const auto &[theme, palette] :
         {std::pair{"light", &VpnShieldPalette::light()}, std::pair{"dark", &VpnShieldPalette::dark()}}) {
        for (const auto &[text, textName] : texts)
            for (const auto &[ground, groundName] : grounds)
                EXPECT_GE(contrastRatio(palette->color(text), palette->color(ground)), 4.5)
                    << theme << ": " << textName << " on " << groundName;
        const QColor card = palette->color(Role::surface);
        // The faint fill lies over the card, so the texts are measured against the combined
        // colour, not against the fill by itself.
        const QColor activeCard = drawnOver(palette->color(Role::accentFaint), card);
        for (const Role text : {Role::textPrimary, Role::textSecondary})
            EXPECT_GE(contrastRatio(palette->color(text), activeCard), 4.5) << theme << ": on the active card";
        // The badge's ground is worked out over the plain card colour, not over the active card.
        EXPECT_GE(contrastRatio(palette->color(Role::accentStrong), drawnOver(palette->color(Role::accentBadge), card)), 4.5)
            << theme << ": the badge";
    }
}

TEST(AppPaletteTest, ContrastRatioFollowsTheGuidelinesFormula) {
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the highest
    // possible.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9) << "order does not matter";
    // This grey lands just under the 4.5 that the palette tests demand, so it checks the formula
    // close to that limit.
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x22, 0xC5, 0x5E), Qt::white), 2.28, 0.01);
}

TEST(AppPaletteTest, OfFollowsTheScopeAndFallsBackToLight) {
    // The child is declared after its parent and so destroyed first, detaching itself. In the
    // reverse order the parent would try to delete an object on the stack.
    QObject root;
    QObject child(&root);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light()) << "no scope";

    // No store is needed because the test sets the observable directly and never calls
    // setThemeMode, so nothing is saved.
    AppThemeScope scope(ThemeMode::Dark, nullptr);
    // Published on the root but looked up from the child, which shows that a lookup reaches the
    // parent.
    AppThemeScope::publish(&scope, &root);
    EXPECT_EQ(AppThemeScope::maybeOf(&child), &scope);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::dark());

    scope.themeMode().setValue(ThemeMode::System);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light()) << "system defaults to light";
    // The mode stays at System here; only the reported brightness changes, and the palette follows
    // it.
    scope.setSystemBrightness(ThemeBrightness::Dark);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::dark());

    scope.themeMode().setValue(ThemeMode::Light);
    EXPECT_EQ(AppPalette::of(&child), AppPalette::light());
    // The scope is destroyed before the root, so it is withdrawn while both still exist.
    AppThemeScope::publish(nullptr, &root);
}

TEST(AppThemeScopeTest, SetThemeModeChangesTheModeBeforeSaving) {
    AppThemeScope *scopePtr = nullptr;
    auto store = std::make_shared<FakeThemeModeStore>(&scopePtr);
    AppThemeScope scope(ThemeMode::Dark, store);
    // Closes the circle: the store was built with the address of this pointer, and the scope with
    // the store. It has to happen before setThemeMode runs.
    scopePtr = &scope;
    int changes = 0;
    int brightnessChanges = 0;
    // Connected after construction, so the counters see only what the call below causes.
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

    // The error from save comes out through setThemeMode and runTask. The checks after it show
    // that the new mode is kept, not rolled back, while the store holds nothing.
    EXPECT_THROW(runTask(scope.setThemeMode(ThemeMode::Light)), std::runtime_error);
    EXPECT_EQ(scope.themeMode().value(), ThemeMode::Light);
    EXPECT_FALSE(store->stored.has_value());
}
