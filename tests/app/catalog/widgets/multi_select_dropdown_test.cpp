/*
 * Exercises the countries dropdown through real widgets: a themed host window holds the field
 * above a plain button, and simulated clicks and keys drive it. A tap on an option goes to the
 * dropdown, which reports a complete set through its callback; the fixture stores that set and
 * hands it back with setSelected, and only then do the rows and the field text change. Each
 * fixture test calls build first, then open when it needs the panel, because the rows and buttons
 * are looked up inside the panel and exist only while there is one. The field's text is also
 * checked on its own, without a window, through the static summaryFor.
 */
#include "app/widgets/kit/themed_host.h"

#include "catalog/widgets/multi_select_dropdown.h"
#include "test_support.h"
#include "window_clicks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/root_overlay.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// The field text when options exist but none of them is chosen, so an empty choice reads as
// everything. It differs from the placeholder so that a test can tell the two cases apart.
const QString kDropdownAllLabel = QStringLiteral("Все страны");
// The field text when there are no options at all, even if the selected set is not empty.
const QString kDropdownPlaceholder = QStringLiteral("Страны провайдеров");

// Gives the first count names in a fixed order that the tests rely on. A count above 20 gives just
// the 20 names, since mid stops at the end of the list.
QStringList dropdownCountries(int count) {
    const QStringList all = {QStringLiteral("Германия"),   QStringLiteral("Нидерланды"), QStringLiteral("Финляндия"),
                             QStringLiteral("Швеция"),     QStringLiteral("Польша"),     QStringLiteral("Латвия"),
                             QStringLiteral("Эстония"),    QStringLiteral("Франция"),    QStringLiteral("Испания"),
                             QStringLiteral("Италия"),     QStringLiteral("Турция"),     QStringLiteral("Япония"),
                             QStringLiteral("Сингапур"),   QStringLiteral("Канада"),     QStringLiteral("Бразилия"),
                             QStringLiteral("Австралия"),  QStringLiteral("Чехия"),      QStringLiteral("Австрия"),
                             QStringLiteral("Швейцария"),  QStringLiteral("Норвегия")};
    return all.mid(0, count);
}

// Builds a set from UTF-8 literals. Repeated names collapse, and the order written in a test
// carries no meaning.
QSet<QString> dropdownSet(std::initializer_list<const char *> names) {
    QSet<QString> out;
    for (const char *n : names)
        out.insert(QString::fromUtf8(n));
    return out;
}

// Clicks a window position the way a user does: the window finds the widget under it.
void dropdownClickWindowAt(QWidget *window, QPoint pos) {
    // The click goes to the native window handle, not to a widget, so the window must already be
    // shown. This is what lets a test see whether an open panel intercepts a tap meant for
    // something beneath it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos);
    QApplication::processEvents();
}

// The countries dropdown of the filters screen above a button, its owner storing every report
// and answering with it as the new selection.
class MultiSelectDropdownTest : public ::testing::Test {
protected:
    // May be called several times in one test. Each call replaces the host and overwrites dropdown
    // and below, so widget pointers taken before it must not be used afterwards. The new dropdown
    // starts closed with nothing selected, but reports keeps its earlier entries.
    void build(int optionCount, ThemeMode mode = ThemeMode::Light) {
        host = std::make_unique<ThemedHost>(mode);
        host->window.resize(380, 620);
        dropdown = host->add(new MultiSelectDropdown);
        dropdown->setOptions(dropdownCountries(optionCount));
        dropdown->setPlaceholder(kDropdownPlaceholder);
        dropdown->setAllLabel(kDropdownAllLabel);
        dropdown->setMaxListHeight(280);
        // Stands in for the owner. Without the setSelected call the tapped set would be reported
        // but never shown. The lambda reads the dropdown member when it runs, so it acts on the
        // widget of the latest build.
        dropdown->setOnChanged([this](const QSet<QString> &chosen) {
            reports << chosen;
            dropdown->setSelected(chosen);
        });
        below = host->add(new QPushButton(QStringLiteral("под панелью")));
        below->setObjectName(QStringLiteral("belowButton"));
        // Tall enough to reach below a short panel, which leaves a part of the button that a test
        // can tap while the panel is open.
        below->setFixedHeight(300);
        // The stretch takes up the spare height, so the field and the button keep their own
        // heights at the top of the window.
        host->layout->addStretch(1);
        host->show();
        // Keyboard focus is given only within the active window, so the focus checks depend on
        // this.
        QApplication::setActiveWindow(&host->window);
    }

