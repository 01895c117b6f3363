/*
 * Drives the provider ranking screen with clicks and typed text, then reads back the card order,
 * count badge, active chips, haptic pulses and shake starts. Most tests fill the controller with
 * loadCatalogueInto() and then call showScreen(), which publishes it on the window and pushes the
 * screen; the loading test reverses the two to see the spinner. Two kinds of time are in play:
 * haptic patterns wait on the virtual clock, which playOut() advances, while the shake runs in
 * real time and is counted by its starts. Sorts are mostly picked by queuing a menu answer before
 * the click.
 */
#include "window_clicks.h"
#include "app/catalog/catalog_test_support.h"
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_controller.h"
#include "catalog/favorites_store.h"
#include "catalog/widgets/catalog_filter_pills.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_card.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "choosing/screens/provider_detail_screen.h"
#include "data/local_settings_sync.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "reviews/screens/ratings_screen.h"
#include "utils/modal_answers.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/controls/text_editing_controller.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <utility>

namespace {

// Seeds both the virtual clock and hapticsBase, so a pulse played before the clock moves is
// recorded as @0.
constexpr qint64 kRatingsClockStart = 1'700'000'000'000;

// Overrides both calls with empty bodies, so a favourite changed in a test neither bumps a sync
// clock nor schedules a push through the installed instance.
class RatingsPushRecorder : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// Wraps one provider with a single tariff. The id goes beside the provider map and not into it,
// and lteTariff sets the flag of that one tariff. Of the four entries bravo alone passes true, in
// line with the LTE pill leaving bravo and the Wi-Fi pill leaving the other three.
FakeJson ratingsEntry(const std::string &id, FakeJson provider, bool lteTariff = false) {
    return {{"id", id},
            {"provider", std::move(provider)},
            {"tariffs", FakeJson::array({{{"id", "t1"}, {"name", "Месяц"}, {"price", "₽199"}, {"isLte", lteTariff}}})}};
}

// Four providers that each lead under another order: the promo order is alpha (top), bravo
// (pro), charlie, delta (sortOrder 0, by id); the prices are 1 990, 990, 149 and none.
FakeJson ratingsCatalogue(bool withVless = true) {
    // Without VLESS alpha is left with no features and bravo keeps WireGuard, so the label
    // vanishes from the whole catalogue while the four providers and their order stay as they
    // were.
    FakeJson alphaFeatures = withVless ? FakeJson::array({"VLESS"}) : FakeJson::array();
    FakeJson bravoFeatures = withVless ? FakeJson::array({"VLESS", "WireGuard"}) : FakeJson::array({"WireGuard"});
    // The entries stand in the reverse of the promo order, so a screen that merely kept the input
    // order would fail the first check. The spellings Безлимит and безлимит exercise case folding,
    // and the lowercase name charlie tells a code unit sort from an alphabetical one.
    return catalogDocument({
        ratingsEntry("delta", {{"name", "Delta Shield"}, {"sortOrder", 0}, {"rating", 4.6}, {"reviewCount", 3},
                               {"devices", "3 устройства"}, {"priceFromLabel", "—"}, {"features", {"Trojan"}}}),
        ratingsEntry("charlie", {{"name", "charlie"}, {"sortOrder", 0}, {"rating", 3.2}, {"reviewCount", 60},
                                 {"devices", "безлимит"}, {"priceFromLabel", "от 149 ₽"}, {"features", {"WireGuard"}}}),
        ratingsEntry("bravo",
                     {{"name", "Bravo Net"}, {"badge", "pro"}, {"sortOrder", 1}, {"catalogTier", "alwaysOnline"},
                      {"rating", 4.8}, {"reviewCount", 25}, {"devices", "5 устройств"}, {"priceFromLabel", "990 ₽"},
                      {"features", bravoFeatures}},
                     true),
        ratingsEntry("alpha", {{"name", "Alpha VPN"}, {"badge", "top"}, {"sortOrder", 2}, {"rating", 4.0},
                               {"reviewCount", 10}, {"devices", "Безлимит"}, {"priceFromLabel", "от 1 990 ₽"},
                               {"features", alphaFeatures}, {"locationCountry1", "Германия"}}),
    });
}

// Holds one controller, one window and one navigator per test. showScreen() must run before the
// helpers that read or click the screen, because screen and nav are null until then.
class RatingsScreenTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        // The lambda reads clock and hapticsBase at the moment of a pulse, not now, which is why
        // clearHaptics() can move the zero point without installing the recorder again.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - hapticsBase; });
        LocalSettingsSync::setInstance(std::make_shared<RatingsPushRecorder>());
        signIn();
    }

    void TearDown() override {
        // The pages go first, while the controller is still published on their window. The
        // withdrawal needs the window's address, so it comes before the host is reset. A test that
        // ended before showScreen() has a null nav, which delete accepts, and a null host, which
        // the check skips.
        delete nav;
        nav = nullptr;
        if (host)
            ScopeRegistry::withdraw("CatalogController", &host->window);
        host.reset();
        CatalogBackendTest::TearDown();
    }

    // The screen as the first page of a navigator in a window under the catalogue.
    void showScreen() {
        host = std::make_unique<ThemedHost>(ThemeMode::Light);
        // builtCards() holds what the lazy list has built, so the window is tall enough for four
        // cards; in a short one shownIds() would miss the lower ones.
        host->window.resize(420, 1400);
        // Published before the screen is created and pushed, so the catalogue is there when the
        // screen looks for it.
        CatalogScope::publish(&controller, &host->window);
        nav = host->add(new Navigator);
        screen = new RatingsScreen;
        nav->push(screen);
        host->show();
        QApplication::setActiveWindow(&host->window);
        // Counts changes into Running alone; the change to Stopped adds 0. With screen as the
        // context object the connection ends when the screen is destroyed.
        QObject::connect(screen->wiggleAnimation(), &QAbstractAnimation::stateChanged, screen,
                         [this](QAbstractAnimation::State state) { shakes += state == QAbstractAnimation::Running; });
        settle();
    }
    // The first pass delivers pending updates, layoutNow() then lays the cards out at once, and
    // the second pass handles events which that layout posted.
    void settle() {
        QApplication::processEvents();
        screen->list()->layoutNow();
        QApplication::processEvents();
    }

    // The ids of the cards on screen, top to bottom, checked against their ranks.
    QString shownIds() const {
        // Ranks restart at 1 for the filtered result: when alpha and charlie are left, charlie
        // must carry 2 and not its catalogue place 3. An empty list gives an empty string. The
        // checks are EXPECTs, so a wrong rank is reported and the ids are still returned.
        QStringList ids;
        int rank = 0;
        for (ProviderCard *card : screen->builtCards()) {
            EXPECT_TRUE(card->isVisible()) << card->provider().id.toStdString();
            EXPECT_EQ(card->fields().rank, std::optional<int>(++rank)) << card->provider().id.toStdString();
            ids << card->provider().id;
        }
        return ids.join(u',');
    }
    QString badge() const { return screen->countBadge()->text(); }
    // The reset chip is reached through resetChip() and is not among these labels. The order is
    // that of the screen's chips, with filters before the sort.
    QStringList activeLabels() const {
        QStringList labels;
        for (KitTintChip *chip : screen->activeChips())
            labels << chip->text();
        return labels;
    }
    // Null when the row has no such label. click() turns that into a failure, and one test expects
    // the null itself.
    KitTintChip *featureChip(const QString &label) const {
        for (KitTintChip *chip : screen->featureChips()) {
            if (chip->text() == label)
                return chip;
        }
        return nullptr;
    }
    KitTintChip *activeChip(const QString &label) const {
        for (KitTintChip *chip : screen->activeChips()) {
            if (chip->text() == label)
                return chip;
        }
        return nullptr;
    }
    // The ASSERTs leave this helper only, not the calling test, so after a failed click the test
    // goes on and may report follow-up failures.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
        settle();
    }
    // Lets the pattern's pauses pass on the virtual clock.
    void playOut() {
        // Four steps of 100 ms rather than one of 400: a pattern that resumes after one pause can
        // start its next wait in settle(), and the following step then covers it.
        for (int i = 0; i < 4; ++i) {
            clock->advance(100);
            settle();
        }
    }
    // The pills answer after their haptic.
    void choosePill(CatalogFilterPills *pills, int index) {
        // Index 1 is LTE in the connectivity row and unlimited in the device row; index 2 is Wi-Fi
        // and limited.
        click(pills->pill(index));
        playOut();
    }
    void chooseSort(RatingsSort sort) {
        // The answer has to be queued before the click, because the click is what asks for it. It
        // is the position of the order in ratingsSortValues(), not the enum value itself.
        ModalAnswers::setNextAnswer(QString::fromUtf8(RatingsScreen::kSortMenuName), int(ratingsSortValues().indexOf(sort)));
        click(screen->sortButton());
        playOut();
    }
    void typeSearch(const QString &text) {
        QLineEdit *edit = screen->searchBar()->lineEdit();
        // insert() replaces the selection, so the old text goes; an empty text just deletes it.
        edit->selectAll();
        edit->insert(text);
        settle();
    }
    // Haptic times count from here on.
    void clearHaptics() {
        haptics->clear();
        // Later pulses are stamped relative to this moment, so the next one reads @0 however far
        // playOut() has already moved the clock.
        hapticsBase = clock->nowMs();
    }
    // How many times the shake started since the last call (a shake lasts 220 ms of real time,
    // so its start is counted rather than its running state looked at).
    int takeShakes() { return std::exchange(shakes, 0); }

    ScopedVirtualClock clock{kRatingsClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    qint64 hapticsBase = kRatingsClockStart;
    // Declared before host, so it outlives the window it is published on.
    CatalogController controller;
    std::unique_ptr<ThemedHost> host;
    Navigator *nav = nullptr;
    RatingsScreen *screen = nullptr;
    int shakes = 0;
};

} // namespace

