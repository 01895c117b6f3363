/*
 * Checks the sign-in widgets one by one: the two brand pills, the text fields, the submit button
 * and the divider. Each test puts real widgets into a ThemedHost window with a chosen theme, acts
 * on them with Qt test events and reads back colours, geometry, text and callback counts. Layout
 * is measured after host.show(), except for one pill that gets its geometry by hand. Expected
 * colours come mostly from the host's palette or the pills' colorsFor tables, so the tests follow
 * a palette change, while the brand colours are also pinned as literals.
 */
#include "app/widgets/kit/themed_host.h"
#include "test_support.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/widgets/auth_widgets.h"
#include "accounts/widgets/oauth_brand_buttons.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtGui/QFontInfo>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace {

// The point is in w's own coordinates, and QTest delivers the events straight to w. A widget lying
// over it would not stop the click, so this tests the reaction to a tap, not whether the widget
// can be reached.
void clickCentre(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

bool isDarkMode(ThemeMode mode) { return mode == ThemeMode::Dark; }

} // namespace

// Runs once from each theme, so both directions of the switch are covered. Starting in Light, the
// row must show colorsFor(false) and then colorsFor(true) after the switch; the row is the same
// object throughout, so it has to recolour in place.
TEST(OAuthBrandButtonsTest, PillsTakeTheBrandColoursOfTheThemeAndFollowASwitch) {
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        auto *row = host.add(new OAuthBrandButtons({}, {}));
        host.show();
        const bool dark = isDarkMode(mode);
        EXPECT_EQ(row->google()->colors(), GoogleSignInBrandButton::colorsFor(dark)) << ThemedHost::name(mode);
        EXPECT_EQ(row->apple()->colors(), SignInWithAppleBrandButton::colorsFor(dark)) << ThemedHost::name(mode);
        // The fill as painted, inside the pill next to its rounded end.
        OAuthBrandPill *google = row->google();
        // Reads a real pixel because colors() could be right while the painting ignores it. Taking
        // the pill's height as x clears the curve of the left end, and y = 3 keeps the point near
        // the top edge, away from the vertical middle.
        EXPECT_EQ(pixelOf(google, {google->height(), 3}), GoogleSignInBrandButton::colorsFor(dark).fill);

        // No event loop runs between this switch and the reads below, so colors() has to give the
        // new theme's set at once.
        host.scope.themeMode().setValue(dark ? ThemeMode::Light : ThemeMode::Dark);
        EXPECT_EQ(row->google()->colors(), GoogleSignInBrandButton::colorsFor(!dark)) << ThemedHost::name(mode);
        EXPECT_EQ(row->apple()->colors(), SignInWithAppleBrandButton::colorsFor(!dark)) << ThemedHost::name(mode);
    }
    // The fixed brand colours.
    EXPECT_EQ(GoogleSignInBrandButton::colorsFor(false),
              (OAuthBrandPill::Colors{QColor(Qt::white), QColor(0xFF747775), QColor(0xFF1F1F1F)}));
    // Literal values are needed here: the loop above compares the pills only with colorsFor, so a
    // wrong table would pass there unnoticed.
    EXPECT_EQ(GoogleSignInBrandButton::colorsFor(true),
              (OAuthBrandPill::Colors{QColor(0xFF131314), QColor(0xFF8E918F), QColor(0xFFE3E3E3)}));
    EXPECT_EQ(SignInWithAppleBrandButton::colorsFor(false),
              (OAuthBrandPill::Colors{QColor(Qt::black), QColor(Qt::black), QColor(Qt::white)}));
    EXPECT_EQ(SignInWithAppleBrandButton::colorsFor(true).border, QColor(0xFF8E918F));
}

