/*
 * Exercises the kit's interactive controls: chips, a slider, a page stack, a floating button and
 * the accessibility side of pressables. Each test puts its widget in a ThemedHost and acts on it
 * with mouse, keys or direct calls, then reads state, geometry or grabbed pixels. Layout changes
 * are flushed with processEvents before positions are read, and the page slide is moved by setting
 * the animation's time, so its result does not depend on the machine's speed. Haptic pulses and
 * spoken events go to recorders that the tests query afterwards.
 */
#include "app/widgets/kit/themed_host.h"
#include "spoken_events.h"

#include "fakes/recording_haptics.h"
#include "theme/app_palette.h"
#include "utils/app_clock.h"
#include "widgets/kit/controls/app_chip.h"
#include "haptics/app_haptics.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/pages/kit_page_stack.h"
#include "widgets/kit/controls/kit_slider.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>

#include "test_support.h"

TEST(AppChipTest, StylesFollowSelectionAndTheme) {
    const struct {
        bool selected;
        // A function of the palette, so that each row can be checked in both themes.
        std::function<AppChip::Style(const AppPalette &)> expected;
    } cases[] = {
        {true, [](const AppPalette &p) { return AppChip::Style{p.accentSoft, p.accent, p.accentStrong, 600}; }},
        {false, [](const AppPalette &p) { return AppChip::Style{p.surface, p.border, p.textSecondary, 400}; }},
    };
    for (ThemeMode mode : kBothThemes) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(ThemedHost::name(mode)) + (c.selected ? " selected" : " unselected"));
            ThemedHost host(mode);
            auto *chip = host.add(new AppChip(QStringLiteral("Дешевле"), c.selected, {}, 12));
            host.show();
            const AppChip::Style s = chip->style();
            const AppChip::Style e = c.expected(host.palette());
            EXPECT_EQ(s.fill, e.fill);
            EXPECT_EQ(s.border, e.border);
            EXPECT_EQ(s.text, e.text);
            EXPECT_EQ(s.weight, e.weight);
            // Eight pixels from the left at half height the point lies between the border and the
            // start of the label, so the fill shows there.
            EXPECT_EQ(pixelOf(chip, QPoint(8, chip->height() / 2)), e.fill);
            // Line height 1: the font size plus 10 above and below.
            EXPECT_EQ(chip->sizeHint().height(), 12 + 2 * AppChip::kPadV);
        }
    }
    // A theme switch restyles the same chip.
    ThemedHost host(ThemeMode::Light);
    auto *chip = host.add(new AppChip(QStringLiteral("Германия"), true, {}, 13));
    host.show();
    const QColor light = chip->style().fill;
    // The change is a task, and runTask has to run it before the colours are read. The check for a
    // different fill comes first, so a chip that ignored the switch is told apart from one that
    // took a wrong colour.
    runTask(host.scope.setThemeMode(ThemeMode::Dark));
    EXPECT_NE(chip->style().fill, light);
    EXPECT_EQ(chip->style().fill, AppPalette::dark().accentSoft);
}

TEST(AppChipTest, OnlyAChipWithAnActionTakesTaps) {
    // Installed before any tap so that the pulse is recorded. The tap feedback set next is a
    // static setting shared by all chips, and this test does not reset it.
    auto haptics = RecordingHaptics::install([] { return AppClock::nowMs(); });
    // What start-up hands the kit's chip.
    AppChip::setTapFeedback([] { return AppHaptics::chipSquishTap(); });
    ThemedHost host(ThemeMode::Light);
    auto *base = new QWidget;
    base->setMinimumHeight(60);
    host.add(base);
    int taps = 0;
    auto *plain = new AppChip(QStringLiteral("Выбран"), true, {}, 12, base);
    auto *tappable = new AppChip(QStringLiteral("Цена"), false, [&] { ++taps; }, 12, base);
    // The chips are placed directly on the base without a layout, so they need a size by hand, and
    // the second one is moved aside to keep them from overlapping.
    plain->resize(plain->sizeHint());
    tappable->resize(tappable->sizeHint());
    tappable->move(150, 0);
    host.show();

    // Without an action the chip is no target: presses land on what lies under it.
    EXPECT_EQ(base->childAt(plain->geometry().center()), nullptr);
    EXPECT_EQ(base->childAt(tappable->geometry().center()), tappable);
    // QTest delivers the click to the chip itself, bypassing the hit test above, so this also
    // covers a press that reaches it anyway.
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    EXPECT_TRUE(plain->isSelected()) << "looks selected all the same";
    EXPECT_FALSE(plain->isTappable());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(tappable, Qt::LeftButton, {}, tappable->rect().center());
    EXPECT_EQ(taps, 1);
    // The pulse may arrive after the click has returned, so the test waits for the first one
    // before counting.
    ASSERT_TRUE(waitUntil([&] { return !haptics->pulses().isEmpty(); }));
    EXPECT_EQ(haptics->pulses().size(), 1) << "only the tappable chip plays its haptic";
}

