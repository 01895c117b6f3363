/*
 * Puts kit widgets into a ThemedHost window, drives them with synthetic mouse and key events, and
 * compares their getters and grabbed pixels with the host's palette. Where brightness matters, the
 * test loops over kBothThemes and builds a fresh host for each pass, so no widget state leaks from
 * one theme into the next. The usual order is add, configure, show and then probe, because pixels
 * and sizes are read from the laid-out widget. QSignalSpy objects count signals from the moment
 * they are created, and animated or focus-dependent states are awaited with waitUntil before they
 * are read.
 */
#include "app/widgets/kit/themed_host.h"

#include "widgets/kit/images/kit_avatar.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "test_support.h"
#include "window_shows.h"

#include <functional>

namespace {

// Independent of the palette, so it can be compared directly. The two-theme field test does not
// use it: there the error colour comes from kitColor and may differ between themes.
const QColor kRed = QColor::fromRgba(kDestructiveRed);

} // namespace

// Expected colours are functions of the palette rather than fixed values, so one table serves both
// themes. To cover a new variant, add a row; the loop body derives every check from the row's
// fields.
TEST(KitButtonTest, VariantsPaintTheirColoursInBothThemes) {
    struct Case {
        const char *what;
        KitButton::Variant variant;
        bool enabled;
        std::function<QColor(const AppPalette &)> fill; // null: no fill
        std::function<QColor(const AppPalette &)> label;
        // Set for rows whose topmost pixel row must show the palette's border colour. Rows without
        // it leave that row of pixels unchecked.
        bool outlined;
    };
    const Case cases[] = {
        {"filled", KitButton::Variant::Filled, true, [](auto &p) { return p.accent; },
         [](auto &p) { return p.onAccent; }, false},
        {"filled disabled", KitButton::Variant::Filled, false, [](auto &p) { return p.accentSoft; },
         [](auto &p) { return withOpacity(p.accent, 0.5); }, false},
        {"tonal", KitButton::Variant::Tonal, true, [](auto &p) { return p.accentSoft; },
         [](auto &p) { return p.accentStrong; }, false},
        {"outlined", KitButton::Variant::Outlined, true, nullptr, [](auto &p) { return p.textPrimary; }, true},
        {"outlined disabled", KitButton::Variant::Outlined, false, nullptr, [](auto &p) { return p.textTertiary; },
         true},
        {"text", KitButton::Variant::Text, true, nullptr, [](auto &p) { return p.accentStrong; }, false},
        {"text disabled", KitButton::Variant::Text, false, nullptr, [](auto &p) { return p.textTertiary; }, false},
        {"destructive", KitButton::Variant::Destructive, true, [](auto &) { return kRed; },
         [](auto &) { return QColor(Qt::white); }, false},
    };
    for (ThemeMode mode : kBothThemes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(ThemedHost::name(mode)) + " " + c.what);
            ThemedHost host(mode);
            auto *button = host.add(new KitButton(QStringLiteral("Купить"), c.variant));
            button->setEnabled(c.enabled);
            host.show();
            const AppPalette &p = host.palette();
            const KitButton::Colors colours = button->colors();
            EXPECT_EQ(colours.label, c.label(p));
            // An invalid QColor from colors() means the button has no fill, and it is matched with
            // an empty std::function in the table. Both sides must agree, so a fill that appears
            // on a text button fails here.
            EXPECT_EQ(colours.fill.isValid(), bool(c.fill));
            if (c.fill) {
                EXPECT_EQ(colours.fill, c.fill(p));
                // Three pixels below the top edge, in the middle of the width, the point lies
                // inside any outline and above the label's glyphs, so only the fill can colour it.
                EXPECT_EQ(pixelOf(button, {button->width() / 2, 3}), c.fill(p));
            }
            if (c.outlined) {
                // Row 0 is where the outline runs. Moving this probe inwards would read the
                // button's interior instead.
                EXPECT_EQ(pixelOf(button, {button->width() / 2, 0}), p.border);
            }
            // An enabled label is small text: it reads at 4.5:1 on its fill or the page.
            if (c.enabled)
                EXPECT_GE(contrastRatio(colours.label, c.fill ? c.fill(p) : p.surface), 4.5);
        }
        // A caller's accent fill takes the dark label too; a darker fill of its own keeps white.
        ThemedHost host(mode);
        auto *accentFilled = host.add(new KitButton(QStringLiteral("Закрыть тикет")));
        // The same setter takes a kit role here and a plain QColor below. The role is resolved in
        // the host's theme, so the contrast check compares colours that change with the mode.
        accentFilled->setFillColor(KitColor::Accent);
        auto *darkFilled = host.add(new KitButton(QStringLiteral("Проблема осталась")));
        darkFilled->setFillColor(QColor::fromRgba(0xFF1E3A5F));
        EXPECT_GE(contrastRatio(accentFilled->colors().label, accentFilled->colors().fill), 4.5) << ThemedHost::name(mode);
        EXPECT_EQ(darkFilled->colors().label, QColor(Qt::white));
    }
}

