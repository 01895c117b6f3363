// The kit's controls for a user without a mouse: Tab reaches each one and rings it in both
// themes, Enter and Space press it, a screen reader reads its name and role; the rail moves with
// the arrows, the lazy list builds the row the arrows move to, and the navigator puts the focus
// on a new page's first control and back on the opener when Escape closes a sheet; Tab goes
// through a page as it reads, a menu moves with the arrows and a tab list is one stop.

#include "app/widgets/kit/themed_host.h"

#include "shell/widgets/shell_navigation_rail.h"
#include "utils/lazy_list_model.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lists/kit_tab_list.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"
#include "accessible_tree.h"
#include "test_support.h"
#include "window_clicks.h"

#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <functional>

namespace {

// Qt caches the interface and owns it, so callers don't delete it, and it must not be used after
// its object is gone.
QAccessibleInterface *accessibleOf(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

// Looks at direct children only, so that the ring of a control nested inside w is not taken for
// w's own. Null when w has no such child, as with a control that draws its ring itself.
QWidget *ringOn(QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("kitFocusRing"), Qt::FindDirectChildrenOnly); }

// Sums the differences of the three colour channels and leaves alpha out. Colours 10 apart in each
// channel sum to 30 and count as close; 20 apart in two channels sum to 40 and do not.
bool closeTo(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

// One row of the table below: a control and what a screen reader must be told about it. It holds a
// factory and not a widget because the control is built anew for each theme, in a host of its own.
struct Component {
    const char *what;
    std::function<QWidget *()> make;
    QString name;
    QAccessible::Role role;
};

} // namespace

TEST(KitKeyboardTest, EveryPressableTakesTabShowsTheRingPressesOnEnterAndSpaceAndHasAName) {
    const Component components[] = {
        {"button", [] { return new KitButton(QStringLiteral("Войти")); }, QStringLiteral("Войти"), QAccessible::Button},
        {"icon button by its tool tip",
         [] {
             auto *b = new KitIconButton(AppIcon::Back);
             b->setToolTip(QStringLiteral("Назад"));
             return b;
         },
         QStringLiteral("Назад"), QAccessible::Button},
        {"chip", [] { return new KitChip(QStringLiteral("Безлимит")); }, QStringLiteral("Безлимит"), QAccessible::Button},
        {"tint chip", [] { return new KitTintChip(QStringLiteral("LTE"), KitTintChip::Look::tinted(KitColor::Accent, 0.1, 0.22)); },
         QStringLiteral("LTE"), QAccessible::Button},
        {"app chip, read with its selection", [] { return new AppChip(QStringLiteral("Игры"), false, [] {}); },
         QStringLiteral("Игры"), QAccessible::CheckBox},
        {"flat text button (a sheet's or a message bar's)",
         [] { return flatTextButton(QStringLiteral("Продолжить"), QStringLiteral("flat"), QColor(Qt::blue)); },
         QStringLiteral("Продолжить"), QAccessible::Button},
        {"check box", [] { return new KitCheckBox(QStringLiteral("Запомнить меня")); }, QStringLiteral("Запомнить меня"),
         QAccessible::CheckBox},
        {"floating button by its tool tip",
         [] {
             auto *b = new KitFloatingButton(AppIcon::Back);
             b->setToolTip(QStringLiteral("Написать"));
             return b;
         },
         QStringLiteral("Написать"), QAccessible::Button},
        {"card by the first line of texts inside it",
         [] {
             auto *card = new KitCard;
             card->setClickable(true);
             // The two labels of this row together make the name, joined by a comma. The label
             // added under the row stays out of the name and is expected as the description
             // instead.
             auto *row = new QHBoxLayout;
             row->addWidget(new KitLabel(QStringLiteral("NordVPN")));
             row->addWidget(new KitLabel(QStringLiteral("4,8")));
             card->contentLayout()->addLayout(row);
             card->contentLayout()->addWidget(new KitLabel(QStringLiteral("от 299 ₽ в месяц")));
             return card;
         },
         QStringLiteral("NordVPN, 4,8"), QAccessible::Button},
        {"list row by its title", [] { return new KitListTile(QStringLiteral("Язык"), QStringLiteral("Русский")); },
         QStringLiteral("Язык"), QAccessible::Button},
        {"list row with a switch, read as the switch",
         [] {
             auto *tile = new KitListTile(QStringLiteral("Тёмная тема"));
             // The switch changes what the row is for a screen reader: the same tile without one
             // is expected as a button in the entry above, with one as a check box, even while the
             // switch is off.
             tile->setTrailingSwitch(false);
             return tile;
         },
         QStringLiteral("Тёмная тема"), QAccessible::CheckBox},
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        for (const Component &c : components) {
            SCOPED_TRACE(std::string(c.what) + " " + ThemedHost::name(mode));
            ThemedHost host(mode);
            // A neighbour placed before the control under test. It holds the focus first, so a
            // single Tab has to land on the control.
            auto *before = host.add(new KitButton(QStringLiteral("Раньше")));
            QWidget *w = host.add(c.make());
            host.show();
            before->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), w) << "Tab reaches it";

            // The ring: over the control, whole, in the theme's ring colour (the floating button
            // draws its own round its circle).
            if (qobject_cast<KitFloatingButton *>(w)) {
                ASSERT_TRUE(KitFocusRing::visibleOn(w));
            } else {
                QWidget *ring = ringOn(w);
                ASSERT_TRUE(ring && ring->isVisible());
                EXPECT_EQ(ring->geometry(), w->rect());
            }
            // The middle of the left edge lies on the outline of a rounded rectangle and of a
            // circle alike, so one sample point serves all the controls, the floating button
            // included.
            EXPECT_TRUE(closeTo(w->grab().toImage().pixelColor(1, w->height() / 2), KitFocusRing::colors(host.palette()).outer))
                << qPrintable(w->grab().toImage().pixelColor(1, w->height() / 2).name());

            // The string form is needed because w is a plain QWidget here, which has no clicked
            // signal to point at; the spy looks the signal up by name in the control's
            // meta-object.
            QSignalSpy clicks(w, SIGNAL(clicked()));
            QTest::keyClick(w, Qt::Key_Return);
            // The click may come at once or after a delay. If it has not come yet, wait() runs the
            // event loop until the next one, and the count is compared again, so a key that clicks
            // twice fails as well. The spy is not cleared, so Space must bring the total to 2.
            EXPECT_TRUE(clicks.count() == 1 || (clicks.wait() && clicks.count() == 1)) << "Enter presses it";
            QTest::keyClick(w, Qt::Key_Space);
            EXPECT_TRUE(clicks.count() == 2 || (clicks.wait() && clicks.count() == 2)) << "Space presses it";

            QAccessibleInterface *a = accessibleOf(w);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Name), c.name);
            EXPECT_EQ(a->role(), c.role);
            if (qobject_cast<KitCard *>(w))
                EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("от 299 ₽ в месяц")) << "the lines below describe it";

            // A mouse press hides the ring; the focus stays.
            QTest::mouseClick(&host.window, Qt::LeftButton, {}, QPoint(2, 2));
            EXPECT_FALSE(KitFocusRing::visibleOn(w));
            if (QWidget *ring = ringOn(w))
                EXPECT_FALSE(ring->isVisible());
        }
    }
}

