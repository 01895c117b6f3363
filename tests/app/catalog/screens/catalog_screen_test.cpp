#include "app/catalog/catalog_test_support.h"
#include "spoken_events.h"
#include "app/widgets/kit/themed_host.h"

#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "net/user_failure_text.h"
#include "catalog/catalog_offline_cache.h"
#include "catalog/favorites_store.h"
#include "catalog/screens/catalog_screen.h"
#include "catalog/widgets/catalog_accordion_app_bar.h"
#include "catalog/widgets/catalog_filter_pills.h"
#include "catalog/widgets/provider_card.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "data/local_settings_sync.h"
#include "fakes/recording_haptics.h"
#include "haptics/app_haptics.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "window_clicks.h"
#include "utils/detached_tasks.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

namespace {

const FakePathPattern kCatalogRoute("/api/v1/catalog");
const FakePathPattern kBannersRoute("/api/v1/catalog/banners");

class CatalogScreenPushRecorder : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// The catalogue tab over the real controllers, which load from the fake backend: a window under
// its own theme scope with the controllers published for it, and a navigator whose first page is
// the screen.
class CatalogScreenTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        LocalSettingsSync::setInstance(std::make_shared<CatalogScreenPushRecorder>());
        haptics = RecordingHaptics::install([] { return qint64(0); });
    }

    void TearDown() override {
        window.reset();
        delete theme;
        ScopeRegistry::withdraw("CatalogController", nullptr);
        CatalogBackendTest::TearDown();
    }

    // Builds and shows the tab (selected) before anything is loaded.
    void open(ThemeMode mode = ThemeMode::Light) {
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        theme = new AppThemeScope(mode, nullptr);
        AppThemeScope::publish(theme, window.get());
        catalog = new CatalogController(window.get());
        banners = new CatalogBannersController(window.get());
        CatalogScope::publish(catalog, window.get());
        CatalogBannersScope::publish(banners, window.get());
        nav = new Navigator(window.get());
        nav->resize(window->size());
        screen = new CatalogScreen(true);
        RouteOptions options;
        options.name = QStringLiteral("catalog");
        nav->push(screen, options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Starts the catalogue and the banners and waits for both.
    void load() {
        if (!catalog->isPolling())
            catalog->listenHttpCatalogApi();
        runTask(banners->loadOnce());
        ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
        settle();
    }

    void settle() {
        QCoreApplication::processEvents();
        screen->list()->layoutNow();
        QCoreApplication::processEvents();
    }

    QStringList shownIds() const { return catalogIds(screen->listModel().shownProviders()).split(u',', Qt::SkipEmptyParts); }

    // The cards the list has built, top to bottom.
    QList<ProviderCard *> builtCards() const {
        QList<ProviderCard *> cards;
        for (QWidget *row : screen->list()->boundRowWidgets()) {
            for (auto *card : row->findChildren<ProviderCard *>()) {
                if (!card->isHidden()) // a replaced card waits hidden for its deletion
                    cards << card;
            }
        }
        std::sort(cards.begin(), cards.end(), [](ProviderCard *a, ProviderCard *b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        return cards;
    }
    ProviderCard *cardOf(const QString &id) const {
        for (ProviderCard *card : builtCards()) {
            if (card->provider().id == id)
                return card;
        }
        return nullptr;
    }

    QLineEdit *searchField() const { return screen->appBar()->searchBar()->lineEdit(); }
    // One key press per character, as a keyboard types (Cyrillic included).
    void type(const QString &text) {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, searchField(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        settle();
    }
    // The empty block the list shows (pooled ones wait hidden).
    KitStateView *emptyState() const {
        for (auto *state : screen->findChildren<KitStateView *>(QStringLiteral("catalogEmptyState"))) {
            if (state->isVisible())
                return state;
        }
        return nullptr;
    }
    QStringList pulses() const { return haptics->pulses(); }
    // Waits until no haptic pattern the search or the pills started is still playing (the empty
    // result's pattern starts in the frame after the edit, which type() has run).
    static void hapticsEnd() {
        ASSERT_TRUE(waitUntil([] {
            return detachedTasksRunning(QStringLiteral("AppHaptics.catalogEmptyBreeze")) == 0 &&
                   detachedTasksRunning(QStringLiteral("AppHaptics.filterPiston")) == 0;
        }));
    }

    std::unique_ptr<QWidget> window;
    AppThemeScope *theme = nullptr;
    CatalogController *catalog = nullptr;
    CatalogBannersController *banners = nullptr;
    Navigator *nav = nullptr;
    CatalogScreen *screen = nullptr;
    std::shared_ptr<RecordingHaptics> haptics;
};

} // namespace

class CatalogScreenThemeTest : public CatalogScreenTest, public ::testing::WithParamInterface<ThemeMode> {};

INSTANTIATE_TEST_SUITE_P(Themes, CatalogScreenThemeTest, ::testing::ValuesIn(kBothThemes),
                         [](const auto &info) { return std::string(ThemedHost::name(info.param)); });

TEST_P(CatalogScreenThemeTest, ShowsTheSampleCatalogueWithItsBanners) {
    const ThemeMode mode = GetParam();
    signIn();
    open(mode);
    // The first load is held back: only the indicator shows meanwhile, no header.
    backend.enqueue("GET", kCatalogRoute, FakeResponse::json(backend.data("catalog/catalog")).withDelay(300));
    catalog->listenHttpCatalogApi();
    settle();
    EXPECT_TRUE(screen->showsLoading());
    EXPECT_FALSE(screen->appBar()->isVisible());
    EXPECT_TRUE(screen->loadingView()->spinner()->isVisible());

    load();
    EXPECT_FALSE(screen->showsLoading());
    const QStringList ids = shownIds();
    EXPECT_EQ(ids.size(), catalog->providers().size());
    EXPECT_FALSE(ids.contains(QStringLiteral("strela"))) << "no active tariff";
    // The order was drawn when the tab was first built, from the list still empty then: the
    // providers that came later show in the controller's order until the tab is left and reopened.
    EXPECT_EQ(ids, catalogIds(catalog->providers()).split(u','));

    // The feed starts with slot 1 of the sample banners, then the cards in the shown order.
    ASSERT_GT(screen->rows().count(), 1);
    EXPECT_EQ(screen->rows().at(0).key, QStringLiteral("slot1"));
    const QList<ProviderCard *> cards = builtCards();
    ASSERT_GE(cards.size(), 2);
    EXPECT_EQ(cards.at(0)->provider().id, ids.at(0));
    EXPECT_EQ(cards.at(1)->provider().id, ids.at(1));
    EXPECT_TRUE(cards.at(0)->fields().showLteBadge);

    // Header texts and the palette's colours.
    CatalogAccordionAppBar *bar = screen->appBar();
    EXPECT_EQ(bar->titleHeader()->titleLabel()->plainText(), QStringLiteral("Каталог"));
    EXPECT_EQ(bar->titleHeader()->subtitleLabel()->plainText(), QStringLiteral("Каталог провайдеров подключения"));
    EXPECT_EQ(bar->helpButton()->toolTip(), QStringLiteral("Справка"));
    EXPECT_EQ(searchField()->placeholderText(), QStringLiteral("Поиск провайдеров…"));
    EXPECT_EQ(bar->filterPills()->labels(), (QStringList{"Все", "⚡ LTE", "Wi-Fi"}));
    EXPECT_EQ(bar->height(), 270);
    const AppPalette &palette = theme->palette();
    EXPECT_EQ(pixelOf(bar, QPoint(4, 2)), palette.background);
    EXPECT_EQ(bar->pickerEntry()->fillColor(), withOpacity(palette.accent, 0.12));
    EXPECT_EQ(pixelOf(screen, QPoint(2, screen->height() - 2)), palette.background);
}

TEST_F(CatalogScreenTest, SearchNarrowsTheListAndAnEmptyResultPlaysItsHapticOncePerQuery) {
    signIn();
    open();
    load();
    type(QStringLiteral("ЛАСТОЧКА"));
    EXPECT_EQ(shownIds(), QStringList{"lastochka"});
    EXPECT_EQ(builtCards().size(), 1);
    EXPECT_EQ(screen->listModel().query(), QStringLiteral("ЛАСТОЧКА"));

    // Nothing found: the empty block and the haptic after the frame, and the words said to a
    // screen reader once (the one typing does not see them appear); a trailing space is the same
    // query, another letter is a new one.
    SpokenEvents spoken;
    type(QStringLiteral("zz"));
    ASSERT_TRUE(waitUntil([this] { return pulses().size() >= 2; }));
    ASSERT_NE(emptyState(), nullptr);
    EXPECT_EQ(emptyState()->textLabel()->plainText(), QStringLiteral("Ничего не найдено"));
    EXPECT_EQ(emptyState()->textLabel()->textColor(), theme->palette().textTertiary);
    EXPECT_EQ(pulses(), (QStringList{"light@0", "selection@0"}));
    type(QStringLiteral(" "));
    hapticsEnd();
    EXPECT_EQ(pulses().size(), 2);
    type(QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([this] { return pulses().size() >= 4; }));
    EXPECT_EQ(spoken.notifications(), QStringList{"Ничего не найдено"}) << "said once while it stays";

    // The clear button empties the field; the whole catalogue is back.
    ASSERT_TRUE(WindowClicks::tap(screen->appBar()->searchBar()->clearButton()));
    settle();
    EXPECT_EQ(screen->searchController()->text(), QString());
    EXPECT_EQ(shownIds().size(), catalog->providers().size());
    EXPECT_EQ(emptyState(), nullptr);
}

TEST_F(CatalogScreenTest, PillsFilterTheListWithoutTheEmptyHaptic) {
    signIn();
    open();
    load();
    CatalogFilterPills *pills = screen->appBar()->filterPills();
    ASSERT_TRUE(WindowClicks::tap(pills->pill(1)));
    ASSERT_TRUE(waitUntil([this] { return screen->listModel().filterIndex() == CatalogListModel::FilterLte; }));
    settle();
    EXPECT_EQ(pills->selectedIndex(), 1);
    for (const CatalogProvider &p : screen->listModel().shownProviders())
        EXPECT_TRUE(providerMatchesLteFilter(p)) << p.id.toStdString();
    EXPECT_FALSE(shownIds().contains(QStringLiteral("kedr"))); // standard, no LTE tariff

    // "Ласточка" has only LTE tariffs and the always-online tier: the Wi-Fi pill hides it. Only
    // the pill's own haptic plays, not the empty one.
    type(QStringLiteral("ласточка"));
    hapticsEnd();
    haptics->clear();
    ASSERT_TRUE(WindowClicks::tap(pills->pill(2)));
    ASSERT_TRUE(waitUntil([this] { return screen->listModel().filterIndex() == CatalogListModel::FilterWifi; }));
    settle();
    EXPECT_EQ(shownIds(), QStringList());
    ASSERT_NE(emptyState(), nullptr);
    EXPECT_EQ(emptyState()->textLabel()->plainText(), QStringLiteral("Ничего не найдено"));
    hapticsEnd();
    EXPECT_EQ(pulses(), (QStringList{"selection@0", "medium@0"}));
}

TEST_F(CatalogScreenTest, PullToRefreshWaitsForTheCatalogueAndTheBanners) {
    signIn();
    open();
    load();
    const int catalogLoads = backend.requestCount("GET", kCatalogRoute);
    const int bannerLoads = backend.requestCount("GET", kBannersRoute);
    backend.enqueue("GET", kBannersRoute, FakeResponse::json(backend.data("catalog/banners")).heldBack());

    QSignalSpy catalogLoaded(catalog, &CatalogController::changed);
    QTest::keyClick(screen->list(), Qt::Key_F5);
    EXPECT_TRUE(screen->list()->isRefreshing());
    ASSERT_TRUE(backend.waitForRequests("GET", kCatalogRoute, catalogLoads + 1));
    ASSERT_TRUE(backend.waitForRequests("GET", kBannersRoute, bannerLoads + 1));
    ASSERT_TRUE(waitUntil([&] { return catalogLoaded.count() > 0; })); // the catalogue is in
    EXPECT_TRUE(screen->list()->isRefreshing()) << "the banners are still on their way";
    ASSERT_EQ(backend.releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return !screen->list()->isRefreshing(); }));
    EXPECT_EQ(backend.requestCount("GET", kCatalogRoute), catalogLoads + 1);
    EXPECT_EQ(backend.requestCount("GET", kBannersRoute), bannerLoads + 1);
}

TEST_F(CatalogScreenTest, EmptyCatalogueShowsItsTextAndNoHaptic) {
    // Nobody signed in: the guest session is made, and the catalogue it reads is empty.
    backend.setAnswer("GET", kCatalogRoute, FakeResponse::json({{"providers", FakeJson::array()}}));
    open(ThemeMode::Dark);
    load();
    ASSERT_NE(emptyState(), nullptr);
    EXPECT_EQ(emptyState()->textLabel()->plainText(), QStringLiteral("В каталоге пока нет провайдеров."));
    EXPECT_EQ(emptyState()->icon()->icon(), 0xF4ADu);
    EXPECT_EQ(emptyState()->icon()->glyphOpacity(), 0.3);
    type(QStringLiteral("vpn"));
    EXPECT_EQ(emptyState()->textLabel()->plainText(), QStringLiteral("В каталоге пока нет провайдеров."));
    hapticsEnd();
    EXPECT_EQ(pulses(), QStringList());

    // A pull still works on the empty list (the banners are asked again).
    const int bannerLoads = backend.requestCount("GET", kBannersRoute);
    screen->list()->refresh();
    ASSERT_TRUE(waitUntil([this] { return !screen->list()->isRefreshing(); }));
    EXPECT_EQ(backend.requestCount("GET", kBannersRoute), bannerLoads + 1);
    EXPECT_EQ(emptyState()->textLabel()->plainText(), QStringLiteral("В каталоге пока нет провайдеров."));
}

// A catalogue that could not be loaded, with no stored copy, says so instead of reading as empty;
// "Повторить" loads it once the server is back.
TEST_F(CatalogScreenTest, AFailedLoadWithNothingToShowSaysWhyAndRetries) {
    signIn();
    backend.enqueue("GET", kCatalogRoute, FakeResponse::empty(503));
    open();
    load();
    ASSERT_TRUE(catalog->lastLoadFailed());
    KitStateView *state = emptyState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->kind(), KitStateView::Kind::Error);
    EXPECT_EQ(state->titleLabel()->plainText(), QStringLiteral("Каталог не загрузился"));
    const QString text = state->textLabel()->plainText();
    EXPECT_FALSE(text.contains(QStringLiteral("нет провайдеров"))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("Он загрузится сам, когда связь вернётся."))) << qPrintable(text);
    EXPECT_TRUE(isUserFacingText(text)) << qPrintable(text);

    // The server is back: the button on the window loads the list.
    ASSERT_TRUE(WindowClicks::clickText(window.get(), QStringLiteral("Повторить")));
    ASSERT_TRUE(waitUntil([this] { return !catalog->lastLoadFailed(); }));
    settle();
    EXPECT_FALSE(shownIds().isEmpty());
}

