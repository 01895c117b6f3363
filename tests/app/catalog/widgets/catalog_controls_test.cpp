/*
 * Exercises the catalogue's tab header, search bar and filter pills through their geometry,
 * painted pixels, callbacks and haptics. Each test adds widgets to a themed host and shows it
 * before measuring; after a later layout change, events are processed first. Tests that involve
 * haptics or callbacks share a fixture with a virtual clock, and a result due after a haptic
 * pattern appears only once the test advances that clock. Typing and clicks go through synthetic
 * Qt events, so the real event handlers run.
 */
#include "app/widgets/kit/themed_host.h"

#include "catalog/widgets/catalog_filter_pills.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/controls/text_editing_controller.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <functional>
#include <map>

namespace {

// Subtracted from every haptic timestamp, so the logs show small offsets such as "medium@40"
// whatever the absolute start.
constexpr qint64 kControlsClockStart = 1'700'000'000'000;

QStringList controlsLines(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

// A log as one readable line for comparisons.
std::string controlsLog(const QStringList &lines) { return lines.join(QStringLiteral(", ")).toStdString(); }

// A test on the virtual clock with recording haptics (times from the test's start).
class CatalogControlsTest : public ::testing::Test {
protected:
    // The lambda reads the clock at each pulse, so a pulse played after the test has advanced by
    // 1100 ms is logged as "@1100". It captures the fixture, whose clock member already exists by
    // the time SetUp runs.
    void SetUp() override {
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kControlsClockStart; });
    }

    ScopedVirtualClock clock{kControlsClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
};

// The fixed 40 px side lets the layout checks use plain sums such as 16 + 40 + 4. The button has
// no parent until a header slot takes it.
QPushButton *headerButton(const QString &text) {
    auto *button = new QPushButton(text);
    button->setFixedSize(40, 40);
    return button;
}

} // namespace

// --- CatalogTabHeader ---

TEST(CatalogTabHeaderTest, TitlesAndFillInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *plain = host.add(new CatalogTabHeader(QStringLiteral("Каталог"), QStringLiteral("Каталог провайдеров подключения")));
        auto *onPage = host.add(new CatalogTabHeader(QStringLiteral("Фильтры"), QString()));
        // This names a palette role, so the fill differs between the two themes, unlike the
        // literal colour set at the end of the loop.
        onPage->setBackgroundColor(KitColor::Background);
        host.show();
        const AppPalette &p = host.palette();
        EXPECT_EQ(plain->titleLabel()->plainText(), QStringLiteral("Каталог"));
        EXPECT_EQ(plain->subtitleLabel()->plainText(), QStringLiteral("Каталог провайдеров подключения"));
        EXPECT_EQ(plain->titleLabel()->textColor(), p.textPrimary);
        EXPECT_EQ(plain->subtitleLabel()->textColor(), p.textSecondary);
        EXPECT_EQ(plain->titleLabel()->font().pixelSize(), 20);
        EXPECT_EQ(plain->titleLabel()->font().weight(), QFont::Bold);
        EXPECT_EQ(plain->subtitleLabel()->font().pixelSize(), 12);
        EXPECT_EQ(plain->fillColor(), p.surface);
        // The point (2, 2) lies inside the header's padding, where no title can cover the fill.
        EXPECT_EQ(pixelOf(plain, QPoint(2, 2)), p.surface);
        EXPECT_EQ(onPage->fillColor(), p.background);
        EXPECT_EQ(pixelOf(onPage, QPoint(2, 2)), p.background);
        // A fixed colour stays what it is.
        onPage->setBackgroundColor(QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(pixelOf(onPage, QPoint(2, 2)), QColor(0x10, 0x20, 0x30));
    }
}

