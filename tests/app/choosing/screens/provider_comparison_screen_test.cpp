/*
 * Drives the provider comparison screen in a shown window and checks what it displays and does as
 * the comparison behind it changes. Each test loads the catalogue, opens the screen, and then
 * changes the comparison directly or through clicks and keys; settle() lets the screen catch up
 * before its widgets are read. The fixture turns slots and table rows into plain strings, so one
 * comparison covers content, order and the add slot together. Side effects are checked beside the
 * widgets: haptic pulses on a clock that the tests advance by hand, messages, modal requests,
 * routes on the navigator and the store of saved comparisons.
 */
#include "app/choosing/screens/comparison_screens_support.h"
#include "accessible_tree.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "choosing/comparison_share_image.h"
#include "choosing/comparison_store.h"
#include "choosing/screens/provider_comparison_screen.h"
#include "choosing/screens/tariff_compare_picker_sheet.h"
#include "choosing/widgets/comparison_parts.h"
#include "choosing/widgets/comparison_share.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/controls/text_editing_controller.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

namespace {

// Adds the screen and readers for its slots, rows and sheets to the shared comparison fixture. The
// readers ask the screen again at every call, so they do not depend on widgets that a change may
// have replaced.
class ProviderComparisonScreenTest : public ComparisonScreensTest {
protected:
    // Has to run before the other helpers, as screen is null until then. Tests about column widths
    // pass their own size in place of the default.
    void open(QSize size = QSize(420, 860)) {
        screen = new ProviderComparisonScreen;
        showWindow(screen, ThemeMode::Light, size);
    }

    // Adds in the order given, which becomes the order of slots and table columns. ASSERT_TRUE in
    // a helper leaves the helper and not the test, so after a refused provider the test goes on
    // with fewer slots.
    void compareProviders(const QStringList &ids) {
        for (const QString &id : ids)
            ASSERT_TRUE(comparison.addProvider(provider(id)));
        settle();
    }

    // "alpha,bravo": what the slot row shows, and whether it ends with the add slot.
    QString slotNames() const {
        QStringList names;
        for (ComparisonSlotChip *chip : screen->slotChips())
            names << chip->nameLabel()->text();
        // The plus sign keeps the add slot apart from a chip's name. Two providers read "Alpha
        // VPN,Кедр,+Добавить"; three read without a last plus entry.
        if (screen->addSlotButton())
            names << u'+' + screen->addSlotButton()->label();
        return names.join(u',');
    }

    QStringList rowLabels() const {
        QStringList labels;
        for (ComparisonTableRow *row : screen->tableRows())
            labels << row->label();
        return labels;
    }
    // Matches the visible label and gives null when no row has it, so check the result first.
    // Labels depend on the mode: the price row is "Цена от" for providers and "Цена" for tariffs.
    ComparisonTableRow *row(const QString &label) const {
        for (ComparisonTableRow *r : screen->tableRows()) {
            if (r->label() == label)
                return r;
        }
        return nullptr;
    }

    // Needs the add slot on screen, so fewer than three providers in the providers mode. The sheet
    // is a route of its own and is therefore searched for under the navigator, not under the
    // screen; null means that none opened.
    AddProviderSheet *openAddProviderSheet() {
        click(screen->addSlotButton());
        return nav->findChild<AddProviderSheet *>();
    }
    static QStringList listedIds(const CatalogProviderList &providers) {
        QStringList ids;
        for (const CatalogProvider &p : providers)
            ids << p.id;
        return ids;
    }
    // Lays the list out first, because the search covers just the rows that have a widget bound to
    // them. A provider that is filtered out or not bound gives null. The static_cast holds only
    // for lists made of ComparisonProviderRow, so pass no other list.
    static ComparisonProviderRow *rowFor(LazyList *list, const QString &id) {
        list->layoutNow();
        for (QWidget *w : list->boundRowWidgets()) {
            auto *row = static_cast<ComparisonProviderRow *>(w);
            if (row->provider().id == id)
                return row;
        }
        return nullptr;
    }

    // Asks the store and not the screen, so a success message without a stored snapshot would be
    // noticed.
    static QList<SavedComparisonSummary> saved() { return runTask(ComparisonStore::instance().listSummaries()); }

    ProviderComparisonScreen *screen = nullptr;
};

} // namespace

