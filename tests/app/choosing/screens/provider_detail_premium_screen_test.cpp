/*
 * Drives the premium provider page in a window and checks its hero, the tab bar, the tariffs and
 * reviews tabs and the places it leads to. The page tests serve a catalogue, open the page with a
 * provider and read the widgets shown at that moment. The hero and the tab bar sit in a header
 * that moves with the list until the bar is pinned, so many checks compare positions on the page
 * with the hero's height. Haptics run on a test clock, while sheets and further pages are answered
 * or recorded through ModalAnswers and RouteTable. Single cards and tiles are also built without a
 * page, for their labels, dates and contrast.
 */
#include "window_clicks.h"
#include "drawn_text_contrast.h"
#include "app/choosing/screens/provider_detail_test_support.h"

#include "accounts/auth_state_notifier.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_countries_sheet.h"
#include "choosing/screens/provider_detail_premium_screen.h"
#include "choosing/widgets/premium_detail_cards.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_hero.h"
#include "choosing/widgets/provider_detail_tabs.h"
#include "reviews/reviews_routes.h"
#include "reviews/widgets/provider_trust_badge.h"
#include "navigation/app_shell_service.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/pages/kit_page_stack.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"
#include "widgets/kit/lists/kit_tab_list.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtGui/QAccessible>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

namespace {

using PremiumPage = ProviderDetailPremiumScreen;

// Puts the shown tiles in reading order, since the order in which widgets are found need not be
// the order on screen. Tiles at (200, 10), (0, 150) and (0, 10) come out as (0, 10), (200, 10),
// (0, 150). Two tiles share a row only if their tops are equal to the pixel.
QStringList premiumTileIds(const PremiumPage *page) {
    QList<RedesignTariffGridCard *> tiles = pagesShown<RedesignTariffGridCard>(page->tariffsTab());
    std::sort(tiles.begin(), tiles.end(), [](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList ids;
    for (auto *t : tiles)
        ids << t->tariff().tariffId;
    return ids;
}

// Where w starts on the page (the hero and the bar sit in the header that scrolls).
int topOnPage(const PremiumPage *page, const QWidget *w) { return w->mapTo(page, QPoint()).y(); }

// An empty string means that no button is shown, so one call serves for both its text and its
// absence.
QString premiumShowMore(const PremiumPage *page) {
    auto *button = pagesShownOne<ProviderDetailShowMoreButton>(page->tariffsTab());
    return button ? button->text() : QString();
}

// Sends one wheel event with a sideways angle delta and with no pixel delta or scroll phase, as a
// plain mouse wheel does. Qt counts 120 to a notch, so a dx of -60 is half a notch.
void sendSideways(QWidget *target, int dx) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(dx, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

// Makes a provider with tariffs g1, g2 and so on, all at one price. The count is a field apart
// from the list and has to be set to match it. A count of 0 gives an empty list.
CatalogProvider premiumWithTariffs(int count, const QString &price = QStringLiteral("500 ₽")) {
    CatalogProvider p = pagesGhostProvider(ProviderPageTier::premium);
    for (int i = 1; i <= count; ++i) {
        CatalogTariff t;
        t.tariffId = QStringLiteral("g%1").arg(i);
        t.name = t.tariffId;
        t.price = price;
        p.tariffs << t;
    }
    p.tariffCount = count;
    return p;
}

} // namespace

// Lux has nine tariffs and four are shown, so the button offers 9 - 4 = 5 more. The opened list
// stays open until a different order is chosen.
TEST_F(ProviderPagesTest, PremiumTariffsShowFourUntilShowMoreAndAnotherOrderShortensThemAgain) {
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pagesShownOne<KitLabel>(page->tariffsTab(), QStringLiteral("providerTariffsCount"))->plainText(),
              QStringLiteral("Найдено тарифов: 9"));
    EXPECT_EQ(premiumTileIds(page), (QStringList{"l1", "l2", "l3", "l4"}));
    EXPECT_EQ(premiumShowMore(page), QStringLiteral("Показать ещё 5 тарифов"));

    haptics->clear();
    click(pagesShownOne<ProviderDetailShowMoreButton>(page->tariffsTab()));
    settle();
    EXPECT_EQ(premiumTileIds(page).size(), 9);
    EXPECT_TRUE(premiumShowMore(page).isEmpty());
    runHaptics();
    // The number after the @ is the time since the start of the test clock, so 0 says that the
    // pulse came before the clock had moved.
    EXPECT_EQ(haptics->pulses(), QStringList{"selection@0"});

    auto *chips = pagesShownOne<ProviderDetailSortChips>(page->tariffsTab());
    ASSERT_NE(chips, nullptr);
    haptics->clear();
    click(chips->chip(TariffSortMode::recommended));
    runHaptics();
    EXPECT_TRUE(haptics->pulses().isEmpty()) << "the chosen order takes no tap";
    // Still nine: a tap on the order in use must not fold the list either.
    EXPECT_EQ(premiumTileIds(page).size(), 9);

    click(chips->chip(TariffSortMode::priceLow));
    runHaptics();
    // The cheapest come first, l9 before l8, and the list is cut to four again, so the button is
    // back with the same 5.
    EXPECT_EQ(premiumTileIds(page), (QStringList{"l9", "l8", "l7", "l6"}));
    EXPECT_EQ(premiumShowMore(page), QStringLiteral("Показать ещё 5 тарифов"));
}

TEST_F(ProviderPagesTest, PremiumTariffsWithOneTariffOrNone) {
    serveCatalogue(pagesCatalogue(), 150);
    catalog->listenHttpCatalogApi(); // loading: the pages show the providers they were opened with
    // Both providers are made up here and not taken from the served catalogue, so the checks rely
    // on the page still showing what it was opened with while the catalogue loads.
    PremiumPage *one = open<PremiumPage>(premiumWithTariffs(1));
    ASSERT_NE(one, nullptr);
    // One tariff leaves nothing to sort, so the chips are absent while the count stays.
    EXPECT_EQ(pagesShownOne<ProviderDetailSortChips>(one->tariffsTab()), nullptr);
    EXPECT_EQ(pagesShownOne<KitLabel>(one->tariffsTab(), QStringLiteral("providerTariffsCount"))->plainText(),
              QStringLiteral("Найдено тарифов: 1"));
    EXPECT_EQ(premiumTileIds(one), QStringList{"g1"});

    PremiumPage *none = open<PremiumPage>(premiumWithTariffs(0));
    ASSERT_NE(none, nullptr);
    // With no tariffs the empty state takes the place of the count and of the similar providers as
    // well.
    EXPECT_NE(pagesShownOne<QWidget>(none->tariffsTab(), QStringLiteral("providerEmptyTariffs")), nullptr);
    EXPECT_EQ(pagesShownOne<KitLabel>(none->tariffsTab(), QStringLiteral("providerTariffsCount")), nullptr);
    EXPECT_EQ(pagesShownOne<RedesignSimilarProvidersSection>(none->tariffsTab()), nullptr);
    // "Выбрать" has no tariff to open.
    click(none->hero()->chooseButton());
    // The first page and the two opened here make 3; a tariff page opened by the tap would have
    // made it 4.
    EXPECT_EQ(nav->depth(), 3);
    // Lets the load begun above end within the test.
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
}

TEST_F(ProviderPagesTest, TheTariffsListKeepsItsPlacePerSortOrder) {
    window->resize(420, 900);
    nav->resize(window->size());
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    LazyList *list = page->tariffsTab()->list();
    const int heroHeight = page->hero()->height();
    // A scroll bar clamps its value to its maximum, so on a shorter list the positions set below
    // would silently become others.
    ASSERT_GT(list->verticalScrollBar()->maximum(), heroHeight + 100);

    // Scrolls the hero away and the rows 100 further. With a hero 400 high the value is 500, yet
    // the hero stands at -400 and not at -500, because the header stops as soon as the bar reaches
    // the top.
    list->verticalScrollBar()->setValue(heroHeight + 100);
    settle();
    EXPECT_EQ(topOnPage(page, page->tabBarHeader()), 0) << "the tab bar stays at the top";
    EXPECT_EQ(topOnPage(page, page->hero()), -heroHeight);

    page->model().chooseSortMode(TariffSortMode::priceLow);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), heroHeight) << "a new order starts at its top, under the bar";
    // The two orders get different offsets, 100 and 60 past the hero, so a single position shared
    // by both would be found out when each order is chosen again.
    list->verticalScrollBar()->setValue(heroHeight + 60);
    page->model().chooseSortMode(TariffSortMode::recommended);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), heroHeight + 100);
    page->model().chooseSortMode(TariffSortMode::priceLow);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), heroHeight + 60);

    // A short list (no reviews yet) still scrolls the hero away.
    page->tabs()->setCurrentIndex(1);
    settle();
    QScrollBar *reviewsBar = page->reviewsTab()->list()->verticalScrollBar();
    // The bar can stay pinned only over a list that scrolls by at least the hero's height, so a
    // tab with little content must still offer that range.
    EXPECT_GE(reviewsBar->maximum(), heroHeight);
    page->tabs()->setCurrentIndex(0);
    settle();

    // Scrolled back up, the hero comes down with the list.
    list->verticalScrollBar()->setValue(40);
    settle();
    // At 40, less than the hero's height, the header moves one for one with the list: the hero
    // starts 40 above the page and the bar 40 higher than its resting place.
    EXPECT_EQ(topOnPage(page, page->hero()), -40);
    EXPECT_EQ(topOnPage(page, page->tabBarHeader()), heroHeight - 40);
}