TEST(AppChipTest, ALongLabelStaysOnOneLineWithAnEllipsis) {
    ThemedHost host(ThemeMode::Light);
    auto *chip = new AppChip(QStringLiteral("Очень длинное название локации, которое не влезает"), false, {}, 13);
    host.add(chip);
    host.show();
    chip->setFixedWidth(120);
    QApplication::processEvents();
    EXPECT_TRUE(chip->shownText().endsWith(QChar(0x2026)));
    EXPECT_FALSE(chip->shownText().contains(u'\n'));
    // A label that wrapped would have made the chip taller than its one-line hint.
    EXPECT_EQ(chip->height(), chip->sizeHint().height());
}

// Whether the value bubble is painted: its left end is filled with the accent.
static bool sliderBubbleDrawn(KitSlider *slider) {
    const QImage image = slider->grab().toImage();
    const QRectF bubble = slider->valueBubbleRect();
    // The bubble's rectangle is in the widget's logical pixels and the image is in device pixels,
    // so the point is scaled: at a ratio of 2, (14, 10) becomes (28, 20). Four pixels in from the
    // left keeps clear of the number.
    const QPoint probe = (QPointF(bubble.left() + 4, bubble.center().y()) * image.devicePixelRatio()).toPoint();
    return image.pixelColor(probe) == AppPalette::of(slider).accent;
}