TEST(CatalogTabHeaderTest, ControlsAroundTheTitlesAndTheBottomWidget) {
    ThemedHost host(ThemeMode::Light);
    host.window.resize(400, 300);
    auto *header = host.add(new CatalogTabHeader(QStringLiteral("Справка"), QStringLiteral("Ответы без перехода на сайт")));
    host.layout->addStretch(1);
    // Without margins the header spans the whole window width, and the stretch added above takes
    // the spare height, so the header keeps its natural height for the check on its bottom edge.
    host.layout->setContentsMargins(0, 0, 0, 0);
    host.show();

    // Neither leading nor trailing: the titles take the whole width inside 16 px of padding.
    QWidget *title = header->titleLabel();
    EXPECT_EQ(title->geometry().left(), 16);
    EXPECT_EQ(title->width(), header->width() - 32);
    EXPECT_EQ(title->geometry().top(), 12);

    auto *back = headerButton(QStringLiteral("<"));
    auto *help = headerButton(QStringLiteral("?"));
    header->setLeading(back);
    header->setTrailing(help);
    QApplication::processEvents();
    // The leading control sits 2 px below the top of the row, while the trailing one starts level
    // with the title at 12.
    EXPECT_EQ(back->geometry().topLeft(), QPoint(16, 12 + 2));
    EXPECT_EQ(title->geometry().left(), 16 + 40 + 4);
    // `QRect::right()` is left + width − 1, so the + 1 turns it into the true edge. In a header
    // 400 px wide the button ends at 384.
    EXPECT_EQ(help->geometry().right() + 1, header->width() - 16);
    EXPECT_EQ(help->geometry().top(), 12);
    // The title runs right up to the trailing control; the 4 px gap exists only after the leading
    // one.
    EXPECT_EQ(title->geometry().right() + 1, help->geometry().left());

    // A bottom widget sits 12 under the row, across the full inner width.
    auto *search = new QLineEdit;
    header->setBottom(search);
    QApplication::processEvents();
    // The row is as tall as its lowest element, so the bottoms of all three columns are compared.
    // The next check then adds 1 for the inclusive edge and 12 for the gap.
    const int rowBottom = std::max(back->geometry().bottom(), header->subtitleLabel()->geometry().bottom());
    EXPECT_EQ(search->geometry().top(), std::max(rowBottom, help->geometry().bottom()) + 1 + 12);
    EXPECT_EQ(search->width(), header->width() - 32);
    EXPECT_EQ(header->height(), search->geometry().bottom() + 1 + 12);

    // Replacing a control deletes the old one; none removes it.
    QPointer<QPushButton> oldBack(back);
    // The pointer is tested with no event processing in between, so the old button has to be
    // deleted during the call itself; deferred deletion would fail here.
    header->setLeading(nullptr);
    EXPECT_TRUE(oldBack.isNull());
    EXPECT_EQ(header->leading(), nullptr);
}

TEST(CatalogTabHeaderTest, ASubtitleWidgetReplacesTheSubtitle) {
    ThemedHost host(ThemeMode::Dark);
    auto *header = host.add(new CatalogTabHeader(QStringLiteral("Сравнение"), QStringLiteral("Провайдеры · до 3")));
    auto *chip = new QLabel(QStringLiteral("chip"));
    header->setSubtitleWidget(chip);
    host.show();
    EXPECT_FALSE(header->subtitleLabel()->isVisible());
    EXPECT_TRUE(chip->isVisible());
    EXPECT_GE(chip->geometry().top(), header->titleLabel()->geometry().bottom() + 1 + 4);
    // Removing the widget has to bring back the original subtitle label, which was only hidden.
    // `chip` must not be touched after this, since the header deletes a widget it replaces.
    header->setSubtitleWidget(nullptr);
    EXPECT_TRUE(header->subtitleLabel()->isVisible());
}

