/*
 * Exercises the provider detail page, mainly its standard look, over a real catalogue controller
 * fed by a fake backend, with scripted reviews, eligibility answers and recorded haptics. A
 * typical test loads the catalogue, opens a page through its route, clicks or types, lets queued
 * events and the virtual clock run, then reads the visible widgets, the page's model or the
 * shell's pending request. Order matters: a user is signed in before the page opens, while reviews
 * and held eligibility answers are handed over after it has asked for them.
 */
#include "window_clicks.h"
#include "app/choosing/screens/provider_detail_test_support.h"

#include "accounts/auth_state_notifier.h"
#include "catalog/favorites_store.h"
#include "catalog/widgets/catalog_rating_summary.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/tariff_card.h"
#include "choosing/screens/provider_detail_premium_screen.h"
#include "choosing/screens/provider_detail_standard_screen.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "reviews/reviews_routes.h"
#include "reviews/widgets/review_card_widget.h"
#include "navigation/app_shell_service.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>

namespace {

using StandardPage = ProviderDetailStandardScreen;

// findChildren gives widgets in object-tree order, which need not be the order on screen, so the
// cards are sorted by their top edge. Mapping to the window makes the heights comparable whatever
// the cards' parents are: with n2 drawn above n1 the result is n2, n1.
QStringList standardTariffIds(const StandardPage *page) {
    QList<TariffCard *> cards = pagesShown<TariffCard>(page);
    std::sort(cards.begin(), cards.end(), [](TariffCard *a, TariffCard *b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    QStringList ids;
    for (TariffCard *c : cards)
        ids << c->tariff().tariffId;
    return ids;
}

// An empty string means either that there is no single visible rating widget or that it has no
// count label, so a comparison with a real text such as "(21 отзыв)" fails in both cases.
QString standardRatingLabel(const StandardPage *page) {
    auto *rating = pagesShownOne<CatalogRatingSummary>(page, QStringLiteral("providerDetailRating"));
    return rating && rating->inputs().countLabel ? *rating->inputs().countLabel : QString();
}

// What the review action under the rating shows: "progress", "button" or the note's text.
QString standardReviewAction(const StandardPage *page) {
    if (pagesShownOne<KitSpinner>(page, QStringLiteral("providerDetailReviewProgress")))
        return QStringLiteral("progress");
    if (pagesShownOne<KitButton>(page, QStringLiteral("providerDetailWriteReview")))
        return QStringLiteral("button");
    if (auto *note = pagesShownOne<KitLabel>(page, QStringLiteral("providerDetailReviewNote")))
        return note->plainText();
    return QStringLiteral("nothing");
}

} // namespace

TEST_F(ProviderPagesTest, TheLookFollowsThePageTierOfTheOpenedProvider) {
    loadCatalogue();
    // Either look is heard by the provider's name as it opens (the premium one has no page bar).
    auto routeName = [this] { return nav->currentRoute().widget->parentWidget()->accessibleName(); };
    EXPECT_NE(open<ProviderDetailPremiumScreen>(provider(QStringLiteral("lux"))), nullptr);
    EXPECT_EQ(routeName(), provider(QStringLiteral("lux")).name);
    EXPECT_NE(open<StandardPage>(provider(QStringLiteral("north"))), nullptr);
    EXPECT_EQ(routeName(), provider(QStringLiteral("north")).name);
    // The object the page is opened with decides, not the catalogue's entry.
    CatalogProvider premiumCopy = provider(QStringLiteral("north"));
    // The copy says premium while the catalogue's own north stays standard. The look follows the
    // copy, yet liveProvider below reports standard, because it reflects the catalogue's entry and
    // not the opened object.
    premiumCopy.pageTier = ProviderPageTier::premium;
    auto *premium = open<ProviderDetailPremiumScreen>(premiumCopy);
    ASSERT_NE(premium, nullptr);
    EXPECT_EQ(premium->model().liveProvider().pageTier, ProviderPageTier::standard);
}

TEST_F(ProviderPagesTest, TheUnavailablePageShowsOnlyOnceTheCatalogueHasLoaded) {
    // The 150 ms delay keeps the first load in flight while both pages open. loadCatalogue would
    // not do here, because it waits for the load to end.
    serveCatalogue(pagesCatalogue(), 150);
    catalog->listenHttpCatalogApi();
    ASSERT_TRUE(catalog->isLoading());
    // Both looks, one over the other, for a provider the catalogue will not list.
    QList<ProviderDetailPageBase *> pages;
    for (ProviderPageTier tier : {ProviderPageTier::standard, ProviderPageTier::premium}) {
        RouteTable::open(home, CatalogLinkRoutes::kProviderDetail.name(), std::any(pagesGhostProvider(tier)));
        settle();
        pages << qobject_cast<ProviderDetailPageBase *>(
            qobject_cast<ProviderDetailScreen *>(nav->currentRoute().widget.data())->body());
        ASSERT_NE(pages.last(), nullptr);
    }
    for (ProviderDetailPageBase *page : pages) {
        // Found with findChild and not pagesShownOne, since the view exists but is hidden.
        // isHidden reads the widget's own flag, so the answer also holds for the page that lies
        // under the other one.
        auto *unavailable = page->findChild<ProviderUnavailableView *>();
        ASSERT_NE(unavailable, nullptr);
        EXPECT_TRUE(unavailable->isHidden()) << "built from the opened provider while loading";
    }

    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
    settle();
    for (ProviderDetailPageBase *page : pages) {
        auto *unavailable = page->findChild<ProviderUnavailableView *>();
        EXPECT_FALSE(unavailable->isHidden());
        EXPECT_EQ(unavailable->text(), QStringLiteral("Провайдер «Ghost» недоступен в каталоге."));
    }
}

TEST_F(ProviderPagesTest, AProviderTheCatalogueDropsTurnsItsOpenPageUnavailable) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsUnavailable());
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("North"));

    FakeJson without = pagesCatalogue();
    // Index 1 is north, as pagesCatalogue lists lux, north, south, solo. When the controller is
    // already polling, loadCatalogue refreshes it instead of starting it again, so the open page
    // itself sees north disappear.
    without["providers"].erase(1);
    loadCatalogue(without);
    EXPECT_TRUE(page->showsUnavailable());
}