// Each row of the table makes its choice, checks cards, badge and chips, and then resets, so the
// rows do not depend on one another.
TEST_F(RatingsScreenTest, RanksTheCatalogueUnderEveryFilterAndSort) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    EXPECT_EQ(screen->header()->titleLabel()->plainText(), QStringLiteral("Рейтинги"));
    EXPECT_EQ(screen->header()->subtitleLabel()->plainText(), QStringLiteral("Рейтинги провайдеров подключения"));
    EXPECT_EQ(screen->searchBar()->lineEdit()->placeholderText(), QStringLiteral("Поиск в рейтингах…"));
    EXPECT_EQ(screen->sortButton()->text(), QStringLiteral("🔥 Рекомендуемый"));
    ASSERT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));
    EXPECT_EQ(badge(), QStringLiteral("4"));
    EXPECT_FALSE(screen->activeRow()->isVisible());
    // Bravo has an LTE tariff, yet its card too is expected without the LTE badge in the ranking.
    for (ProviderCard *card : screen->builtCards())
        EXPECT_FALSE(card->fields().showLteBadge);

    // The price labels read as alpha 1990, bravo 990, charlie 149 and delta 0, so ascending gives
    // delta, charlie, bravo, alpha. By name, D (0x44) comes before the lowercase c (0x63), which
    // puts Delta Shield ahead of charlie. The lambdas capture by reference and run in the loop
    // below, inside the same scope.
    const struct {
        const char *what;
        std::function<void()> act;
        const char *ids;
        QStringList chips;
    } rows[] = {
        {"LTE pill", [&] { choosePill(screen->connectivityPills(), 1); }, "bravo", {"LTE"}},
        {"Wi-Fi pill", [&] { choosePill(screen->connectivityPills(), 2); }, "alpha,charlie,delta", {"Wi-Fi"}},
        {"unlimited, in any letter case", [&] { choosePill(screen->devicePills(), 1); }, "alpha,charlie", {"Безлимит"}},
        {"limited", [&] { choosePill(screen->devicePills(), 2); }, "bravo,delta", {"С лимитом"}},
        {"feature chip", [&] { click(featureChip(QStringLiteral("VLESS"))); }, "alpha,bravo", {"VLESS"}},
        {"search by devices label", [&] { typeSearch(QStringLiteral("УСТРОЙСТВ")); }, "bravo,delta", {}},
        {"search by feature", [&] { typeSearch(QStringLiteral(" wireguard ")); }, "bravo,charlie", {}},
        {"search by locations line", [&] { typeSearch(QStringLiteral("германия")); }, "alpha", {}},
        {"by rating", [&] { chooseSort(RatingsSort::ratingDesc); }, "bravo,delta,alpha,charlie", {"По рейтингу"}},
        // 1 990 is one number; a label without digits counts 0.
        {"cheaper first", [&] { chooseSort(RatingsSort::priceAsc); }, "delta,charlie,bravo,alpha", {"Дешевле"}},
        {"dearer first", [&] { chooseSort(RatingsSort::priceDesc); }, "alpha,bravo,charlie,delta", {"Дороже"}},
        {"by name, code units", [&] { chooseSort(RatingsSort::nameAsc); }, "alpha,bravo,delta,charlie", {"По имени"}},
        {"by reviews", [&] { chooseSort(RatingsSort::reviewsDesc); }, "charlie,bravo,alpha,delta", {"По отзывам"}},
        {"LTE within a search and a sort",
         [&] {
             // The search and the pill would each leave bravo on their own; the row checks that
             // they work together with a sort. The sort is chosen first but its chip comes last,
             // and the search text adds no chip.
             chooseSort(RatingsSort::priceAsc);
             typeSearch(QStringLiteral("net"));
             choosePill(screen->connectivityPills(), 1);
         },
         "bravo", {"LTE", "Дешевле"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        EXPECT_EQ(shownIds(), QString::fromUtf8(row.ids));
        // There is one comma fewer than ids: bravo,delta has 1, so the badge must read 2. This
        // needs a non-empty ids column, as an empty string would also give 1.
        EXPECT_EQ(badge(), QString::number(QString::fromUtf8(row.ids).count(u',') + 1));
        EXPECT_EQ(activeLabels(), row.chips);
        // Any choice, the search alone included, shows the row with "Сбросить" at its end.
        EXPECT_TRUE(screen->activeRow()->isVisible());
        // Also prepares the next row, whose choice would otherwise narrow what this one left.
        click(screen->resetChip());
        playOut();
        EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));
        EXPECT_EQ(screen->searchBar()->lineEdit()->text(), QString());
        EXPECT_FALSE(screen->activeRow()->isVisible());
    }
}