// The ring stands out on the page and, drawn over the edge of a selected (accent) chip or a
// filled button, one of its lines stands out on the fill, in both themes: 3:1, the measure for
// the outlines of controls.
TEST(KitKeyboardTest, TheRingShowsOnThePageAndOnAnAccentFillInBothThemes) {
    for (const AppPalette *palette : {&AppPalette::light(), &AppPalette::dark()}) {
        const KitFocusRing::Colors ring = KitFocusRing::colors(*palette);
        const char *theme = palette == &AppPalette::light() ? "light" : "dark";
        EXPECT_GE(contrastRatio(ring.outer, palette->background), 3.0) << theme;
        EXPECT_GE(contrastRatio(ring.outer, palette->surface), 3.0) << theme;
        EXPECT_GE(contrastRatio(ring.outer, ring.inner), 3.0) << theme;
        // The checks above don't imply this one. By the usual contrast formula, an accent half way
        // between two lines that are 3:1 apart reaches only about 1.7:1 against either of them.
        EXPECT_GE(std::max(contrastRatio(ring.outer, palette->accent), contrastRatio(ring.inner, palette->accent)), 3.0)
            << theme << ": on an accent fill";
    }
}

TEST(KitKeyboardTest, ASwitchRowReportsItsStateAndAFavouriteButtonItsTooltipAfterAChange) {
    ThemedHost host(ThemeMode::Light);
    auto *tile = host.add(new KitListTile(QStringLiteral("Тёмная тема")));
    // The switch is returned so that the test can read it, but the key below goes to the row: the
    // row holds the focus and passes the change on to its switch.
    KitSwitch *toggle = tile->setTrailingSwitch(false);
    auto *favourite = host.add(new KitIconButton(AppIcon::Back));
    favourite->setToolTip(QStringLiteral("В избранное"));
    host.show();
    EXPECT_FALSE(accessibleOf(tile)->state().checked);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    // The state is asked for again after the key, since state() returns a value and a copy taken
    // earlier would still say unchecked.
    EXPECT_TRUE(accessibleOf(tile)->state().checked);
    EXPECT_TRUE(accessibleOf(tile)->state().checkable);
    // The tool tip follows the state; the name follows the tool tip.
    favourite->setToolTip(QStringLiteral("Убрать из избранного"));
    EXPECT_EQ(accessibleOf(favourite)->text(QAccessible::Name), QStringLiteral("Убрать из избранного"));
    // Until here the name was taken from the tool tip. Once a name is set explicitly it wins, and
    // the next change of the tool tip must not replace it.
    favourite->setAccessibleName(QStringLiteral("Избранное"));
    favourite->setToolTip(QStringLiteral("В избранное"));
    EXPECT_EQ(accessibleOf(favourite)->text(QAccessible::Name), QStringLiteral("Избранное")) << "a name set on purpose stays";
}

TEST(KitKeyboardTest, TheRailMovesWithTheArrowsAndSwitchesOnEnterAsATabList) {
    ThemedHost host(ThemeMode::Dark);
    auto *before = host.add(new KitButton(QStringLiteral("Раньше")));
    // The last argument is the selected index, counted from 0, so the rail starts on the middle
    // one of its three items.
    auto *rail = host.add(new ShellNavigationRail(
        {{AppIcon::Back, QStringLiteral("Поддержка")}, {AppIcon::Back, QStringLiteral("Каталог")}, {AppIcon::Back, QStringLiteral("Профиль")}},
        1));
    host.window.resize(200, 400);
    host.show();
    QSignalSpy tapped(rail, &ShellNavBase::itemTapped);
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rail);
    EXPECT_EQ(rail->focusedItem(), 1) << "the focus starts on the selected tab";
    EXPECT_TRUE(KitFocusRing::visibleOn(rail));

    // The item with the focus goes from 1 to 2 and then, past the last of three, to 0. The rail
    // itself remains the focus widget, so the keys keep going to it and focusedItem() tells where
    // they have led.
    QTest::keyClick(rail, Qt::Key_Down);
    EXPECT_EQ(rail->focusedItem(), 2);
    QTest::keyClick(rail, Qt::Key_Down);
    EXPECT_EQ(rail->focusedItem(), 0) << "the arrows wrap";
    EXPECT_TRUE(tapped.isEmpty()) << "moving does not switch";
    QTest::keyClick(rail, Qt::Key_Return);
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped.at(0).at(0).toInt(), 0);
    // Up from item 0 wraps the other way to item 2, which Space then taps. The spy still holds the
    // first tap, so this one is at index 1.
    QTest::keyClick(rail, Qt::Key_Up);
    QTest::keyClick(rail, Qt::Key_Space);
    ASSERT_EQ(tapped.count(), 2);
    EXPECT_EQ(tapped.at(1).at(0).toInt(), 2);

    QAccessibleInterface *list = accessibleOf(rail);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Разделы"));
    // At least three and not exactly three: the tabs have to be the first children, in order, and
    // others may follow them.
    ASSERT_GE(list->childCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        // A screen reader walks up as well as down, so each tab must name the list as its parent
        // and be found there at the index it was fetched from.
        EXPECT_EQ(tab->parent(), list);
        EXPECT_EQ(list->indexOfChild(tab), i);
        names << tab->text(QAccessible::Name);
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Поддержка"), QStringLiteral("Каталог"), QStringLiteral("Профиль")}));
    // The taps on items 0 and 2 only emitted itemTapped. The rail leaves the selection at 1 until
    // setSelectedIndex is called, which is the job of whoever listens to the signal.
    EXPECT_TRUE(list->child(1)->state().selected);
    rail->setSelectedIndex(2);
    EXPECT_FALSE(list->child(1)->state().selected);
    EXPECT_TRUE(list->child(2)->state().selected);
    // The Up key left the focused item at 2, so the selected and the focused tab are now the same
    // one. The two states are kept apart and can differ, as they did before setSelectedIndex.
    EXPECT_TRUE(list->child(2)->state().focused);
}