TEST_F(ProviderPagesTest, AGuestSeesTheCatalogueRatingAndMayWriteAReview) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    // 21 is north's reviewCount in the test catalogue. Without a signed-in user the count comes
    // from there, while no review is fetched, so the list below shows its empty text.
    EXPECT_EQ(standardRatingLabel(page), QStringLiteral("(21 отзыв)"));
    EXPECT_EQ(standardReviewAction(page), QStringLiteral("button"));
    ASSERT_NE(pagesShownOne<KitLabel>(page, QStringLiteral("providerDetailNoReviews")), nullptr);
    EXPECT_EQ(pagesShownOne<KitLabel>(page, QStringLiteral("providerDetailNoReviews"))->plainText(),
              QStringLiteral("Пока нет отзывов — будьте первым."));
    EXPECT_TRUE(reviews->watched.isEmpty()) << "a guest's page never listens to reviews";
    EXPECT_TRUE(eligibility->calls.isEmpty());
}

TEST_F(ProviderPagesTest, ASignedInUserSeesTheMergedReviewsAndTheirRating) {
    authenticate();
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reviews->watched, QStringList{QStringLiteral("north")});
    EXPECT_EQ(standardReviewAction(page), QStringLiteral("progress"));

    ProviderReviewList ten;
    // Reviews 0 to 4 get five stars, 5 to 9 get four. pagesReview dates each one n hours before
    // the clock's start and names its author 100 + n, so review 0 is the newest and belongs to
    // Сова100, the author expected on the first card.
    for (int i = 0; i < 10; ++i)
        ten << pagesReview(i, i < 5 ? 5 : 4);
    reviews->deliver(QStringLiteral("north"), ten);
    settle();
    // Ten reviews arrive but eight cards are drawn, while the label counts all ten. That number
    // replaces the catalogue's 21 once the reviews themselves are known.
    EXPECT_EQ(pagesShown<ReviewCardWidget>(page).size(), 8);
    EXPECT_EQ(standardRatingLabel(page), QStringLiteral("(10 отзывов)"));
    // Read aloud, a card says whose review it is, and its complaint button whose review it reports.
    ReviewCardWidget *card = pagesShown<ReviewCardWidget>(page).first();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name).startsWith(QStringLiteral("Отзыв: Сова100, оценка 5 из 5")))
        << qPrintable(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card->findChild<KitButton *>(QStringLiteral("reviewCardReport")))
                  ->text(QAccessible::Name),
              QStringLiteral("Пожаловаться на отзыв: Сова100"));
    EXPECT_EQ(pagesShownOne<KitLabel>(page, QStringLiteral("providerDetailNoReviews")), nullptr);
}