TEST_F(CatalogScreenTest, OfflineCopyKeepsThePickerClosedWithAMessage) {
    signIn();
    runTask(CatalogOfflineCache::instance().saveFromApiJson(QString::fromUtf8(backend.fixtureBytes("catalog/catalog.json"))));
    backend.enqueue("GET", kCatalogRoute, FakeResponse::empty(503));
    open();
    load();
    ASSERT_TRUE(catalog->fromOfflineCache());
    EXPECT_FALSE(shownIds().isEmpty()) << "an offline copy shows like a live catalogue";

    ASSERT_TRUE(WindowClicks::tap(screen->appBar()->pickerEntry()));
    QCoreApplication::processEvents();
    MessageBar *bar = MessageBar::current(screen);
    ASSERT_NE(bar, nullptr);
    // The server failed, not the network: the subtitle and the message say so.
    EXPECT_EQ(bar->text(), QStringLiteral("Мастер подбора недоступен, пока каталог не обновится"));
    EXPECT_TRUE(screen->findChild<KitLabel *>(QStringLiteral("catalogOfflineText"))
                    ->plainText()
                    .startsWith(QStringLiteral("Сервер ответил с ошибкой · каталог от ")));
    EXPECT_EQ(nav->depth(), 1);

    // Online again: the entry opens the picker wizard.
    runTask(catalog->refreshCatalog());
    settle();
    ASSERT_FALSE(catalog->fromOfflineCache());
    ASSERT_TRUE(WindowClicks::tap(screen->appBar()->pickerEntry()));
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().widget->objectName(), QStringLiteral("VpnPickerWizardScreen"));
}