TEST(OAuthBrandButtonsTest, EqualHalvesWithLogosAndRobotoLabels) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(412, 120);
    auto *row = host.add(new OAuthBrandButtons({}, {}));
    host.show();
    OAuthBrandPill *google = row->google();
    OAuthBrandPill *apple = row->apple();
    EXPECT_EQ(google->height(), OAuthBrandPill::kHeight);
    EXPECT_EQ(google->width(), apple->width());
    // QRect::right() is left + width - 1, hence the extra - 1. A pill at x = 0 that is 200 wide
    // has right() = 199, and a neighbour at 212 gives 212 - 199 - 1 = 12.
    EXPECT_EQ(apple->geometry().left() - google->geometry().right() - 1, 12);
    EXPECT_LT(google->geometry().left(), apple->geometry().left());
    EXPECT_EQ(google->text(), QStringLiteral("Google"));
    EXPECT_EQ(apple->text(), QStringLiteral("Apple"));
    EXPECT_TRUE(google->hasLogo());
    EXPECT_TRUE(apple->hasLogo());

    // An assertion, not an expectation: without the face Qt would pick a substitute, and the
    // family check below would fail because of the machine and not the pill.
    ASSERT_TRUE(AppFonts::ensureBrandFaceLoaded()) << "fonts-roboto is one of the packages scripts/install-deps installs";
    const QFont font = google->labelFont();
    // QFontInfo reports the font Qt really matched; QFont::family() would only repeat the
    // requested name.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Roboto"));
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::Medium);
}

TEST(OAuthBrandButtonsTest, NarrowPillShrinksItsLabelToFit) {
    ThemedHost host(ThemeMode::Light);
    auto *pill = new GoogleSignInBrandButton;
    pill->setParent(&host.window);
    pill->setGeometry(0, 0, 240, OAuthBrandPill::kHeight);
    EXPECT_EQ(pill->labelFont().pixelSize(), 14);

    // The pill is never shown, and Qt holds back resize events for hidden widgets. labelFont()
    // therefore has to work from the current width, not from something stored in a resize handler.
    pill->resize(64, OAuthBrandPill::kHeight);
    const QFont small = pill->labelFont();
    EXPECT_LT(small.pixelSize(), 14);
    // What is left for the label: the width without both side margins, the logo and the gap after
    // it.
    const qreal room = 64 - 2 * OAuthBrandPill::kSideMargin - OAuthBrandPill::kLogoSize - OAuthBrandPill::kLogoGap;
    EXPECT_LE(QFontMetricsF(small).horizontalAdvance(pill->text()), room);
    EXPECT_EQ(pill->height(), OAuthBrandPill::kHeight); // shrinks, never wraps to a second line
}

TEST(OAuthBrandButtonsTest, TapsRunTheirOperationAndNothingWhileBusy) {
    ThemedHost host(ThemeMode::Dark);
    int google = 0;
    int apple = 0;
    // Separate counters and unequal tap counts, one against two, would expose swapped callbacks.
    auto *row = host.add(new OAuthBrandButtons([&] { ++google; }, [&] { ++apple; }));
    host.show();
    clickCentre(row->google());
    clickCentre(row->apple());
    clickCentre(row->apple());
    EXPECT_EQ(google, 1);
    EXPECT_EQ(apple, 2);

    row->setBusy(true);
    clickCentre(row->google());
    clickCentre(row->apple());
    EXPECT_EQ(google, 1);
    EXPECT_EQ(apple, 2);
    // No disabled look: the pills keep their colours and stay enabled.
    EXPECT_TRUE(row->google()->isEnabled());
    EXPECT_EQ(row->google()->colors(), GoogleSignInBrandButton::colorsFor(true));

    row->setBusy(false);
    clickCentre(row->google());
    // Goes from 1 to 2, not to 3: the tap made while busy was dropped, not kept for later.
    EXPECT_EQ(google, 2);
}