// Reviews that could not be loaded say why, with a retry, never "no reviews yet" under a count
// that says there are some; the retry watches again and shows what comes.
TEST_F(ProviderPagesTest, ReviewsThatDidNotLoadSayWhyAndRetry) {
    authenticate();
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    reviews->fail(QStringLiteral("north"), FailureCause::serverError);
    settle();
    QWidget *window = page->window();
    EXPECT_TRUE(WindowClicks::findText(window, QStringLiteral("Не удалось загрузить отзывы. Сервер ответил с ошибкой. "
                                                              "Попробуйте ещё раз чуть позже.")));
    EXPECT_FALSE(WindowClicks::findText(window, QStringLiteral("Пока нет отзывов — будьте первым.")));

    ASSERT_TRUE(WindowClicks::clickText(window, QStringLiteral("Повторить")));
    // watched keeps the history of subscriptions, so the retry adds a second north. liveCount
    // below counts the streams still open, which must be one and not two.
    ASSERT_EQ(reviews->watched, QStringList({QStringLiteral("north"), QStringLiteral("north")}));
    EXPECT_EQ(reviews->liveCount(QStringLiteral("north")), 1) << "the failed stream ended";
    reviews->deliver(QStringLiteral("north"), {pagesReview(1)});
    settle();
    EXPECT_EQ(pagesShown<ReviewCardWidget>(page).size(), 1);
    EXPECT_FALSE(WindowClicks::findText(window, QStringLiteral("Повторить")));
}

TEST_F(ProviderPagesTest, TheReviewActionExplainsEachRefusal) {
    authenticate();
    loadCatalogue();
    using Reason = ReviewEligibilityReason;
    // Pairs an eligibility answer with what standardReviewAction must return for it: "button" when
    // a review is allowed, otherwise the full text of the note. The unknown reason has a text of
    // its own.
    const std::pair<ReviewEligibilityResult, QString> cases[] = {
        {{true, Reason::canReview}, QStringLiteral("button")},
        {{false, Reason::noConfirmedInteraction},
         QStringLiteral("Отзывы доступны после подтверждённого взаимодействия. Вопросы — через кнопки помощи выше.")},
        {{false, Reason::reviewLimitReached},
         QStringLiteral("Один отзыв на подтверждение. После нового подтверждения можно оставить ещё один.")},
        {{false, Reason::unknown}, QStringLiteral("Не удалось проверить, можно ли оставить отзыв. Попробуйте позже.")},
    };
    for (const auto &[answer, shownAction] : cases) {
        SCOPED_TRACE(shownAction.toStdString());
        // Each case needs a fresh page, because the page asks its question on opening and gets one
        // answer to it. popPage removes it before the next round.
        StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(eligibility->answer(answer));
        settle();
        EXPECT_EQ(standardReviewAction(page), shownAction);
        EXPECT_EQ(eligibility->calls.last().providerId, QStringLiteral("north"));
        EXPECT_FALSE(eligibility->calls.last().tariffId.has_value());
        popPage();
    }
}

TEST_F(ProviderPagesTest, SortChipsReorderTheTariffsAndTheChosenOneDoesNothing) {
    loadCatalogue();
    EXPECT_TRUE(pagesShown<AppChip>(open<StandardPage>(provider(QStringLiteral("solo"))), QStringLiteral("providerDetailSortChip"))
                    .isEmpty())
        << "one tariff: no sort chips";

    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    const QList<AppChip *> chips = pagesShown<AppChip>(page, QStringLiteral("providerDetailSortChip"));
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips[0]->label(), tariffSortModeLabel(TariffSortMode::recommended));
    EXPECT_TRUE(chips[0]->isSelected());
    // North's recommended order is n1 (300 ₽), then n2 (150 ₽), the opposite of cheapest first, so
    // the later switch to priceLow visibly turns the ids round.
    EXPECT_EQ(standardTariffIds(page), (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));

    haptics->clear();
    // A press where the chosen chip is drawn (it takes none: the row under it gets it).
    WindowClicks::click(chips[0]->window(), WindowClicks::centreOf(chips[0]->window(), chips[0]));
    runHaptics();
    EXPECT_TRUE(haptics->pulses().isEmpty()) << "the chosen order's chip takes no tap";
    EXPECT_EQ(page->model().sortMode(), TariffSortMode::recommended);

    click(chips[1]);
    runHaptics();
    EXPECT_EQ(page->model().sortMode(), TariffSortMode::priceLow);
    EXPECT_EQ(standardTariffIds(page), (QStringList{QStringLiteral("n2"), QStringLiteral("n1")}));
    EXPECT_TRUE(pagesShown<AppChip>(page, QStringLiteral("providerDetailSortChip"))[1]->isSelected());
}