    // Expects a closed dropdown, because a click on an open one closes it. A failed ASSERT here
    // returns from this helper only; the calling test goes on.
    void open() {
        QTest::mouseClick(dropdown, Qt::LeftButton);
        ASSERT_TRUE(dropdown->isOpen());
        ASSERT_NE(dropdown->panel(), nullptr);
    }

    // Collects the rows at any depth inside the panel, in child order, which the tests compare
    // with the order of the options. A closed dropdown gives an empty list.
    QList<MultiSelectOptionRow *> rows() const {
        return dropdown->panel() ? dropdown->panel()->findChildren<MultiSelectOptionRow *>() : QList<MultiSelectOptionRow *>();
    }
    QStringList rowTexts() const {
        QStringList out;
        for (MultiSelectOptionRow *row : rows())
            out << row->option();
        return out;
    }
    // Null when the panel is closed or the search has filtered the option out.
    MultiSelectOptionRow *row(const QString &option) const {
        for (MultiSelectOptionRow *r : rows())
            if (r->option() == option)
                return r;
        return nullptr;
    }
    void tapRow(const QString &option) {
        MultiSelectOptionRow *r = row(option);
        ASSERT_NE(r, nullptr) << option.toStdString();
        QTest::mouseClick(r, Qt::LeftButton);
    }
    // Finds the button by its object name and needs an open panel, since panel() is null once the
    // dropdown is closed.
    void tapButton(const char *name) {
        auto *button = dropdown->panel()->findChild<KitButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Types text over the search field's text, key by key (QTest::keyClicks takes ASCII only).
    void search(const QString &text) {
        // Null with eight options or fewer, so the search can be typed only into a longer list.
        QLineEdit *edit = dropdown->searchEdit();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (QChar c : text) {
            // The character travels as the event's text, which is what the line edit inserts; the
            // key code is left unknown because Cyrillic letters have no matching ASCII key. The
            // filter therefore sees the query grow one character at a time.
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Where the field's top left corner lies in the window.
    QRect fieldInWindow() const { return QRect(dropdown->mapTo(&host->window, QPoint(0, 0)), dropdown->size()); }
    // Needs an open panel. mapTo works only towards an ancestor, so the panel has to be a
    // descendant of the host window, not a window of its own. The result shares its coordinates
    // with fieldInWindow.
    QRect panelInWindow() const {
        QWidget *panel = dropdown->panel();
        return QRect(panel->mapTo(&host->window, QPoint(0, 0)), panel->size());
    }

    std::unique_ptr<ThemedHost> host;
    MultiSelectDropdown *dropdown = nullptr;
    QPushButton *below = nullptr;
    // Every set the dropdown has reported, oldest first.
    QList<QSet<QString>> reports;
};

} // namespace

// At most two names are written out, in the order of the options and not of the set; the rest
// become a number. Five chosen gives two names and 5 - 2 = 3 more. For Эстония, Франция and
// Финляндия the options come third, seventh and eighth, so Финляндия and Эстония are named and one
// is left over. Names that are not among the options are dropped before counting.
TEST(MultiSelectDropdownSummaryTest, TheFieldTextSumsUpTheChoice) {
    const QStringList countries = dropdownCountries(8);
    struct Case {
        const char *what;
        QStringList options;
        QSet<QString> selected;
        QString expected;
    };
    const QList<Case> cases = {
        {"no options", {}, dropdownSet({"Германия"}), kDropdownPlaceholder},
        {"nothing chosen", countries, {}, kDropdownAllLabel},
        {"one", countries, dropdownSet({"Германия"}), QStringLiteral("Германия")},
        {"two in the options' order", countries, dropdownSet({"Нидерланды", "Германия"}),
         QStringLiteral("Германия, Нидерланды")},
        {"five", countries, dropdownSet({"Германия", "Нидерланды", "Швеция", "Польша", "Латвия"}),
         QStringLiteral("Германия, Нидерланды и ещё 3")},
        {"three", countries, dropdownSet({"Эстония", "Франция", "Финляндия"}),
         QStringLiteral("Финляндия, Эстония и ещё 1")},
        {"a stray choice does not count", countries, dropdownSet({"Марс"}), kDropdownAllLabel},
        {"nor next to real ones", countries, dropdownSet({"Марс", "Швеция"}), QStringLiteral("Швеция")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultiSelectDropdown::summaryFor(c.options, c.selected, kDropdownPlaceholder, kDropdownAllLabel), c.expected);
    }
}

TEST_F(MultiSelectDropdownTest, TheFieldLooksClosedOrOpenInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        build(5, mode);
        const AppPalette &p = host->palette();
        EXPECT_EQ(dropdown->summaryLabel(), kDropdownAllLabel);
        EXPECT_EQ(dropdown->outlineColor(), p.border);
        EXPECT_EQ(dropdown->outlineWidth(), 0.5);
        EXPECT_EQ(dropdown->chevronColor(), p.textTertiary);
        EXPECT_EQ(dropdown->summaryColor(), p.textTertiary);
        EXPECT_EQ(dropdown->summaryFont().weight(), QFont::Medium);
        // Three pixels below the top edge at mid-width lies inside the outline and above the text,
        // so the sample shows the plain background.
        EXPECT_EQ(pixelOf(dropdown, QPoint(dropdown->width() / 2, 3)), p.surface);

        // A stray choice: the all-label, but in the chosen style, since the set is not empty.
        dropdown->setSelected(dropdownSet({"Марс"}));
        EXPECT_EQ(dropdown->summaryLabel(), kDropdownAllLabel);
        EXPECT_EQ(dropdown->summaryColor(), p.textPrimary);
        EXPECT_EQ(dropdown->summaryFont().weight(), QFont::DemiBold);

        open();
        // The panel is the surface throughout, its list included.
        QWidget *panel = dropdown->panel();
        MultiSelectOptionRow *first = rows().value(0);
        ASSERT_NE(first, nullptr);
        // The sample sits near the row's right end, clear of its box and text, and is mapped into
        // panel coordinates because the panel is what gets sampled.
        EXPECT_EQ(pixelOf(panel, first->mapTo(panel, QPoint(first->width() - 4, first->height() / 2))), p.surface);
        EXPECT_EQ(dropdown->outlineColor(), p.accent);
        EXPECT_EQ(dropdown->outlineWidth(), 1.0);
        EXPECT_EQ(dropdown->chevronColor(), p.accent);
        // The chevron turns half a turn over 180 ms.
        auto *turn = dropdown->findChild<QVariantAnimation *>();
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->duration(), MultiSelectDropdown::kChevronTurnMs);
        // Jumps to the end of the animation instead of waiting for it, so the check does not
        // depend on timing.
        turn->setCurrentTime(turn->duration());
        EXPECT_DOUBLE_EQ(dropdown->chevronTurn(), 1.0);
        dropdown->removeOverlay();
        // Closing reuses the same animation object with 0 as its end value. Simply reversing its
        // direction would not pass here, because the value at full duration would still be 1.
        turn->setCurrentTime(turn->duration());
        EXPECT_DOUBLE_EQ(dropdown->chevronTurn(), 0.0);
    }
}