TEST(KitKeyboardTest, TheListsArrowsAndTabBuildTheRowTheyMoveToAndKeepItInView) {
    ThemedHost host(ThemeMode::Light);
    // The first function puts each row in kind 0, the number registered with setRowKind below. The
    // second returns the row's own text, which is different for each row.
    LazyVectorModel<QString> model([](const QString &) { return 0; }, [](const QString &s) { return s; });
    std::vector<QString> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(QStringLiteral("Провайдер %1").arg(i));
    model.reset(rows);
    auto *list = host.add(new LazyList);
    list->setRowKind<KitListTile>(0, [&model](KitListTile *tile, int row) { tile->setTitle(model.at(row)); }, 56);
    list->setModel(&model);
    auto *after = host.add(new KitButton(QStringLiteral("После")));
    host.window.resize(360, 400);
    host.show();
    // Lays the rows out at once, so that the keys below find built rows and not a layout that is
    // still pending.
    list->layoutNow();

    // Asks which row the focused widget stands for at this moment. The answer has to be looked up
    // after each key, because the list reuses widgets and the same one can show another row later.
    const auto focusedRow = [&] { return list->rowOf(QApplication::focusWidget()); };
    const auto inView = [&](int row) { return list->viewport()->rect().contains(list->rowRect(row)); };
    after->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(after, Qt::Key_Backtab);
    QCoreApplication::processEvents(); // outside a page the list moves it on once Qt has told of it
    ASSERT_EQ(focusedRow(), list->lastVisibleRow()) << "Shift+Tab into the list: the last row on screen";
    list->scrollToRow(0, LazyList::ScrollHint::Top);
    list->layoutNow();
    // Starts the walk from a known row. The scroll to the top and the layout before it make sure
    // that row 0 has a widget, as the Shift+Tab above left the focus on a row further down.
    list->rowWidget(0)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Forty steps from row 0. Each key was sent to the widget focused at that moment, since a key
    // sent to row 0's widget again would not continue from where the last one led.
    ASSERT_EQ(focusedRow(), 40);
    EXPECT_TRUE(inView(40));
    EXPECT_EQ(accessibleOf(QApplication::focusWidget())->text(QAccessible::Name), QStringLiteral("Провайдер 40"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), 41) << "Tab goes on in row order, whatever widget the row reuses";
    // From row 41, Up leads to 40 and Shift+Tab to 39, so both ways of going back move by one row
    // and can be mixed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedRow(), 39);
    EXPECT_TRUE(inView(39));
    // Created only after the moves, on the widget that shows row 39 now. A spy set up earlier
    // would watch a widget that may stand for a different row.
    QSignalSpy clicks(QApplication::focusWidget(), SIGNAL(clicked()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(KitKeyboardTest, APageStartsOnItsFirstControlAndEscapeGivesTheFocusBackToTheOpener) {
    ThemedHost host(ThemeMode::Light);
    auto *nav = host.add(new Navigator);
    auto *first = new QWidget;
    auto *opener = new KitButton(QStringLiteral("Открыть"), KitButton::Variant::Filled, first);
    // The page has no layout, so its buttons are placed by hand. The one added later goes to y =
    // 80, clear of this one.
    opener->move(10, 10);
    nav->replaceAll(first);
    host.show();
    opener->setFocus(Qt::TabFocusReason);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new KitLabel(QStringLiteral("Заголовок")));
    auto *back = new KitIconButton(AppIcon::Back);
    back->setToolTip(QStringLiteral("Назад"));
    column->addWidget(back);
    column->addWidget(new KitButton(QStringLiteral("Дальше")));
    auto pushed = nav->push(page);
    // The depth counts the base page too: 1 after replaceAll, 2 with this page and 3 with the
    // sheet on top. The wait is needed because the route need not be in place when push returns.
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 2; }));
    // The label stands first in the column but takes no focus, so the first control is the button
    // under it.
    EXPECT_EQ(QApplication::focusWidget(), back) << "the first control of the new page";

    // A sheet starts on its first control that destroys nothing, inside a dialog named by its title.
    RouteOptions sheet;
    sheet.kind = RouteKind::Sheet;
    auto *content = new QWidget;
    auto *sheetColumn = new QVBoxLayout(content);
    sheetColumn->addWidget(new KitLabel(QStringLiteral("Выйти из аккаунта?")));
    // First in the column, yet the focus must pass it over: with the focus here, an Enter right
    // after the sheet opened would press the destructive choice.
    sheetColumn->addWidget(new KitButton(QStringLiteral("Выйти"), KitButton::Variant::Destructive));
    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Text);
    sheetColumn->addWidget(cancel);
    auto shown = nav->push(content, sheet);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 3; }));
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    QAccessibleInterface *dialog = accessibleOf(cancel);
    // Climbs the accessible parents, as other levels may lie between the button and the dialog.
    // The loop also ends at the root, where parent() gives null, and the assertion after it
    // reports that case.
    while (dialog && dialog->role() != QAccessible::Dialog)
        dialog = dialog->parent();
    ASSERT_NE(dialog, nullptr) << "no dialog above the sheet's button";
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Выйти из аккаунта?"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 2; })) << "Escape closes the sheet";
    EXPECT_EQ(QApplication::focusWidget(), back) << "and the focus is back on the page";
    // The second Escape meets a plain page and not a sheet. It goes back from depth 2 to 1, and
    // the focus returns to the button that had it before the page was pushed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 1; })) << "then goes back a page";
    EXPECT_EQ(QApplication::focusWidget(), opener);

    // An opener its page has hidden meanwhile (rebuilt under the sheet): the page's first control.
    auto *other = new KitButton(QStringLiteral("Другое"), KitButton::Variant::Filled, first);
    other->move(10, 80);
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden button could not take the focus at the end of this test.
    other->show();
    auto *again = new QWidget;
    (new QVBoxLayout(again))->addWidget(new KitButton(QStringLiteral("Позже")));
    auto reopened = nav->push(again, sheet);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 2; }));
    // Hidden while the sheet is open, so the control that should get the focus back can no longer
    // take it. The page's first control that can, the other button, must get it instead.
    opener->hide();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), other);
}