TEST_F(ProviderPagesTest, ASortChipChosenFromTheKeyboardKeepsTheFocus) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    // Return chooses chip 1 and Space chip 2, starting from chip 0. Each press therefore changes
    // the order, which the wait on sortMode depends on: a press on the chip already chosen would
    // leave it waiting until it gave up.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        const QList<AppChip *> chips = pagesShown<AppChip>(page, QStringLiteral("providerDetailSortChip"));
        ASSERT_EQ(chips.size(), 5);
        AppChip *next = chips[key == Qt::Key_Return ? 1 : 2];
        const TariffSortMode before = page->model().sortMode();
        // (Given by the code: a Tab from outside the rows would be moved to the first row on screen.)
        next->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), next);
        WindowClicks::key(key);
        ASSERT_TRUE(waitUntil([&] { return page->model().sortMode() != before; }));
        // The focus is read afresh from the application and matched by label and selected state,
        // not by pointer, so the chip need not be the same object as before.
        auto *focused = qobject_cast<AppChip *>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << "the focus went nowhere";
        EXPECT_EQ(focused->label(), next->label());
        EXPECT_TRUE(focused->isSelected());
    }
}

TEST_F(ProviderPagesTest, TheKeyboardReachesEverySortChipAndTariffAndBuysWithEnter) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    QList<CatalogProviderTariff> opened;
    // Registers an empty widget for the tariff route and records its argument, so the test sees
    // which tariff was opened without building the real page.
    RouteTable::add(CatalogLinkRoutes::kTariffDetail, [&](const CatalogProviderTariff &pair) -> QWidget * {
        opened << pair;
        return new QWidget;
    });

    // One lap of Tab from the page's first control: what a screen reader hears at each stop.
    QWidget *start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    QStringList heard;
    QWidget *tariff = nullptr;
    // 60 is an upper bound that keeps the test finite should Tab never come round. Otherwise the
    // loop ends on returning to the starting control, on leaving the page or when nothing has the
    // focus.
    for (int i = 0; i < 60; ++i) {
        WindowClicks::key(Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        if (!w || w == start || !page->isAncestorOf(w))
            break;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QString said = a->text(QAccessible::Name);
        if (a->state().checkable)
            said += a->state().checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        heard << said;
        // The first card reached is kept for the Enter check further down. Its focus ring has to
        // be looked at here, while the card still holds the focus.
        if (!tariff && w->objectName() == QStringLiteral("tariffCardLift")) {
            tariff = w;
            EXPECT_EQ(a->role(), QAccessible::Button);
            EXPECT_TRUE(KitFocusRing::visibleOn(w));
        }
    }
    const QStringList sortChips = {tariffSortModeLabel(TariffSortMode::recommended) + QStringLiteral(" [x]"),
                                   tariffSortModeLabel(TariffSortMode::priceLow) + QStringLiteral(" [ ]")};
    // Each expected text must equal a whole entry of heard, so a chip announced with the wrong
    // checked state fails even when its label is right.
    for (const QString &expected : sortChips + QStringList{QStringLiteral("Тариф n1"), QStringLiteral("Тариф n2")})
        EXPECT_TRUE(heard.contains(expected)) << qPrintable(expected) << " not in: " << qPrintable(heard.join(" | "));

    // Enter on a tariff card opens it, as a tap does.
    ASSERT_NE(tariff, nullptr);
    // The lap went on past this card, so the focus is put back before Enter is sent. In the
    // recommended order the first card is n1.
    tariff->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    runHaptics();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].tariff.tariffId, QStringLiteral("n1"));
}