// Scrolled, the pinned tab bar is the tabs and a back control: no empty band above them, and
// the way back does not scroll away with the hero.
TEST_F(ProviderPagesTest, ThePinnedTabBarCarriesTheBackControl) {
    window->resize(1100, 820);
    nav->resize(window->size());
    loadCatalogue();
    // Taken before the page is opened, so returning to it at the end shows that the back control
    // closed this page and nothing more.
    const int depth = nav->depth();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    ProviderDetailTabBarDelegate *bar = page->tabBarHeader();
    EXPECT_EQ(bar->height(), ProviderDetailTabBar::kHeight + 1);
    EXPECT_FALSE(bar->backButton()->isVisible()) << "the hero's own back control is on screen";

    LazyList *list = page->tariffsTab()->list();
    const int heroHeight = page->hero()->height();
    ASSERT_GT(list->verticalScrollBar()->maximum(), heroHeight + 100);
    list->verticalScrollBar()->setValue(heroHeight + 100);
    settle();
    ASSERT_EQ(topOnPage(page, bar), 0);
    // The bar is one taller than the tabs it holds, so they may start at 0 or 1. Anything more
    // would be empty space above them.
    EXPECT_TRUE(bar->tabBar()->geometry().top() <= 1) << "an empty band above the tabs";
    ASSERT_TRUE(bar->backButton()->isVisible());
    click(bar->backButton());
    // Moves the clock well past the tap, so that closing the page can run to its end before the
    // depth is read.
    clock->advance(1000);
    settle();
    EXPECT_EQ(nav->depth(), depth);
}