// Whatever puts the focus on the page under an open sheet (the page rebuilt under it, the window
// handing the focus back to the control it had before it was deactivated), it goes back into the
// sheet, so Tab and Enter never reach what the sheet covers.
TEST(KitKeyboardTest, TheFocusNeverStaysUnderAnOpenSheet) {
    ThemedHost host(ThemeMode::Light);
    auto *nav = host.add(new Navigator);
    auto *first = new QWidget;
    auto *column = new QVBoxLayout(first);
    auto *under = new KitButton(QStringLiteral("Открыть VPN"), KitButton::Variant::Filled);
    auto *underToo = new KitButton(QStringLiteral("Помощь по заказу"), KitButton::Variant::Outlined);
    column->addWidget(under);
    column->addWidget(underToo);
    nav->replaceAll(first);
    host.show();

    RouteOptions sheet;
    sheet.kind = RouteKind::Sheet;
    auto *content = new QWidget;
    auto *sheetColumn = new QVBoxLayout(content);
    auto *copy = new KitButton(QStringLiteral("Скопировать ссылку"));
    auto *later = new KitButton(QStringLiteral("Позже"), KitButton::Variant::Text);
    sheetColumn->addWidget(copy);
    sheetColumn->addWidget(later);
    // The result is kept in a local for the whole test, although nothing reads it.
    auto shown = nav->push(content, sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 2; }));
    ASSERT_EQ(QApplication::focusWidget(), copy);

    // Tries both buttons of the covered page, so the rule is shown to hold for its first control
    // and also for one further down.
    for (QWidget *taker : {under, underToo}) {
        // This is the reason Qt gives when a window becomes active again and hands the focus back
        // to the control that last had it.
        taker->setFocus(Qt::ActiveWindowFocusReason);
        EXPECT_TRUE(content->isAncestorOf(QApplication::focusWidget())) << "the focus stayed on the page under the sheet";
        // Three Tabs are more than the sheet's two buttons, so at least one of them goes past the
        // last button and has to come round inside the sheet.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(content->isAncestorOf(QApplication::focusWidget())) << "Tab left the sheet";
        }
    }

    // Closed, the sheet hands the page its focus as before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }));
    // The same kind of call that was turned back above must now succeed: the focus is held in the
    // sheet only as long as the sheet is open.
    underToo->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), underToo);
}

TEST(KitKeyboardTest, TabGoesThroughAScrollingPageToItsControlsAndAFieldIsReadByItsPlaceholder) {
    ThemedHost host(ThemeMode::Light);
    auto *before = host.add(new KitButton(QStringLiteral("Раньше")));
    auto *area = host.add(new QScrollArea);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Поиск провайдеров..."));
    column->addWidget(search);
    for (int i = 0; i < 12; ++i)
        column->addWidget(new KitButton(QStringLiteral("Кнопка %1").arg(i)));
    area->setWidget(content);
    // The content takes the width of the area but never less than its own minimum size. The field
    // and twelve buttons don't fit in a window 300 px high, so the page really scrolls.
    area->setWidgetResizable(true);
    host.window.resize(360, 300);
    host.show();
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    // A QScrollArea accepts Tab by default, so without special care the area would be a stop of
    // its own before its first control.
    ASSERT_EQ(QApplication::focusWidget(), search) << "not the scroll area itself";
    EXPECT_EQ(accessibleOf(search)->text(QAccessible::Name), QStringLiteral("Поиск провайдеров..."));
    // Never added to the host, so no parent owns the field and the test deletes it itself. The
    // interface of its line edit must not be used after that.
    auto *email = new KitTextField;
    email->setLabel(QStringLiteral("Email"));
    EXPECT_EQ(accessibleOf(email->lineEdit())->text(QAccessible::Name), QStringLiteral("Email")) << "a field by its label";
    delete email;
    QTest::keyClick(search, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before) << "Shift+Tab from the first control leaves the page";

    // A control Tab reaches below the fold is scrolled into view.
    auto *last = content->findChildren<KitButton *>().last();
    // The buttons are numbered 0 to 11, so index 10 is the last but one and a single Tab leads to
    // the last.
    content->findChildren<KitButton *>().at(10)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last);
    // Maps the widget's whole rectangle into the viewport's coordinates. A control that is partly
    // cut off does not count as in view.
    const auto inView = [area](QWidget *w) {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    };
    EXPECT_TRUE(inView(last));
    // So is one the code gives the focus to (a page handing it back).
    EXPECT_FALSE(inView(search));
    // The field was just found to be out of view, so nothing but the scrolling caused by this call
    // can bring it back.
    search->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(inView(search));
}

namespace {

// A row of a pop-up menu as screens make them: its label inside, the label its value.
class MenuRow : public Pressable {
public:
    explicit MenuRow(const QString &text) {
        setFixedHeight(40);
        (new QHBoxLayout(this))->addWidget(new KitLabel(text));
        // Ends the menu this row is shown in, with the row's text as the result; whoever awaits
        // the menu receives it. The text is captured by copy because the constructor's argument is
        // only a reference and may be gone when the click comes.
        connect(this, &Pressable::clicked, this, [this, text] { Navigator::finish(this, text); });
    }
};

// Gives a placeholder when nothing has the focus or the widget has no interface, so a lost focus
// shows up as a readable difference in a list of names and not as a crash.
QString focusedName() {
    QWidget *w = QApplication::focusWidget();
    QAccessibleInterface *a = w ? accessibleOf(w) : nullptr;
    return a ? a->text(QAccessible::Name) : QStringLiteral("<nothing>");
}

// The names read at the next count stops of Tab (Shift+Tab when back).
QStringList tabThrough(int count, bool back = false) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // The name is read after the key, so the control the walk starts from is not in the list
        // unless the walk comes back to it.
        WindowClicks::key(back ? Qt::Key_Backtab : Qt::Key_Tab);
        names << focusedName();
    }
    return names;
}

} // namespace