TEST_F(ProviderPagesTest, TheHeartStoresTheFavouriteAndPulses) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->heart()->isFavorite());
    click(page->findChild<QWidget *>(QStringLiteral("providerDetailFavorite")));
    ASSERT_TRUE(waitUntil([page] { return page->heart()->isFavorite(); }));
    // Moves the virtual clock on by 400 ms, enough for the whole pattern: the number after @ is a
    // time in milliseconds, and the second pulse comes at 150.
    runHaptics();
    EXPECT_TRUE(runTask(FavoritesStore().isProviderFavorite(QStringLiteral("north"))));
    EXPECT_EQ(haptics->pulses(), (QStringList{"medium@0", "light@150"})) << "the favourite heartbeat, added";

    // A change elsewhere (the catalogue's heart) reaches the open page.
    runTask(FavoritesStore().toggleProvider(QStringLiteral("north")));
    ASSERT_TRUE(waitUntil([page] { return !page->heart()->isFavorite(); }));
}

TEST_F(ProviderPagesTest, HelpFromTheProviderOpensItsChatOverTheShell) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    click(pagesShownOne<KitButton>(page, QStringLiteral("providerDetailHelpProvider")));
    // Depth 1 means that just home is left: the provider page has closed, and the chat is
    // requested through the shell instead of being pushed on top of it.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    const SupportOpenIntent expected{.contextProviderId = QStringLiteral("north"),
                                     .templateId = QStringLiteral("tariff_question"),
                                     .source = QStringLiteral("provider_detail"),
                                     .createTicketIfMissing = true};
    EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(expected));
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::SupportTab));
}

TEST_F(ProviderPagesTest, HelpFromPeloraOpensTheReportThread) {
    AuthSnapshot registered;
    registered.stage = AuthStage::registered;
    registered.uid = QStringLiteral("u1");
    registered.isGuest = false;
    AuthStateNotifier::instance().publish(registered);
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    click(pagesShownOne<KitButton>(page, QStringLiteral("providerDetailHelpPelora")));
    runHaptics();
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    // Unlike the provider's help above, this request sets openReport and a report source, and
    // names neither a chat template nor the creation of a ticket.
    const SupportOpenIntent expected{.openReport = true, .reportSource = QStringLiteral("provider_page"),
                                     .contextProviderId = QStringLiteral("north")};
    EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(expected));
}

TEST_F(ProviderPagesTest, APublishedReviewRefreshesTheCatalogueAndAsksAgain) {
    authenticate();
    // Eligibility questions are answered at once, so the write button appears without an answer()
    // from the test, and the number of calls shows how often the page asked.
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    QList<AddReviewRequest> opened;
    QPointer<QWidget> reviewPage;
    RouteTable::add(ReviewRoutes::kAddReview, [&](const AddReviewRequest &request) -> QWidget * {
        opened << request;
        reviewPage = new QWidget;
        return reviewPage;
    });
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    const int loadsBefore = backend.requestCount("GET", "/api/v1/catalog");

    // Left without publishing: nothing more happens.
    click(pagesShownOne<KitButton>(page, QStringLiteral("providerDetailWriteReview")));
    runHaptics();
    ASSERT_TRUE(waitUntil([&] { return bool(reviewPage); }));
    // Finishes without a result, which the page must take as nothing published. The single
    // eligibility call counted below is the one made on opening.
    Navigator::finish(reviewPage);
    settle();
    EXPECT_EQ(eligibility->calls.size(), 1);

    click(pagesShownOne<KitButton>(page, QStringLiteral("providerDetailWriteReview")));
    runHaptics();
    // Both conditions are needed: the size shows that the route was opened a second time, and the
    // pointer that its page is alive. The pointer alone could still refer to the first review
    // page.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2 && reviewPage; }));
    EXPECT_EQ(opened.last().providerId, QStringLiteral("north"));
    EXPECT_FALSE(opened.last().tariffId.has_value());
    Navigator::finish(reviewPage, true);
    ASSERT_TRUE(waitUntil([&] { return eligibility->calls.size() == 2; }));
    // One more request over both visits together, so leaving without publishing has not caused a
    // load either: it would have made two.
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/catalog"), loadsBefore + 1);
}