// Every slot through every change: none to a widget, a widget to another, the same one again,
// a widget to none and none again, and back. A replaced widget goes, the new one sits where its
// slot is drawn, and the layout holds nothing stale (a stale or misplaced item crashed the next
// layout pass).
TEST(CatalogTabHeaderTest, EverySlotTakesEveryChange) {
    using Setter = void (CatalogTabHeader::*)(QWidget *);
    using Getter = QWidget *(CatalogTabHeader::*)() const;
    // Holds the setter, getter and position rule of one slot as data, so the same sequence of
    // changes can run against all four slots.
    struct Slot {
        const char *name;
        Setter set;
        Getter get;
        // Where a widget of the slot is drawn, against the titles and the header's edges.
        std::function<bool(CatalogTabHeader *, QWidget *)> inPlace;
    };
    // Reads the geometry at each call, because the title moves whenever a leading or trailing
    // widget comes or goes.
    const auto titleOf = [](CatalogTabHeader *h) { return h->titleLabel()->geometry(); };
    const Slot slotTable[] = {
        {"subtitle", &CatalogTabHeader::setSubtitleWidget, &CatalogTabHeader::subtitleWidget,
         [&](CatalogTabHeader *h, QWidget *w) {
             // The widget must start at least 4 px below the title and share its left edge, and
             // the plain subtitle must be hidden for as long as it is there.
             return w->geometry().top() >= titleOf(h).bottom() + 1 + 4 && w->geometry().left() == titleOf(h).left()
                    && !h->subtitleLabel()->isVisible();
         }},
        {"leading", &CatalogTabHeader::setLeading, &CatalogTabHeader::leading,
         [&](CatalogTabHeader *h, QWidget *w) {
             // A 40 px button starts at 16, which puts the title at 16 + 40 + 4 = 60.
             return w->geometry().left() == 16 && titleOf(h).left() == 16 + w->width() + 4;
         }},
        {"trailing", &CatalogTabHeader::setTrailing, &CatalogTabHeader::trailing,
         [&](CatalogTabHeader *h, QWidget *w) {
             return w->geometry().right() + 1 == h->width() - 16 && titleOf(h).right() + 1 == w->geometry().left();
         }},
        {"bottom", &CatalogTabHeader::setBottom, &CatalogTabHeader::bottom,
         [&](CatalogTabHeader *h, QWidget *w) {
             // Only a minimum distance is required here, since the row may be taller than the
             // titles.
             return w->geometry().top() >= h->subtitleLabel()->geometry().bottom() + 1 + 12 && w->geometry().left() == 16;
         }},
    };
    // Each step: which widget to give (0: none, n: the n-th made), by the name of the change.
    const std::pair<const char *, int> steps[] = {
        {"none to a widget", 1}, {"a widget to another", 2}, {"the same again", 2}, {"a widget to none", 0},
        {"none again", 0},       {"none to a widget", 3},    {"another", 4},        {"and another", 5},
    };
    for (const Slot &slot : slotTable) {
        SCOPED_TRACE(slot.name);
        ThemedHost host(ThemeMode::Light);
        host.window.resize(400, 300);
        host.layout->setContentsMargins(0, 0, 0, 0);
        auto *header = host.add(new CatalogTabHeader(QStringLiteral("Каталог"), QStringLiteral("Каталог провайдеров")));
        host.layout->addStretch(1);
        host.show();
        // Guarded pointers turn null when the header deletes a widget, so the test can ask about a
        // replaced one without touching freed memory.
        std::map<int, QPointer<QWidget>> made;
        // Number of the widget the slot holds before the current step, with 0 for an empty slot.
        int shown = 0;
        for (const auto &[change, n] : steps) {
            SCOPED_TRACE(change);
            QWidget *given = nullptr;
            if (n != 0) {
                // A widget is made only the first time its number comes up. "The same again"
                // therefore passes the very pointer the slot already holds, and a header that
                // deleted its old widget without comparing would destroy the one it was given.
                if (!made.count(n))
                    made[n] = headerButton(QString::number(n));
                given = made[n];
            }
            (header->*slot.set)(given);
            // Forces the layout pass right after the change, so a bad item shows up in the step
            // that caused it.
            header->layout()->activate();
            QApplication::processEvents();
            EXPECT_EQ((header->*slot.get)(), given);
            // At the second step `shown` is 1 and n is 2, so button 1 must be gone. At the third
            // both are 2 and the check is skipped, because that button has to survive.
            if (shown != 0 && shown != n)
                EXPECT_TRUE(made[shown].isNull()) << "the replaced widget is deleted";
            shown = n;
            if (given) {
                EXPECT_EQ(given->parentWidget(), header);
                EXPECT_TRUE(given->isVisible());
                EXPECT_TRUE(slot.inPlace(header, given)) << "drawn at " << given->geometry().x() << ","
                                                         << given->geometry().y();
            } else if (slot.set == &CatalogTabHeader::setSubtitleWidget) {
                EXPECT_TRUE(header->subtitleLabel()->isVisible());
            }
            // The header's children are its two labels and the slot's current widget, nothing else.
            EXPECT_EQ(header->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly).size(), given ? 1 : 0);
        }
    }
}