TEST_F(ProviderPagesTest, TheReviewButtonShowsOnlyOnTheReviewsTab) {
    loadCatalogue();
    // answer is the reply to the eligibility check, or empty when the test sends none, as for the
    // guest. fab says whether the button is expected on the reviews tab, and emptyLine is the text
    // of that tab without reviews.
    struct Case {
        const char *name;
        bool signedIn;
        std::optional<ReviewEligibilityResult> answer;
        bool fab;
        QString emptyLine;
    };
    // The guest has to stay first: signing in is not undone between the cases. A check that failed
    // counts as a refusal, so the button is hidden and the line is the same as for a user without
    // a confirmed interaction.
    const Case cases[] = {
        {"guest", false, std::nullopt, true, QStringLiteral("Будьте первым, кто оставит отзыв")},
        {"allowed", true, ReviewEligibilityResult{true, ReviewEligibilityReason::canReview}, true,
         QStringLiteral("Будьте первым, кто оставит отзыв")},
        {"refused", true, ReviewEligibilityResult{false, ReviewEligibilityReason::noConfirmedInteraction}, false,
         QStringLiteral("Отзывы доступны после подтверждённого взаимодействия")},
        {"check failed", true, ReviewEligibilityResult{false, ReviewEligibilityReason::unknown}, false,
         QStringLiteral("Отзывы доступны после подтверждённого взаимодействия")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn)
            authenticate();
        PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
        ASSERT_NE(page, nullptr);
        if (c.answer) {
            // The reply comes after the page has opened, so the page has to take it in late and
            // adjust the button and the empty line.
            ASSERT_TRUE(eligibility->answer(*c.answer));
        }
        settle();
        EXPECT_FALSE(page->reviewFab()->isVisible()) << "never on the tariffs tab";

        ProviderDetailTabBar *bar = page->tabBarHeader()->tabBar();
        // Taps the second tab through the window, so the bar itself has to start the slide that
        // the next line expects.
        ASSERT_TRUE(WindowClicks::tapAt(bar, bar->tabRect(1).center()));
        ASSERT_TRUE(page->tabs()->isSliding());
        page->tabs()->setCurrentIndex(1); // the slide ends at once
        ASSERT_EQ(page->model().tabIndex(), 1);
        settle();
        EXPECT_EQ(page->reviewFab()->isVisible(), c.fab);
        auto *line = pagesShownOne<KitLabel>(page->reviewsTab(), QStringLiteral("providerTabEmptyLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->plainText(), c.emptyLine);
        // Closes this case's page so that the next one opens from the same place.
        popPage();
    }
}

TEST_F(ProviderPagesTest, TheReviewButtonWritesAReviewAndLeavesWithTheReviewsTab) {
    authenticate();
    // The reply is ready in advance, so unlike the test above this one need not answer the check
    // by hand.
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    QList<AddReviewRequest> opened;
    // A QPointer, since the page is handed over to the navigator: it is null until the route has
    // made the page and becomes null again when the page is deleted.
    QPointer<QWidget> reviewPage;
    // Registers a route that records the request and returns a bare widget, so the test decides
    // when the review ends and with which result.
    RouteTable::add(ReviewRoutes::kAddReview, [&](const AddReviewRequest &request) -> QWidget * {
        opened << request;
        reviewPage = new QWidget;
        return reviewPage;
    });
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    // Counted before the review, because opening the page has already caused requests; just the
    // growth matters later.
    const int loadsBefore = backend.requestCount("GET", "/api/v1/catalog");
    page->tabs()->setCurrentIndex(1);
    settle();
    KitFloatingButton *fab = page->reviewFab();
    ASSERT_TRUE(fab->isVisible());
    // The circle floats 16 from the page's bottom right corner, over the list.
    const QRect circle = QRect(fab->mapTo(page, fab->circleRect().topLeft().toPoint()), QSize(56, 56));
    // QRect::right() is the last pixel inside, hence the + 1. On a page 420 wide the circle covers
    // 348 to 403, and 403 + 1 = 420 - 16.
    EXPECT_EQ(circle.right() + 1, page->width() - 16);
    EXPECT_EQ(circle.bottom() + 1, page->height() - 16);
    // childAt() gives the topmost child at a point, so this fails if the list covers the button.
    EXPECT_EQ(page->childAt(circle.center()), fab);

    haptics->clear();
    ASSERT_TRUE(WindowClicks::tapAt(fab, fab->circleRect().center().toPoint()));
    runHaptics();
    ASSERT_TRUE(waitUntil([&] { return bool(reviewPage); }));
    EXPECT_TRUE(haptics->pulses().value(0).startsWith(QStringLiteral("medium@"))) << haptics->pulses().join(u' ').toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].providerId, QStringLiteral("lux"));
    // A review started from the provider's page concerns the provider as a whole, so the request
    // has no tariff.
    EXPECT_FALSE(opened[0].tariffId.has_value());
    // Ending with true reports a written review. The page then checks the eligibility a second
    // time, after the check at opening, and reads the catalogue once more.
    Navigator::finish(reviewPage, true);
    ASSERT_TRUE(waitUntil([&] { return eligibility->calls.size() == 2; }));
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/catalog"), loadsBefore + 1);

    page->tabs()->setCurrentIndex(0);
    settle();
    EXPECT_FALSE(fab->isVisible());
}

TEST_F(ProviderPagesTest, ASidewaysSwipeTurnsTheTabsOnceItSettles) {
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    QList<int> settledTabs;
    // changed is also emitted for changes that do not concern the tab, so an entry is made just
    // when the index differs from the last one seen.
    int lastTab = page->model().tabIndex();
    QObject::connect(&page->model(), &ProviderDetailModel::changed, page, [&] {
        if (page->model().tabIndex() != lastTab)
            settledTabs << (lastTab = page->model().tabIndex());
    });
    QWidget *viewport = page->tariffsTab()->list()->viewport();
    // Two halves make a notch: -60 - 60 = -120. The first must be remembered without moving
    // anything, and the second must start the slide.
    sendSideways(viewport, -60);
    EXPECT_FALSE(page->tabs()->isSliding()) << "half a notch moves nothing";
    sendSideways(viewport, -60);
    EXPECT_TRUE(page->tabs()->isSliding());
    EXPECT_TRUE(settledTabs.isEmpty()) << "nothing settles while the tabs slide";
    ASSERT_TRUE(waitUntil([page] { return !page->tabs()->isSliding(); }));
    settle();
    // Exactly one entry: the index changes once, at the end of the slide, with no passing values
    // before it.
    EXPECT_EQ(settledTabs, QList<int>{1});
    EXPECT_EQ(page->tabBarHeader()->tabBar()->selectedIndex(), 1);
}