TEST_F(MultiSelectDropdownTest, LongChoicesWrapToTwoLinesAtMost) {
    build(5);
    host->window.resize(220, 620);
    dropdown->setSelected(dropdownSet({"Германия"}));
    // Lets the layout settle after the resize, so the height read next belongs to the narrow
    // window and is a fair one-line reference.
    QApplication::processEvents();
    const int oneLine = dropdown->height();
    const QString longA = QStringLiteral("Очень длинное название страны номер один");
    const QString longB = QStringLiteral("Ещё одно очень длинное название страны номер два");
    // The options must include the new names, since the summary ignores selected names it does not
    // find among them.
    dropdown->setOptions({longA, longB, QStringLiteral("Третья")});
    dropdown->setSelected({longA, longB, QStringLiteral("Третья")});
    QApplication::processEvents();
    EXPECT_EQ(dropdown->summaryLabel(), longA + QStringLiteral(", ") + longB + QStringLiteral(" и ещё 1"));
    // Far longer than two lines of the field, cut after the second.
    EXPECT_EQ(dropdown->height(), 2 * 11 + int(std::ceil(2 * 14 * 1.3)));
    EXPECT_GT(dropdown->height(), oneLine);
}

// Covers both sides of kSearchThreshold: the search field appears only when the count is greater
// than it.
TEST_F(MultiSelectDropdownTest, EightOptionsHaveNoSearchNineHaveAFocusedOne) {
    for (int count : {8, 9}) {
        SCOPED_TRACE(count);
        build(count);
        open();
        EXPECT_EQ(rowTexts(), dropdownCountries(count));
        if (count == 8) {
            EXPECT_EQ(dropdown->searchEdit(), nullptr);
        } else {
            ASSERT_NE(dropdown->searchEdit(), nullptr);
            // Polled because focus may arrive after open has returned.
            EXPECT_TRUE(waitUntil([&] { return dropdown->searchEdit()->hasFocus(); }));
        }
    }
}