TEST(CatalogTabHeaderTest, TheBottomBorderLineIsDrawnOnlyWhenAsked) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *header = host.add(new CatalogTabHeader(QStringLiteral("Моя активность"), QStringLiteral("Статусы запросов и чаты")));
        header->setIncludeTopInset(true);
        auto *bar = host.add(catalogAppBarBottomBorder());
        host.show();
        const AppPalette &p = host.palette();
        // The lowest pixel row, where the border goes; it is sampled before and after the border
        // is switched on.
        const QPoint bottomEdge(header->width() / 2, header->height() - 1);
        EXPECT_EQ(pixelOf(header, bottomEdge), p.surface);
        header->setShowBottomBorder(true);
        EXPECT_NE(pixelOf(header, bottomEdge), p.surface);
        // The row just above keeps the surface colour, so the line is one pixel thick and lies
        // inside the header.
        EXPECT_EQ(pixelOf(header, QPoint(header->width() / 2, header->height() - 2)), p.surface);
        EXPECT_EQ(header->borderColor(), p.border);
        // No system bar covers a desktop window: the inset adds nothing.
        EXPECT_EQ(header->layout()->contentsMargins().top(), 12 + CatalogTabHeader::topSafeAreaInset(header));

        EXPECT_EQ(bar->height(), 1);
        EXPECT_EQ(bar->width(), host.window.width() - host.layout->contentsMargins().left() -
                                    host.layout->contentsMargins().right());
        EXPECT_EQ(bar->lineColor(), p.border);
        EXPECT_EQ(pixelOf(bar, QPoint(bar->width() / 2, 0)), p.border);
    }
}

// --- SearchBarWidget ---

TEST_F(CatalogControlsTest, SearchBarReportsEditsAndOffersClearWhileThereIsText) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        TextEditingController query;
        // Declared inside the loop, so each theme starts with an empty record.
        QStringList changes;
        auto *search = host.add(new SearchBarWidget(
            &query, [&](const QString &text) { changes << text; }, QStringLiteral("Поиск провайдеров…")));
        host.show();
        EXPECT_EQ(search->lineEdit()->placeholderText(), QStringLiteral("Поиск провайдеров…"));
        EXPECT_EQ(search->field()->fillColor(), host.palette().surfaceMuted);
        EXPECT_FALSE(search->showsClearButton());

        // Each key press is reported separately with the full text so far, not just the new
        // letter.
        QTest::keyClicks(search->lineEdit(), QStringLiteral("vp"));
        EXPECT_EQ(controlsLog(changes), "v, vp");
        EXPECT_EQ(query.text(), QStringLiteral("vp"));
        EXPECT_TRUE(search->clearButton()->isVisible());

        // A single space is text too.
        search->lineEdit()->selectAll();
        // Typing over the selection replaces "vp" in one edit, so the log gets " " with no empty
        // entry before it.
        QTest::keyClick(search->lineEdit(), Qt::Key_Space);
        EXPECT_EQ(query.text(), QStringLiteral(" "));
        EXPECT_TRUE(search->showsClearButton());
        QTest::keyClick(search->lineEdit(), Qt::Key_Backspace);
        EXPECT_FALSE(search->showsClearButton());
        EXPECT_EQ(changes, controlsLines({"v", "vp", " ", ""}));
    }
}

TEST_F(CatalogControlsTest, ClearingEmptiesTheControllerReportsOnceAndPlaysOneHaptic) {
    ThemedHost host(ThemeMode::Light);
    // The text is there before the field exists, so the field has to take it over when it is built
    // and offer the clear button at once.
    TextEditingController query(QStringLiteral("nord"));
    QStringList changes;
    auto *search = host.add(new SearchBarWidget(
        &query, [&](const QString &text) { changes << text; }, QStringLiteral("Поиск…")));
    host.show();
    EXPECT_EQ(search->lineEdit()->text(), QStringLiteral("nord"));
    ASSERT_TRUE(search->showsClearButton());

    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    // Gives anything scheduled on the virtual clock time to run, so a second report or pulse would
    // show up in the checks below.
    clock->advance(100);
    // Exactly one entry: emptying both the controller and the line edit must not report the same
    // change twice.
    EXPECT_EQ(changes, QStringList{QString()});
    EXPECT_EQ(query.text(), QString());
    EXPECT_EQ(search->lineEdit()->text(), QString());
    EXPECT_FALSE(search->showsClearButton());
    EXPECT_EQ(controlsLog(haptics->pulses()), "selection@0");
}