// The bar's caption reads "Тарифы от": a price label that starts with "от" says it once.
TEST_F(ProviderPagesTest, TheHeroPriceSaysFromOnce) {
    FakeJson document = pagesCatalogue();
    // Changed before the document is served, on the first provider, which is the lux opened below.
    // Its label then brings its own "от", and the hero has to show what follows it.
    document["providers"][0]["provider"]["priceFrom"] = "от ₽99";
    loadCatalogue(document);
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->hero()->findChild<KitLabel *>(QStringLiteral("providerHeroPrice"))->plainText(), QStringLiteral("₽99"));
}

TEST_F(ProviderPagesTest, TheHeroSummarisesTheProvider) {
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    ProviderDetailHero *hero = page->hero();
    EXPECT_EQ(hero->findChild<KitElidedLabel *>(QStringLiteral("providerHeroName"))->text(), QStringLiteral("Lux"));
    EXPECT_TRUE(hero->findChild<QWidget *>(QStringLiteral("providerHeroTop"))->isVisible());
    EXPECT_TRUE(hero->findChild<ProviderTrustBadge *>()->isVisible());
    EXPECT_EQ(hero->findChild<KitLabel *>(QStringLiteral("providerHeroRating"))->plainText(), QStringLiteral("4.5"));
    EXPECT_EQ(hero->findChild<KitLabel *>(QStringLiteral("providerHeroReviewCount"))->plainText(),
              QStringLiteral("1.5K отзывов"));
    EXPECT_EQ(hero->findChild<KitLabel *>(QStringLiteral("providerHeroPrice"))->plainText(), QStringLiteral("₽199"))
        << "the sign first, as the catalogue writes prices";
    // The price bar's small captions read on both ends of the gradient.
    for (const char *caption : {"providerHeroPriceFrom", "providerHeroPriceMonth"})
        EXPECT_GE(drawnTextContrast(hero->findChild<QWidget *>(QString::fromLatin1(caption))), 4.5) << caption;
    EXPECT_EQ(page->tabBarHeader()->tabBar()->label(0), QStringLiteral("Тарифы (9)"));
    // The same 1500 reviews are shortened to "1.5K" in the hero and written out in full on the
    // tab.
    EXPECT_EQ(page->tabBarHeader()->tabBar()->label(1), QStringLiteral("Отзывы (1500)"));
    EXPECT_EQ(hero->findChild<KitTextRuns *>(QStringLiteral("providerHeroCountriesText"))->text(),
              QStringLiteral("Доступно: Сингапур, Япония (смотреть все)"));

    // Each sheet is closed again before the next press, as a person closes it to go on.
    const int depth = nav->depth();
    // Closes whatever was opened over the page and does nothing if a press opened nothing. Pending
    // events are handled afterwards, so that the next press meets the page and not a sheet on its
    // way out.
    const auto closeSheets = [&] {
        while (nav->depth() > depth)
            nav->pop();
        QCoreApplication::processEvents();
    };
    click(hero->countriesRow());
    runHaptics();
    EXPECT_TRUE(ModalAnswers::wasRequested(kProviderCountriesSheet));
    closeSheets();
    click(hero->shareButton());
    runHaptics();
    EXPECT_TRUE(waitUntil([] { return ModalAnswers::wasRequested(QStringLiteral("share_sheet")); }));
    closeSheets();

    // "Выбрать" opens the cheapest tariff over the page.
    QList<CatalogProviderTariff> openedTariffs;
    // Records the tariff and provider that the page asks to open and gives back an empty widget,
    // so no real tariff page is needed.
    RouteTable::add(CatalogLinkRoutes::kTariffDetail, [&](const CatalogProviderTariff &pair) -> QWidget * {
        openedTariffs << pair;
        return new QWidget;
    });
    click(hero->chooseButton());
    ASSERT_EQ(openedTariffs.size(), 1);
    // The list is in its first order, which starts with l1, so the button has to search for the
    // lowest price and cannot take the first tariff.
    EXPECT_EQ(openedTariffs[0].tariff.tariffId, QStringLiteral("l9"));
    EXPECT_EQ(openedTariffs[0].provider.id, QStringLiteral("lux"));

    // A provider without the top badge or a trust tier shows neither.
    CatalogProvider plain = provider(QStringLiteral("south"));
    // South is a standard provider in the catalogue; the tier is changed on this copy to get the
    // premium page for it.
    plain.pageTier = ProviderPageTier::premium;
    PremiumPage *other = open<PremiumPage>(plain);
    // isHidden() tells of the widget's own hiding. A check of isVisible() would pass as well when
    // just a parent is not shown.
    EXPECT_TRUE(other->hero()->findChild<QWidget *>(QStringLiteral("providerHeroTop"))->isHidden());
    EXPECT_TRUE(other->hero()->findChild<ProviderTrustBadge *>()->isHidden());
}

