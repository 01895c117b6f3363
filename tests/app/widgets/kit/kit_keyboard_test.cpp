// The kit's controls for a user without a mouse: Tab reaches each one and rings it in both
// themes, Enter and Space press it, a screen reader reads its name and role; the rail moves with
// the arrows, the lazy list builds the row the arrows move to, and the navigator puts the focus
// on a new page's first control and back on the opener when Escape closes a sheet.

#include "app/widgets/kit/themed_host.h"

#include "shell/widgets/shell_navigation_rail.h"
#include "utils/lazy_list_model.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"

#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <functional>

namespace {

QAccessibleInterface *accessibleOf(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

QWidget *ringOn(QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("kitFocusRing"), Qt::FindDirectChildrenOnly); }

bool closeTo(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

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
        {"app chip", [] { return new AppChip(QStringLiteral("Игры"), false, [] {}); }, QStringLiteral("Игры"),
         QAccessible::Button},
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
             tile->setTrailingSwitch(false);
             return tile;
         },
         QStringLiteral("Тёмная тема"), QAccessible::CheckBox},
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        for (const Component &c : components) {
            SCOPED_TRACE(std::string(c.what) + " " + ThemedHost::name(mode));
            ThemedHost host(mode);
            auto *before = host.add(new KitButton(QStringLiteral("Раньше")));
            QWidget *w = host.add(c.make());
            host.show();
            before->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), w) << "Tab reaches it";

            // The ring: over the control, whole, in the theme's accent.
            QWidget *ring = ringOn(w);
            ASSERT_TRUE(ring && ring->isVisible());
            EXPECT_EQ(ring->geometry(), w->rect());
            EXPECT_TRUE(closeTo(w->grab().toImage().pixelColor(1, w->height() / 2), host.palette().accent))
                << qPrintable(w->grab().toImage().pixelColor(1, w->height() / 2).name());

            QSignalSpy clicks(w, SIGNAL(clicked()));
            QTest::keyClick(w, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 1; })) << "Enter presses it";
            QTest::keyClick(w, Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 2; })) << "Space presses it";

            QAccessibleInterface *a = accessibleOf(w);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Name), c.name);
            EXPECT_EQ(a->role(), c.role);
            if (qobject_cast<KitCard *>(w))
                EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("от 299 ₽ в месяц")) << "the lines below describe it";

            // A mouse press hides the ring; the focus stays.
            QTest::mouseClick(&host.window, Qt::LeftButton, {}, QPoint(2, 2));
            EXPECT_FALSE(ring->isVisible());
        }
    }
}

TEST(KitKeyboardTest, ASwitchRowReportsItsStateAndAFavouriteButtonItsTooltipAfterAChange) {
    ThemedHost host(ThemeMode::Light);
    auto *tile = host.add(new KitListTile(QStringLiteral("Тёмная тема")));
    KitSwitch *toggle = tile->setTrailingSwitch(false);
    auto *favourite = host.add(new KitIconButton(AppIcon::Back));
    favourite->setToolTip(QStringLiteral("В избранное"));
    host.show();
    EXPECT_FALSE(accessibleOf(tile)->state().checked);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(accessibleOf(tile)->state().checked);
    EXPECT_TRUE(accessibleOf(tile)->state().checkable);
    // The tool tip follows the state; the name follows the tool tip.
    favourite->setToolTip(QStringLiteral("Убрать из избранного"));
    EXPECT_EQ(accessibleOf(favourite)->text(QAccessible::Name), QStringLiteral("Убрать из избранного"));
    favourite->setAccessibleName(QStringLiteral("Избранное"));
    favourite->setToolTip(QStringLiteral("В избранное"));
    EXPECT_EQ(accessibleOf(favourite)->text(QAccessible::Name), QStringLiteral("Избранное")) << "a name set on purpose stays";
}