TEST_F(MultiSelectDropdownTest, ThePanelHangsUnderTheFieldAtItsWidthUpToItsGreatestHeight) {
    build(3);
    open();
    const QRect field = fieldInWindow();
    QRect panel = panelInWindow();
    EXPECT_EQ(panel.left(), field.left());
    // QRect::bottom() is the last row of pixels inside the field, so 1 is added to reach the first
    // row below it before the gap is counted.
    EXPECT_EQ(panel.top(), field.bottom() + 1 + MultiSelectDropdown::kPanelGap);
    EXPECT_EQ(panel.width(), field.width());
    EXPECT_LT(panel.height(), 280); // only what its three rows need

    // Many options: the list scrolls inside at most 280.
    build(20);
    open();
    EXPECT_EQ(panelInWindow().height(), 280);

    // The panel follows the field and hides with it.
    host->layout->setContentsMargins(30, 40, 30, 0);
    QApplication::processEvents();
    EXPECT_EQ(panelInWindow().topLeft(), fieldInWindow().bottomLeft() + QPoint(0, 1 + MultiSelectDropdown::kPanelGap));
    EXPECT_EQ(panelInWindow().width(), fieldInWindow().width());
    dropdown->hide();
    // Hiding the field leaves the panel in place but invisible, so panel() can still be used here,
    // and showing the field brings it back without another click.
    EXPECT_FALSE(dropdown->panel()->isVisible());
    dropdown->show();
    QApplication::processEvents();
    EXPECT_TRUE(dropdown->panel()->isVisible());
}

TEST_F(MultiSelectDropdownTest, NearTheWindowsEdgeThePanelOpensAboveOrShortensToStayInside) {
    // A panel up to 400 high in a 620 high window, the field at several heights.
    struct Case {
        const char *what;
        int fieldTop;
        bool above, shortened;
    };
    // With the field at 20 there is room for 400 below, and at 480 only above. At 300 neither side
    // can hold 400, as less than 300 lies above and less than 320 below. At 200 the space below is
    // 420 less the field and the gap, which falls short of 400 but beats the space above. So the
    // side with full room wins, otherwise the larger side, and the height is cut to fit.
    for (const Case &c : {Case{"room below", 20, false, false}, Case{"room only above", 480, true, false},
                          Case{"little either way, more above", 300, true, true},
                          Case{"little either way, more below", 200, false, true}}) {
        SCOPED_TRACE(c.what);
        build(20);
        dropdown->setMaxListHeight(400);
        // The button's fixed 300 would not fit under a field at 480 in a window 620 high and would
        // upset the chosen positions.
        below->hide();
        host->layout->setContentsMargins(0, c.fieldTop, 0, 0);
        QApplication::processEvents();
        // Stops the case if the field is not exactly where its expectations assume.
        ASSERT_EQ(fieldInWindow().top(), c.fieldTop);
        open();
        const QRect panel = panelInWindow();
        EXPECT_TRUE(host->window.rect().contains(panel)) << panel.top() << ".." << panel.bottom();
        EXPECT_EQ(panel.bottom() < fieldInWindow().top(), c.above);
        EXPECT_EQ(panel.height() < 400, c.shortened) << panel.height();
    }
}