// The first half answers the menu through the queue; the second opens the real menu and taps a row
// in it.
TEST_F(RatingsScreenTest, SortMenuMarksTheCurrentOrderAndTheSameOrderChangesNothing) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    chooseSort(RatingsSort::reviewsDesc);
    EXPECT_EQ(screen->sortButton()->text(), QStringLiteral("По отзывам"));
    // Nothing was cleared before, so this is everything played since SetUp(). The clock had not
    // moved when the item was chosen, hence @0.
    EXPECT_EQ(haptics->pulses(), QStringList{QStringLiteral("selection@0")}) << "the menu item's haptic";
    chooseSort(RatingsSort::reviewsDesc);
    EXPECT_EQ(shownIds(), QStringLiteral("charlie,bravo,alpha,delta"));
    EXPECT_EQ(activeLabels(), QStringList{QStringLiteral("По отзывам")});
    // Choosing the promo order from the menu takes the sort chip away.
    chooseSort(RatingsSort::catalogPromo);
    EXPECT_EQ(activeLabels(), QStringList());
    EXPECT_FALSE(screen->activeRow()->isVisible());

    // Shown for real: six rows in declaration order, the current one in the accent colour.
    chooseSort(RatingsSort::nameAsc);
    // A plain click with no answer queued, so that the real menu opens.
    click(screen->sortButton());
    auto *menu = nav->findChild<QWidget *>(QStringLiteral("ratingsSortMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    QString accented;
    for (KitLabel *label : menu->findChildren<KitLabel *>()) {
        labels << label->plainText();
        // Appending instead of assigning exposes a second accented row: the two labels would run
        // together and the comparison would fail.
        if (label->resolvedStyle().color == host->palette().accentStrong)
            accented += label->plainText();
    }
    EXPECT_EQ(labels, (QStringList{"🔥 Рекомендуемый", "По рейтингу", "Дешевле", "Дороже", "По имени", "По отзывам"}));
    EXPECT_EQ(accented, QStringLiteral("По имени"));
    // Options are named by their zero-based position: 0 is the promo order, 1 the rating, 2 the
    // cheaper first.
    click(menu->findChild<QWidget *>(QStringLiteral("ratingsSortOption.2")));
    playOut();
    EXPECT_EQ(screen->sortButton()->text(), QStringLiteral("Дешевле"));
    EXPECT_EQ(shownIds(), QStringLiteral("delta,charlie,bravo,alpha"));
}

TEST_F(RatingsScreenTest, SpinnerWhileTheCatalogueLoadsWithTheFiltersStillUsable) {
    // Shown before a catalogue is loaded, so the screen has to pick up both the start and the end
    // of loading by itself.
    showScreen();
    backend.data(QStringLiteral("catalog/catalog")) = ratingsCatalogue();
    // The reply is held back for 300 ms, which leaves time to look at the loading state.
    // choosePill() below moves the virtual clock by 400 ms and loading must still be on
    // afterwards, so the test holds only while this delay is not counted on that clock.
    backend.enqueue("GET", FakePathPattern("/api/v1/catalog"),
                    FakeResponse::json(ratingsCatalogue()).withDelay(300));
    controller.listenHttpCatalogApi();
    settle();
    ASSERT_TRUE(controller.isLoading());
    EXPECT_TRUE(screen->showsLoading());
    auto *spinner = screen->findChild<KitSpinner *>(QStringLiteral("ratingsSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(badge(), QStringLiteral("0")) << "counts what the catalogue holds";
    // The choices work meanwhile; the spinner stays whatever they are.
    choosePill(screen->devicePills(), 1);
    EXPECT_EQ(activeLabels(), QStringList{QStringLiteral("Безлимит")});
    EXPECT_TRUE(screen->showsLoading());

    ASSERT_TRUE(waitUntil([this] { return !controller.isLoading(); }));
    settle();
    EXPECT_FALSE(screen->showsLoading());
    // The choice made during loading is applied to the catalogue that arrives: alpha and charlie
    // are its two unlimited providers.
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,charlie"));
    EXPECT_EQ(badge(), QStringLiteral("2"));
}

TEST_F(RatingsScreenTest, AFruitlessSearchPlaysItsHapticOncePerText) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    typeSearch(QStringLiteral("zzz"));
    playOut();
    EXPECT_TRUE(screen->showsEmpty());
    EXPECT_EQ(badge(), QStringLiteral("0"));
    auto *empty = screen->findChild<KitStateView *>(QStringLiteral("ratingsEmptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->textLabel()->plainText(), QStringLiteral("Ничего не найдено"));
    // The pattern is two pulses 55 ms apart; the second one needs playOut() to move the clock.
    EXPECT_EQ(haptics->pulses(), (QStringList{"light@0", "selection@55"}));

    // Pulses are not cleared between steps, so the total rises by 2 for a text that plays and
    // stays for one that does not. It starts from the 2 already played above.
    const struct {
        const char *text;
        int pulses; // in total so far
    } steps[] = {
        {"zzz ", 2},  // the same text trimmed
        {"zzzq", 4},  // another fruitless text
        {"zzz", 6},   // back to the first: it differs from the last one
        {"alpha", 6}, // found
        {"", 6},      // blank: forgets the fruitless text
        {"zzz", 8},   // so the same text plays again
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        typeSearch(QString::fromUtf8(step.text));
        playOut();
        EXPECT_EQ(haptics->pulses().size(), step.pulses);
    }
    // A search without results plays nothing while the catalogue is empty.
    loadCatalogueInto(controller, catalogDocument({}));
    clearHaptics();
    // The last fruitless text was zzz, so this one is new and would play over a filled catalogue;
    // the silence is due to the empty one.
    typeSearch(QStringLiteral("nothing"));
    playOut();
    EXPECT_TRUE(haptics->pulses().isEmpty());
}

TEST_F(RatingsScreenTest, RemovingAChipOrResettingShakesTheList) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    // The wiggle offsets its child, so the list has to be that child for the cards to move.
    EXPECT_EQ(screen->wiggle()->child(), screen->list());
    choosePill(screen->connectivityPills(), 2);
    // Wi-Fi leaves alpha, charlie and delta, and WireGuard then cuts these 3 to charlie. That
    // drops below half, so the missing shake shows that the size of the earlier list counts too.
    click(featureChip(QStringLiteral("WireGuard")));
    playOut();
    EXPECT_EQ(activeLabels(), (QStringList{"Wi-Fi", "WireGuard"}));
    EXPECT_EQ(shownIds(), QStringLiteral("charlie"));
    EXPECT_EQ(takeShakes(), 0) << "pills never shake; the feature had 3 providers before it, fewer than 4";
    clearHaptics();

    // Removing a chip shakes even when the result stays the same.
    click(activeChip(QStringLiteral("Wi-Fi")));
    EXPECT_EQ(takeShakes(), 1);
    EXPECT_EQ(shownIds(), QStringLiteral("bravo,charlie"));
    EXPECT_EQ(haptics->pulses(), QStringList{QStringLiteral("light@0")});
    // Bravo (4.8) and charlie (3.2) stand in the same order by rating and by promo, so removing
    // this sort leaves the ids as they were. The single shake counted below also shows that
    // choosing the sort added none.
    chooseSort(RatingsSort::ratingDesc);
    click(activeChip(QStringLiteral("По рейтингу")));
    EXPECT_EQ(takeShakes(), 1);
    EXPECT_EQ(shownIds(), QStringLiteral("bravo,charlie"));
    EXPECT_EQ(screen->sortButton()->text(), QStringLiteral("🔥 Рекомендуемый"));

    // The shake moves the list sideways while it runs and rests at 0.
    screen->wiggleAnimation()->setCurrentTime(60);
    EXPECT_NE(screen->wiggle()->offsetX(), 0);
    screen->wiggleAnimation()->setCurrentTime(RatingsScreen::kWiggleMs);
    EXPECT_DOUBLE_EQ(screen->wiggle()->offsetX(), 0);

    // Reset: the haptic counts the two choices, and the shake follows it.
    chooseSort(RatingsSort::ratingDesc);
    clearHaptics();
    click(screen->resetChip());
    EXPECT_EQ(takeShakes(), 0) << "not before the haptic ended";
    playOut();
    EXPECT_EQ(haptics->pulses(), (QStringList{"medium@0", "light@60"}));
    EXPECT_EQ(takeShakes(), 1);
    EXPECT_EQ(activeLabels(), QStringList());

    // A feature that takes the list from 4 to 1 shakes it; one that keeps half of it does not.
    clearHaptics();
    // From 4 to 2 keeps exactly half, the boundary case that must not shake.
    click(featureChip(QStringLiteral("VLESS")));
    playOut();
    EXPECT_EQ(takeShakes(), 0);
    EXPECT_EQ(haptics->pulses(), (QStringList{"selection@0", "medium@40"})) << "a feature chosen";
    // A second tap on the chosen feature clears it. The counter is not read here, so the 1
    // expected after Trojan also proves that going back to 4 providers did not shake.
    click(featureChip(QStringLiteral("VLESS")));
    ASSERT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));
    click(featureChip(QStringLiteral("Trojan")));
    EXPECT_EQ(shownIds(), QStringLiteral("delta"));
    EXPECT_EQ(takeShakes(), 1);
}

TEST_F(RatingsScreenTest, AFeatureGoneFromTheCatalogueIsClearedByItsChip) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    click(featureChip(QStringLiteral("VLESS")));
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo"));
    // Not used after the reload below, which takes this chip out of the row; later checks look it
    // up again.
    KitTintChip *chosen = featureChip(QStringLiteral("VLESS"));
    EXPECT_EQ(chosen->colors().label, host->palette().accentStrong);
    EXPECT_EQ(chosen->colors().fill, withOpacity(host->palette().accent, 0.15));
    EXPECT_EQ(featureChip(QStringLiteral("WireGuard"))->colors().label, host->palette().textSecondary);

    // The catalogue no longer names VLESS: its chip leaves the feature row, the choice stays.
    loadCatalogueInto(controller, ratingsCatalogue(false));
    settle();
    EXPECT_EQ(featureChip(QStringLiteral("VLESS")), nullptr);
    EXPECT_EQ(activeLabels(), QStringList{QStringLiteral("VLESS")});
    // No provider offers the chosen feature now, so the kept choice filters out all four.
    EXPECT_TRUE(screen->showsEmpty());
    // The feature row has no chip left to tap, so the choice is cleared from the active row.
    click(activeChip(QStringLiteral("VLESS")));
    EXPECT_EQ(activeLabels(), QStringList());
    EXPECT_EQ(shownIds(), QStringLiteral("alpha,bravo,charlie,delta"));
}