TEST(KitSliderTest, SnapsToStepsFromTheMinimum) {
    ThemedHost host(ThemeMode::Light);
    auto *slider = host.add(new KitSlider);
    slider->setRange(300, 10000);
    slider->setSingleStep(100);
    slider->setValue(5000);
    host.show();
    slider->setFixedWidth(300);
    QApplication::processEvents();
    // Finds where the thumb sits at each end by setting the value and reading it back, so the test
    // need not know the track's padding. The second lambda leaves the slider at 10000.
    const QPointF start = [&] {
        slider->setValue(300);
        return slider->thumbCentre();
    }();
    const QPointF end = [&] {
        slider->setValue(10000);
        return slider->thumbCentre();
    }();
    // Positions 50 pixels beyond either end are clamped to the range instead of extrapolated.
    EXPECT_EQ(slider->valueAt(start.x() - 50), 300);
    EXPECT_EQ(slider->valueAt(end.x() + 50), 10000);
    EXPECT_EQ(slider->valueAt((start.x() + end.x()) / 2) % 100, 0);

    // Created after the two lambdas, so their setValue() calls are not counted.
    QSignalSpy changed(slider, &QAbstractSlider::valueChanged);
    const QPoint middle(int((start.x() + end.x()) / 2), int(start.y()));
    QTest::mousePress(slider, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(sliderBubbleDrawn(slider));
    EXPECT_EQ(slider->valueLabel(), QString::number(slider->value()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(sliderBubbleDrawn(slider)) << "the chosen value stays in view";
    EXPECT_GE(changed.size(), 1);
    // Steps count from the minimum. The middle of the range is 5150, which is 4850 above 300 and
    // falls between two steps, so the press must settle on a neighbour such as 5100 or 5200.
    EXPECT_EQ((slider->value() - 300) % 100, 0);

    const int before = slider->value();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), before + 100);
}

TEST(KitPageStackTest, SlidesBetweenPagesAndHidesThoseOutOfView) {
    ThemedHost host(ThemeMode::Light);
    auto *stack = host.add(new KitPageStack);
    for (int i = 0; i < 3; ++i)
        stack->addPage(new QLabel(QString::number(i)));
    // Jumps without a slide, and so gives the stack a settled starting page before it is shown.
    stack->setCurrentIndex(0);
    host.show();
    QSignalSpy settled(stack, &KitPageStack::settled);
    EXPECT_TRUE(stack->page(0)->isVisible());
    EXPECT_FALSE(stack->page(1)->isVisible());

    stack->slideTo(1, 280, QEasingCurve::OutCubic);
    // The index names the target from the start of the slide, so code that reads it midway already
    // gets the new page.
    EXPECT_EQ(stack->currentIndex(), 1);
    ASSERT_TRUE(stack->isSliding());
    // Half of the 280 ms is set directly. OutCubic is then at 1 - 0.5³ = 0.875, so the incoming
    // page is close to its place but not there yet, and its x is still above 0.
    stack->animation()->setCurrentTime(140);
    EXPECT_TRUE(stack->page(0)->isVisible() && stack->page(1)->isVisible()) << "both show while sliding";
    EXPECT_GT(stack->page(1)->x(), 0);
    // Reaching the full duration ends the animation, which is what emits settled and hides the
    // page that was left.
    stack->animation()->setCurrentTime(280);
    EXPECT_FALSE(stack->isSliding());
    EXPECT_EQ(settled.size(), 1);
    EXPECT_FALSE(stack->page(0)->isVisible());
    EXPECT_EQ(stack->page(1)->geometry(), stack->rect());

    stack->setCurrentIndex(2);
    EXPECT_TRUE(stack->page(2)->isVisible());
    EXPECT_FALSE(stack->page(1)->isVisible());
}

TEST(KitFloatingButtonTest, PinnedCircleKeepsItsCornerAboveItsSiblings) {
    ThemedHost host(ThemeMode::Light);
    auto *page = host.add(new QWidget);
    host.show();
    auto *fab = new KitFloatingButton(0xF43D, page);
    // The page is already on screen, and Qt does not show a child added to a visible parent by
    // itself.
    fab->show();
    // Blur 24 drawn 4 inside the edge: the shadow reaches 20 beyond the circle.
    fab->setShadow(KitShadow{Qt::black, 24, -4, QPointF()});
    ASSERT_EQ(fab->size(), QSize(56 + 40, 56 + 40));

    const struct {
        Qt::Corner corner;
        QPoint circleAt; // in a 300 x 200 page, margin 16
    } cases[] = {
        {Qt::TopLeftCorner, {16, 16}},
        {Qt::TopRightCorner, {300 - 16 - 56, 16}},
        {Qt::BottomLeftCorner, {16, 200 - 16 - 56}},
        {Qt::BottomRightCorner, {300 - 16 - 56, 200 - 16 - 56}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.corner));
        // The button is pinned at one page size and then the page is resized, so each case proves
        // that it follows the corner and was not just placed once.
        page->setFixedSize(260, 180);
        fab->pinTo(c.corner, 16);
        page->setFixedSize(300, 200);
        QCoreApplication::processEvents();
        // The margin is measured to the circle, not to the widget, which is larger by the shadow.
        // Pinned top left, the circle is at 16 while the widget itself starts at 16 - 20 = -4.
        EXPECT_EQ(fab->mapTo(page, fab->circleRect().topLeft().toPoint()), c.circleAt);
    }

    // A sibling added later covers the corner until the page's next resize places the button again.
    auto *cover = new QWidget(page);
    cover->setGeometry(page->rect());
    cover->show();
    const QPoint centre = fab->mapTo(page, fab->circleRect().center().toPoint());
    // One pixel more is enough to cause a resize. The last case pinned the button to the bottom
    // right, so it moves down with the edge, and the probe below is shifted by the same pixel.
    page->setFixedSize(300, 201);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->childAt(centre + QPoint(0, 1)), fab);

    // Moved to another parent, it follows that one.
    auto *other = host.add(new QWidget);
    // The pin from the last case, bottom right with margin 16, stays in force: 200 - 16 - 56 = 128
    // and 100 - 16 - 56 = 28. Qt hides a widget when its parent changes, which does not matter
    // here, as only the position is read.
    fab->setParent(other);
    other->setFixedSize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(fab->mapTo(other, fab->circleRect().topLeft().toPoint()), QPoint(200 - 16 - 56, 100 - 16 - 56));
}