TEST(KitKeyboardTest, TheRailMovesWithTheArrowsAndSwitchesOnEnterAsATabList) {
    ThemedHost host(ThemeMode::Dark);
    auto *before = host.add(new KitButton(QStringLiteral("Раньше")));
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

    QTest::keyClick(rail, Qt::Key_Down);
    EXPECT_EQ(rail->focusedItem(), 2);
    QTest::keyClick(rail, Qt::Key_Down);
    EXPECT_EQ(rail->focusedItem(), 0) << "the arrows wrap";
    EXPECT_TRUE(tapped.isEmpty()) << "moving does not switch";
    QTest::keyClick(rail, Qt::Key_Return);
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped.at(0).at(0).toInt(), 0);
    QTest::keyClick(rail, Qt::Key_Up);
    QTest::keyClick(rail, Qt::Key_Space);
    ASSERT_EQ(tapped.count(), 2);
    EXPECT_EQ(tapped.at(1).at(0).toInt(), 2);

    QAccessibleInterface *list = accessibleOf(rail);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_GE(list->childCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->parent(), list);
        EXPECT_EQ(list->indexOfChild(tab), i);
        names << tab->text(QAccessible::Name);
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Поддержка"), QStringLiteral("Каталог"), QStringLiteral("Профиль")}));
    EXPECT_TRUE(list->child(1)->state().selected);
    rail->setSelectedIndex(2);
    EXPECT_FALSE(list->child(1)->state().selected);
    EXPECT_TRUE(list->child(2)->state().selected);
    EXPECT_TRUE(list->child(2)->state().focused);
}

TEST(KitKeyboardTest, TheListsArrowsAndTabBuildTheRowTheyMoveToAndKeepItInView) {
    ThemedHost host(ThemeMode::Light);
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
    list->layoutNow();

    const auto focusedRow = [&] { return list->rowOf(QApplication::focusWidget()); };
    const auto inView = [&](int row) { return list->viewport()->rect().contains(list->rowRect(row)); };
    after->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_EQ(focusedRow(), list->lastVisibleRow()) << "Shift+Tab into the list: the last row on screen";
    list->scrollToRow(0, LazyList::ScrollHint::Top);
    list->layoutNow();
    list->rowWidget(0)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(focusedRow(), 40);
    EXPECT_TRUE(inView(40));
    EXPECT_EQ(accessibleOf(QApplication::focusWidget())->text(QAccessible::Name), QStringLiteral("Провайдер 40"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), 41) << "Tab goes on in row order, whatever widget the row reuses";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedRow(), 39);
    EXPECT_TRUE(inView(39));
    QSignalSpy clicks(QApplication::focusWidget(), SIGNAL(clicked()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(KitKeyboardTest, APageStartsOnItsFirstControlAndEscapeGivesTheFocusBackToTheOpener) {
    ThemedHost host(ThemeMode::Light);
    auto *nav = host.add(new Navigator);
    auto *first = new QWidget;
    auto *opener = new KitButton(QStringLiteral("Открыть"), KitButton::Variant::Filled, first);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 2; }));
    EXPECT_EQ(QApplication::focusWidget(), back) << "the first control of the new page";

    RouteOptions sheet;
    sheet.kind = RouteKind::Sheet;
    auto *content = new QWidget;
    (new QVBoxLayout(content))->addWidget(new KitButton(QStringLiteral("Копировать")));
    auto shown = nav->push(content, sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 3; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 2; })) << "Escape closes the sheet";
    EXPECT_EQ(QApplication::focusWidget(), back) << "and the focus is back on the page";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; })) << "then goes back a page";
    EXPECT_EQ(QApplication::focusWidget(), opener);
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
    area->setWidgetResizable(true);
    host.window.resize(360, 300);
    host.show();
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), search) << "not the scroll area itself";
    EXPECT_EQ(accessibleOf(search)->text(QAccessible::Name), QStringLiteral("Поиск провайдеров..."));
    auto *email = new KitTextField;
    email->setLabel(QStringLiteral("Email"));
    EXPECT_EQ(accessibleOf(email->lineEdit())->text(QAccessible::Name), QStringLiteral("Email")) << "a field by its label";
    delete email;
    QTest::keyClick(search, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before) << "Shift+Tab from the first control leaves the page";

    // A control Tab reaches below the fold is scrolled into view.
    auto *last = content->findChildren<KitButton *>().last();
    content->findChildren<KitButton *>().at(10)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last);
    EXPECT_TRUE(area->viewport()->rect().contains(QRect(last->mapTo(area->viewport(), QPoint()), last->size())));
}