TEST_F(ProviderPagesTest, TheHeroOpensLongDescriptionsAndManyFeatures) {
    serveCatalogue(pagesCatalogue(), 150);
    catalog->listenHttpCatalogApi();
    CatalogProvider p = premiumWithTariffs(2);
    p.description = QStringLiteral("Коротко.");
    PremiumPage *page = open<PremiumPage>(p);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->hero()->description()->showsToggle()) << "a line that fits has no toggle";
    EXPECT_EQ(page->hero()->featuresChips()->isVisible(), false) << "no features, no chips";
    popPage(); // back, as a person goes to the next provider
    // Lets the first load end before a second catalogue is served, so the two cannot mix.
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));

    // One of the catalogue's own, so that the page keeps it once the catalogue is read again.
    FakeJson document = pagesCatalogue();
    FakeJson &lux = document["providers"][0]["provider"];
    // Twelve repeats make the text too long for the folded description, and fourteen features fill
    // more rows of chips than the folded block shows.
    lux["description"] = QString(QStringLiteral("Длинное описание провайдера. ")).repeated(12).toStdString();
    for (int i = 0; i < 14; ++i)
        lux["features"].push_back("Фишка номер " + std::to_string(i));
    loadCatalogue(document);
    page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ProviderHeroDescription *description = page->hero()->description();
    ASSERT_TRUE(description->showsToggle());
    EXPECT_EQ(description->toggle()->text(), QStringLiteral("Подробнее"));
    click(description->toggle());
    settle();
    EXPECT_TRUE(page->model().descriptionExpanded());
    // The hero is rebuilt after the next frame, which a loaded machine may not have drawn yet.
    EXPECT_TRUE(waitUntil([&] { return description->toggle()->text() == QStringLiteral("Свернуть"); }))
        << description->toggle()->text().toStdString();

    ProviderHeroFeaturesChips *features = page->hero()->featuresChips();
    const int width = features->width();
    // The block has to be higher than the limit of 76, or there would be nothing to fold and the
    // checks below would prove nothing.
    ASSERT_GT(features->blockHeightAt(width), 76);
    // Collapsed: at most the top 76 points, cut between rows (chips lower than the design's once
    // showed the top of a third row).
    const int shown = features->shownBlockHeightAt(width);
    EXPECT_LE(shown, 76);
    // More than one row has to remain, so cutting between rows must not fall back to the first row
    // alone.
    EXPECT_GT(shown, ProviderHeroFeaturesChips::kOneRowHeight);
    auto *clip = features->findChild<QWidget *>(QStringLiteral("providerHeroFeaturesClip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->height(), shown);
    // The chips lie two levels below the clip. A chip must end above the cut or start at it or
    // below: with a cut at 70, chips at 36..69 and 72..105 pass, and one at 60..93 fails.
    for (QWidget *block : clip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        for (QWidget *chip : block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(chip->geometry().bottom() < shown || chip->geometry().top() >= shown)
                << "a chip cut at " << shown << ": " << chip->geometry().top() << ".." << chip->geometry().bottom();
    EXPECT_EQ(features->toggle()->text(), QStringLiteral("Все фишки"));
    // Through the window: the opened description must not lie over the toggle.
    click(features->toggle());
    settle();
    // Opened, the shown height equals the full one at the same width, so no row stays cut off.
    EXPECT_EQ(features->shownBlockHeightAt(width), features->blockHeightAt(width));
    EXPECT_EQ(features->toggle()->text(), QStringLiteral("Свернуть фишки"));
    // New features of the same content keep the block open.
    features->setFeatures(QStringList(features->features()));
    EXPECT_TRUE(features->isExpanded());
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
}

TEST_F(ProviderPagesTest, TheHeroAvatarShowsItsBadgeOverItAndAWholeGlowAroundIt) {
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    QWidget *card = page->hero()->findChild<QWidget *>(QStringLiteral("providerHeroCard"));
    QWidget *frame = page->hero()->findChild<QWidget *>(QStringLiteral("providerHeroAvatar"));
    ASSERT_TRUE(card && frame);
    // Grabs the card with its children painted into it, so overlaps and cut edges are judged by
    // the pixels.
    const QImage shot = card->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // Takes a point in the card's own units and scales it to the picture: at a ratio of 2 the
    // point (10, 5) is the pixel (20, 10).
    const auto pixel = [&](QPoint at) { return QColor(shot.pixel((QPointF(at) * dpr).toPoint())); };
    // The bottom right corner of the avatar's frame in the card's coordinates; the sample for the
    // badge is taken 24 to the left of it and 14 above.
    const QPoint corner = frame->mapTo(card, QPoint(frame->width(), frame->height()));
    // The badge's gold left of its glyph, where the avatar tile lies under it.
    const QColor badge = pixel(corner - QPoint(24, 14));
    // Gold is recognised by much red, a fair amount of green and little blue. Limits are used and
    // not one exact colour, so gradients and smoothing do not break the check.
    EXPECT_GT(badge.red(), 200) << qPrintable(badge.name());
    EXPECT_GT(badge.green(), 100) << qPrintable(badge.name());
    EXPECT_LT(badge.blue(), 60) << qPrintable(badge.name());
    // The violet glow goes on past the frame's left edge: no straight cut there.
    const QPoint left = frame->mapTo(card, QPoint(0, frame->height() / 2));
    // Compares a pixel 4 outside the frame with one 22 outside, taken as the card without glow. A
    // glow cut off at the frame would leave both alike, while a whole one makes the nearer bluer
    // by more than 3.
    const QColor nearGlow = pixel(left - QPoint(4, 0)), plainCard = pixel(left - QPoint(22, 0));
    EXPECT_GT(nearGlow.blue() - plainCard.blue(), 3) << qPrintable(nearGlow.name()) << " vs " << qPrintable(plainCard.name());
}

TEST_F(ProviderPagesTest, PremiumHelpSheetAndFavourite) {
    // A registered user who is not a guest is published before the page opens, so the page starts
    // out signed in.
    AuthSnapshot registered;
    registered.stage = AuthStage::registered;
    registered.uid = QStringLiteral("u1");
    registered.isGuest = false;
    AuthStateNotifier::instance().publish(registered);
    loadCatalogue();
    const SupportOpenIntent providerChat{.contextProviderId = QStringLiteral("lux"),
                                         .templateId = QStringLiteral("tariff_question"),
                                         .source = QStringLiteral("provider_detail"),
                                         .createTicketIfMissing = true};
    const SupportOpenIntent report{.openReport = true, .reportSource = QStringLiteral("provider_page"),
                                   .contextProviderId = QStringLiteral("lux")};
    // The key that the help sheet answers with picks the intent: the first opens a chat with the
    // provider about a tariff, the second a report about its page.
    const std::pair<const char *, SupportOpenIntent> rows[] = {{"provider", providerChat}, {"pelora", report}};
    for (const auto &[key, intent] : rows) {
        SCOPED_TRACE(key);
        PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
        ASSERT_NE(page, nullptr);
        // The answer has to be in place before the tap that asks for it.
        ModalAnswers::setNextAnswer(QStringLiteral("provider_help"), QString::fromLatin1(key));
        click(page->hero()->helpButton());
        runHaptics();
        // Back at 1 from 2: going to support also closes the provider's page, which is why each
        // round opens a new one.
        ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
        EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(intent));
    }

    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    haptics->clear();
    click(page->hero()->favoriteButton());
    ASSERT_TRUE(waitUntil([page] { return page->hero()->heart()->isFavorite(); }));
    EXPECT_EQ(page->hero()->favoriteButton()->toolTip(), QStringLiteral("Убрать из избранного"));
    runHaptics();
    // The pulse is expected 400 before the clock's present time, counted from the clock's start:
    // with the clock 1200 past its start, that is "medium@800". The time spent in the loop above
    // is thereby included.
    EXPECT_EQ(haptics->pulses().first(), QStringLiteral("medium@") + QString::number(clock->nowMs() - kPagesClockStart - 400));
}

TEST_F(ProviderPagesTest, SimilarProvidersOfAPremiumPageOpenInThePremiumLook) {
    loadCatalogue();
    // Just this copy becomes premium; the other providers keep the tiers that the catalogue gives
    // them.
    CatalogProvider north = provider(QStringLiteral("north"));
    north.pageTier = ProviderPageTier::premium;
    PremiumPage *page = open<PremiumPage>(north);
    ASSERT_NE(page, nullptr);
    auto *section = pagesShownOne<RedesignSimilarProvidersSection>(page->tariffsTab());
    ASSERT_NE(section, nullptr);
    // The provider of the page itself is not among its similar ones.
    EXPECT_EQ(section->shownIds(), (QStringList{"south", "lux"}));
    auto *tile = pagesShown<RedesignSimilarProviderTile>(section).first();
    EXPECT_EQ(tile->findChild<KitElidedLabel *>(QStringLiteral("similarTilePrice"))->text(), QStringLiteral("от ₽160/мес"));
    click(tile);
    runHaptics();
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 3; }));
    // qobject_cast gives null for a page of another class, and that is how the look of the opened
    // page is checked.
    auto *next = qobject_cast<PremiumPage *>(nav->currentRoute().widget.data());
    ASSERT_NE(next, nullptr) << "south is a standard provider, opened in the premium look";
    EXPECT_EQ(next->model().openedProvider().id, QStringLiteral("south"));
}