TEST_F(RatingsScreenTest, ACardOpensItsProviderAndItsHeartTogglesTheFavourite) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    // value() gives null when fewer than two cards were built, where an index would be out of
    // range. Position 1 is bravo in the promo order.
    ProviderCard *bravo = screen->builtCards().value(1);
    ASSERT_NE(bravo, nullptr);
    ASSERT_EQ(bravo->provider().id, QStringLiteral("bravo"));
    click(bravo->favoriteButton());
    // The toggle finishes asynchronously, so the test waits for the screen's ids and then reads
    // the store itself, to see that the favourite was saved and not just displayed.
    ASSERT_TRUE(waitUntil([this] { return screen->favoriteIds().contains(QStringLiteral("bravo")); }));
    EXPECT_EQ(runTask(FavoritesStore().getProviderIds()), QSet<QString>{QStringLiteral("bravo")});
    settle();
    // Fetched again because the earlier card may have been replaced when the favourite changed.
    EXPECT_TRUE(screen->builtCards().value(1)->fields().isFavorite);
    // One pulse is enough to wait for: nothing advances the virtual clock here, so a later part of
    // the pattern that sits behind a pause would not come.
    ASSERT_TRUE(waitUntil([this] { return haptics->pulses().size() >= 1; }));
    EXPECT_EQ(haptics->pulses().first(), QStringLiteral("medium@0")) << "the pattern of an added favourite";

    click(screen->builtCards().value(2)->body());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    auto *page = qobject_cast<ProviderDetailScreen *>(nav->currentRoute().widget.data());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->provider().id, QStringLiteral("charlie"));
}