TEST_F(CatalogScreenTest, HeartTogglesTheFavouriteThroughTheStoreAndPinsTheCard) {
    signIn();
    open();
    load();
    const QStringList before = shownIds();
    const QString id = before.at(5);
    ProviderCard *card = cardOf(id);
    if (!card) { // below the first screen: bring it into view
        screen->list()->scrollToRow(6);
        settle();
        card = cardOf(id);
    }
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(WindowClicks::tap(card->favoriteButton()));
    ASSERT_TRUE(waitUntil([&] { return pulses().size() >= 2; }));
    EXPECT_EQ(pulses(), (QStringList{"medium@0", "light@0"})) << "the pattern of an added favourite";
    EXPECT_TRUE(runTask(FavoritesStore().isProviderFavorite(id)));
    QStringList rest = before;
    rest.removeAll(id);
    EXPECT_EQ(shownIds(), QStringList{id} + rest);

    // Un-marking returns it to its place in the display order. (The added pattern keeps other
    // haptics out for 320 ms; its pulses are in, so the window is closed here rather than waited.)
    screen->list()->scrollToRow(0);
    settle();
    AppHaptics::suppressFor(0);
    haptics->clear();
    ASSERT_NE(cardOf(id), nullptr);
    EXPECT_TRUE(cardOf(id)->fields().isFavorite);
    ASSERT_TRUE(WindowClicks::tap(cardOf(id)->favoriteButton()));
    ASSERT_TRUE(waitUntil([&] { return !pulses().isEmpty(); }));
    EXPECT_EQ(pulses(), QStringList{"light@0"});
    EXPECT_FALSE(runTask(FavoritesStore().isProviderFavorite(id)));
    EXPECT_EQ(shownIds(), before);
}