TEST_F(MultiSelectDropdownTest, OpenThePanelKeepsTheKeyboardUntilEscapeGivesItBackToTheField) {
    for (int count : {5, 9}) {
        SCOPED_TRACE(count);
        build(count);
        // Space reaches the dropdown only if the field has the focus first.
        dropdown->setFocus(Qt::TabFocusReason);
        WindowClicks::key(Qt::Key_Space);
        ASSERT_TRUE(dropdown->isOpen());
        QWidget *first = QApplication::focusWidget();
        ASSERT_TRUE(first && dropdown->panel()->isAncestorOf(first)) << "the keyboard goes into the panel";
        if (count > MultiSelectDropdown::kSearchThreshold) {
            EXPECT_EQ(first, dropdown->searchEdit());
            // The search field needs a name that a screen reader can announce.
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name).isEmpty());
        }
        // Round the panel both ways: every stop is in it and one lap comes back to the start.
        for (Qt::KeyboardModifiers back : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            int steps = 0;
            do {
                // Qt delivers Shift+Tab as Key_Backtab with the shift modifier, so the backward
                // lap sends both.
                WindowClicks::key(back ? Qt::Key_Backtab : Qt::Key_Tab, back);
                ASSERT_TRUE(dropdown->panel()->isAncestorOf(QApplication::focusWidget()))
                    << "step " << steps << ": " << QApplication::focusWidget();
            } while (QApplication::focusWidget() != first && ++steps < 40);
            // With 9 options there are the search field, 9 rows and 2 buttons, 12 stops and so 11
            // steps, or 9 + 2. With 5 there is no search field: 7 stops and 6 steps, or 5 + 2 - 1.
            EXPECT_EQ(steps, count + 2 + (count > MultiSelectDropdown::kSearchThreshold ? 0 : -1))
                << "the options, \"Сбросить\" and \"Готово\"";
            EXPECT_TRUE(dropdown->isOpen());
        }
        WindowClicks::key(Qt::Key_Escape);
        EXPECT_FALSE(dropdown->isOpen());
        EXPECT_EQ(QApplication::focusWidget(), dropdown);
    }
}

TEST_F(MultiSelectDropdownTest, TappingOptionsReportsCompleteSetsAndKeepsThePanelOpen) {
    build(5);
    open();
    tapRow(QStringLiteral("Нидерланды"));
    tapRow(QStringLiteral("Германия"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0], dropdownSet({"Нидерланды"}));
    // The second report contains the first choice because the owner had already handed it back;
    // each report is the whole new set, not the difference.
    EXPECT_EQ(reports[1], dropdownSet({"Нидерланды", "Германия"}));
    EXPECT_TRUE(dropdown->isOpen());
    // Германия was tapped second but is named first, as in the options.
    EXPECT_EQ(dropdown->summaryLabel(), QStringLiteral("Германия, Нидерланды"));
    EXPECT_TRUE(row(QStringLiteral("Германия"))->isChosen());
    EXPECT_TRUE(row(QStringLiteral("Германия"))->checkBox()->isChecked());
    EXPECT_EQ(row(QStringLiteral("Германия"))->label()->textColor(), host->palette().textPrimary);
    EXPECT_EQ(row(QStringLiteral("Швеция"))->label()->textColor(), host->palette().textSecondary);

    // A chosen row unticks; a tap on the box itself counts as a tap on the row.
    MultiSelectOptionRow *germany = row(QStringLiteral("Германия"));
    QTest::mouseClick(germany, Qt::LeftButton, {}, germany->checkBox()->geometry().center());
    EXPECT_EQ(reports.last(), dropdownSet({"Нидерланды"}));
    EXPECT_FALSE(germany->isChosen());

    // Without the owner's answer the dropdown shows what it was given.
    dropdown->setOnChanged([this](const QSet<QString> &chosen) { reports << chosen; });
    tapRow(QStringLiteral("Швеция"));
    EXPECT_EQ(reports.last(), dropdownSet({"Нидерланды", "Швеция"}));
    EXPECT_FALSE(row(QStringLiteral("Швеция"))->isChosen());
    EXPECT_EQ(dropdown->summaryLabel(), QStringLiteral("Нидерланды"));
}