// A store that cannot toggle: the failure is logged once, the heart keeps what the store holds,
// and the next tap is not taken for one still running.
TEST_F(RatingsScreenTest, AFailedFavouriteToggleIsLoggedAndTheNextTapTriesAgain) {
    loadCatalogueInto(controller, ratingsCatalogue());
    showScreen();
    // Renaming the table makes statements on it fail while its rows and layout survive, so the
    // rename back below restores a working store.
    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral("ALTER TABLE fav_provider RENAME TO fav_provider_away")));
    LogCapture logs;
    click(screen->builtCards().value(1)->favoriteButton());
    // A failed toggle leaves no change to wait for, so playOut() supplies the event passes in
    // which it can finish.
    playOut();
    const QStringList failures = logs.lines().filter(QStringLiteral("RatingsScreen.toggleFavorite failed"));
    EXPECT_EQ(failures.size(), 1) << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(screen->favoriteIds().isEmpty());
    EXPECT_FALSE(screen->builtCards().value(1)->fields().isFavorite);

    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral("ALTER TABLE fav_provider_away RENAME TO fav_provider")));
    click(screen->builtCards().value(1)->favoriteButton());
    ASSERT_TRUE(waitUntil([this] { return screen->favoriteIds().contains(QStringLiteral("bravo")); }));
}