// Three providers and no tariffs: changing the mode must show the tariffs' own empty state and
// leave the providers untouched for the way back.
TEST_F(ProviderComparisonScreenTest, TariffModeWithOnlyProvidersShowsTheTariffEmptyStateWithInertTools) {
    loadCatalogue();
    open();
    compareProviders({"alpha", "bravo", "kedr"});
    // Save is active here, so finding it inactive after the change of mode says something about
    // the empty tariff list and not about the tool in general.
    EXPECT_TRUE(screen->saveButton()->isActive());
    ASSERT_NE(screen->table(), nullptr);

    comparison.setMode(ComparisonViewMode::tariffs);
    settle();
    EXPECT_EQ(screen->header()->subtitleLabel()->plainText(), QStringLiteral("Тарифы · до 3"));
    ASSERT_NE(screen->emptyState(), nullptr);
    EXPECT_EQ(screen->table(), nullptr);
    auto *text = screen->emptyState()->findChild<KitLabel *>(QStringLiteral("comparisonEmptyText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->plainText(), QStringLiteral("Добавьте до 3 тарифов"));
    EXPECT_EQ(slotNames(), QStringLiteral("+Тариф"));

    const AppPalette &p = host->palette();
    // An inactive tool has to be inactive in three ways: in its own flag, in the state that a
    // screen reader gets and in its dimmed icon. The trace names the tool, since both go through
    // the same checks.
    for (ComparisonToolbarButton *tool : {screen->saveButton(), screen->shareButton()}) {
        SCOPED_TRACE(tool->toolTip().toStdString());
        EXPECT_FALSE(tool->isActive());
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(tool)->state().disabled) << "heard as unavailable";
        EXPECT_EQ(tool->colors().icon, withOpacity(p.textTertiary, 0.45));
    }
    EXPECT_EQ(screen->saveButton()->toolTip(), QStringLiteral("Сохранить"));
    // The archive does not depend on what is being compared, so it stays active and in the accent
    // colour over an empty comparison.
    EXPECT_TRUE(screen->archiveButton()->isActive());
    EXPECT_EQ(screen->archiveButton()->colors().icon, p.accent);

    // Inert: a tap saves nothing and shares nothing.
    click(screen->saveButton());
    click(screen->shareButton());
    // Gives a delayed save or share its chance to happen. Without this the two checks below could
    // pass merely because nothing had run yet.
    clock->advance(50);
    settle();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromLatin1(ComparisonShare::kSheetName)));

    // Back in the providers mode the three providers are still there.
    comparison.setMode(ComparisonViewMode::providers);
    settle();
    EXPECT_EQ(slotNames(), QStringLiteral("Alpha VPN,Bravo,Кедр"));
}

// The add slot is there while fewer than three are compared and stands last. Removing the middle
// one of three moves the later slot up: Alpha, Bravo, Кедр becomes Alpha, Кедр and the add slot.
TEST_F(ProviderComparisonScreenTest, SlotsFollowTheComparisonAndRemoveWithTheirBadge) {
    loadCatalogue();
    open();
    EXPECT_EQ(slotNames(), QStringLiteral("+Добавить"));
    compareProviders({"alpha", "bravo", "kedr"});
    EXPECT_EQ(slotNames(), QStringLiteral("Alpha VPN,Bravo,Кедр")) << "three compared: no add slot";
    // For a screen 420 wide this is (420 - 32 - 76) / 3 = 312 / 3 = 104. The drawn chip may differ
    // by 1, as the division drops any remainder.
    const int slot = ProviderComparisonScreen::slotWidth(screen->width(), 3);
    EXPECT_EQ(slot, (screen->width() - 32 - 76) / 3);
    EXPECT_NEAR(screen->slotChips().at(0)->width(), slot, 1);

    haptics->clear();
    click(screen->slotChips().at(1)->removeBadge());
    // Read before the clock is advanced: a removal must not wait for its haptic, unlike the mode
    // switcher, which does.
    EXPECT_EQ(slotNames(), QStringLiteral("Alpha VPN,Кедр,+Добавить")) << "the add slot returns at the end";
    clock->advance(100);
    settle();
    EXPECT_EQ(haptics->pulses().size(), 1);
    EXPECT_TRUE(haptics->pulses().value(0).startsWith(QStringLiteral("light@"))) << haptics->pulses().join(u' ').toStdString();

    // Tariff slots remove without a haptic.
    comparison.setMode(ComparisonViewMode::tariffs);
    // Two tariffs of the same provider may stand side by side, since a slot is made of the
    // provider and the tariff together.
    comparison.addTariff(entry(QStringLiteral("delta"), QStringLiteral("d1")));
    comparison.addTariff(entry(QStringLiteral("delta"), QStringLiteral("d3")));
    settle();
    EXPECT_EQ(slotNames(), QStringLiteral("Месяц,Год,+Тариф"));
    haptics->clear();
    click(screen->slotChips().at(0)->removeBadge());
    clock->advance(100);
    settle();
    EXPECT_EQ(slotNames(), QStringLiteral("Год,+Тариф"));
    EXPECT_TRUE(haptics->pulses().isEmpty());
    // Three less the one removed above. Taking a tariff away must not reach into the other mode's
    // list.
    EXPECT_EQ(comparison.providers().size(), 2) << "the providers stay";
}