TEST(KitKeyboardTest, TabFollowsTheReadingOrderOfAPageWhoseRowsCameAfterItWasBuilt) {
    ThemedHost host(ThemeMode::Light);
    auto *nav = host.add(new Navigator);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *header = new QHBoxLayout;
    header->addWidget(new KitButton(QStringLiteral("Обновить")));
    column->addLayout(header);
    auto *rows = new QVBoxLayout; // filled when the data arrives
    column->addLayout(rows);
    column->addWidget(new KitButton(QStringLiteral("Написать")));
    column->addStretch(1);
    nav->replaceAll(page);
    host.window.resize(360, 480);
    host.show();
    ASSERT_TRUE(WindowClicks::activate(&host.window));
    // Showing the page gives the focus to its first control, possibly a little later. The walk
    // below counts from there, so it must not begin earlier.
    ASSERT_TRUE(waitOnSignal(qApp, &QApplication::focusChanged, [] { return focusedName() == QStringLiteral("Обновить"); }));

    // The data: two rows between the buttons (the first one put above the other), and a button
    // beside the header's.
    rows->addWidget(new KitListTile(QStringLiteral("Второй")));
    // Built after the other row but placed above it. By default Qt's Tab order follows the order
    // in which widgets were added, which would visit this row second and the header's new button
    // last of all.
    rows->insertWidget(0, new KitListTile(QStringLiteral("Первый")));
    header->addWidget(new KitButton(QStringLiteral("Фильтры")));
    // Lets the work that the layout changes have queued run before the first Tab.
    QCoreApplication::processEvents();
    // From the first button five stops go through the other four controls and end on the starting
    // one, which shows the step from the end back to the start.
    EXPECT_EQ(tabThrough(5), QStringList({QStringLiteral("Фильтры"), QStringLiteral("Первый"), QStringLiteral("Второй"),
                                          QStringLiteral("Написать"), QStringLiteral("Обновить")}))
        << "in reading order, then round the page";
    // Back from the first button, the walk starts with the step round to the last control and then
    // reads the page in reverse. Both directions must follow the same order.
    EXPECT_EQ(tabThrough(4, true), QStringList({QStringLiteral("Написать"), QStringLiteral("Второй"),
                                                QStringLiteral("Первый"), QStringLiteral("Фильтры")}));
}

TEST(KitKeyboardTest, AMenuMovesWithTheArrowsPicksOnEnterAndClosesOnEscapeGivingTheFocusBack) {
    ThemedHost host(ThemeMode::Dark);
    auto *nav = host.add(new Navigator);
    auto *page = new QWidget;
    auto *opener = new KitButton(QStringLiteral("Сортировка"));
    (new QVBoxLayout(page))->addWidget(opener, 0, Qt::AlignTop);
    nav->replaceAll(page);
    host.window.resize(360, 480);
    host.show();
    ASSERT_TRUE(WindowClicks::activate(&host.window));

    // One entry for each menu that has closed: the chosen text, or no value when the menu was
    // dismissed.
    std::vector<std::optional<QString>> picks;
    // Holds the task of each opened menu, so that it is not dropped while the menu is still
    // waiting for a choice.
    std::vector<QCoro::Task<>> menus;
    // A coroutine lambda reaches its captures through the closure object and not through a copy in
    // its frame. The closure is a named local that lives to the end of the test, so the captures
    // are still valid when the coroutine resumes after the wait.
    const auto openMenu = [&]() -> QCoro::Task<> {
        // A factory and not a finished widget: the rows are built anew each time the menu is
        // opened.
        ModalContent content = [] {
            auto *menu = new QWidget;
            auto *items = new QVBoxLayout(menu);
            for (const char *text : {"По рейтингу", "По цене", "По отзывам"})
                items->addWidget(new MenuRow(QString::fromUtf8(text)));
            return menu;
        };
        RouteOptions options;
        options.name = QStringLiteral("sortMenu");
        // The anchor is in global coordinates: the opener's top left corner mapped to the screen,
        // with the opener's own size.
        const QRect anchor(opener->mapToGlobal(QPoint()), opener->size());
        // The entry is added only after the menu has given its result, so the size of picks tells
        // the test that a menu has closed and its coroutine has gone on.
        picks.push_back(co_await showMenu<QString>(opener, anchor, std::move(content), std::move(options)));
    };
    QObject::connect(opener, &QAbstractButton::clicked, opener, [&] { menus.push_back(openMenu()); });

    opener->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 2; })) << "Enter opens the menu";
    EXPECT_EQ(focusedName(), QStringLiteral("По рейтингу"));
    // The rows are plain Pressables that set no role themselves; inside a menu they must still be
    // read as its items.
    EXPECT_EQ(accessibleOf(QApplication::focusWidget())->role(), QAccessible::MenuItem);
    QStringList moves;
    // Starting on the first row, two Downs reach the third, the next wraps to the first, and Up
    // wraps back to the third. End stays there, Home returns to the first, and the last Down
    // leaves the second row focused, which Enter then picks.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_Down}) {
        WindowClicks::key(key);
        moves << focusedName();
    }
    EXPECT_EQ(moves, QStringList({QStringLiteral("По цене"), QStringLiteral("По отзывам"), QStringLiteral("По рейтингу"),
                                  QStringLiteral("По отзывам"), QStringLiteral("По отзывам"), QStringLiteral("По рейтингу"),
                                  QStringLiteral("По цене")}))
        << "round at the ends";
    EXPECT_TRUE(KitFocusRing::visibleOn(QApplication::focusWidget()));
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picks.size() == 1; }));
    ASSERT_TRUE(picks[0].has_value());
    EXPECT_EQ(*picks[0], QStringLiteral("По цене"));
    EXPECT_EQ(QApplication::focusWidget(), opener) << "the focus is back on the opener";

    // The menu opens a second time, now with Space, which also shows that the opener really had
    // its focus back and can be used again.
    WindowClicks::key(Qt::Key_Space);
    ASSERT_TRUE(waitOnSignal(nav, &Navigator::routesChanged, [&] { return nav->depth() == 2; }));
    // Moves off the first row before Escape, so the test also shows that a row that merely has the
    // focus is not taken as the choice.
    WindowClicks::key(Qt::Key_Down);
    WindowClicks::key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picks.size() == 2; })) << "Escape closes it";
    EXPECT_FALSE(picks[1].has_value());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST(KitKeyboardTest, ATabListIsOneStopWhoseTabsTheArrowsMoveThroughAndEnterSelects) {
    ThemedHost host(ThemeMode::Light);
    auto *nav = host.add(new Navigator);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new KitButton(QStringLiteral("Раньше")));
    auto *tabs = new KitTabList(QStringLiteral("Статусы"));
    for (const char *label : {"Активные", "Неоплаченные", "Ошибки", "Отклонённые"}) {
        auto *tab = new Pressable;
        tab->setFixedSize(120, 40);
        (new QHBoxLayout(tab))->addWidget(new KitLabel(QString::fromUtf8(label)));
        // Read before addTab, so the count is the index this tab is about to get: 0 for the first,
        // 3 for the last. It is captured by copy, as the variable ends with this turn of the loop.
        const int index = tabs->count();
        QObject::connect(tab, &Pressable::clicked, tabs, [tabs, index] { tabs->setSelectedIndex(index); });
        tabs->addTab(tab);
    }
    tabs->setSelectedIndex(1);
    column->addWidget(tabs);
    column->addWidget(new KitButton(QStringLiteral("После")));
    column->addStretch(1);
    nav->replaceAll(page);
    // Four tabs of 120 px need at least 480 px, so in 300 px the later ones start out of sight.
    host.window.resize(300, 300); // narrower than the tabs: the row scrolls
    host.show();
    ASSERT_TRUE(WindowClicks::activate(&host.window));
    ASSERT_TRUE(waitOnSignal(qApp, &QApplication::focusChanged, [] { return focusedName() == QStringLiteral("Раньше"); }));

    // The row has four tabs, yet it takes one stop on the way from the button before it to the
    // button after it.
    EXPECT_EQ(tabThrough(2), QStringList({QStringLiteral("Неоплаченные"), QStringLiteral("После")}))
        << "Tab stops at the selected tab only";
    EXPECT_EQ(tabThrough(1, true), QStringList({QStringLiteral("Неоплаченные")}));
    EXPECT_TRUE(KitFocusRing::visibleOn(tabs->tab(1)));
    QStringList moves;
    // From tab 1, Right leads to 2, to 3 and round to 0; Left goes round to 3, Home to 0, and the
    // last Left to 3 again. So the walk ends on the last tab while tab 1 is still the selected
    // one.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_Left}) {
        WindowClicks::key(key);
        moves << focusedName();
    }
    EXPECT_EQ(moves, QStringList({QStringLiteral("Ошибки"), QStringLiteral("Отклонённые"), QStringLiteral("Активные"),
                                  QStringLiteral("Отклонённые"), QStringLiteral("Активные"), QStringLiteral("Отклонённые")}));
    EXPECT_EQ(tabs->selectedIndex(), 1) << "moving does not select";
    QWidget *last = tabs->tab(3);
    // The last tab begins at 360 px or further in the unscrolled row, beyond the window's 300 px,
    // so it fits inside the window only if the row has scrolled with the focus.
    EXPECT_TRUE(QRect(QPoint(), host.window.size()).contains(QRect(last->mapTo(&host.window, QPoint()), last->size())))
        << "the focused tab is scrolled into view";
    WindowClicks::key(Qt::Key_Return);
    // Enter clicks the focused tab, which runs the handler connected when the tab was made, and
    // only now does the selection leave tab 1.
    EXPECT_EQ(tabs->selectedIndex(), 3);
    EXPECT_EQ(tabThrough(1), QStringList({QStringLiteral("После")}));
    // The stop has moved with the selection: coming back from the button after the list, Shift+Tab
    // enters at tab 3 and no longer at tab 1.
    EXPECT_EQ(tabThrough(1, true), QStringList({QStringLiteral("Отклонённые")})) << "back on the selected tab";

    QAccessibleInterface *list = accessibleOf(tabs);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Статусы"));
    QAccessibleInterface *tab = accessibleOf(tabs->tab(3));
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_TRUE(tab->state().selected);
    EXPECT_FALSE(accessibleOf(tabs->tab(1))->state().selected);
}