// Height depends on both size and variant: with the default size a filled button asks for 48 and a
// text button for 40. Only sizeHint() and cornerRadius() are read, so these buttons need neither a
// host nor a show().
TEST(KitButtonTest, SizesGiveHeightAndTheLabelGivesTheWidth) {
    KitButton regular(QStringLiteral("Далее"));
    KitButton large(QStringLiteral("Далее"));
    large.setButtonSize(KitButton::Size::Large);
    KitButton text(QStringLiteral("Далее"), KitButton::Variant::Text);
    EXPECT_EQ(regular.sizeHint().height(), 48);
    EXPECT_EQ(large.sizeHint().height(), 54);
    EXPECT_EQ(large.cornerRadius(), 14);
    EXPECT_EQ(text.sizeHint().height(), 40);
    KitButton longer(QStringLiteral("Далее и ещё дальше"));
    EXPECT_GT(longer.sizeHint().width(), regular.sizeHint().width());
    KitButton withIcon(QStringLiteral("Далее"), KitButton::Variant::Text);
    withIcon.setIconGlyph(0xF33A);
    const int iconWidth = withIcon.sizeHint().width();
    withIcon.setIconSize(16);
    // Only the icon's size changes between the two readings, so the difference of 2 means the
    // default icon is 18 wide, with the gap to the label left as it was: 18 - 16 = 2.
    EXPECT_EQ(withIcon.sizeHint().width(), iconWidth - 2);
}

TEST(KitButtonTest, LoadingKeepsTheWidthAndTakesNoClicks) {
    ThemedHost host(ThemeMode::Dark);
    auto *button = host.add(new KitButton(QStringLiteral("Отправить ссылку")));
    // The stretch gives the layout another place to put spare height, so the button is not the
    // only item that could absorb it.
    host.layout->addStretch(1);
    host.show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Taken before loading starts, because the spinner must not make the button ask for a
    // different size and shift its neighbours.
    const QSize before = button->sizeHint();

    button->setLoading(true);
    EXPECT_EQ(button->sizeHint(), before);
    QTest::mouseClick(button, Qt::LeftButton);
    // Keys reach a button through its focus, a path separate from the mouse. Space and Return are
    // both tried, since blocking mouse clicks alone would leave the keyboard able to submit twice.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_FALSE(button->isDown()) << "an animated click holds the button down until it lands";
    EXPECT_EQ(clicked.count(), 0);
    // Still drawn on its accent fill, with the spinner in the label's colour.
    EXPECT_EQ(pixelOf(button, {button->width() / 2, 3}), host.palette().accent);

    button->setLoading(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // The spy has been counting since before loading, so a total of 1 shows that this click
    // arrived and that none of the earlier attempts did.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(KitSwitchTest, ClickTurnsItOnWithTheAccentTrackInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *toggle = host.add(new KitSwitch);
        host.show();
        QSignalSpy toggled(toggle, &QAbstractButton::toggled);
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_TRUE(toggle->isChecked());
        // The checked state changes with the click, but the thumb travels to its place. Colours
        // are read only once the position is exactly 1.0, since a reading halfway could catch a
        // mix of the off and on looks.
        ASSERT_TRUE(waitUntil([&] { return toggle->thumbPosition() == 1.0; }));
        EXPECT_EQ(toggle->trackColor(), host.palette().accent);
        // The track's left end, clear of the thumb.
        const QRect track((toggle->width() - 44) / 2, (toggle->height() - 26) / 2, 44, 26);
        // The track is 44 by 26 and centred in the widget. At y = 13, half its height, the rounded
        // end reaches its full width, so x = 8 is well inside the track while the thumb rests at
        // the other end.
        EXPECT_EQ(pixelOf(toggle, track.topLeft() + QPoint(8, 13)), host.palette().accent);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // No wait is needed here: isChecked() holds the logical state and does not depend on where
        // the thumb is.
        EXPECT_FALSE(toggle->isChecked());
    }
}

TEST(KitSwitchTest, OnColoursReplaceTheWhiteThumbAndTheFullTrack) {
    ThemedHost host(ThemeMode::Dark);
    auto *toggle = host.add(new KitSwitch);
    // One role for the thumb, one for the track, and an opacity that applies to the track alone,
    // as the two expectations at the end show.
    toggle->setOnColors(KitColor::Accent, KitColor::Accent, 0.35);
    host.show();
    const AppPalette &p = host.palette();
    EXPECT_EQ(toggle->thumbColor(), QColor(Qt::white)); // off keeps its look
    QTest::mouseClick(toggle, Qt::LeftButton);
    // As in the test above, the on colours are compared only after the thumb has arrived.
    ASSERT_TRUE(waitUntil([&] { return toggle->thumbPosition() == 1.0; }));
    EXPECT_EQ(toggle->thumbColor(), p.accent);
    EXPECT_EQ(toggle->trackColor(), withOpacity(p.accent, 0.35));
}

