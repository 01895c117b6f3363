#include "theme/app_theme_scope.h"
#include "widgets/kit/app_fonts.h"
#include "widgets/kit/app_theme_applier.h"

#include "test_support.h"
#include "fakes/fake_system_appearance.h"

#include <QtTest/QSignalSpy>

#include <QtGui/QFontInfo>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

class AppThemeApplierTest : public ::testing::Test {
protected:
    static QColor pixel(QWidget *w, QPoint at) {
        return w->grab().toImage().pixelColor(at);
    }
};

} // namespace

TEST_F(AppThemeApplierTest, WindowColourIsThePageBackground) {
    AppThemeApplier::apply(ThemeMode::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), ThemeBrightness::Light);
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
    EXPECT_EQ(AppThemeApplier::systemBrightness(), system);
}

TEST_F(AppThemeApplierTest, SystemModeFollowsTheDesktopWhileRunning) {
    auto &desktop = static_cast<FakeSystemAppearance &>(SystemAppearance::instance());
    desktop.setPrefersDark(false);
    AppThemeScope scope(ThemeMode::System, nullptr);
    QSignalSpy brightness(&scope, &AppThemeScope::brightnessChanged);
    AppThemeApplier::follow(&scope);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);

    desktop.setPrefersDark(true);
    EXPECT_EQ(scope.systemBrightness(), ThemeBrightness::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
    EXPECT_EQ(qApp->styleSheet(), AppTheme::dark().styleSheet);
    EXPECT_EQ(brightness.count(), 1);

    // A fixed mode stays put when the desktop changes; "system" picks the change up again.
    scope.themeMode().setValue(ThemeMode::Light);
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

TEST_F(AppThemeApplierTest, StyleSheetDrawsTheSharedComponents) {
    LogCapture log;
    AppThemeApplier::apply(ThemeMode::Dark);
    const AppPalette &p = AppPalette::dark();

    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *filled = new QPushButton(QStringLiteral("Купить"));
    filled->setProperty("variant", "filled");
    auto *disabled = new QPushButton(QStringLiteral("Купить"));
    disabled->setProperty("variant", "filled");
    disabled->setEnabled(false);
    auto *outlined = new QPushButton(QStringLiteral("Отмена"));
    outlined->setProperty("variant", "outlined");
    auto *card = new QFrame;
    card->setProperty("variant", "card");
    card->setFixedSize(120, 60);
    auto *input = new QLineEdit;
    for (QWidget *w : {static_cast<QWidget *>(filled), static_cast<QWidget *>(disabled),
                       static_cast<QWidget *>(outlined), static_cast<QWidget *>(card), static_cast<QWidget *>(input)})
        layout->addWidget(w);
    page.resize(240, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_FALSE(log.contains(QStringLiteral("Could not parse"))) << log.lines().join(u'\n').toStdString();
    EXPECT_GE(filled->height(), 48);
    EXPECT_GE(outlined->height(), 48);
    EXPECT_EQ(pixel(filled, {filled->width() / 2, 3}), p.accent);
    EXPECT_EQ(pixel(disabled, {disabled->width() / 2, 3}), p.accentSoft);
    EXPECT_EQ(pixel(outlined, {outlined->width() / 2, 0}), p.border);
    EXPECT_EQ(pixel(card, {60, 30}), p.surface);
    EXPECT_EQ(pixel(card, {60, 0}), p.border);
    EXPECT_EQ(pixel(input, {input->width() / 2, input->height() / 2 - 12}), p.surfaceMuted);
    EXPECT_EQ(pixel(input, {input->width() / 2, 0}), p.border);

    input->setProperty("error", true);
    AppThemeApplier::repolish(input);
    EXPECT_EQ(pixel(input, {input->width() / 2, 0}), QColor(0xEF, 0x44, 0x44));
}

TEST(AppFontsTest, SfProRolesAreDrawnWithInter) {
    if (!AppFonts::ensureLoaded())
        GTEST_SKIP() << "Inter is not installed";
    EXPECT_EQ(AppFonts::family(FontRole::Text), QStringLiteral("Inter"));
    EXPECT_EQ(AppFonts::family(FontRole::Display), QStringLiteral("Inter Display"));
    const QFontInfo semibold(AppFonts::font(FontRole::Text, 14, 600));
    EXPECT_EQ(semibold.family(), QStringLiteral("Inter"));
    EXPECT_EQ(semibold.weight(), 600);
}