namespace {

// A page as the catalogue builds it: a bar with a field and a chip laid over a long list as the
// list's own child (the rows scroll under it), inside a navigator's page.
struct ListUnderABar {
    // Builds and shows the whole page, so a test can send keys straight away. The row callback
    // captures this and the list is given the address of model, so the object must stay where it
    // was built and must not be copied or moved.
    explicit ListUnderABar(ThemedHost &host) {
        std::vector<QString> names;
        for (int i = 0; i < 200; ++i)
            names.push_back(QStringLiteral("Провайдер %1").arg(i));
        model.reset(names);
        auto *nav = host.add(new Navigator);
        list = new LazyList;
        list->setRowKind<KitListTile>(0, [this](KitListTile *tile, int row) { tile->setTitle(model.at(row)); }, 56);
        // Leaves the height of the bar free above row 0, so the first row starts below the bar
        // when the list is at its top. It must equal the covered height set below and the height
        // of the bar itself.
        list->setContentPadding(QMargins(0, kBar, 0, 0));
        list->setModel(&model);
        // The padding scrolls away with the rows, the bar does not. This tells the list that the
        // top strip of its viewport stays hidden, so that a row under the bar does not count as in
        // view.
        list->setCoveredTop(kBar);
        // A child of the list and not of its viewport, so it stays in place while the rows scroll.
        bar = new QWidget(list);
        field = new QLineEdit(bar);
        field->setPlaceholderText(QStringLiteral("Поиск провайдеров…"));
        field->setGeometry(8, 8, 200, 32);
        chip = new KitChip(QStringLiteral("Все"), bar);
        chip->setGeometry(8, 48, 80, 32);
        nav->replaceAll(list);
        host.window.resize(360, 500);
        host.show();
        // Placed only after the window is shown, when the viewport has its real size, and then
        // raised so that it lies above the viewport and hides the rows passing under it.
        bar->setGeometry(list->viewport()->geometry().left(), 0, list->viewport()->width(), kBar);
        bar->raise();
        list->layoutNow();
    }

    // -1 when the focus is not in a row, for instance on the field or the chip of the bar.
    int focusedRow() const { return list->rowOf(QApplication::focusWidget()); }
    // The focused control shows whole between the bar and the list's bottom.
    bool focusInView() const {
        QWidget *w = QApplication::focusWidget();
        const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the strict
        // comparison: in a viewport 500 px high a bottom of 499 still fits. At the top, y = 90 is
        // the first line below the bar.
        return r.top() >= kBar && r.bottom() < list->viewport()->height();
    }

    static constexpr int kBar = 90;
    LazyVectorModel<QString> model{[](const QString &) { return 0; }, [](const QString &s) { return s; }};
    LazyList *list;
    QWidget *bar;
    QLineEdit *field;
    KitChip *chip;
};

} // namespace

