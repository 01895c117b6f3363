/*
 * Checks how a theme mode reaches the running application: the applier turns the mode, and for
 * "system" the desktop's preference, into the application palette and style sheet, and components
 * paint from these and from the published scope. Palette and style sheet belong to the one
 * QApplication and outlive a test, so each theme test applies or follows a mode before it reads
 * them. Changes are expected to arrive within the call that makes them; no test runs the event
 * loop between a switch and its checks. The last test covers the fonts alone.
 */
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "utils/scope_registry.h"

#include "test_support.h"
#include "fakes/fake_system_appearance.h"

#include <QtTest/QSignalSpy>

#include <QtGui/QFontInfo>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace {

class AppThemeApplierTest : public ::testing::Test {
protected:
    // Paints the widget into an image and reads one pixel. The point counts device pixels of that
    // image, which match widget coordinates at a pixel ratio of 1.
    static QColor pixel(QWidget *w, QPoint at) {
        return w->grab().toImage().pixelColor(at);
    }
};

} // namespace

TEST_F(AppThemeApplierTest, WindowColourIsThePageBackground) {
    AppThemeApplier::apply(ThemeMode::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), ThemeBrightness::Light);
    // Created after the switch and without a palette of its own, so it shows what a new widget
    // inherits from the application.
    QWidget page;
    EXPECT_EQ(page.palette().color(QPalette::Window), AppPalette::light().background);

    AppThemeApplier::apply(ThemeMode::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), AppPalette::dark().textPrimary);
    EXPECT_EQ(qApp->styleSheet(), AppTheme::dark().styleSheet);
}

TEST_F(AppThemeApplierTest, SystemModeFollowsThePlatformAndTellsTheScope) {
    AppThemeScope scope(ThemeMode::System, nullptr);
    AppThemeApplier::apply(ThemeMode::System, &scope);
    const ThemeBrightness system = AppThemeApplier::systemBrightness();
    EXPECT_EQ(scope.systemBrightness(), system);
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), system);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), scope.palette().background);
    // Our own palette does not change what "system" means.
    AppThemeApplier::apply(ThemeMode::Dark);
    // The applied dark palette is the application's own doing; were the system brightness read
    // back from it, "system" would turn into whatever was applied last.
    EXPECT_EQ(AppThemeApplier::systemBrightness(), system);
}

TEST_F(AppThemeApplierTest, SystemModeFollowsTheDesktopWhileRunning) {
    // Needs the fake to be the installed SystemAppearance, as the cast does not check it.
    auto &desktop = static_cast<FakeSystemAppearance &>(SystemAppearance::instance());
    desktop.setPrefersDark(false);
    AppThemeScope scope(ThemeMode::System, nullptr);
    QSignalSpy brightness(&scope, &AppThemeScope::brightnessChanged);
    // Applies the current mode at once and then keeps following, so the palette is already right
    // before anything changes.
    AppThemeApplier::follow(&scope);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);

    desktop.setPrefersDark(true);
    EXPECT_EQ(scope.systemBrightness(), ThemeBrightness::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
    EXPECT_EQ(qApp->styleSheet(), AppTheme::dark().styleSheet);
    EXPECT_EQ(brightness.count(), 1);

    // A fixed mode stays put when the desktop changes; "system" picks the change up again.
    scope.themeMode().setValue(ThemeMode::Light);
    // The desktop ends on dark while the mode is Light. The palette must ignore that now, yet turn
    // dark as soon as the mode returns to System, without another change of the desktop.
    desktop.setPrefersDark(true);
    desktop.setPrefersDark(std::nullopt);
    desktop.setPrefersDark(true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);
    scope.themeMode().setValue(ThemeMode::System);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
}

TEST_F(AppThemeApplierTest, FollowAppliesEveryModeChange) {
    AppThemeScope scope(ThemeMode::Dark, nullptr);
    AppThemeApplier::follow(&scope);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
    scope.themeMode().setValue(ThemeMode::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);
    EXPECT_EQ(qApp->styleSheet(), AppTheme::light().styleSheet);
}

namespace {

// Counts the events a theme switch sends to a widget.
class ThemeSwitchEventCounter : public QObject {
public:
    int polishes = 0;
    int paletteChanges = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            ++polishes;
        if (event->type() == QEvent::PaletteChange)
            ++paletteChanges;
        // False lets the event go on to the widget; swallowing it would stop the very repaint the
        // test looks at.
        return false;
    }
};

} // namespace

// A switch replaces the palette only: nothing is re-polished, and the components repaint in the
// new theme's colours.
TEST_F(AppThemeApplierTest, SwitchRepaintsComponentsWithoutRepolishing) {
    AppThemeScope scope(ThemeMode::Dark, nullptr);
    QWidget page;
    // Makes the scope known for the page, so that the components in it can find their theme.
    AppThemeScope::publish(&scope, &page);
    AppThemeApplier::follow(&scope);
    auto *layout = new QVBoxLayout(&page);
    auto *filled = new KitButton(QStringLiteral("Купить"));
    auto *card = new KitCard;
    card->setFixedSize(120, 60);
    auto *field = new KitTextField(QStringLiteral("Email"));
    // The list type is spelled out because the three pointers have different types, from which no
    // common one is deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{filled, card, field})
        layout->addWidget(w);
    page.resize(240, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(pixel(card, {60, 30}), AppPalette::dark().surface);
    EXPECT_EQ(pixel(field->frame(), {field->frame()->width() / 2, field->frame()->height() / 2}),
              AppPalette::dark().surfaceMuted);

    const QString sheet = qApp->styleSheet();
    ThemeSwitchEventCounter counter;
    // Installed only after the page was shown, so the polishing that belongs to the first show is
    // not counted.
    for (QWidget *w : page.findChildren<QWidget *>())
        w->installEventFilter(&counter);
    scope.themeMode().setValue(ThemeMode::Light);

    // Setting a new application style sheet makes Qt polish the widgets again, so the text has to
    // be the same for both themes; colours that differ between them must come from the palette.
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(counter.polishes, 0);
    EXPECT_GT(counter.paletteChanges, 0);
    EXPECT_EQ(pixel(card, {60, 30}), AppPalette::light().surface);
    // Row 0 is the card's top edge, where the border is drawn, while (60, 30) is the middle of its
    // 120 × 60 surface.
    EXPECT_EQ(pixel(card, {60, 0}), AppPalette::light().border);
    EXPECT_EQ(pixel(field->frame(), {field->frame()->width() / 2, field->frame()->height() / 2}),
              AppPalette::light().surfaceMuted);
    // Near the top edge, clear of the label in the middle, so the pixel shows the fill.
    EXPECT_EQ(pixel(filled, {filled->width() / 2, 3}), AppPalette::light().accent);
    // Takes back the publish above while both page and scope still exist, so that the registry
    // keeps no entry for a page that is gone.
    ScopeRegistry::withdraw("AppThemeScope", &page);
}

TEST(AppFontsTest, SfProRolesAreDrawnWithInter) {
    if (!AppFonts::ensureLoaded())
        GTEST_SKIP() << "Inter is not installed";
    EXPECT_EQ(AppFonts::family(FontRole::Text), QStringLiteral("Inter"));
    EXPECT_EQ(AppFonts::family(FontRole::Display), QStringLiteral("Inter Display"));
    // QFontInfo tells the font that was really matched, not the one asked for, so a silent
    // substitution or a missing weight 600 shows up here.
    const QFontInfo semibold(AppFonts::font(FontRole::Text, 14, 600));
    EXPECT_EQ(semibold.family(), QStringLiteral("Inter"));
    EXPECT_EQ(semibold.weight(), 600);
}