TEST(KitCheckBoxTest, CheckedBoxIsAccent) {
    ThemedHost host(ThemeMode::Dark);
    auto *box = host.add(new KitCheckBox(QStringLiteral("Запомнить")));
    host.show();
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    // The box is 18 high and centred vertically. x = 9 is its middle and 2 pixels down is inside
    // its top edge, above the tick. With a widget 40 high the probe is at y = (40 - 18) / 2 + 2 =
    // 13.
    EXPECT_EQ(pixelOf(box, {9, (box->height() - 18) / 2 + 2}), host.palette().accent);
}

// Gives each test a light-theme window with the field under test and a plain line edit beside it.
// The line edit holds the focus at the start, so the field begins unfocused, and it later gives
// the focus somewhere to go when a test takes it away from the field.
class KitTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<ThemedHost>(ThemeMode::Light);
        field = host->add(new KitTextField(QStringLiteral("Email")));
        other = host->add(new QLineEdit);
        host->show();
        other->setFocus();
        // Focus can arrive after setFocus() returns, hence the wait. A failed ASSERT in SetUp
        // makes GoogleTest skip the test body, so no test runs with the focus in an unknown place.
        ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    }

    // Reads the outline's colour as painted, from the middle of the frame's topmost pixel row. It
    // grabs the frame rather than the whole field, because the field also holds the error label.
    QColor topEdge() const { return pixelOf(field->frame(), {field->frame()->width() / 2, 0}); }

    // Built anew for each test. The two pointers below refer to widgets added to this host; the
    // fixture does not delete them itself.
    std::unique_ptr<ThemedHost> host;
    KitTextField *field = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(KitTextFieldTest, EnterEmitsSubmittedWithTheText) {
    QSignalSpy submitted(field, &KitTextField::submitted);
    QSignalSpy changed(field, &KitFieldBase::textChanged);
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("me@example.com"));
    EXPECT_EQ(submitted.count(), 0);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("me@example.com"));
    // keyClicks sends one key at a time, so the 14 characters of the address give 14 changes.
    // Return adds none, as it submits without altering the text.
    EXPECT_EQ(changed.count(), 14);
}

TEST_F(KitTextFieldTest, ALighterFrameLookKeepsTheFocusRule) {
    const AppPalette &p = host->palette();
    // Measured before the label is cleared and the dense look is set, so the later comparison
    // covers the effect of both together.
    const int regularHeight = field->frame()->sizeHint().height();
    field->setLabel(QString());
    field->setLabelMode(KitTextField::LabelMode::Top);
    // Designated initialisers must follow the order in which the fields are declared; any field
    // left out keeps its default. focusedOutline = 1 replaces the width of 2 that a focused field
    // has by default.
    field->setFrameLook({.fill = KitColor::Surface, .radius = 10, .outline = 0.5, .focusedOutline = 1, .dense = true});
    EXPECT_EQ(field->fillColor(), p.surface);
    // The focus is still in the other line edit, so this is the resting width. The focused width
    // is checked after the field's editor has taken the focus.
    EXPECT_EQ(field->outlineWidth(), 0.5);
    EXPECT_LT(field->frame()->sizeHint().height(), regularHeight);
    field->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->editorHasFocus(); }));
    EXPECT_EQ(field->outlineColor(), p.accent);
    EXPECT_EQ(field->outlineWidth(), 1);
}

TEST_F(KitTextFieldTest, ObscuredFieldHidesTheTextUntilTheToggleShowsIt) {
    EXPECT_FALSE(field->revealToggle()->isVisible());
    field->setObscured(true);
    field->setText(QStringLiteral("secret"));
    EXPECT_TRUE(field->revealToggle()->isVisible());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    // displayText() is what the line edit shows, here mask characters. It is checked as well as
    // the echo mode, because the mode says how the field is set and not what the user sees.
    EXPECT_NE(field->lineEdit()->displayText(), QStringLiteral("secret"));

    QTest::mouseClick(field->revealToggle(), Qt::LeftButton);
    EXPECT_TRUE(field->isRevealed());
    EXPECT_EQ(field->lineEdit()->displayText(), QStringLiteral("secret"));
    QTest::mouseClick(field->revealToggle(), Qt::LeftButton);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    // text() returns the real string whether it is masked or shown, so callers need not reveal the
    // field to read it.
    EXPECT_EQ(field->text(), QStringLiteral("secret"));
}