TEST_F(MultiSelectDropdownTest, SearchNarrowsTheListAndEarlierChoicesSurviveIt) {
    build(12);
    open();
    tapRow(QStringLiteral("Германия"));
    // Surrounding spaces and letter case do not affect matching, though query() returns the text
    // as typed. Of the first 12 countries only Швеция fits; Швейцария is the nineteenth name and
    // is not among these options.
    search(QStringLiteral("  ШВ "));
    EXPECT_EQ(dropdown->query(), QStringLiteral("  ШВ "));
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("Швеция")}));
    tapRow(QStringLiteral("Швеция"));
    // Германия is filtered out of view at this moment, yet it stays in the reported set: the
    // search narrows the rows, not the selection.
    EXPECT_EQ(reports.last(), dropdownSet({"Германия", "Швеция"}));

    // No match: the notice, and "Сбросить" still clears the whole choice.
    search(QStringLiteral("марс"));
    EXPECT_TRUE(rows().isEmpty());
    auto *none = dropdown->panel()->findChild<KitLabel *>(QStringLiteral("multiSelectNoMatches"));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->plainText(), QStringLiteral("Ничего не найдено"));
    tapButton("multiSelectReset");
    // Reset reports an empty set even though no rows are listed, and it leaves both the panel and
    // the typed search as they were.
    EXPECT_EQ(reports.last(), QSet<QString>());
    EXPECT_TRUE(dropdown->isOpen());
    EXPECT_EQ(dropdown->searchEdit()->text(), QStringLiteral("марс"));
    EXPECT_EQ(dropdown->summaryLabel(), kDropdownAllLabel);

    // Closed and opened again: an empty search and every option.
    tapButton("multiSelectDone");
    EXPECT_FALSE(dropdown->isOpen());
    open();
    EXPECT_EQ(dropdown->query(), QString());
    EXPECT_EQ(dropdown->searchEdit()->text(), QString());
    EXPECT_EQ(rowTexts(), dropdownCountries(12));
}

TEST_F(MultiSelectDropdownTest, ATapOutsideClosesThePanelAndGoesNoFurther) {
    build(5);
    QSignalSpy belowClicks(below, &QPushButton::clicked);
    open();
    // Ten pixels in from the button's bottom right corner, the part furthest from the field, so
    // that a panel with five rows does not cover it. The next check confirms this.
    const QPoint onBelow = below->mapTo(&host->window, QPoint(below->width() - 10, below->height() - 10));
    ASSERT_FALSE(panelInWindow().contains(onBelow));
    dropdownClickWindowAt(&host->window, onBelow);
    EXPECT_FALSE(dropdown->isOpen());
    EXPECT_EQ(dropdown->panel(), nullptr);
    // The tap that closes the panel is used up by closing it and never reaches the button.
    EXPECT_EQ(belowClicks.size(), 0);
    EXPECT_EQ(dropdown->outlineColor(), host->palette().border);

    // Closed, the same tap reaches the button.
    dropdownClickWindowAt(&host->window, onBelow);
    EXPECT_EQ(belowClicks.size(), 1);

    // A tap on the field while open closes it (and does not open it again).
    open();
    // If this tap also reached the field, the field would open the panel again at once, so it has
    // to be swallowed like any other tap outside.
    dropdownClickWindowAt(&host->window, fieldInWindow().center());
    EXPECT_FALSE(dropdown->isOpen());
    dropdownClickWindowAt(&host->window, fieldInWindow().center());
    EXPECT_TRUE(dropdown->isOpen());

    // A tap inside the panel, off the rows, keeps it open.
    dropdownClickWindowAt(&host->window, panelInWindow().bottomLeft() + QPoint(panelInWindow().width() / 2, -2));
    EXPECT_TRUE(dropdown->isOpen());
}

TEST_F(MultiSelectDropdownTest, LeavingTheScreenRemovesThePanel) {
    build(9);
    open();
    // Taken before the dropdown is deleted, because the overlay is looked up through it. The
    // overlay itself stays alive with the window.
    RootOverlay *overlay = RootOverlay::maybeOf(dropdown);
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->items().size(), 1);
    // A QPointer turns null when its widget is destroyed, which shows that the panel was really
    // deleted and not just hidden.
    QPointer<QWidget> panel = dropdown->panel();
    delete dropdown;
    // The fixture still holds this pointer, so it is cleared to keep it from referring to a
    // deleted widget.
    dropdown = nullptr;
    // Widgets released with deleteLater are destroyed only when their deferred-delete events are
    // handled; sending those events here makes the checks below independent of the event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay->items().isEmpty());
    EXPECT_TRUE(panel.isNull());
    // The button underneath takes taps again.
    QSignalSpy belowClicks(below, &QPushButton::clicked);
    // An overlay item left behind would swallow this tap, as an open panel does, and the count
    // would stay at 0.
    dropdownClickWindowAt(&host->window, below->mapTo(&host->window, below->rect().center()));
    EXPECT_EQ(belowClicks.size(), 1);
}