TEST_F(CatalogScreenTest, AFavouriteMarkedElsewhereIsPickedUpFromTheHub) {
    signIn();
    open();
    load();
    const QString id = shownIds().last();
    runTask(FavoritesStore().toggleProvider(id)); // signals UserLocalDataHub
    ASSERT_TRUE(waitUntil([&] { return !shownIds().isEmpty() && shownIds().first() == id; }));
    EXPECT_TRUE(screen->listModel().isFavorite(id));
}

TEST_F(CatalogScreenTest, TheHeaderCollapsesTitleFirstThenThePickerEntry) {
    signIn();
    open();
    load();
    CatalogAccordionAppBar *bar = screen->appBar();
    QScrollBar *scroll = screen->list()->verticalScrollBar();
    const struct {
        int offset;
        int height;
        int title;
        int picker;
    } steps[] = {{0, 270, 76, 78}, {40, 230, 36, 78}, {100, 170, 0, 54}, {400, 116, 0, 0}, {10, 260, 66, 78}};
    for (const auto &s : steps) {
        scroll->setValue(s.offset);
        settle();
        EXPECT_EQ(bar->height(), s.height) << s.offset;
        EXPECT_EQ(bar->titleRow()->height(), s.title) << s.offset;
        EXPECT_EQ(bar->pickerRow()->height(), s.picker) << s.offset;
        EXPECT_EQ(bar->searchRow()->height(), 56);
        EXPECT_EQ(bar->pillRow()->height(), 60);
        EXPECT_EQ(bar->y(), screen->list()->viewport()->y()) << "pinned to the top";
    }
}