TEST(PremiumCardsTest, TariffTileLabelsAndPrices) {
    CatalogTariff t;
    t.tariffId = QStringLiteral("t");
    t.name = QStringLiteral("Год");
    t.price = QStringLiteral("₽1 290/мес");
    t.isPopular = true;
    t.hasDiscount = true;
    t.discountPercent = 20;
    t.included = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    RedesignTariffGridCard card(t, {});
    // The popular label comes before the discount, which is written as a negative percentage.
    EXPECT_EQ(card.badgeLabels(), (QStringList{QStringLiteral("ХИТ"), QStringLiteral("-20%")}));
    EXPECT_EQ(card.findChildren<KitElidedLabel *>(QStringLiteral("premiumTileIncluded")).size(), 3);
    // Five features are included and three are listed, so the extra label counts 5 - 3 = 2.
    EXPECT_EQ(card.findChild<KitLabel *>(QStringLiteral("premiumTileExtra"))->plainText(), QStringLiteral("+2 еще"));
    // Blanks between digits and the words around them are ignored, so "от 1 990 ₽" gives 1990. A
    // label without digits gives no value, which keeps it apart from a price of 0.
    EXPECT_EQ(RedesignTariffGridCard::priceRub(QStringLiteral("от 1 990 ₽")), std::optional<qint64>(1990));
    EXPECT_EQ(RedesignTariffGridCard::priceRub(QStringLiteral("—")), std::nullopt);

    t.isPopular = false;
    t.hasDiscount = false;
    // Exactly three features is the edge: all of them are listed and no extra label is made, not
    // even one with a zero.
    t.included = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    RedesignTariffGridCard plain(t, {});
    EXPECT_TRUE(plain.badgeLabels().isEmpty());
    EXPECT_EQ(plain.findChild<KitLabel *>(QStringLiteral("premiumTileExtra")), nullptr);
}

TEST(PremiumCardsTest, ReviewCardStarsLetterAndDate) {
    // Set before any card is built, because the date text is relative to the present time.
    ScopedVirtualClock clock(kPagesClockStart);
    ProviderReview review = pagesReview(30, 3.5); // written 30 hours ago
    ProviderDetailReviewCard card(review);
    // The rating is rounded to whole stars: 3.5 goes up to 4, and 2.49 further down goes to 2.
    EXPECT_EQ(card.goldStars(), 4);
    EXPECT_EQ(card.dateText(), QStringLiteral("вчера"));
    EXPECT_EQ(card.findChild<PremiumLetterAvatar *>()->letter(), QStringLiteral("С"));

    // Without an author there is no first letter to show, so the avatar falls back to a question
    // mark.
    review.author.clear();
    review.rating = 2.49;
    // Two days ahead of the test clock, at 86400000 milliseconds a day.
    review.createdAt = QDateTime::fromMSecsSinceEpoch(kPagesClockStart + 2 * 86400000LL, QTimeZone::utc());
    ProviderDetailReviewCard future(review);
    EXPECT_EQ(future.goldStars(), 2);
    EXPECT_EQ(future.findChild<PremiumLetterAvatar *>()->letter(), QStringLiteral("?"));
    EXPECT_EQ(future.dateText(), QStringLiteral("сегодня")) << "a clock behind the backend's never reads a negative age";
}