TEST(KitKeyboardTest, ABarLaidOverAListIsInTheAccessibilityTreeAScreenReaderWalks) {
    ThemedHost host(ThemeMode::Light);
    ListUnderABar page(host);
    auto *strip = host.add(new QScrollArea);
    // A child of the scroll area itself and not of a widget set as its content, so a tree that
    // listed just the area's viewport and scroll bars would miss it.
    auto *floating = new KitButton(QStringLiteral("Написать"), KitButton::Variant::Filled, strip); // over the area

    // The list mixes several widget types, so the casts give the loop one common type. An empty
    // answer means the widget was reached; otherwise the text says why it was not and becomes the
    // failure message.
    for (QWidget *w : {static_cast<QWidget *>(page.field), static_cast<QWidget *>(page.chip),
                       static_cast<QWidget *>(floating), page.list->rowWidget(0)})
        EXPECT_EQ(AccessibleTree::whyUnreached(w), QString()) << w->metaObject()->className();

    // What a screen reader finds focused, walking down from the application.
    page.chip->setFocus(Qt::TabFocusReason);
    const QStringList focused = AccessibleTree::dump(true);
    // Exactly one entry: with two things reported as focused, a screen reader could not tell where
    // the user is. The failure message prints the whole tree.
    ASSERT_EQ(focused.size(), 1) << qPrintable(AccessibleTree::dump().join(QLatin1Char('\n')));
    EXPECT_TRUE(focused.first().contains(QStringLiteral("Button 'Все'"))) << qPrintable(focused.first());
    page.field->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(AccessibleTree::dump(true).join(QString()).contains(QStringLiteral("'Поиск провайдеров…'")))
        << qPrintable(AccessibleTree::dump(true).join(QLatin1Char('\n')));
}

namespace {

// A list of text rows (nothing to focus: a click there lands on the list's ground) with a chip
// at the top of every tenth row, above a tall margin, as a section's sort chips are.
struct TextListWithChips {
    // Builds a list of 60 rows in which rows 0, 10, 20 and so on up to 50 hold a chip and the
    // others are labels that take no focus. Tab therefore has long stretches with nowhere to stop.
    explicit TextListWithChips(ThemedHost &host) {
        std::vector<int> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back(i);
        model.reset(rows);
        auto *nav = host.add(new Navigator);
        list = new LazyList;
        LazyRowKind chips;
        chips.create = [] {
            auto *row = new QWidget;
            auto *column = new QVBoxLayout(row);
            // The 80 px below the chip let the foot of the row be on screen while its chip, near
            // the top, is already out of sight.
            column->setContentsMargins(16, 8, 16, 80);
            column->addWidget(new KitChip(QStringLiteral("Сначала новые")));
            return row;
        };
        // Nothing to fill in, as the chip says the same in each row; a reused widget needs no
        // update.
        chips.bind = [](QWidget *, int) {};
        list->setRowKind(kChips, std::move(chips));
        list->setRowKind<QLabel>(kText, [](QLabel *label, int row) {
            label->setText(QStringLiteral("Отзыв %1").arg(row));
            label->setMinimumHeight(100);
        }, 100);
        list->setModel(&model);
        nav->replaceAll(list);
        host.window.resize(360, 500);
        host.show();
        list->layoutNow();
    }

    // The chip of row, when it is built.
    QWidget *chipOf(int row) const {
        // Null for a row the list has no widget for at the moment, and for a text row, which has
        // no chip. The answer holds until the list lays its rows out again.
        QWidget *w = list->rowWidget(row);
        return w ? w->findChild<KitChip *>() : nullptr;
    }
    bool focusInView() const {
        QWidget *w = QApplication::focusWidget();
        const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
        return r.top() >= 0 && r.bottom() < list->viewport()->height();
    }
    // A click at the middle of a text row on screen, through the window.
    void clickGround(int row) const {
        // The assertions here return from this helper and not from the test that calls it, so
        // after a failure the test goes on without the click.
        const QRect r = list->rowRect(row);
        ASSERT_TRUE(r.top() >= 0 && r.bottom() < list->viewport()->height()) << "row " << row << " on screen";
        QWidget *window = list->window();
        const QPoint at = list->viewport()->mapTo(window, r.center());
        // Makes sure that a label is what lies under the point. A click on a chip would give the
        // chip the focus, and the list would not get it.
        ASSERT_TRUE(qobject_cast<QLabel *>(WindowClicks::hitTest(window, at)));
        WindowClicks::click(window, at);
    }

    static constexpr int kChips = 0;
    static constexpr int kText = 1;
    // Each item is its own row number, so its kind follows from the number alone: 20 % 10 is 0 and
    // gives a chip row, 21 gives a text row.
    LazyVectorModel<int> model{[](const int &row) { return row % 10 == 0 ? kChips : kText; },
                               [](const int &row) { return QString::number(row); }};
    LazyList *list;
};

} // namespace

// A click on a list's ground gives the list the keys that scroll it; Tab from there goes on from
// where it was clicked (Shift+Tab back), to a stop brought into view, never to one built out of sight.
// A part rebuilt in place (a card built anew when its own button changed what it shows) takes
// the focus where the old one held it: on the widget of the same name in the new one, the same
// one of several, or on the new part itself; a focus held elsewhere stays where it is.
TEST(KitKeyboardTest, APartSwappedInTakesTheFocusWhereTheOldOneHeldIt) {
    const auto card = [] {
        auto *w = new QWidget;
        // Makes the card a focus target itself, which the case of the part itself needs.
        w->setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(w);
        // Two buttons share a name on purpose: a search by name alone would find the first, so the
        // place among those of the same name has to be kept too.
        for (const char *name : {"compare", "favourite", "chip", "chip"}) {
            auto *b = new QPushButton(QString::fromLatin1(name));
            b->setObjectName(QString::fromLatin1(name));
            row->addWidget(b);
        }
        return w;
    };
    struct Case {
        // Both functions get the outside field as well, so a case can place the focus there and
        // expect it untouched. The first looks in the old card, the second in the new one.
        const char *what;
        std::function<QWidget *(QWidget *current, QWidget *outside)> focus; // gives the focus, says what held it
        std::function<QWidget *(QWidget *next, QWidget *outside)> expected;
    };
    const Case cases[] = {
        {"a named button", [](QWidget *c, QWidget *) { return c->findChild<QWidget *>(QStringLiteral("favourite")); },
         [](QWidget *n, QWidget *) { return n->findChild<QWidget *>(QStringLiteral("favourite")); }},
        {"the second of two of a name", [](QWidget *c, QWidget *) { return c->findChildren<QWidget *>(QStringLiteral("chip")).at(1); },
         [](QWidget *n, QWidget *) { return n->findChildren<QWidget *>(QStringLiteral("chip")).at(1); }},
        {"the part itself", [](QWidget *c, QWidget *) { return c; }, [](QWidget *n, QWidget *) { return n; }},
        {"a field beside it", [](QWidget *, QWidget *o) { return o; }, [](QWidget *, QWidget *o) { return o; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ThemedHost host(ThemeMode::Light);
        auto *outside = host.add(new QLineEdit);
        QWidget *current = host.add(card());
        host.show();
        host.window.activateWindow();
        // Without an active window the application has no focus widget, and the comparisons below
        // could not hold.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
        QWidget *held = c.focus(current, outside);
        held->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), held);
        QWidget *next = card();
        // From here on held must not be used where it was part of the old card; the expected
        // widget is looked up in the new card instead.
        swapLayoutWidget(host.layout, current, next, -1);
        // Runs what the swap has queued, so the check sees where the focus settles and not a state
        // in between.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.expected(next, outside));
    }
}