// Walks one field through its states in sequence, each step relying on the one before: resting,
// focused, focused with an error, unfocused with an error, then filled and cleared of the error.
// The label floats while the field has focus or text. The outline takes the error colour first,
// then the focus accent, then the border.
TEST_F(KitTextFieldTest, OutlineFollowsFocusAndErrorAndTheLabelFloats) {
    const AppPalette &p = host->palette();
    EXPECT_EQ(topEdge(), p.border);
    EXPECT_FALSE(field->isLabelFloating());

    field->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->editorHasFocus(); }));
    EXPECT_EQ(topEdge(), p.accent);
    EXPECT_EQ(field->outlineWidth(), 2);
    EXPECT_TRUE(field->isLabelFloating());

    field->setErrorText(QStringLiteral("Неверный адрес"));
    // Found by object name, as in the two-theme test below, so renaming the label inside the field
    // breaks both tests.
    auto *error = field->findChild<KitLabel *>(QStringLiteral("kitFieldError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->plainText(), QStringLiteral("Неверный адрес"));
    EXPECT_EQ(error->textColor(), kRed);
    // The field still has the focus here, so red shows that an error wins over the accent.
    EXPECT_EQ(topEdge(), kRed);

    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !field->editorHasFocus(); }));
    EXPECT_EQ(topEdge(), kRed);
    // Without focus and with no text yet, the label sinks back even though the error is still set;
    // the error plays no part in floating.
    EXPECT_FALSE(field->isLabelFloating());
    field->setText(QStringLiteral("x"));
    EXPECT_TRUE(field->isLabelFloating());

    field->setErrorText({});
    EXPECT_FALSE(error->isVisible());
    // The focus left the field earlier, so clearing the error goes straight back to the resting
    // border and not to the accent.
    EXPECT_EQ(topEdge(), p.border);
}

TEST(KitTextFieldThemes, FillErrorAndTextColoursInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *field = host.add(new KitTextField(QStringLiteral("Пароль")));
        field->setLabelMode(KitTextField::LabelMode::Top);
        host.show();
        const AppPalette &p = host.palette();
        QWidget *frame = field->frame();
        // Near the bottom of the frame, 3 pixels up, the probe is clear of both the outline and
        // the line of text, so it sees the plain fill.
        EXPECT_EQ(pixelOf(frame, {frame->width() / 2, frame->height() - 3}), p.surfaceMuted);
        EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), p.textPrimary);
        EXPECT_EQ(field->findChild<KitLabel *>(QStringLiteral("kitFieldLabel"))->textColor(), p.textSecondary);
        field->setErrorText(QStringLiteral("Слишком короткий"));
        // Looked up through the palette because the error colour has to meet the contrast limit on
        // each theme's own backgrounds.
        const QColor error = kitColor(p, KitColor::Error);
        EXPECT_EQ(pixelOf(frame, {frame->width() / 2, 0}), error);
        // The error is small text under the field: it reads on the page in either theme.
        EXPECT_EQ(field->findChild<KitLabel *>(QStringLiteral("kitFieldError"))->textColor(), error);
        EXPECT_GE(contrastRatio(error, p.background), 4.5);
        EXPECT_GE(contrastRatio(error, p.surface), 4.5);
    }
}

TEST(KitTextAreaTest, CtrlEnterSubmitsAndEnterStartsALine) {
    ThemedHost host(ThemeMode::Dark);
    auto *area = host.add(new KitTextArea(QStringLiteral("Сообщение")));
    host.show();
    QSignalSpy submitted(area, &KitFieldBase::submitted);
    area->editor()->setFocus();
    QTest::keyClicks(area->editor(), QStringLiteral("one"));
    QTest::keyClick(area->editor(), Qt::Key_Return);
    QTest::keyClicks(area->editor(), QStringLiteral("two"));
    EXPECT_EQ(submitted.count(), 0);
    QTest::keyClick(area->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(submitted.count(), 1);
    // The single line break comes from the plain Return. Ctrl+Return must submit without adding
    // one of its own, or the text would end in an extra newline.
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(area->fillColor(), AppPalette::dark().surfaceMuted);
}

TEST(KitSegmentedControlTest, SelectionCarriesTypedValues) {
    ThemedHost host(ThemeMode::Light);
    auto *mode = host.add(new KitSegmentedControl);
    mode->addSegment(QStringLiteral("Системная"), ThemeMode::System);
    mode->addSegment(QStringLiteral("Светлая"), ThemeMode::Light);
    mode->addSegment(QStringLiteral("Тёмная"), ThemeMode::Dark);
    host.show();
    QSignalSpy changed(mode, &KitSegmentedControl::currentIndexChanged);
    QSignalSpy activated(mode, &KitSegmentedControl::activated);

    // Nothing is selected until a caller or the user chooses, and an empty optional says so
    // instead of passing off the first segment as a choice.
    EXPECT_EQ(mode->currentValue<ThemeMode>(), std::nullopt);
    EXPECT_TRUE(mode->setCurrentValue(ThemeMode::Dark));
    EXPECT_EQ(mode->currentIndex(), 2);
    EXPECT_EQ(mode->currentValue<ThemeMode>(), ThemeMode::Dark);
    EXPECT_EQ(mode->currentValue<int>(), std::nullopt); // another type
    // Choosing from code changes the index but is not reported as activated; that signal is
    // expected only after the click below. A handler that saves the user's choice can therefore
    // listen to it without reacting to its own restore.
    EXPECT_EQ(activated.count(), 0);

    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center());
    EXPECT_EQ(mode->currentValue<ThemeMode>(), ThemeMode::Light);
    EXPECT_EQ(activated.count(), 1);
    QTest::keyClick(mode, Qt::Key_Left);
    EXPECT_EQ(mode->currentValue<ThemeMode>(), ThemeMode::System);
    QTest::keyClick(mode, Qt::Key_Left); // stays on the first
    EXPECT_EQ(mode->currentIndex(), 0);
    // Three moves in all: to 2 from code, to 1 by the click, to 0 by the first Left. The second
    // Left finds no segment before the first and emits nothing.
    EXPECT_EQ(changed.count(), 3);

    // A value no segment holds changes nothing.
    auto *plain = new KitSegmentedControl;
    // A segment added without a value answers to its index as an int, so 1 finds the second of the
    // two, while 5 matches neither and leaves the index at -1.
    plain->addSegment(QStringLiteral("Месяц"));
    plain->addSegment(QStringLiteral("Год"));
    EXPECT_FALSE(plain->setCurrentValue(5));
    EXPECT_EQ(plain->currentIndex(), -1);
    EXPECT_TRUE(plain->setCurrentValue(1));
    EXPECT_EQ(plain->currentValue<int>(), 1);
    // This control was never added to a host and has no parent, so the test has to delete it.
    delete plain;
}