// Two fields in one window, since focus changes and the move to the next field need a second one.
// The email field is added first, so the password field is the one that follows it.
class AuthFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<ThemedHost>(ThemeMode::Light);
        email = host->add(new AuthField(QStringLiteral("Email"), QStringLiteral("name@example.com"), AppIcon::Mail));
        password = host->add(new AuthField(QStringLiteral("Пароль"), QStringLiteral("Минимум 6 символов"), AppIcon::Lock));
        host->show();
    }
    // Focus may arrive only after the window is activated, so this waits for it. A failed
    // assertion here leaves only this helper; the calling test goes on.
    static void focus(AuthField *field) {
        field->lineEdit()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->editorHasFocus(); }));
    }

    std::unique_ptr<ThemedHost> host;
    AuthField *email = nullptr;
    AuthField *password = nullptr;
};

TEST_F(AuthFieldTest, LabelFloatsOverTheHintOnceFocusedOrFilled) {
    // Focus goes to the password field first so that the email field is surely unfocused,
    // whichever field got focus when the window opened.
    focus(password);
    EXPECT_FALSE(email->isLabelFloating());
    EXPECT_TRUE(email->lineEdit()->placeholderText().isEmpty()); // the label rests where the hint would be
    focus(email);
    EXPECT_TRUE(email->isLabelFloating());
    EXPECT_EQ(email->lineEdit()->placeholderText(), QStringLiteral("name@example.com"));
    focus(password);
    EXPECT_FALSE(email->isLabelFloating());
    // Text set while the focus is elsewhere must float the label too, or the label would lie over
    // the text.
    email->setText(QStringLiteral("ann@example.com"));
    EXPECT_TRUE(email->isLabelFloating());
}