TEST(KitKeyboardTest, TabFromWhereAListWasClickedLandsOnAStopInView) {
    ThemedHost host(ThemeMode::Light);
    TextListWithChips page(host);
    // Row 10's chip just above the view, the foot of its row on screen.
    page.list->scrollToRow(10, LazyList::ScrollHint::Top);
    page.list->layoutNow();
    // Row 10 was just scrolled to the top, so moving on by its height less 20 px leaves its last
    // 20 px on screen. They lie within the 80 px margin under the chip, so the chip itself is
    // above the view.
    page.list->verticalScrollBar()->setValue(page.list->scrollOffset() + page.list->rowRect(10).height() - 20);
    page.list->layoutNow();
    ASSERT_NE(page.chipOf(10), nullptr) << "built above the view";
    // The first visible row is 10, of which just the foot shows, so this is row 12: a text row
    // with its nearest chips in rows 10 and 20.
    const int clicked = page.list->firstVisibleRow() + 2;
    ASSERT_EQ(page.list->rowRect(clicked).height(), 100);

    struct Case {
        bool back;
        int row; // whose chip takes the focus
    };
    // From row 12, Tab must go forward to the chip of row 20, eight rows on, and Shift+Tab back to
    // that of row 10, which is built but above the view. Either way the list has to scroll before
    // the chip shows.
    for (const Case &c : {Case{false, 20}, Case{true, 10}}) {
        SCOPED_TRACE(c.back ? "Shift+Tab" : "Tab");
        page.clickGround(clicked);
        ASSERT_EQ(QApplication::focusWidget(), page.list) << "the keys that scroll it";
        WindowClicks::key(c.back ? Qt::Key_Backtab : Qt::Key_Tab, c.back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(page.list->rowOf(QApplication::focusWidget()), c.row);
        EXPECT_EQ(QApplication::focusWidget(), page.chipOf(c.row));
        EXPECT_TRUE(page.focusInView());
        // Back where it was.
        page.list->scrollToRow(10, LazyList::ScrollHint::Top);
        // The key has scrolled the list, so the view is set up again as at the start; otherwise
        // the next turn would click a row that may not be on screen.
        page.list->layoutNow();
        page.list->verticalScrollBar()->setValue(page.list->scrollOffset() + page.list->rowRect(10).height() - 20);
        page.list->layoutNow();
    }
}

TEST(KitKeyboardTest, TheFocusOnAListNeverSitsOutOfSight) {
    ThemedHost host(ThemeMode::Light);
    ListUnderABar page(host);
    page.list->scrollToRow(60, LazyList::ScrollHint::Top);
    page.list->layoutNow();

    // Tab from the bar over a scrolled list: the first row on screen, below the bar; a screen
    // reader hears that row and no other on the way.
    page.chip->setFocus(Qt::TabFocusReason);
    // Created after the chip has the focus, so that the log holds what the Tab key causes and not
    // the preparation for it.
    FocusEventLog heard;
    WindowClicks::key(Qt::Key_Tab);
    EXPECT_EQ(page.focusedRow(), page.list->firstVisibleRow());
    EXPECT_TRUE(page.focusInView());
    EXPECT_EQ(heard.wrongBesidesFocus().toStdString(), "");

    // Keys that move the view move the focus with it.
    struct Case {
        Qt::Key key;
        const char *what;
    };
    // The keys run one after another from the row that Tab entered, and each turn goes on from the
    // last one's position. After End the list is at its last row, so Home has the whole length to
    // cross.
    for (const Case &c : {Case{Qt::Key_PageDown, "PageDown"}, Case{Qt::Key_PageUp, "PageUp"}, Case{Qt::Key_End, "End"},
                          Case{Qt::Key_Home, "Home"}}) {
        SCOPED_TRACE(c.what);
        // Each key is judged by its own events; without this a wrong announcement would be
        // reported again for the keys after it.
        heard.clear();
        WindowClicks::key(c.key);
        ASSERT_GE(page.focusedRow(), 0);
        EXPECT_TRUE(page.focusInView()) << "on row " << page.focusedRow();
        EXPECT_TRUE(KitFocusRing::visibleOn(QApplication::focusWidget()));
        EXPECT_EQ(heard.wrongBesidesFocus().toStdString(), "");
    }
    EXPECT_EQ(page.focusedRow(), 0) << "Home: the first row";

    // Tab past the last row comes round to the bar, and the next lap enters the list at its top.
    WindowClicks::key(Qt::Key_End);
    // Row 199 is the last of 200, counted from 0.
    ASSERT_EQ(page.focusedRow(), 199);
    WindowClicks::key(Qt::Key_Tab);
    ASSERT_EQ(page.focusedRow(), -1) << "out past the end";
    QCoreApplication::processEvents();
    // Takes as many Tabs as it needs to pass the bar's controls and stops as soon as the focus is
    // in a row. The limit of four keeps a lap that never enters the list from going on for ever.
    for (int i = 0; i < 4 && page.focusedRow() < 0; ++i)
        WindowClicks::key(Qt::Key_Tab);
    // The list was left at its far end, yet coming in from the bar must lead to row 0 and not to
    // the rows that were last on screen.
    EXPECT_EQ(page.focusedRow(), 0);

    // Given by the code (a page that closes hands it back) to a row scrolled a little away: shown.
    page.list->scrollToRow(120, LazyList::ScrollHint::Top);
    page.list->layoutNow();
    QWidget *row = page.list->rowWidget(page.list->firstVisibleRow());
    const int at = page.list->rowOf(row);
    // 200 px is enough to move the row out of sight above but little enough that the list still
    // keeps its widget, which the assertion below confirms: the pointer must stand for the same
    // row.
    page.list->verticalScrollBar()->setValue(page.list->scrollOffset() + 200);
    page.list->layoutNow();
    ASSERT_EQ(page.list->rowOf(row), at) << "still built above the view";
    // Takes the focus out of the list first, so that giving it to the row is a real change that
    // the list can react to.
    page.field->setFocus(Qt::OtherFocusReason);
    row->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(page.focusedRow(), at);
    EXPECT_TRUE(page.focusInView());
}