// A slot removed from the keyboard leaves the focus at its place: on the badge of the slot now
// there, else of the one before it, else on the add slot; never handed on along the window.
TEST_F(ProviderComparisonScreenTest, SlotRemovedFromTheKeyboardLeavesTheFocusAtItsPlace) {
    loadCatalogue();
    open();
    // Names the focused widget as "Class#objectName" for the failure messages, where a bare
    // pointer would tell nothing.
    const auto focusName = [] {
        const QWidget *w = QApplication::focusWidget();
        return w ? QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName()).toStdString()
                 : std::string("nothing");
    };
    // Both keys can share one window because a pass removes all three providers, which leaves the
    // comparison empty for the next pass to fill.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Enter" : "Space");
        compareProviders({"alpha", "bravo", "kedr"});
        FocusEventLog heard;
        const auto pressOnFocus = [&] {
            // The spy has to exist before the key is sent. When the key changes the comparison at
            // once, the signal is already counted, and waiting then would be for a second one that
            // does not come.
            QSignalSpy changed(&comparison, &ComparisonController::changed);
            heard.clear();
            WindowClicks::key(key);
            // Enter clicks as Space does, after showing the button pressed for a moment.
            if (changed.isEmpty())
                ASSERT_TRUE(changed.wait());
            settle();
        };
        // Starting in the middle brings up the three outcomes in turn: Кедр moves into index 1,
        // then index 0 is the nearest left, then the add slot alone remains. The focus is set by
        // hand just here; the later presses go wherever the previous removal left it.
        screen->slotChips().at(1)->removeBadge()->setFocus(Qt::TabFocusReason);
        pressOnFocus();
        ASSERT_EQ(slotNames(), QStringLiteral("Alpha VPN,Кедр,+Добавить"));
        EXPECT_EQ(QApplication::focusWidget(), screen->slotChips().at(1)->removeBadge()) << focusName();
        EXPECT_EQ(heard.wrongBesidesFocus().toStdString(), "") << "a screen reader hears only where it went";

        pressOnFocus();
        ASSERT_EQ(slotNames(), QStringLiteral("Alpha VPN,+Добавить")) << "the last slot goes";
        EXPECT_EQ(QApplication::focusWidget(), screen->slotChips().at(0)->removeBadge()) << focusName();

        pressOnFocus();
        ASSERT_EQ(slotNames(), QStringLiteral("+Добавить"));
        EXPECT_EQ(QApplication::focusWidget(), screen->addSlotButton()) << focusName();
    }
}