// The "Тарифы / Отзывы" bar with the keyboard only: Tab stops at the selected tab, read as a tab
// of a named tab list; Right moves to the other tab and Enter turns the page to it.
TEST_F(ProviderPagesTest, TheTabBarIsATabListTheKeyboardTurns) {
    loadCatalogue();
    PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
    ASSERT_NE(page, nullptr);
    // Keys reach the focused widget only in an active window, so nothing below works without this.
    ASSERT_TRUE(WindowClicks::activate(window.get()));
    ProviderDetailTabBar *bar = page->tabBarHeader()->tabBar();
    // Reads the name that a screen reader would get for the focused widget; it is empty when
    // nothing has the focus.
    const auto focusedName = [] {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        return a ? a->text(QAccessible::Name) : QString();
    };
    // Sixty presses at most, so a bar that Tab cannot reach fails the next check and does not loop
    // for ever.
    for (int i = 0; i < 60 && !bar->isAncestorOf(QApplication::focusWidget()); ++i)
        WindowClicks::key(Qt::Key_Tab);
    ASSERT_TRUE(bar->isAncestorOf(QApplication::focusWidget())) << "Tab never reaches the tabs";
    EXPECT_EQ(focusedName(), QStringLiteral("Тарифы (9)"));
    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_TRUE(tab->state().selected);
    QAccessibleInterface *list = tab->parent();
    // Other layers may lie between a tab and its list, so this climbs until the role fits, or ends
    // with null at the top.
    while (list && list->role() != QAccessible::PageTabList)
        list = list->parent();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Разделы провайдера"));

    WindowClicks::key(Qt::Key_Right);
    EXPECT_EQ(focusedName(), QStringLiteral("Отзывы (1500)"));
    EXPECT_EQ(page->model().tabIndex(), 0) << "the arrows move the focus only";
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(page->tabs()->isSliding());
    page->tabs()->setCurrentIndex(1); // the slide ends at once
    settle();
    EXPECT_EQ(page->model().tabIndex(), 1);
    EXPECT_EQ(bar->selectedIndex(), 1);
    // The focus stays on the tab just chosen, which now reports itself as selected.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().selected);
    WindowClicks::key(Qt::Key_Right); // round the end
    EXPECT_EQ(focusedName(), QStringLiteral("Тарифы (9)"));
}

namespace {

// The premium page with the longest list of tariffs, in a window the keyboard works in.
class PremiumKeyboardTest : public ProviderPagesTest {
protected:
    // Sizes the window before the page opens, so the first layout is made for it. Null means
    // either that the page did not open or that the window could not be activated; callers have to
    // check it.
    PremiumPage *openLongPage() {
        window->resize(420, 900);
        nav->resize(window->size());
        loadCatalogue();
        PremiumPage *page = open<PremiumPage>(provider(QStringLiteral("lux")));
        return page && WindowClicks::activate(window.get()) ? page : nullptr;
    }
};

} // namespace

// Tab reads the bar right after the hero and before the rows under it, wherever the list has
// scrolled: at the top (the bar below the hero, over the list's first rows), half way (the bar
// lower on the page than the rows' own top) and pinned at the top.
TEST_F(PremiumKeyboardTest, TabReachesTheTabBarBetweenTheHeroAndTheRowsAtAnyScroll) {
    PremiumPage *page = openLongPage();
    ASSERT_NE(page, nullptr);
    ProviderDetailTabBar *bar = page->tabBarHeader()->tabBar();
    LazyList *list = page->tariffsTab()->list();
    const int heroHeight = page->hero()->height();
    ASSERT_GT(list->verticalScrollBar()->maximum(), heroHeight + 100);
    // isAncestorOf() is false for the widget itself, so the focus has to be on a control inside w.
    const auto focusedIn = [](const QWidget *w) { return w->isAncestorOf(QApplication::focusWidget()); };

    // From the hero's last control Tab goes to the bar, then into the list.
    const QList<QWidget *> heroStops = KitFocusOrder::stops(page->hero());
    ASSERT_FALSE(heroStops.isEmpty());
    // Starts at the hero's last stop, so a single Tab has to cross from the hero into the bar and
    // the next one into the list.
    heroStops.last()->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Tab);
    EXPECT_TRUE(focusedIn(bar)) << "after the hero: " << qPrintable(QApplication::focusWidget()->objectName());
    WindowClicks::key(Qt::Key_Tab);
    EXPECT_TRUE(focusedIn(list)) << "after the bar: " << qPrintable(QApplication::focusWidget()->objectName());

    // The unscrolled page is covered above. With a hero 400 high these are 200, where the bar is
    // still on its way up, and 500, where it is pinned with the rows 100 further.
    for (const int scrolled : {heroHeight / 2, heroHeight + 100}) {
        SCOPED_TRACE(scrolled);
        list->verticalScrollBar()->setValue(scrolled);
        settle();
        // The first row's first control (Tab into the list reads only the rows on screen).
        QWidget *firstStop = nullptr;
        // A row scrolled far away may have no widget and some rows have no control, so both are
        // passed over until the first real stop.
        for (int r = 0; r <= list->lastVisibleRow() && !firstStop; ++r)
            if (QWidget *row = list->rowWidget(r); row && !KitFocusOrder::stops(row).isEmpty())
                firstStop = KitFocusOrder::stops(row).first();
        ASSERT_NE(firstStop, nullptr);
        firstStop->setFocus(Qt::OtherFocusReason);
        // Qt reports Shift+Tab as Key_Backtab with Shift held, so this is the ordinary step
        // backwards.
        WindowClicks::key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(focusedIn(bar)) << "before the rows: " << qPrintable(QApplication::focusWidget()->objectName());
    }
}