TEST(KitFloatingButtonTest, OnlyTheCircleTakesClicksAndTheFillRunsLeftToRight) {
    ThemedHost host(ThemeMode::Dark);
    auto *fab = new KitFloatingButton(0xF43D);
    fab->setShadow(KitShadow{Qt::black, 24, -4, QPointF()});
    host.add(fab);
    host.show();
    QSignalSpy clicked(fab, &QAbstractButton::clicked);
    const QRectF circle = fab->circleRect();
    QTest::mouseClick(fab, Qt::LeftButton, {}, QPoint(4, 4)); // in the shadow
    // This point is inside the circle's bounding square but not the circle: it is 24 pixels from
    // the centre both ways, about 34 in a straight line, against a radius of 28.
    QTest::mouseClick(fab, Qt::LeftButton, {}, (circle.topLeft() + QPointF(4, 4)).toPoint()); // outside the round edge
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(fab, Qt::LeftButton, {}, circle.center().toPoint());
    EXPECT_EQ(clicked.count(), 1);

    EXPECT_EQ(fab->fillColors(), std::pair(host.palette().accent, host.palette().accent)) << "the accent unless told";
    fab->setGradientFill(QColor(Qt::red), QColor(Qt::blue));
    const QImage image = fab->grab().toImage();
    const int y = int(circle.center().y());
    const QColor left = image.pixelColor(int(circle.left()) + 6, y);
    const QColor right = image.pixelColor(int(circle.right()) - 6, y);
    // Six pixels in, the gradient has already begun to mix, so the stronger channel is compared
    // and not an exact colour.
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
}

// What Orca hears of a pressable's states: an on/off state on a check box (a push button's is
// never spoken), a fold changed from the keyboard said aloud (the bridge drops the expanded
// event), and busy heard as busy and unavailable while it keeps the focus.
TEST(PressableAccessibilityTest, StatesAreHeardWhereOrcaSpeaksThem) {
    ThemedHost host(ThemeMode::Light);
    auto *toggle = host.add(new Pressable);
    toggle->setAccessibleName(QStringLiteral("VPN"));
    auto *fold = host.add(new Pressable);
    fold->setAccessibleName(QStringLiteral("Дополнительно"));
    auto *plain = host.add(new Pressable);
    host.show();
    // Starts recording after the setup, so only the state changes made below are collected.
    SpokenEvents spoken;

    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);
    // Even the first call with false counts: it turns the button into a check box and is
    // announced, which is why two changes are expected below.
    toggle->setAccessibleChecked(false);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->role(), QAccessible::CheckBox);
    toggle->setAccessibleChecked(true);
    EXPECT_EQ(spoken.checkedChanges(), QStringList({"VPN not checked", "VPN checked"}));
    toggle->setAccessibleRole(QAccessible::PageTab);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->role(), QAccessible::PageTab) << "an own role stays";

    fold->setAccessibleExpanded(false);
    fold->setAccessibleExpanded(true);
    EXPECT_TRUE(spoken.notifications().isEmpty()) << "changed by the program, away from the focus: nothing said";
    fold->setFocus(Qt::TabFocusReason);
    // The fold was left expanded, so both calls from here on are real changes and each must be
    // spoken.
    fold->setAccessibleExpanded(false);
    QCoreApplication::processEvents(); // each fold in a pass of its own, as keys come
    fold->setAccessibleExpanded(true);
    EXPECT_EQ(spoken.notifications(), QStringList({"свёрнуто", "развёрнуто"}));

    fold->setAccessibleBusy(true);
    // The state is a copy taken at this moment, so it has to be queried again after busy is
    // cleared.
    QAccessible::State state = QAccessible::queryAccessibleInterface(fold)->state();
    EXPECT_TRUE(state.busy && state.disabled);
    EXPECT_TRUE(fold->hasFocus()) << "busy keeps the focus a disabled widget would lose";
    fold->setAccessibleBusy(false);
    state = QAccessible::queryAccessibleInterface(fold)->state();
    EXPECT_FALSE(state.busy || state.disabled);
}