// Each slot stands over its column of the table (the header's and every row's), at every width
// and count in both modes; the add slot sits in the label column, clear of the slots.
TEST_F(ProviderComparisonScreenTest, EachSlotStandsOverItsTableColumn) {
    loadCatalogue();
    open(QSize(500, 860));
    // Chips, columns and cells have different parents, so their positions are compared in the
    // screen's coordinates. The second number is left plus width, one past the last pixel.
    const auto xRange = [this](QWidget *w) {
        const QPoint left = w->mapTo(screen, QPoint(0, 0));
        return std::pair(left.x(), left.x() + w->width());
    };
    struct Case {
        ComparisonViewMode mode;
        QStringList ids; // providers, or "provider/tariff" entries
    };
    const Case cases[] = {
        {ComparisonViewMode::providers, {"alpha"}},
        {ComparisonViewMode::providers, {"alpha", "bravo"}},
        {ComparisonViewMode::providers, {"alpha", "bravo", "kedr"}},
        {ComparisonViewMode::tariffs, {"delta/d1", "alpha/a2"}},
    };
    for (const Case &c : cases) {
        CatalogProviderList providers;
        ComparisonTariffList tariffs;
        // Splits a tariff entry at its slash: "delta/d1" gives provider "delta" and tariff "d1".
        // Provider ids are used whole.
        for (const QString &id : c.ids) {
            if (c.mode == ComparisonViewMode::providers)
                providers.append(provider(id));
            else
                tariffs.append(entry(id.section(u'/', 0, 0), id.section(u'/', 1)));
        }
        // Both lists are set in every case, one of them empty, so nothing from the case before
        // stays in the mode that is not shown.
        comparison.setProviders(providers);
        comparison.setTariffs(tariffs);
        comparison.setMode(c.mode);
        // The window is resized under the same comparison, so the slots and the table have to
        // follow a change of width and not just their first layout.
        for (int width : {500, 750, 1100}) {
            SCOPED_TRACE(c.ids.join(u',').toStdString() + " at " + std::to_string(width));
            host->window.resize(width, 860);
            settle();
            // Makes sure that the resize reached the screen; otherwise several widths could end up
            // measuring the same layout.
            ASSERT_EQ(screen->width(), width);
            auto *header = screen->table()->findChild<ComparisonColumnsHeader *>();
            ASSERT_NE(header, nullptr);
            // Equal counts come first, because at(i) below must not run past the end of the chips
            // or the columns.
            ASSERT_EQ(screen->slotChips().size(), c.ids.size());
            ASSERT_EQ(header->columnCount(), c.ids.size());
            const QList<ComparisonTableRow *> rows = screen->tableRows();
            ASSERT_FALSE(rows.isEmpty());
            for (int i = 0; i < c.ids.size(); ++i) {
                const auto chip = xRange(screen->slotChips().at(i));
                const auto column = xRange(header->column(i));
                // The tolerance of 1 lets the slot row and the table round a divided width
                // differently.
                EXPECT_NEAR(chip.first, column.first, 1) << "slot " << i;
                EXPECT_NEAR(chip.second, column.second, 1) << "slot " << i;
                const auto cell = xRange(rows.last()->cells().at(i));
                EXPECT_NEAR(cell.first, column.first, 1) << "cell " << i;
                EXPECT_NEAR(cell.second, column.second, 1) << "cell " << i;
                // The tile is compared by its centre and not by its edges, so it may be of another
                // width than the column under it.
                const auto tile = xRange(screen->slotChips().at(i)->tile());
                EXPECT_NEAR((tile.first + tile.second) / 2.0, (column.first + column.second) / 2.0, 1) << "tile " << i;
            }
            // With three providers there is no add slot to measure. Otherwise it must start at
            // least 16 from the screen's left edge and end where the first column begins, or
            // before.
            if (ComparisonAddSlotButton *add = screen->addSlotButton()) {
                const auto plus = xRange(add);
                EXPECT_GE(plus.first, 16);
                EXPECT_LE(plus.second, xRange(header->column(0)).first);
            }
        }
    }
}