TEST_F(CatalogScreenTest, BannersArrivingAfterTheCatalogueKeepTheListAtItsTop) {
    signIn();
    open();
    catalog->listenHttpCatalogApi();
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
    settle();
    ASSERT_EQ(screen->rows().at(0).key, QStringLiteral("p:") + shownIds().first());
    const QList<ProviderCard *> before = builtCards();
    ASSERT_GE(before.size(), 2);
    const QPointer<ProviderCard> first = before.at(0);
    const QPointer<ProviderCard> second = before.at(1);
    runTask(banners->loadOnce()); // slot 1 goes in above the first card
    settle();
    EXPECT_EQ(screen->rows().at(0).key, QStringLiteral("slot1"));
    EXPECT_EQ(screen->list()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(screen->list()->firstVisibleRow(), 0);
    EXPECT_EQ(screen->appBar()->height(), 270);
    // The cards on screen stay as they were, moved down: none is built again for the banners.
    const QList<ProviderCard *> after = builtCards();
    ASSERT_GE(after.size(), 2);
    EXPECT_TRUE(first && second);
    EXPECT_EQ(after.at(0), first.data());
    EXPECT_EQ(after.at(1), second.data());
}

TEST_F(CatalogScreenTest, ComingBackToTheTabDrawsANewOrder) {
    signIn();
    open();
    load();
    screen->setTabSelected(false);
    screen->setTabSelected(true);
    const QStringList first = shownIds();
    // The first three featured providers in catalogue order lead; the rest is shuffled.
    CatalogProviderList featured;
    for (const CatalogProvider &p : catalog->providers()) {
        if (p.badge != ProviderBadge::none)
            featured << p;
    }
    EXPECT_EQ(first.mid(0, 3), catalogIds(sortProvidersForCatalog(featured).mid(0, 3)).split(u','));

    runTask(catalog->refreshCatalog()); // a poll keeps the order
    settle();
    EXPECT_EQ(shownIds(), first);
    screen->setTabSelected(false);
    EXPECT_EQ(shownIds(), first);
    screen->setTabSelected(true);
    const QStringList second = shownIds();
    EXPECT_EQ(second.mid(0, 3), first.mid(0, 3)) << "the featured head stays";
    EXPECT_NE(second, first);
    EXPECT_EQ(QSet<QString>(second.begin(), second.end()), QSet<QString>(first.begin(), first.end()));
}

TEST_F(CatalogScreenTest, OnlyTheVisibleRowsAndASmallMarginAreBuilt) {
    FakeJson entries = FakeJson::array();
    for (int i = 0; i < 2000; ++i)
        entries.push_back(catalogEntry("p" + std::to_string(i), 2));
    backend.data("catalog/catalog") = {{"providers", entries}};
    signIn();
    open();
    load();
    ASSERT_EQ(screen->listModel().shownProviders().size(), 2000);
    LazyList *list = screen->list();
    QScrollBar *scroll = list->verticalScrollBar();
    for (int offset : {0, 5000, 120000, scroll->maximum()}) {
        scroll->setValue(offset);
        settle();
        const int visible = list->lastVisibleRow() - list->firstVisibleRow() + 1;
        const int built = int(list->boundRowWidgets().size());
        EXPECT_GE(built, visible) << offset;
        EXPECT_LE(built, visible + 4) << offset;
        EXPECT_LE(list->rowWidgetCount(), 40) << "pooled widgets stay few";
    }
}

// F5 and Ctrl+R belong to the tab: they refresh with the focus in the search field, and not
// while another page covers the catalogue.
TEST_F(CatalogScreenTest, RefreshKeysWorkWhereverTheFocusIsWhileTheTabIsShown) {
    signIn();
    open();
    load();
    ASSERT_TRUE(WindowClicks::activate(window.get()));
    ASSERT_TRUE(WindowClicks::clickWidget(window.get(), searchField()));
    ASSERT_TRUE(searchField()->hasFocus());
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F5, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_R, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        const int catalogLoads = backend.requestCount("GET", kCatalogRoute);
        WindowClicks::key(key, modifiers);
        EXPECT_TRUE(screen->list()->isRefreshing()) << key;
        ASSERT_TRUE(backend.waitForRequests("GET", kCatalogRoute, catalogLoads + 1));
        ASSERT_TRUE(waitUntil([this] { return !screen->list()->isRefreshing(); }));
    }
    EXPECT_EQ(searchField()->text(), QString()) << "Ctrl+R typed nothing";

    // A page over the catalogue hides it: its keys are no longer the catalogue's.
    auto *page = new QWidget;
    RouteOptions options;
    options.name = QStringLiteral("over");
    nav->push(page, options);
    ASSERT_TRUE(waitUntil([this] { return !screen->isVisible(); }));
    WindowClicks::key(Qt::Key_F5);
    EXPECT_FALSE(screen->list()->isRefreshing());
}