TEST(KitChipGroupTest, SelectionFollowsTheMode) {
    struct Case {
        const char *what;
        KitChipGroup::Selection selection;
        // Chip indexes in the order they are clicked; the same index may come twice.
        QList<int> taps;
        // Expected in ascending order, not in the order of the taps: {0, 2, 1, 0} leaves 2 chosen
        // before 1, yet the result is {1, 2}.
        QList<int> selected;
        int changes;
    };
    // In single mode a second tap on the chosen chip neither clears it nor signals, so {1, 1}
    // counts one change. In multiple mode each tap flips its chip: 0 on, 2 on, 1 on, 0 off makes
    // four changes.
    const Case cases[] = {
        {"single moves the choice", KitChipGroup::Selection::Single, {0, 2}, {2}, 2},
        {"single keeps a tapped choice", KitChipGroup::Selection::Single, {1, 1}, {1}, 1},
        {"multiple toggles each", KitChipGroup::Selection::Multiple, {0, 2, 1, 0}, {1, 2}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ThemedHost host(ThemeMode::Light);
        auto *group = host.add(new KitChipGroup(c.selection));
        for (const char *label : {"1 месяц", "3 месяца", "Год"})
            group->addChip(QString::fromUtf8(label));
        host.show();
        QSignalSpy changed(group, &KitChipGroup::selectionChanged);
        for (int tap : c.taps)
            QTest::mouseClick(group->chip(tap), Qt::LeftButton);
        EXPECT_EQ(group->selectedIndexes(), c.selected);
        EXPECT_EQ(changed.count(), c.changes);
    }
}

TEST(KitFlowLayoutTest, AnItemWiderThanTheRowTakesTheRowAndItsHeightThere) {
    ThemedHost host(ThemeMode::Light);
    auto *flow = host.add(new QWidget);
    auto *layout = new KitFlowLayout(flow, 8, 8);
    // With no margins the row width equals the layout's width, which lets the checks below compare
    // with 200 directly.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *shortLabel = new QLabel(QStringLiteral("Версия 3"));
    auto *longLabel = new QLabel(QStringLiteral("Оператор: очень длинное название оператора, которое не помещается в одну строку"));
    longLabel->setWordWrap(true);
    layout->addWidget(shortLabel);
    layout->addWidget(longLabel);
    // Applies the geometry by hand, without showing the window, so both labels are placed for a
    // width of exactly 200.
    layout->setGeometry(QRect(0, 0, 200, 400));
    EXPECT_EQ(shortLabel->width(), shortLabel->sizeHint().width());
    EXPECT_EQ(longLabel->width(), 200);
    // A wrapped label's height depends on its width. Taking the height from its size hint would
    // cut off lines or leave a gap once the label is squeezed to 200.
    EXPECT_EQ(longLabel->height(), longLabel->heightForWidth(200));
    EXPECT_GT(longLabel->y(), shortLabel->y()); // on a row of its own
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so one is added to get
    // the height used. The long label is in the last row and there is no bottom margin.
    EXPECT_EQ(layout->heightForWidth(200), longLabel->geometry().bottom() + 1);
}

TEST(KitPageBarTest, SurfaceBarWithACentredTitleInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *bar = host.add(new KitPageBar(QStringLiteral("Документы")));
        host.show();
        EXPECT_EQ(bar->height(), KitPageBar::kHeight);
        // The top right corner, 3 pixels in from both edges, holds neither the title nor the back
        // button, so the bar's own background shows.
        EXPECT_EQ(pixelOf(bar, QPoint(bar->width() - 3, 3)), host.palette().surface);
        const TextStyle title = bar->titleLabel()->resolvedStyle();
        EXPECT_EQ(title.font.pixelSize(), 17);
        EXPECT_EQ(title.font.weight(), QFont::DemiBold);
        EXPECT_EQ(title.color, host.palette().textPrimary);
        const QRect titleBox = bar->titleLabel()->geometry();
        // Integer halves can round differently for the label and the bar, hence the tolerance of
        // one pixel.
        EXPECT_NEAR(titleBox.center().x(), bar->width() / 2, 1);
    }
}