// Bravo goes first so that the best price falls in the second column: the highlight has to follow
// the value and not the position.
TEST_F(ProviderComparisonScreenTest, TableHighlightsEachRowsBestAndAsksTheOneProvider) {
    loadCatalogue();
    open();
    compareProviders({"bravo", "alpha"});
    ASSERT_NE(screen->table(), nullptr);
    EXPECT_EQ(rowLabels(), QStringList({"Цена от", "Рейтинг", "Устройства", "Тип", "Стран", "Скорость"}));
    ComparisonTableRow *price = row(QStringLiteral("Цена от"));
    ASSERT_NE(price, nullptr);
    ASSERT_EQ(price->cells().size(), 2);
    const AppPalette &p = host->palette();
    EXPECT_EQ(price->cells().at(0)->text(), QStringLiteral("₽300"));
    EXPECT_FALSE(price->cells().at(0)->isBest());
    EXPECT_EQ(price->cells().at(0)->textColor(), p.textPrimary);
    EXPECT_TRUE(price->cells().at(1)->isBest());
    EXPECT_EQ(price->cells().at(1)->textColor(), p.accentStrong);
    // Read without the colours: the keyboard stops at the row, which is heard whole with each
    // column's name and the best value said in words; each value is a cell of its own.
    EXPECT_TRUE(price->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface *heardRow = QAccessible::queryAccessibleInterface(price);
    EXPECT_EQ(heardRow->role(), QAccessible::Row);
    EXPECT_EQ(heardRow->text(QAccessible::Name),
              QStringLiteral("Цена от: %1 — ₽300; %2 — %3, лучшее значение")
                  .arg(comparison.providers().at(0).name, comparison.providers().at(1).name, price->cells().at(1)->text()));
    QAccessibleInterface *bestCell = QAccessible::queryAccessibleInterface(price->cells().at(1));
    EXPECT_EQ(bestCell->role(), QAccessible::Cell);
    EXPECT_EQ(bestCell->text(QAccessible::Name), price->cells().at(1)->text());
    EXPECT_EQ(bestCell->text(QAccessible::Description), QStringLiteral("лучшее значение"));
    // The plain cell has no description. If both had one, a listener could not tell which value is
    // the best.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(price->cells().at(0))->text(QAccessible::Description), QString());
    auto *header = screen->table()->findChild<ComparisonColumnsHeader *>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->columnCount(), 2);
    EXPECT_EQ(screen->askProviderButton(), nullptr) << "two providers: nobody to ask";

    // Index 0 is bravo, so alpha is left alone. With one provider there is somebody to ask, and
    // the intent below has to name alpha.
    comparison.removeProviderAt(0);
    settle();
    ASSERT_NE(screen->askProviderButton(), nullptr);
    EXPECT_EQ(screen->askProviderButton()->text(), QStringLiteral("Уточнить у провайдера"));
    click(screen->askProviderButton());
    // Asking opens no page over this one. It leaves an intent for the support tab and switches the
    // shell to that tab, so the depth stays at 1.
    EXPECT_EQ(nav->depth(), 1);
    const auto intent = AppShellService::instance().pendingSupportIntent();
    ASSERT_TRUE(intent.has_value());
    EXPECT_EQ(*intent, (SupportOpenIntent{.contextProviderId = QStringLiteral("alpha"),
                                          .templateId = QStringLiteral("compare_clarify"),
                                          .source = QStringLiteral("compare"),
                                          .createTicketIfMissing = true}));
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::SupportTab));

    // Alpha is still the one compared provider, so the missing ask button below is due to the
    // tariff mode.
    comparison.setMode(ComparisonViewMode::tariffs);
    comparison.addTariff(entry(QStringLiteral("alpha"), QStringLiteral("a1")));
    settle();
    EXPECT_EQ(rowLabels(), QStringList({"Цена", "Период", "Трафик", "Устройства", "Скорость", "LTE"}));
    EXPECT_EQ(screen->askProviderButton(), nullptr);
}