TEST_F(CatalogControlsTest, TheFieldFollowsTheControllerWithoutReporting) {
    ThemedHost host(ThemeMode::Dark);
    // Created on the heap so that the test can destroy it while the search bar is still alive.
    auto *query = new TextEditingController;
    int changes = 0;
    auto *search = host.add(new SearchBarWidget(query, [&](const QString &) { ++changes; }, QStringLiteral("Поиск…")));
    host.show();
    // A change made through the controller reaches the field but not the callback; only edits in
    // the field are reported. Otherwise an owner that sets the text from its callback would be
    // called again.
    query->setText(QStringLiteral("amn"));
    EXPECT_EQ(search->lineEdit()->text(), QStringLiteral("amn"));
    EXPECT_TRUE(search->showsClearButton());
    query->clear();
    EXPECT_EQ(search->lineEdit()->text(), QString());
    EXPECT_FALSE(search->showsClearButton());
    EXPECT_EQ(changes, 0);

    // The controller belongs to the caller: the field outlives it quietly.
    delete query;
    // With the controller gone, typing must still reach the callback, and the clear button must
    // follow the field's own text.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(search->showsClearButton());
}

// --- CatalogFilterPills ---

TEST_F(CatalogControlsTest, PillsShowTheSelectionInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        // Selects the middle pill, so an unselected one is checked on either side. The last
        // argument is the label size in pixels, read back below.
        auto *pills = host.add(new CatalogFilterPills({QStringLiteral("Все"), QStringLiteral("⚡ LTE"), QStringLiteral("Wi-Fi")},
                                                      1, {}, 13));
        auto *header = host.add(new CatalogTabHeader(QStringLiteral("Рейтинги"), QString()));
        header->setBackgroundColor(QColor(0x10, 0x20, 0x30));
        // Puts a second row on a header with a colour from neither palette, so a fill painted by
        // the row itself couldn't go unnoticed.
        header->setBottom(new CatalogFilterPills({QStringLiteral("Все")}, 0, {}));
        host.show();
        const AppPalette &p = host.palette();
        ASSERT_EQ(pills->count(), 3);
        EXPECT_EQ(pills->height(), CatalogFilterPills::kRowHeight);
        EXPECT_EQ(pills->pill(1)->label(), QStringLiteral("⚡ LTE"));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            FilterPillItem *pill = pills->pill(i);
            // These are the colours the pill says it uses; the pixel check below ties the fill to
            // what is really painted.
            const FilterPillItem::Colors c = pill->colors();
            EXPECT_EQ(pill->isSelected(), i == 1);
            EXPECT_EQ(c.fill, i == 1 ? p.accent : p.surface);
            EXPECT_EQ(c.border, i == 1 ? p.accent : p.border);
            EXPECT_EQ(c.label, i == 1 ? p.onAccent : p.textSecondary);
            // Holds for the selected and the plain pair alike, in both themes, so a palette change
            // that makes labels hard to read fails here.
            EXPECT_GE(contrastRatio(c.label, c.fill), 4.5);
            // Sampled 3 px below the top edge, past the border and above the label, so only the
            // fill is hit.
            EXPECT_EQ(pixelOf(pill, QPoint(pill->width() / 2, 3)), c.fill);
            EXPECT_EQ(pill->labelFont().pixelSize(), 13);
        }
        // The row has no fill of its own: beside the pills what lies behind shows through.
        EXPECT_EQ(pixelOf(header, header->bottom()->geometry().topRight() + QPoint(-2, 2)), QColor(0x10, 0x20, 0x30));
        // 8 apart, centred in the 44-px row.
        EXPECT_EQ(pills->pill(1)->x() - (pills->pill(0)->geometry().right() + 1), 8);
        // Half of 44 is 22; one pixel of slack covers the rounding of `QRect::center()`.
        EXPECT_NEAR(pills->pill(0)->geometry().center().y(), CatalogFilterPills::kRowHeight / 2, 1);
    }
}