// An action at the end keeps the title centred; a title too long for the bar is cut, never
// widening the page.
TEST(KitPageBarTest, ActionsKeepTheTitleCentredAndLongTitlesAreCut) {
    ThemedHost host(ThemeMode::Light);
    auto *bar = host.add(new KitPageBar(QStringLiteral("Очень длинное название тарифа · очень длинное имя провайдера")));
    auto *share = new KitIconButton(0xF4BD);
    auto *heart = new KitIconButton(0xF354);
    bar->addAction(share);
    bar->addAction(heart);
    host.show();
    // Positions are mapped into the bar's coordinates, because geometry() is relative to each
    // widget's direct parent and these widgets need not share one.
    const auto inBar = [bar](const QWidget *w) { return QRect(w->mapTo(bar, QPoint()), w->size()); };
    EXPECT_EQ(bar->actions(), (QList<QWidget *>{share, heart}));
    EXPECT_LT(inBar(share).right(), inBar(heart).left());
    // The last action must end within 16 pixels of the bar's right edge. Together with the order
    // check before it, this pins the actions to the end in the order they were added.
    EXPECT_GE(inBar(heart).right(), bar->width() - 16);
    EXPECT_NEAR(inBar(bar->titleLabel()).center().x(), bar->width() / 2, 1);
    EXPECT_GT(inBar(bar->titleLabel()).left(), inBar(bar->backButton()).right());
    EXPECT_LT(inBar(bar->titleLabel()).right(), inBar(share).left());
    // value(0) yields an empty string if no line is shown, so the check fails cleanly instead of
    // reading out of range.
    EXPECT_TRUE(bar->titleLabel()->shownLines().value(0).endsWith(QStringLiteral("…")));
    EXPECT_LE(bar->minimumSizeHint().width(), host.window.width());
}

TEST(KitChipTest, SelectedChipSitsOnTheAccentTintInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *chip = host.add(new KitChip(QStringLiteral("WireGuard")));
        chip->setSelectable(true);
        chip->setCount(12);
        host.layout->addStretch(1);
        host.show();
        const AppPalette &p = host.palette();
        // Inside the outline and above the label and count, so the same point shows the chip's
        // plain fill whatever its text.
        const QPoint inside(chip->width() / 2, 3);
        EXPECT_EQ(pixelOf(chip, inside), p.surface);
        EXPECT_EQ(pixelOf(chip, {chip->width() / 2, 0}), p.border);
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_TRUE(chip->isSelected());
        EXPECT_EQ(pixelOf(chip, {chip->width() / 2, 0}), p.accent);
        EXPECT_EQ(chip->colors().fill, p.accentSoft);
        EXPECT_EQ(chip->colors().label, p.accentStrong);
    }
}