// Each list gets one entry, so a switch that lost or mixed them would show in the slot row or in
// the count of providers.
TEST_F(ProviderComparisonScreenTest, ModeSwitcherWaitsForItsHapticAndKeepsBothLists) {
    loadCatalogue();
    open();
    compareProviders({"alpha"});
    comparison.addTariff(entry(QStringLiteral("delta"), QStringLiteral("d2")));
    settle();
    ComparisonModeSwitcher *switcher = screen->modeSwitcher();
    ASSERT_TRUE(switcher->pill(ComparisonViewMode::providers)->isSelected());
    EXPECT_EQ(switcher->pill(ComparisonViewMode::providers)->fillColor(), host->palette().accent);
    EXPECT_EQ(switcher->pill(ComparisonViewMode::tariffs)->fillColor(), host->palette().surface);

    // The selected pill does nothing at all.
    haptics->clear();
    click(switcher->pill(ComparisonViewMode::providers));
    // Twice the time that is enough for a real switch further down, so a late reaction to this tap
    // would be seen.
    clock->advance(200);
    settle();
    EXPECT_TRUE(haptics->pulses().isEmpty());
    EXPECT_EQ(comparison.mode(), ComparisonViewMode::providers);

    // Taken from the screen again and not through the pointer above, so the test does not rely on
    // the switcher outliving a change.
    click(screen->modeSwitcher()->pill(ComparisonViewMode::tariffs));
    EXPECT_EQ(comparison.mode(), ComparisonViewMode::providers) << "the mode waits for the haptic";
    clock->advance(100);
    settle();
    EXPECT_EQ(comparison.mode(), ComparisonViewMode::tariffs);
    // Counted from the clear above, and the tap on the selected pill added nothing, so both pulses
    // belong to this one switch.
    EXPECT_EQ(haptics->pulses().size(), 2) << haptics->pulses().join(u' ').toStdString();
    EXPECT_EQ(slotNames(), QStringLiteral("Квартал,+Тариф"));
    EXPECT_TRUE(screen->modeSwitcher()->pill(ComparisonViewMode::tariffs)->isSelected());
    EXPECT_EQ(comparison.providers().size(), 1);

    // From the keyboard: Enter switches, and the focus stays on the pill just chosen, which a
    // screen reader hears as checked (the other as not).
    screen->modeSwitcher()->pill(ComparisonViewMode::providers)->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    clock->advance(100);
    settle();
    ASSERT_EQ(comparison.mode(), ComparisonViewMode::providers);
    EXPECT_EQ(QApplication::focusWidget(), screen->modeSwitcher()->pill(ComparisonViewMode::providers));
    // Both pills are looked at, as the one that was left has to lose its checked state too.
    for (ComparisonViewMode mode : {ComparisonViewMode::providers, ComparisonViewMode::tariffs}) {
        QAccessibleInterface *pill = QAccessible::queryAccessibleInterface(screen->modeSwitcher()->pill(mode));
        EXPECT_EQ(pill->role(), QAccessible::CheckBox) << "a state Orca speaks when it changes";
        const QAccessible::State state = pill->state();
        EXPECT_TRUE(state.checkable);
        // The flags of QAccessible::State are bit-fields; the cast gives a plain bool to compare
        // and print.
        EXPECT_EQ(bool(state.checked), mode == ComparisonViewMode::providers);
    }
}

TEST_F(ProviderComparisonScreenTest, AddProviderSheetSearchesAndRefusesTheCompared) {
    loadCatalogue();
    open();
    compareProviders({"bravo"});
    AddProviderSheet *sheet = openAddProviderSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(topRouteName(), QString::fromLatin1(ProviderComparisonScreen::kAddProviderSheet));
    // The compared provider stays in the list and is marked below, not left out.
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList({"alpha", "bravo", "kedr", "delta"}));

    // The compared provider is marked and cannot be chosen.
    ComparisonProviderRow *bravo = rowFor(sheet->list(), QStringLiteral("bravo"));
    ASSERT_NE(bravo, nullptr);
    EXPECT_EQ(bravo->mark(), ComparisonProviderRow::Mark::Compared);
    click(bravo);
    EXPECT_NE(nav->findChild<AddProviderSheet *>(), nullptr) << "the sheet stays open";

    // A lone space filters: names and geos holding a blank.
    typeInto(sheet->searchBar()->lineEdit(), QStringLiteral(" "));
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList({"alpha", "kedr"}));
    sheet->searchBar()->lineEdit()->clear();
    // No name or geo holds a blank followed by "alpha", so the kept leading blank empties the
    // list. A trimmed query would have found Alpha VPN.
    typeInto(sheet->searchBar()->lineEdit(), QStringLiteral(" Alpha"));
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList()) << "the query is not trimmed";
    sheet->searchBar()->lineEdit()->clear();
    typeInto(sheet->searchBar()->lineEdit(), QStringLiteral("АЗИЯ"));
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList({"delta"}));

    haptics->clear();
    // Looked up after the last query, since the filter decides which rows the list has to bind.
    ComparisonProviderRow *delta = rowFor(sheet->list(), QStringLiteral("delta"));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->mark(), ComparisonProviderRow::Mark::Add);
    click(delta);
    // The choice may reach the comparison after the click has returned, so the test waits for the
    // size before it reads the new entry.
    ASSERT_TRUE(waitUntil([this] { return comparison.providers().size() == 2; }));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(comparison.providers().at(1).id, QStringLiteral("delta"));
    clock->advance(400);
    settle();
    // Pins down the first pulse and its kind; its exact time and any later pulses are left open.
    EXPECT_TRUE(haptics->pulses().value(0).startsWith(QStringLiteral("medium@"))) << haptics->pulses().join(u' ').toStdString();

    // Dismissed: nothing changes.
    ASSERT_NE(openAddProviderSheet(), nullptr);
    // Goes back without choosing, so the sheet ends with no provider to add.
    runTask(nav->maybePop());
    settle();
    EXPECT_EQ(comparison.providers().size(), 2);
    EXPECT_EQ(slotNames(), QStringLiteral("Bravo,Delta,+Добавить"));
}

