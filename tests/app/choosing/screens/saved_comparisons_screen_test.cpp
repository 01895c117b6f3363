/*
 * Checks the page of saved comparisons against the real comparison store: listing, deleting,
 * opening, and what is shown when reading or opening fails. A test first saves snapshots or
 * prepares the database, then opens the page over a first one, waits for the load to end and
 * clicks a card or button. The outcome is read from the page's state, the current comparison, the
 * shell's tab and the navigator's depth, which is 2 while the page is open and 1 once it has
 * closed.
 */
#include "app/choosing/screens/comparison_screens_support.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "choosing/comparison_store.h"
#include "choosing/screens/saved_comparisons_screen.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lists/state_view.h"

namespace {

class SavedComparisonsScreenTest : public ComparisonScreensTest {
protected:
    // The page pushed over a first page, as the profile and the comparison tab open it.
    void openPage() {
        showWindow(new QWidget);
        page = new SavedComparisonsScreen;
        RouteOptions options;
        options.name = QStringLiteral("/saved-comparisons");
        nav->push(page, options);
        settle();
        // The load has to end before a test looks at the page. This waits for a failed read too,
        // as isLoading must turn false in either case, and the settle after it lets the resulting
        // state reach the widgets.
        ASSERT_TRUE(waitUntil([this] { return !page->isLoading(); }));
        settle();
    }

    // Saves a snapshot of a comparison made of these items; a millisecond later for the next.
    void saveSnapshot(ComparisonViewMode mode, const QStringList &providerIds,
                      const QList<std::pair<QString, QString>> &tariffs = {}) {
        // A controller of its own builds the snapshot, so the comparison the test works with stays
        // as it was. The clock step at the end gives the next snapshot a later time, which the
        // newest-first order needs.
        ComparisonController c;
        for (const QString &id : providerIds)
            c.addProvider(provider(id));
        for (const auto &[providerId, tariffId] : tariffs)
            c.addTariff(entry(providerId, tariffId));
        c.setMode(mode);
        runTask(ComparisonStore::instance().saveCurrent(c));
        clock->advance(1);
    }

    QStringList cardTexts() const {
        QStringList out;
        // Rows are built lazily, so the layout is forced before they are read. The result covers
        // the rows that have widgets at that moment, each as "title / kind".
        page->list()->layoutNow();
        for (QWidget *card : page->list()->boundRowWidgets()) {
            const auto *title = card->findChild<KitLabel *>(QStringLiteral("savedComparisonTitle"));
            const auto *kind = card->findChild<KitLabel *>(QStringLiteral("savedComparisonKind"));
            out << title->plainText() + QStringLiteral(" / ") + kind->plainText();
        }
        return out;
    }

    // Null until openPage runs. After the page has closed, the tests look at the navigator, the
    // comparison and the shell instead of going through this pointer.
    SavedComparisonsScreen *page = nullptr;
};

} // namespace

TEST_F(SavedComparisonsScreenTest, NothingSavedShowsTheEmptyTextOnceLoaded) {
    openPage();
    EXPECT_EQ(page->header()->titleLabel()->plainText(), QStringLiteral("Сохранённые сравнения"));
    EXPECT_EQ(page->header()->subtitleLabel()->plainText(), QStringLiteral("До 50 последних снимков"));
    EXPECT_EQ(page->body(), SavedComparisonsScreen::Body::Empty);
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->plainText(), QStringLiteral("Пока нет сохранённых сравнений"));
    EXPECT_FALSE(page->stateView()->isVisible());

    click(page->findChild<QWidget *>(QStringLiteral("comparisonPageBack")));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(SavedComparisonsScreenTest, DeletingTheLastSnapshotShowsTheEmptyText) {
    loadCatalogue();
    saveSnapshot(ComparisonViewMode::providers, {"alpha"});
    saveSnapshot(ComparisonViewMode::tariffs, {}, {{"delta", "d1"}, {"alpha", "a2"}});
    openPage();
    ASSERT_EQ(page->body(), SavedComparisonsScreen::Body::List);
    EXPECT_EQ(cardTexts(), QStringList({"Тарифы (2) / Тарифы", "Провайдеры (1) / Провайдеры"})) << "newest first";

    // The button sits inside a card that opens its snapshot when clicked. The depth staying at 2
    // shows that the press was not taken as opening as well.
    click(page->card(0)->findChild<QWidget *>(QStringLiteral("savedComparisonDelete")));
    ASSERT_TRUE(waitUntil([this] { return !page->isLoading() && page->summaries().size() == 1; }));
    settle();
    EXPECT_EQ(cardTexts(), QStringList({"Провайдеры (1) / Провайдеры"}));
    EXPECT_EQ(nav->depth(), 2) << "deleting does not open";

    click(page->card(0)->findChild<QWidget *>(QStringLiteral("savedComparisonDelete")));
    ASSERT_TRUE(waitUntil([this] { return page->body() == SavedComparisonsScreen::Body::Empty; }));
    settle();
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_TRUE(runTask(ComparisonStore::instance().listSummaries()).isEmpty());
}