TEST(KitBadgeTest, CountReadsAndHidesWhenEmpty) {
    // Zero and negative counts give an empty text, and anything above 99 is capped at "99+", so 99
    // and 100 are the pair on either side of the limit.
    const std::pair<int, const char *> cases[] = {{-2, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4321, "99+"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(KitBadge::countText(count), QString::fromUtf8(text)) << count;

    ThemedHost host(ThemeMode::Dark);
    auto *badge = host.add(new KitBadge);
    host.show();
    // The host has been shown, yet a badge without a count stays hidden. It must keep doing so, or
    // an empty accent circle would appear.
    EXPECT_FALSE(badge->isVisible());
    badge->setCount(3);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(pixelOf(badge, {badge->width() / 2, 2}), host.palette().accent);
    // Its count is drawn in the label colour of the accent fill: some pixel of the digit is that colour.
    const QImage drawn = badge->grab().toImage();
    // Glyph edges are blended with the fill, so no fixed point is sure to have the pure label
    // colour. The scan looks for a single exact match anywhere and stops at the first.
    bool countDrawn = false;
    for (int y = 0; y < drawn.height() && !countDrawn; ++y)
        for (int x = 0; x < drawn.width() && !countDrawn; ++x)
            countDrawn = drawn.pixelColor(x, y) == host.palette().onAccent;
    EXPECT_TRUE(countDrawn);
    badge->setCount(0);
    EXPECT_FALSE(badge->isVisible());
    // A dot needs no number: it makes the badge visible although the count is still 0, at a fixed
    // 8 by 8.
    badge->setDot(true);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->sizeHint(), QSize(8, 8));
}

TEST(KitAvatarTest, InitialsFromTheName) {
    // Up to two initials come from the first two words that have a letter or digit, upper-cased.
    // Repeated spaces and tabs count as one break, a third word is ignored, and a lone dash is
    // skipped, so the word after it supplies the initial.
    const std::pair<const char *, const char *> cases[] = {
        {"Иван Петров", "ИП"},  {"vpn", "V"},       {"", ""},          {"   ", ""},
        {"анна  мария ольга", "АМ"}, {"  nord\tvpn ", "NV"}, {"123 net", "1N"}, {"— Pelora", "P"},
    };
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(KitAvatar::initialsFor(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

TEST(KitAvatarTest, ColourFromTheNamePlaceholderAndImage) {
    // Case and surrounding spaces do not affect the colour, so the same name typed slightly
    // differently keeps it.
    EXPECT_EQ(KitAvatar::colorFor(QStringLiteral("Nord VPN")), KitAvatar::colorFor(QStringLiteral(" nord vpn")));
    QSet<QRgb> colours;
    for (const char *name : {"Anna", "Boris", "Clara", "Dmitry", "Elena", "Fedor", "Galina", "Igor"})
        colours.insert(KitAvatar::colorFor(QString::fromUtf8(name)).rgba());
    // The set drops repeats, so this asks for at least three different colours from eight names.
    // It does not ask for eight, since names may share a colour.
    EXPECT_GT(colours.size(), 2) << "names spread over the colours";

    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *named = host.add(new KitAvatar(QStringLiteral("Иван Петров"), 40));
        auto *nameless = host.add(new KitAvatar({}, 40));
        // Has the same name as the first avatar, so only the image can account for the different
        // result.
        auto *pictured = host.add(new KitAvatar(QStringLiteral("Иван Петров"), 40));
        QPixmap image(20, 20);
        // A uniform fill keeps its colour when a 20 by 20 image is drawn on a 40 pixel avatar, so
        // the centre can be compared exactly.
        image.fill(QColor(0x12, 0x34, 0x56));
        pictured->setImage(image);
        host.show();
        EXPECT_EQ(pixelOf(named, {20, 4}), KitAvatar::colorFor(QStringLiteral("Иван Петров")));
        EXPECT_TRUE(nameless->showsPlaceholder());
        EXPECT_EQ(pixelOf(nameless, {20, 3}), host.palette().border);
        EXPECT_FALSE(pictured->showsPlaceholder());
        EXPECT_EQ(pixelOf(pictured, {20, 20}), QColor(0x12, 0x34, 0x56));
    }
}

TEST(KitListTileTest, BuildingOneOpensNoWindow) {
    // Must exist before the tile, so that it is watching while the constructor runs. In Qt,
    // showing a child widget that has no parent yet opens it as a window of its own, which would
    // flash on screen.
    WindowShows shows;
    KitListTile tile(QStringLiteral("Документы"), QStringLiteral("Правила и политика"));
    tile.setSubtitle(QStringLiteral("Условия"));
    EXPECT_EQ(shows.text(), "");
}

TEST(KitListTileTest, PartsColoursAndTaps) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *nav = host.add(new KitListTile(QStringLiteral("Документы"), QStringLiteral("Правила и политика")));
        nav->setLeadingIcon(0xF2CE);
        nav->setTrailingChevron();
        auto *toggle = host.add(new KitListTile(QStringLiteral("Вибрация")));
        KitSwitch *vibration = toggle->setTrailingSwitch(false);
        auto *still = host.add(new KitListTile(QStringLiteral("Версия")));
        still->setTrailingText(QStringLiteral("1.0"));
        // Set explicitly, because a tile with trailing text should still be able to serve as a
        // plain, inert row.
        still->setClickable(false);
        host.show();
        const AppPalette &p = host.palette();
        EXPECT_EQ(nav->titleLabel()->textColor(), p.textPrimary);
        EXPECT_EQ(nav->subtitleLabel()->textColor(), p.textSecondary);
        EXPECT_EQ(nav->trailingKind(), KitListTile::Trailing::Chevron);
        EXPECT_FALSE(toggle->subtitleLabel()->isVisible());

        QSignalSpy navTaps(nav, &Pressable::clicked);
        QSignalSpy stillTaps(still, &Pressable::clicked);
        QTest::mouseClick(nav, Qt::LeftButton, {}, QPoint(nav->width() / 2, nav->height() / 2));
        // The same click that counts on the navigation tile must not reach this one's signal, so
        // the two spies are compared after identical input.
        QTest::mouseClick(still, Qt::LeftButton, {}, QPoint(still->width() / 2, still->height() / 2));
        EXPECT_EQ(navTaps.count(), 1);
        EXPECT_EQ(stillTaps.count(), 0);

        // A tap on the row flips its switch.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(20, toggle->height() / 2));
        // The click lands 20 pixels from the left, far from the switch at the trailing end, so the
        // row itself must pass the tap on. The switch started off.
        EXPECT_TRUE(vibration->isChecked());
    }
}

TEST(KitCardTest, VariantsFillAndClickableCardsTap) {
    struct Case {
        KitCard::Variant variant;
        std::function<QColor(const AppPalette &)> fill;
    };
    const Case cases[] = {
        {KitCard::Variant::Outlined, [](auto &p) { return p.surface; }},
        {KitCard::Variant::Filled, [](auto &p) { return p.surfaceMuted; }},
    };
    for (ThemeMode mode : kBothThemes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(ThemedHost::name(mode));
            ThemedHost host(mode);
            auto *card = host.add(new KitCard(c.variant));
            card->contentLayout()->addWidget(new KitLabel(QStringLiteral("Тариф")));
            host.show();
            // Near the right edge at half height the point is past the short label and inside the
            // outline, so it shows the card's fill.
            EXPECT_EQ(pixelOf(card, {card->width() - 4, card->height() / 2}), c.fill(host.palette()));
            QSignalSpy taps(card, &Pressable::clicked);
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() / 2));
            // Cards do not react to clicks unless told to. The same spy then counts the next
            // click, so going from 0 to 1 shows that setClickable(true) made the difference.
            EXPECT_EQ(taps.count(), 0);
            card->setClickable(true);
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() / 2));
            EXPECT_EQ(taps.count(), 1);
        }
    }
}