TEST_F(ProviderComparisonScreenTest, SaveConfirmsAndAFailedSaveSaysSo) {
    loadCatalogue();
    open();
    compareProviders({"alpha", "bravo"});
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([this] { return !messageText().isEmpty(); }));
    EXPECT_EQ(messageText(), QStringLiteral("Сравнение сохранено"));
    const QList<SavedComparisonSummary> first = saved();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.at(0).title, QStringLiteral("Провайдеры (2)"));

    // Within the same millisecond the snapshot's id exists already: the save fails.
    MessageBar::hideCurrent(&host->window);
    haptics->clear();
    // The clock must not be advanced between the two saves: the failure depends on both snapshots
    // getting an id from the same millisecond.
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([this] { return !messageText().isEmpty(); }));
    EXPECT_EQ(messageText(), QStringLiteral("Не удалось сохранить сравнение"));
    EXPECT_TRUE(MessageBar::current(&host->window)->isError());
    // Still one: the failed save neither adds a second snapshot nor loses the first.
    EXPECT_EQ(saved().size(), 1);
    clock->advance(200);
    settle();
    EXPECT_FALSE(haptics->pulses().isEmpty()) << "the failure plays the error haptic";
}

TEST_F(ProviderComparisonScreenTest, ShareRendersTheTableAtThreeTimesIntoThePrivateFolder) {
    loadCatalogue();
    open();
    compareProviders({"alpha", "bravo"});
    QWidget *table = screen->table();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    const QString sheetName = QString::fromLatin1(ComparisonShare::kSheetName);
    // Set before the tap, because sharing asks for the answer on its way.
    ModalAnswers::setNextAnswer(sheetName, QVariant()); // dismissed
    click(screen->shareButton());
    ASSERT_TRUE(waitUntil([&] { return ModalAnswers::wasRequested(sheetName); }));

    const QString path = ComparisonShareImage::folder() + QStringLiteral("/thepelora_compare.png");
    EXPECT_TRUE(path.startsWith(xdg.cacheHome()));
    // The owner alone may enter the folder (0700) and read or write the picture (0600). Both are
    // checked, since either could be created with wider rights by itself.
    EXPECT_EQ(fileMode(ComparisonShareImage::folder()), 0700);
    EXPECT_EQ(fileMode(path), 0600);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The table at its own height, not the page's: its last row is near the picture's bottom,
    // and no half of the picture is bare background.
    EXPECT_EQ(image.width(), table->width() * 3);
    // Strictly less: on this page the table widget is taller than its rows need, so an equal
    // height would mean that the empty space below them was drawn too.
    EXPECT_LT(image.height(), table->height() * 3);
    // A range of lines is bare when all its pixels equal the top left one, taken as the
    // background. The line numbered from is included and the one numbered to is not; the scan
    // stops at the first other colour.
    const auto bareRows = [&image](int from, int to) {
        const QRgb background = image.pixel(0, 0);
        for (int y = from; y < to; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    return false;
        return true;
    };
    EXPECT_FALSE(bareRows(image.height() / 2, image.height())) << "the lower half is empty";
    // A separate check, as a picture could have content just below its middle and still end in
    // blank space.
    EXPECT_FALSE(bareRows(image.height() - image.height() / 4, image.height())) << "the last quarter is empty";

    // A table that is not shown is not shared.
    table->hide();
    // Calls the share directly, past the toolbar, so the refusal has to come from the share
    // itself. The count of 1 is the request made by the first share.
    runTask(ComparisonShare::shareWidgetAsPng(table));
    EXPECT_EQ(ModalAnswers::requestCount(sheetName), 1);
}

TEST_F(ProviderComparisonScreenTest, ArchiveAndPickerOpenTheirPages) {
    loadCatalogue();
    open();
    click(screen->archiveButton());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().widget->objectName(), QStringLiteral("SavedComparisonsScreen"));
    // Back to the comparison before the second tap, so that a depth of 2 again means one page
    // opened over it.
    runTask(nav->popToFirst());
    settle();

    ASSERT_NE(screen->pickerButton(), nullptr);
    click(screen->pickerButton());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().widget->objectName(), QStringLiteral("VpnPickerWizardScreen"));
}