TEST_F(AuthFieldTest, ValidatorDecidesOnlyWhenTheFormValidates) {
    EXPECT_TRUE(email->validate()); // no rule
    // The validator returns the message to show, or nullopt when the text is acceptable.
    email->setValidator([](const QString &text) -> std::optional<QString> {
        if (!text.contains(QLatin1Char('@')))
            return QStringLiteral("Введите корректный email");
        return std::nullopt;
    });
    email->setText(QStringLiteral("ann"));
    EXPECT_FALSE(email->hasError()); // typing alone does not validate
    EXPECT_FALSE(email->validate());
    auto *error = email->findChild<KitLabel *>(QStringLiteral("kitFieldError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->plainText(), QStringLiteral("Введите корректный email"));
    EXPECT_EQ(email->outlineColor(), kitColor(host->palette(), KitColor::Error));
    EXPECT_GE(contrastRatio(error->textColor(), host->palette().background), 4.5) << "the error is small text";

    // The same error label is checked again after the valid text, so it must be hidden and not
    // deleted.
    email->setText(QStringLiteral("ann@example.com"));
    EXPECT_TRUE(email->validate());
    EXPECT_FALSE(error->isVisible());
}

TEST_F(AuthFieldTest, ObscureShowsBulletsUntilTheOwnerTurnsItOff) {
    password->setObscure(true);
    password->setText(QStringLiteral("secret1"));
    EXPECT_EQ(password->lineEdit()->echoMode(), QLineEdit::Password);
    // displayText() is what the user sees, with the mask applied; text() would return the real
    // characters in either mode.
    EXPECT_NE(password->lineEdit()->displayText(), QStringLiteral("secret1"));
    password->setObscure(false);
    EXPECT_EQ(password->lineEdit()->displayText(), QStringLiteral("secret1"));
}

TEST_F(AuthFieldTest, ActionKeyRunsOnSubmittedOrMovesToTheNextField) {
    focus(email);
    QTest::keyClick(email->lineEdit(), Qt::Key_Return); // Next without onSubmitted
    EXPECT_TRUE(waitUntil([&] { return password->editorHasFocus(); }));

    int submitted = 0;
    password->setInputAction(AuthField::InputAction::Done);
    password->setOnSubmitted([&] { ++submitted; });
    QTest::keyClick(password->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    EXPECT_TRUE(password->editorHasFocus());

    // With onSubmitted the action key submits even from a Next field.
    email->setOnSubmitted([&] { submitted += 10; });
    // Adding 10 tells this callback from the password field's: 1 + 10 = 11. Focus stays on the
    // email field, so the callback replaces the move and does not precede it.
    focus(email);
    QTest::keyClick(email->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, 11);
    EXPECT_TRUE(email->editorHasFocus());
}

TEST(AuthTextFieldTest, PlainFieldWithHintAndNoLabel) {
    ThemedHost host(ThemeMode::Light);
    auto *field = host.add(new AuthTextField(QStringLiteral("Email"), AppIcon::Mail));
    field->setKeyboardType(AuthKeyboardType::Email);
    host.show();
    EXPECT_TRUE(field->label().isEmpty());
    EXPECT_FALSE(field->isLabelFloating());
    // With no label to rest in the hint's place, the placeholder shows at once, without focus.
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Email"));
    EXPECT_TRUE(field->lineEdit()->inputMethodHints().testFlag(Qt::ImhEmailCharactersOnly));
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    field->setObscure(true);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
}

TEST(SubmitButtonTest, BusyIgnoresTapsPrimaryWithWhiteSpinnerSecondaryWithItsLabel) {
    ThemedHost host(ThemeMode::Light);
    auto *primary = host.add(new SubmitButton(QStringLiteral("Войти")));
    auto *secondary = host.add(new SubmitButton(QStringLiteral("Создать аккаунт"), true));
    host.show();
    EXPECT_EQ(primary->height(), SubmitButton::kHeight);
    EXPECT_EQ(primary->cornerRadius(), 14);
    EXPECT_EQ(primary->colors().fill, host.palette().accent);
    EXPECT_EQ(secondary->colors().outline, host.palette().border);
    EXPECT_EQ(secondary->colors().label, host.palette().textPrimary);

    QSignalSpy primaryTaps(primary, &QAbstractButton::clicked);
    QSignalSpy secondaryTaps(secondary, &QAbstractButton::clicked);
    primary->setBusy(true);
    secondary->setBusy(true);
    clickCentre(primary);
    clickCentre(secondary);
    // The keyboard is a second way to trigger a button, so busy has to block it as well as the
    // mouse.
    primary->setFocus();
    QTest::keyClick(primary, Qt::Key_Return);
    EXPECT_EQ(primaryTaps.count(), 0);
    EXPECT_EQ(secondaryTaps.count(), 0);

    EXPECT_TRUE(primary->isLoading());
    EXPECT_EQ(primary->colors().fill, host.palette().accent);
    EXPECT_EQ(primary->colors().label, host.palette().onAccent); // the spinner's colour
    EXPECT_FALSE(secondary->isLoading());
    EXPECT_EQ(secondary->text(), QStringLiteral("Создать аккаунт"));

    primary->setBusy(false);
    secondary->setBusy(false);
    clickCentre(primary);
    clickCentre(secondary);
    // Exactly one click each: the taps ignored while busy are not replayed once it ends.
    EXPECT_EQ(primaryTaps.count(), 1);
    EXPECT_EQ(secondaryTaps.count(), 1);
}

TEST(OrDividerTest, WordBetweenTwoEqualHairlines) {
    ThemedHost host(ThemeMode::Dark);
    auto *divider = host.add(new OrDivider);
    host.show();
    EXPECT_EQ(divider->label()->plainText(), QStringLiteral("или"));
    EXPECT_EQ(divider->label()->textColor(), host.palette().textTertiary);
    // The gap checks below take lines[0] as the left line and lines[1] as the right one, which
    // relies on the order in which the divider creates them.
    const QList<KitDivider *> lines = divider->findChildren<KitDivider *>();
    ASSERT_EQ(lines.size(), 2);
    // An odd remaining width cannot be halved evenly: 301 pixels become 150 and 151.
    EXPECT_LE(std::abs(lines[0]->width() - lines[1]->width()), 1);
    EXPECT_EQ(lines[0]->lineColor(), host.palette().border);
    EXPECT_EQ(divider->label()->geometry().left() - lines[0]->geometry().right() - 1, 12);
    EXPECT_EQ(lines[1]->geometry().left() - divider->label()->geometry().right() - 1, 12);
}