TEST_F(SavedComparisonsScreenTest, OpeningATariffSnapshotSwitchesTheComparisonAndShowsItsTab) {
    loadCatalogue();
    saveSnapshot(ComparisonViewMode::tariffs, {}, {{"delta", "d3"}, {"bravo", "b1"}});
    // Leaves the current comparison in providers mode with one provider, so opening the tariff
    // snapshot has to switch the mode and fill in delta|d3 and bravo|b1 in saved order, while this
    // provider remains.
    comparison.addProvider(provider(QStringLiteral("kedr")));
    ASSERT_EQ(comparison.mode(), ComparisonViewMode::providers);
    AppShellService::instance().setTab(AppShellService::ProfileTab);
    openPage();

    click(page->card(0));
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    EXPECT_EQ(comparison.mode(), ComparisonViewMode::tariffs);
    ASSERT_EQ(comparison.tariffs().size(), 2);
    EXPECT_EQ(comparison.tariffs().at(0).slotKey(), QStringLiteral("delta|d3"));
    EXPECT_EQ(comparison.tariffs().at(1).slotKey(), QStringLiteral("bravo|b1"));
    EXPECT_EQ(comparison.providers().size(), 1) << "the providers stay";
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::ComparisonTab));
}

TEST_F(SavedComparisonsScreenTest, AFailedReadEndsTheProgressAndOffersARetry) {
    // Blocked before the page opens, so the very first read fails and there is no earlier list to
    // show.
    blockDatabase();
    openPage();
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->body(), SavedComparisonsScreen::Body::Error);
    EXPECT_TRUE(page->stateView()->isVisible());
    EXPECT_EQ(page->stateView()->kind(), KitStateView::Kind::Error);
    EXPECT_FALSE(page->stateView()->spinner()->isVisible());
    EXPECT_EQ(messageText(), QStringLiteral("Не удалось загрузить сохранённые сравнения"));

    // A retry that fails again ends the same way.
    click(page->stateView()->actionButton());
    ASSERT_TRUE(waitUntil([this] { return !page->isLoading(); }));
    settle();
    EXPECT_EQ(page->body(), SavedComparisonsScreen::Body::Error);
    EXPECT_FALSE(page->stateView()->spinner()->isVisible());
}

TEST_F(SavedComparisonsScreenTest, ADamagedSnapshotStaysOnThePageWithAMessage) {
    loadCatalogue();
    comparison.addProvider(provider(QStringLiteral("alpha")));
    // Written straight into the table because the store would save a complete payload. This JSON
    // breaks off after "providerIds", while title and kind are intact, so the row can be listed
    // but fails once its card is opened.
    sqlRun(db(), QStringLiteral("INSERT INTO saved_comparison (id, title, kind, payload, saved_at) VALUES (?, ?, ?, ?, ?)"),
           {QStringLiteral("cmp_1"), QStringLiteral("Провайдеры (1)"), QStringLiteral("providers"),
            QStringLiteral("{\"kind\": \"providers\", \"providerIds\": "), qint64(1)});
    openPage();
    ASSERT_EQ(page->summaries().size(), 1);
    click(page->card(0));
    ASSERT_TRUE(waitUntil([this] { return !messageText().isEmpty(); }));
    EXPECT_EQ(messageText(), QStringLiteral("Не удалось открыть сравнение"));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(comparison.providers().size(), 1);
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::CatalogTab));
}