TEST(KitDividerTest, HairlineInTheDividerColourAfterTheInset) {
    ThemedHost host(ThemeMode::Dark);
    auto *divider = host.add(new KitDivider);
    divider->setInset(46);
    host.show();
    EXPECT_EQ(divider->height(), 1);
    // The inset is 46, so x = 60 is on the line and x = 20 below is in the empty part before it.
    EXPECT_EQ(pixelOf(divider, {60, 0}), AppPalette::dark().divider);
    EXPECT_NE(pixelOf(divider, {20, 0}), AppPalette::dark().divider);
}

TEST(KitDividerTest, ARoleAtAnOpacity) {
    ThemedHost host(ThemeMode::Light);
    auto *divider = host.add(new KitDivider);
    divider->setColor(KitColor::Border, 0.4);
    host.show();
    EXPECT_EQ(divider->lineColor(), withOpacity(AppPalette::light().border, 0.4));
}

// A scope published for part of the tree changes brightness without touching the application's
// palette: the components still follow it.
TEST(KitThemeWatchTest, ScopeBrightnessChangeRestylesWithoutAnApplier) {
    ThemedHost host(ThemeMode::Light);
    auto *label = host.add(new KitLabel(QStringLiteral("Каталог"), &AppTypography::sheetTitle));
    auto *card = host.add(new KitCard);
    host.show();
    // Kept to show that the switch below leaves the application's palette alone, so the restyling
    // cannot have come from a palette change event.
    const QPalette application = QApplication::palette();
    EXPECT_EQ(label->textColor(), AppPalette::light().textPrimary);
    host.scope.themeMode().setValue(ThemeMode::Dark);
    EXPECT_EQ(QApplication::palette(), application);
    // Read straight after setValue(), with no event processing in between, so the label has to
    // follow the scope at once and not on a later pass.
    EXPECT_EQ(label->textColor(), AppPalette::dark().textPrimary);
    EXPECT_EQ(pixelOf(card, {card->width() / 2, card->height() / 2}), AppPalette::dark().surface);
}

namespace {

// A theme extension's colour for the tests: its own value per theme (role 0 and 1).
QColor kitTestExtensionColor(const AppPalette &palette, int role) {
    // Any palette that is not equal to the dark one counts as light.
    const bool dark = palette == AppPalette::dark();
    return role == 0 ? QColor(dark ? 0xFF102030 : 0xFFF0E0D0) : QColor(dark ? 0xFF4DFFC8 : 0xFF16A34A);
}

} // namespace

TEST(KitExtensionColorTest, ComponentsFollowAnExtensionsColourInBothThemes) {
    // The reference keeps the function together with a role number and no finished colour, so it
    // can be resolved against whichever palette is current. Two references to the same function
    // with different roles are unequal.
    const KitColorRef fill = KitExtensionColor{&kitTestExtensionColor, 0};
    const KitColorRef label = KitExtensionColor{&kitTestExtensionColor, 1};
    EXPECT_FALSE(fill.isRole());
    EXPECT_NE(fill, label);
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *button = host.add(new KitIconButton(0xF45E, label));
        button->setFrame(fill, KitColor::Border, 12);
        button->setFocusPolicy(Qt::NoFocus); // no focus wash over the fill
        auto *pill = host.add(new KitPill(QStringLiteral("ACTIVE")));
        pill->setLook(KitPill::Look{fill, label, AppTypography::font(FontRole::Text, 10, 700), 20, 6});
        auto *divider = host.add(new KitDivider);
        divider->setColor(label, 0.5);
        host.show();
        const QColor expectedFill = kitTestExtensionColor(host.palette(), 0);
        EXPECT_EQ(button->frameFillColor(), expectedFill);
        EXPECT_EQ(button->frameOutlineColor(), host.palette().border);
        // At half height, 6 pixels from the left, the point is inside the frame and clear of the
        // centred glyph.
        EXPECT_EQ(pixelOf(button, QPoint(6, button->height() / 2)), expectedFill) << "filled to its edge";
        EXPECT_EQ(pill->fillColor(), expectedFill);
        EXPECT_EQ(pill->labelColor(), kitTestExtensionColor(host.palette(), 1));
        EXPECT_EQ(pill->sizeHint().height(), 20);
        // The opacity is applied after the extension's colour is resolved, just as for a built-in
        // role.
        EXPECT_EQ(divider->lineColor(), withOpacity(kitTestExtensionColor(host.palette(), 1), 0.5));
    }
}