TEST_F(ProviderComparisonScreenTest, TariffPickerWalksProviderThenTariffAndStopsAtThree) {
    loadCatalogue();
    open();
    comparison.setMode(ComparisonViewMode::tariffs);
    // Two of the three places are taken in advance. That leaves room for the picker to open, and
    // delta's d1 gives it a row that has to refuse a tap.
    comparison.addTariff(entry(QStringLiteral("alpha"), QStringLiteral("a1")));
    comparison.addTariff(entry(QStringLiteral("delta"), QStringLiteral("d1")));
    settle();
    click(screen->addSlotButton());
    auto *sheet = nav->findChild<TariffComparePickerSheet *>();
    ASSERT_NE(sheet, nullptr);
    // Stage 1 lists the providers and stage 2 the tariffs of the one chosen; the back button has
    // nowhere to go in stage 1 and is hidden.
    EXPECT_EQ(sheet->stage(), 1);
    EXPECT_EQ(sheet->title(), QStringLiteral("Выберите провайдера"));
    EXPECT_FALSE(sheet->backButton()->isVisible());

    // A lone space is a query like any other: names and geos holding a blank.
    typeInto(sheet->searchBar()->lineEdit(), QStringLiteral(" "));
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList({"alpha", "kedr"}));
    sheet->searchBar()->lineEdit()->clear();
    typeInto(sheet->searchBar()->lineEdit(), QStringLiteral("del"));
    ASSERT_EQ(listedIds(sheet->shownProviders()), QStringList({"delta"}));
    click(rowFor(sheet->providerList(), QStringLiteral("delta")));
    ASSERT_EQ(sheet->stage(), 2);
    EXPECT_EQ(sheet->title(), QStringLiteral("Delta"));
    // Delta's three tariffs in order: d1, compared already, is at index 0, and d3, chosen further
    // down, is at index 2.
    QList<KitListTile *> rows = sheet->tariffRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0)->title(), QStringLiteral("Месяц"));
    EXPECT_EQ(rows.at(0)->subtitle(), QStringLiteral("₽500/мес · безлимит"));
    EXPECT_FALSE(rows.at(0)->isClickable()) << "already compared";
    EXPECT_TRUE(rows.at(1)->isClickable());

    // Back keeps the query and its list.
    click(sheet->backButton());
    EXPECT_EQ(sheet->stage(), 1);
    EXPECT_EQ(sheet->searchBar()->lineEdit()->text(), QStringLiteral("del"));
    EXPECT_EQ(listedIds(sheet->shownProviders()), QStringList({"delta"}));

    // A tap on the compared tariff keeps the sheet; another one adds it and closes.
    click(rowFor(sheet->providerList(), QStringLiteral("delta")));
    // The rows are asked for again, because the ones read earlier belong to the first visit to
    // stage 2.
    click(sheet->tariffRows().at(0));
    // The same pointer, so the sheet was neither closed nor opened anew.
    EXPECT_EQ(nav->findChild<TariffComparePickerSheet *>(), sheet);
    click(sheet->tariffRows().at(2));
    ASSERT_TRUE(waitUntil([this] { return comparison.tariffs().size() == 3; }));
    // A slot key joins the ids of provider and tariff with a bar. The new entry is the last one,
    // so the order of adding is kept.
    EXPECT_EQ(comparison.tariffs().at(2).slotKey(), QStringLiteral("delta|d3"));
    EXPECT_EQ(nav->depth(), 1);
    settle();
    EXPECT_EQ(screen->addSlotButton(), nullptr);

    // With three tariffs the picker does not open.
    const int asked = ModalAnswers::requestCount(QString::fromLatin1(kTariffComparePickerSheet));
    runTask(showTariffComparePickerSheet(screen));
    EXPECT_EQ(ModalAnswers::requestCount(QString::fromLatin1(kTariffComparePickerSheet)), asked);
    EXPECT_EQ(nav->depth(), 1);
}