TEST_F(CatalogControlsTest, ATapPlaysTheFilterHapticThenReportsTheIndexEvenWhenAlreadySelected) {
    ThemedHost host(ThemeMode::Light);
    QList<int> chosen;
    auto *pills = host.add(new CatalogFilterPills({QStringLiteral("Все"), QStringLiteral("Избранное"), QStringLiteral("Топ")},
                                                  0, [&](int index) { chosen << index; }));
    host.show();

    // Another pill: the "changed" pattern, and the report only once it has played.
    QTest::mouseClick(pills->pill(2), Qt::LeftButton);
    // The click alone reports nothing yet, as the haptic pattern is still waiting on the virtual
    // clock.
    EXPECT_TRUE(chosen.isEmpty());
    // 100 ms is enough for the whole pattern, whose second pulse falls at 40 ms, and for the
    // report that follows it.
    clock->advance(100);
    EXPECT_EQ(chosen, QList<int>{2});
    EXPECT_EQ(controlsLog(haptics->pulses()), "selection@0, medium@40");
    // The row waits for its owner to move the selection.
    EXPECT_TRUE(pills->pill(0)->isSelected());
    EXPECT_FALSE(pills->pill(2)->isSelected());
    // The tap itself doesn't move the highlight. The owner has to pass the index back, or the old
    // pill stays selected.
    pills->setSelectedIndex(2);
    EXPECT_TRUE(pills->pill(2)->isSelected());
    EXPECT_FALSE(pills->pill(0)->isSelected());

    // The selected pill again: the unchanged pattern, still reported.
    haptics->clear();
    // The clock already stands at 100, so this step brings it to 1100, which is the time in the
    // expected log.
    clock->advance(1000);
    QTest::mouseClick(pills->pill(2), Qt::LeftButton);
    clock->advance(100);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(chosen, (QList<int>{2, 2}));
    EXPECT_EQ(controlsLog(haptics->pulses()), "light@1100");
}

TEST_F(CatalogControlsTest, AHeldPillSquashesAndSpringsBack) {
    ThemedHost host(ThemeMode::Dark);
    auto *pills = host.add(new CatalogFilterPills({QStringLiteral("Все"), QStringLiteral("Wi-Fi")}, 0, {}));
    host.show();
    FilterPillItem *pill = pills->pill(1);
    // Kept for comparison, since the squash must change only the painting. A real resize would
    // push the neighbouring pills about.
    const QSize rest = pill->size();
    QTest::mousePress(pill, Qt::LeftButton);
    QVariantAnimation *squash = pill->squashAnimation();
    // Jumps to the end of the animation instead of waiting in real time.
    squash->setCurrentTime(squash->duration());
    EXPECT_DOUBLE_EQ(pill->squash(), FilterPillItem::kPressedSquash);
    EXPECT_EQ(pill->size(), rest); // drawn squashed about its centre; the layout does not move
    QTest::mouseRelease(pill, Qt::LeftButton);
    // The same animation object serves both directions. If the release hadn't restarted it, moving
    // its time by hand would prove nothing, so the test stops here.
    ASSERT_EQ(squash->state(), QAbstractAnimation::Running);
    squash->setCurrentTime(squash->duration());
    EXPECT_DOUBLE_EQ(pill->squash(), 1.0);
}

TEST_F(CatalogControlsTest, ManyPillsScrollSideways) {
    ThemedHost host(ThemeMode::Light);
    // Narrow enough that eight pills can't fit side by side.
    host.window.resize(240, 120);
    QStringList labels;
    for (int i = 0; i < 8; ++i)
        labels << QStringLiteral("Фильтр %1").arg(i);
    auto *pills = host.add(new CatalogFilterPills(labels, 0, {}));
    host.show();
    QScrollBar *bar = pills->scrollArea()->horizontalScrollBar();
    // Without any overflow the bar couldn't leave 0 and the final check would fail for the wrong
    // reason, so this is asserted first.
    ASSERT_GT(bar->maximum(), 0);
    // The overflow must not make the row taller, for instance by making room for a scroll bar.
    EXPECT_EQ(pills->height(), CatalogFilterPills::kRowHeight);
    // One notch of an ordinary vertical wheel: the horizontal delta is 0, so the row itself has to
    // turn the movement sideways.
    QWheelEvent wheel(QPointF(20, 20), pills->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the viewport, the widget that gets wheel events in a scroll area.
    QApplication::sendEvent(pills->scrollArea()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
}