TEST_F(ProviderPagesTest, AClosedPageDropsLateAnswersAndEndsItsReviewStream) {
    authenticate();
    loadCatalogue();
    for (const QString &id : {QStringLiteral("north"), QStringLiteral("lux")}) {
        SCOPED_TRACE(id.toStdString());
        *reviews->cancelled = 0;
        RouteTable::open(home, CatalogLinkRoutes::kProviderDetail.name(), std::any(provider(id)));
        settle();
        QPointer<ProviderDetailPageBase> page = qobject_cast<ProviderDetailPageBase *>(
            qobject_cast<ProviderDetailScreen *>(nav->currentRoute().widget.data())->body());
        ASSERT_TRUE(page);
        // An unanswered question and a live stream must exist before the page closes, or the late
        // answers below would have nothing to reach and would prove nothing.
        ASSERT_EQ(eligibility->waiting(), 1);
        ASSERT_EQ(reviews->liveCount(id), 1);

        popPage();
        // Answers that come after the page closed change nothing, even before it is deleted.
        ASSERT_TRUE(eligibility->answer({true, ReviewEligibilityReason::canReview}));
        reviews->deliver(id, {pagesReview(1)});
        QCoreApplication::processEvents();
        // popPage runs the event loop but does not force deferred deletes, so the page object may
        // or may not still exist. If it does, its model must not have taken in the late answers.
        if (page) {
            EXPECT_FALSE(page->model().eligibility().has_value());
            EXPECT_TRUE(page->model().reviews().isEmpty());
        }
        // Forces the pending deletes, after which the page must be gone. The cancel counter is
        // reset in each round, hence exactly one ended stream.
        dropClosedPages();
        EXPECT_FALSE(page);
        EXPECT_EQ(*reviews->cancelled, 1);
        EXPECT_EQ(reviews->liveCount(id), 0);
    }
}

TEST_F(ProviderPagesTest, SimilarProvidersOpenInTheStandardLook) {
    loadCatalogue();
    StandardPage *page = open<StandardPage>(provider(QStringLiteral("north")));
    ASSERT_NE(page, nullptr);
    auto *section = pagesShownOne<SimilarProvidersSection>(page);
    ASSERT_NE(section, nullptr);
    // The test data puts south close to north: the same region, and a price of 160 against 150.
    // Solo differs in both.
    EXPECT_EQ(section->shownIds().first(), QStringLiteral("south"));
    auto *card = pagesShown<SimilarProviderCard>(section).first();
    EXPECT_EQ(card->priceText(), QStringLiteral("от ₽160/мес"));
    // Read aloud as a sentence, with or without reviews.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Description),
              QStringLiteral("Пока без отзывов, от ₽160 в месяц."));
    auto *rated = pagesShown<SimilarProviderCard>(pagesShownOne<SimilarProvidersSection>(
                                                      open<StandardPage>(provider(QStringLiteral("south")))))
                      .first();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rated)->text(QAccessible::Description),
              QStringLiteral("Рейтинг 4,2 из 5, 21 отзыв, от ₽150 в месяц."));
    // Takes south's page away so that north's is on top again and its card can be clicked. The
    // click then raises the depth from 2 to 3: home, north and a new south.
    popPage();
    click(card);
    runHaptics();
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 3; }));
    // The route's widget is cast straight to the standard page, without the ProviderDetailScreen
    // that open() unwraps. A similar provider is thus opened in the standard look directly, with
    // no wrapper in between to choose one.
    auto *next = qobject_cast<StandardPage *>(nav->currentRoute().widget.data());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->model().openedProvider().id, QStringLiteral("south"));
    EXPECT_EQ(haptics->pulses().first(), QStringLiteral("light@0")) << "the provider-card haptic";

    // Nothing alike: no heading at all.
    StandardPage *solo = open<StandardPage>(provider(QStringLiteral("solo")));
    EXPECT_EQ(pagesShownOne<SimilarProvidersSection>(solo), nullptr);
}

TEST_F(ProviderPagesTest, WithoutTariffsThePlaceholderStandsInTheirPlace) {
    // Keeps the load running while the page is checked. Once the catalogue has loaded, a provider
    // it does not list turns unavailable, and the placeholder could no longer be tested.
    serveCatalogue(pagesCatalogue(), 150);
    catalog->listenHttpCatalogApi();
    StandardPage *page = open<StandardPage>(pagesGhostProvider());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(pagesShownOne<NoActiveTariffsPlaceholder>(page), nullptr);
    EXPECT_TRUE(pagesShown<TariffCard>(page).isEmpty());
    EXPECT_TRUE(pagesShown<AppChip>(page, QStringLiteral("providerDetailSortChip")).isEmpty());
    // Lets the delayed answer arrive inside the test, so the load is over before TearDown destroys
    // the window and the controller it owns.
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
}