// Pinned, the bar covers the list's top: a row the keyboard moves to is scrolled below it, from
// the bar with Tab and from the row below with the Up arrow, never left half under it.
TEST_F(PremiumKeyboardTest, ARowTheKeyboardReachesUnderThePinnedBarComesOutBelowIt) {
    PremiumPage *page = openLongPage();
    ASSERT_NE(page, nullptr);
    ProviderDetailTabBar *bar = page->tabBarHeader()->tabBar();
    LazyList *list = page->tariffsTab()->list();
    const int heroHeight = page->hero()->height();
    const int barHeight = ProviderDetailTabBarDelegate::kHeight;
    // A row without a widget and a row without controls both give an empty list, so callers need
    // one check for the two.
    const auto stopsOfRow = [list](int row) {
        QWidget *w = list->rowWidget(row);
        return w ? KitFocusOrder::stops(w) : QList<QWidget *>();
    };
    // Two rows with controls, the first of them far enough down to pin the bar above it.
    const auto placeRows = [&](int *upper, int *lower) {
        *upper = *lower = -1;
        for (int row = 1; row < list->model()->count() && *lower < 0; ++row) {
            // Brings the row into view first, because the list may have no widget, and so no
            // stops, for a row that is far off.
            list->scrollToRow(row, LazyList::ScrollHint::Top);
            list->layoutNow();
            // rowRect() counts from the visible top, so the scroll offset is added to get the
            // place in the whole content. With a hero of 400 and a bar of 50 a row must start at
            // 490 or lower; scrolled to half a bar above it, 490 - 25 = 465 is still past the
            // hero, and the bar is pinned.
            if (list->rowRect(row).top() + list->scrollOffset() < heroHeight + barHeight + 40 || stopsOfRow(row).isEmpty())
                continue;
            (*upper < 0 ? *upper : *lower) = row;
        }
    };
    int upper = -1;
    int lower = -1;
    placeRows(&upper, &lower);
    ASSERT_GE(lower, 0) << "the page needs two rows with controls below the header";
    const auto coverUpper = [&] {
        // Leaves the row starting half a bar's height from the page's top: with a bar of 50 it
        // begins at 25, so its upper part is covered.
        list->verticalScrollBar()->setValue(list->rowRect(upper).top() + list->scrollOffset() - barHeight / 2);
        settle();
        ASSERT_EQ(topOnPage(page, page->tabBarHeader()), 0) << "the bar is pinned";
        ASSERT_LT(list->rowRect(upper).top(), barHeight) << "the row starts under the bar";
    };
    const auto focusedBelowBar = [&] {
        // False as well when nothing is focused or the focus is outside the list, so a key that
        // leads nowhere cannot pass for success.
        QWidget *focused = QApplication::focusWidget();
        return focused && list->isAncestorOf(focused) && topOnPage(page, focused) >= topOnPage(page, bar) + bar->height();
    };

    coverUpper();
    bar->tabList()->tab(bar->selectedIndex())->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Tab);
    EXPECT_TRUE(focusedBelowBar()) << "Tab from the bar: "
                                   << (QApplication::focusWidget() ? topOnPage(page, QApplication::focusWidget()) : -1);

    // Covered anew, since the Tab above has scrolled the row out from under the bar.
    coverUpper();
    stopsOfRow(lower).first()->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Up);
    // The arrow has to land on the covered row itself; a control that is merely below the bar
    // could belong to another row.
    EXPECT_EQ(list->rowOf(QApplication::focusWidget()), upper);
    EXPECT_TRUE(focusedBelowBar()) << "Up from the row below: " << list->rowRect(upper).top();
}

// The texts of the premium tiles on their dark and violet fills, measured on the drawn pixels:
// 4.5:1 for text, 3:1 for the large price (the struck former price beside it counts as text of
// that widget too).
TEST(PremiumTilesContrastTest, TheTilesTextsReadOnTheirFills) {
    QWidget window;
    window.resize(420, 760);
    auto *column = new QVBoxLayout(&window);
    CatalogTariff hit;
    hit.tariffId = QStringLiteral("h");
    hit.name = QStringLiteral("Год");
    hit.price = QStringLiteral("1990 ₽");
    hit.isPopular = true;
    hit.hasDiscount = true;
    hit.discountPercent = 30;
    hit.originalPriceLabel = QStringLiteral("2990 ₽");
    hit.devices = QStringLiteral("1 устройство");
    hit.included = {QStringLiteral("Все локации"), QStringLiteral("Без рекламы"), QStringLiteral("Поддержка"),
                    QStringLiteral("Торренты")};
    // Differs from the first tariff just in the highlight and the devices text, so the two tiles
    // carry the same prices on different fills.
    CatalogTariff plain = hit;
    plain.isPopular = false;
    plain.devices = QStringLiteral("безлимит");
    CatalogProvider south;
    south.id = QStringLiteral("south");
    south.name = QStringLiteral("South");
    south.priceFromLabel = QStringLiteral("219 ₽");
    south.rating = 4;
    south.reviewCount = 3;
    // The layout makes the window the parent of the tiles, so they are deleted with it at the end
    // of the test.
    auto *popularTile = new RedesignTariffGridCard(hit, {});
    auto *plainTile = new RedesignTariffGridCard(plain, {});
    auto *similar = new RedesignSimilarProviderTile(south, {});
    column->addWidget(popularTile);
    column->addWidget(plainTile);
    // Aligned left, the tile keeps its own width; otherwise the column would stretch it to the
    // full width of the window.
    column->addWidget(similar, 0, Qt::AlignLeft);
    window.show();
    // The contrast is measured on drawn pixels, so the window has to be on screen before the first
    // measurement.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // part is the object name of the text within its tile, and least the lowest contrast ratio it
    // may have. The name is looked up inside one tile because the two tariff tiles use the same
    // names.
    struct Case {
        const char *what;
        QWidget *tile;
        const char *part;
        double least;
    };
    for (const Case &c : {Case{"devices on the highlighted tile", popularTile, "premiumTileDevices", 4.5},
                          Case{"price on the highlighted tile", popularTile, "premiumTilePrice", 3.0},
                          Case{"devices on a plain tile", plainTile, "premiumTileDevices", 4.5},
                          Case{"price on a plain tile", plainTile, "premiumTilePrice", 3.0},
                          Case{"period on the highlighted tile", popularTile, "premiumTilePeriod", 4.5},
                          Case{"period on a plain tile", plainTile, "premiumTilePeriod", 4.5},
                          Case{"similar provider's price", similar, "similarTilePrice", 4.5}}) {
        SCOPED_TRACE(c.what);
        QWidget *part = c.tile->findChild<QWidget *>(QString::fromLatin1(c.part));
        ASSERT_NE(part, nullptr);
        EXPECT_GE(drawnTextContrast(part), c.least);
    }
}
