/*
 * Drives the tariff page in its standard and premium looks inside a shown window, and checks both
 * what it displays and what it asks of other services. The fixture publishes a theme and a
 * catalogue on the window and puts a shell page at the bottom of a Navigator; open() pushes a
 * tariff page over it, click() acts on it, settle() lets events and deletions run, and shown()
 * reads widgets back by object name. Review, eligibility and purchase fakes hold their answers, so
 * a test decides whether an answer arrives before or after the page closes. Passes over the two
 * looks share one window and some singletons, so a pass has to get back to the shell page and
 * clear recorded state before the next one counts anything.
 */
#include "shell_stand_in.h"
#include "window_clicks.h"
#include "app/catalog/catalog_test_support.h"
#include "app/orders/widgets/held_purchase_coordinator.h"

#include "accounts/auth_state_notifier.h"
#include "catalog/catalog_controller.h"
#include "catalog/widgets/catalog_rating_summary.h"
#include "choosing/screens/tariff_detail_premium_screen.h"
#include "choosing/screens/tariff_detail_screen.h"
#include "choosing/screens/tariff_detail_standard_screen.h"
#include "choosing/tariff_detail_model.h"
#include "choosing/widgets/premium_detail_cards.h"
#include "choosing/widgets/tariff_premium_sections.h"
#include "catalog/catalog_link_routes.h"
#include "fakes/fake_reviews.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "haptics/app_haptics.h"
#include "reviews/reviews_routes.h"
#include "reviews/widgets/review_card_widget.h"
#include "navigation/app_shell_service.h"
#include "identity/firebase_bootstrap.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>

namespace {

const FakePathPattern kTariffPageCatalogRoute("/api/v1/catalog");

// Tests that loop over this run both looks in one fixture, without a new SetUp() in between, so
// whatever one pass leaves behind is seen by the next.
constexpr TariffPageLook kBothLooks[] = {TariffPageLook::standard, TariffPageLook::premium};

const char *tariffLookName(TariffPageLook look) { return look == TariffPageLook::premium ? "premium" : "standard"; }

CatalogTariff tariffPageSampleTariff() {
    CatalogTariff t;
    t.tariffId = QStringLiteral("t1");
    t.name = QStringLiteral("Годовой");
    t.price = QStringLiteral("850 ₽");
    t.devices = QStringLiteral("5 устройств");
    t.traffic = QStringLiteral("Безлимит");
    t.subscription = QStringLiteral("12 месяцев");
    t.bandwidth = QStringLiteral("1 Гбит/с");
    t.pricePeriodLabel = QStringLiteral("/мес");
    t.isLte = true;
    t.rating = 4.1;
    t.reviewCount = 9;
    t.included = {QStringLiteral("Kill switch"), QStringLiteral("Без логов"), QStringLiteral("Поддержка 24/7")};
    t.locations = {QStringLiteral("Германия"), QStringLiteral("Нидерланды"), QStringLiteral("Финляндия")};
    t.hasDiscount = true;
    t.discountPercent = 15;
    t.originalPriceLabel = QStringLiteral("₽1000");
    return t;
}

// Only pageTier depends on the look; the id, the texts and the single tariff are the same, so a
// difference between two passes comes from the tier.
CatalogProvider tariffPageSampleProvider(TariffPageLook look) {
    CatalogProvider p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("Север");
    p.initials = QStringLiteral("СВ");
    p.badge = ProviderBadge::top;
    p.pageTier = look == TariffPageLook::premium ? ProviderPageTier::premium : ProviderPageTier::standard;
    p.tariffs = {tariffPageSampleTariff()};
    return p;
}

// An empty tariffId makes a review of the provider as a whole, while "t1" ties it to the sample
// tariff. The provider is fixed to p1, the id that the page watches.
ProviderReview tariffPageReview(const QString &id, std::optional<QString> tariffId, double rating) {
    ProviderReview r;
    r.id = id;
    r.providerId = QStringLiteral("p1");
    r.tariffId = std::move(tariffId);
    r.author = QStringLiteral("Автор ") + id;
    r.rating = rating;
    r.comment = QStringLiteral("Отзыв ") + id;
    r.createdAt = QDateTime::currentDateTimeUtc();
    return r;
}

AuthSnapshot tariffPageRegisteredSnapshot() {
    AuthSnapshot s;
    s.stage = AuthStage::registered;
    s.uid = QStringLiteral("u1");
    s.isGuest = false;
    return s;
}

// The page pushed over a first page in a window with its own theme and catalogue, the review
// services and the haptics recorded.
class TariffPageTest : public CatalogBackendTest {
protected:
    // The scopes are published on the window before any page is pushed, so a page can find its
    // theme and catalogue from the moment it is built. The fakes are installed earlier still,
    // ahead of the first widget.
    void SetUp() override {
        CatalogBackendTest::SetUp();
        haptics = RecordingHaptics::install([] { return AppClock::nowMs(); });
        reviews = ScriptedReviewsStore::install();
        eligibility = HeldReviewEligibility::install();
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        theme = new AppThemeScope(ThemeMode::Dark, nullptr, window.get());
        AppThemeScope::publish(theme, window.get());
        catalog = new CatalogController(window.get());
        CatalogScope::publish(catalog, window.get());
        nav = new Navigator(window.get());
        nav->resize(window->size());
        // The shell is the bottom page and stays for the whole test: a depth of 1 means that only
        // it is left, and a depth of 2 means one tariff page above it.
        auto *shell = new QWidget;
        nav->push(shell);
        followShellToFront(nav, shell);
        window->show();
        // Clicks need a window that is really on screen, so setup fails here rather than later in
        // a test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The scopes are withdrawn while the window that keys them still exists. Resetting the window
    // then destroys its child widgets, and the base fixture is torn down last, after the pages
    // that use its backend.
    void TearDown() override {
        ScopeRegistry::withdraw("CatalogController", window.get());
        ScopeRegistry::withdraw("AppThemeScope", window.get());
        window.reset();
        CatalogBackendTest::TearDown();
    }

    // Marks the backend identity as ready with uid u1. Tests call it before open(), because a page
    // opened without it starts neither the review stream nor the eligibility check.
    static void signInToBackend() {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QStringLiteral("u1"));
    }

    // Pushes the page under its real route name, which the popUntil() predicates in later tests
    // compare against. It returns the body, whose class depends on the look, and not the screen
    // that wraps it.
    TariffDetailPage *open(const CatalogProvider &provider, const CatalogTariff &tariff) {
        screen = new TariffDetailScreen(provider, tariff);
        RouteOptions options;
        options.name = CatalogLinkRoutes::kTariffDetail.name();
        nav->push(screen, options);
        settle();
        return screen->body();
    }
    // Opens the provider's first tariff, so the sample provider must list at least one.
    TariffDetailPage *open(TariffPageLook look) {
        const CatalogProvider provider = tariffPageSampleProvider(look);
        return open(provider, provider.tariffs[0]);
    }

    // processEvents() alone does not reliably deliver deleteLater() requests made outside a
    // running event loop, so DeferredDelete events are sent explicitly. The second round handles
    // what those deletions post in turn. Tests that expect a closed page to be gone depend on the
    // middle step.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The shown widget of that name (replaced sections wait hidden for their deletion).
    template <typename T = QWidget>
    T *shown(const char *name) const {
        // Returns the first match, or null when there is none, which is how tests assert absence.
        // Visibility is judged relative to the window, so a widget on a page covered by another
        // does not count; some tests open a second page over the first and rely on that.
        for (T *w : window->findChildren<T *>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window.get()))
                return w;
        }
        return nullptr;
    }
    // Applies the same visibility filter but keeps all matches, in findChildren() order, so tests
    // can compare sequences. Without a name it selects by type alone.
    template <typename T>
    QList<T *> allShown(const char *name = nullptr) const {
        QList<T *> list;
        const auto found = name ? window->findChildren<T *>(QString::fromLatin1(name)) : window->findChildren<T *>();
        for (T *w : found) {
            if (w->isVisibleTo(window.get()))
                list << w;
        }
        return list;
    }
    QAbstractButton *buyButton() const { return shown<QAbstractButton>("tariffBuyButton"); }
    // The standard look has a KitButton and the premium look a TariffPremiumButton, each with its
    // own busy query. A buy button of one of these two types must be shown when this is called.
    bool buyBusy() const {
        if (auto *kit = qobject_cast<KitButton *>(buyButton()))
            return kit->isLoading();
        return qobject_cast<TariffPremiumButton *>(buyButton())->isBusy();
    }
    // A fatal assertion here ends only this helper: the test is marked as failed, but the calling
    // test body carries on with its next line.
    void click(const char *name) {
        QAbstractButton *button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(WindowClicks::revealAndClick(button->window(), button)) << "covered: " << name;
    }

    std::shared_ptr<RecordingHaptics> haptics;
    std::shared_ptr<ScriptedReviewsStore> reviews;
    std::shared_ptr<HeldReviewEligibility> eligibility;
    // The only owning widget pointer in the fixture. The theme, catalogue and navigator below it
    // are created with the window as parent, so they go with it and must not be deleted
    // separately.
    std::unique_ptr<QWidget> window;
    AppThemeScope *theme = nullptr;
    CatalogController *catalog = nullptr;
    Navigator *nav = nullptr;
    TariffDetailScreen *screen = nullptr;
};

} // namespace

// Opens the same tariff twice per look, once directly and once through the route table, and
// expects the same body class both times.
TEST_F(TariffPageTest, TheOpenedProvidersPageTierPicksTheLookWhereverThePageOpensFrom) {
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        const CatalogProvider provider = tariffPageSampleProvider(look);
        TariffDetailPage *body = open(provider, provider.tariffs[0]);
        EXPECT_EQ(body->objectName(), look == TariffPageLook::premium ? QStringLiteral("TariffDetailPremiumScreen")
                                                                      : QStringLiteral("TariffDetailStandardScreen"));
        // Catalogue links, cards and the profile open the page through its route.
        ASSERT_TRUE(RouteTable::open(nav, CatalogLinkRoutes::kTariffDetail.name(),
                                     std::any(CatalogProviderTariff{provider, provider.tariffs[0]})));
        settle();
        // The page is read from the navigator because the route table built it. The first page
        // still lies beneath it, so the body pointer can be compared with below.
        auto *routed = qobject_cast<TariffDetailScreen *>(nav->currentRoute().widget);
        ASSERT_NE(routed, nullptr);
        EXPECT_EQ(routed->body()->objectName(), body->objectName());
        EXPECT_EQ(routed->body()->openedTariff().tariffId, QStringLiteral("t1"));
        // Heard by its title as it opens, whichever look (the premium one has no page bar).
        EXPECT_EQ(routed->parentWidget()->accessibleName(), provider.tariffs[0].name + QStringLiteral(" · ") + provider.name);
        // Removes both pages at once, so the next look starts again over the bare shell.
        runTask(nav->popToFirst());
    }
}

TEST_F(TariffPageTest, StandardLookLaysOutTheTariff) {
    open(TariffPageLook::standard);
    EXPECT_EQ(shown<KitPageBar>("kitPageBar")->title(), QStringLiteral("Годовой · Север"));
    EXPECT_EQ(shown<KitLabel>("tariffPrice")->plainText(), QStringLiteral("850 ₽"));
    EXPECT_EQ(shown<KitLabel>("tariffPeriod")->plainText(), QStringLiteral("/мес"));
    EXPECT_NE(shown("tariffLteChip"), nullptr);
    // Joining label and value into one string checks the pairing, the number of boxes and their
    // order in a single comparison.
    QStringList boxes;
    for (QWidget *box : allShown<QWidget>("tariffConfigBox"))
        boxes << box->findChild<KitLabel *>(QStringLiteral("tariffConfigLabel"))->plainText() + u'=' +
                     box->findChild<KitElidedLabel *>(QStringLiteral("tariffConfigValue"))->text();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Устройства=5 устройств"), QStringLiteral("Трафик=Безлимит"),
                                  QStringLiteral("Период плана=12 месяцев"), QStringLiteral("Ширина канала=1 Гбит/с")}));
    EXPECT_EQ(allShown<QWidget>("tariffIncludedRow").size(), 3);
    // A trailing asterisk marks a selected chip, so the expected list also states that the first
    // location, and no other, starts selected.
    QStringList chips;
    for (AppChip *chip : allShown<AppChip>("tariffLocationChip"))
        chips << chip->label() + (chip->isSelected() ? QStringLiteral("*") : QString());
    EXPECT_EQ(chips, (QStringList{QStringLiteral("Германия*"), QStringLiteral("Нидерланды"), QStringLiteral("Финляндия")}));
    EXPECT_EQ(shown("tariffLocationsEmpty"), nullptr);
    EXPECT_NE(shown("tariffReviewsEmpty"), nullptr);

    // The second page is opened over the first, with a tariff that has no locations, no included
    // items and no LTE. The provider passed along still lists the full t1, so the empty sections
    // show that the page follows the tariff argument when the catalogue has nothing loaded.
    CatalogTariff bare = tariffPageSampleTariff();
    bare.locations.clear();
    bare.included.clear();
    bare.isLte = false;
    open(tariffPageSampleProvider(TariffPageLook::standard), bare);
    EXPECT_EQ(shown<KitLabel>("tariffLocationsEmpty")->plainText(), QStringLiteral("Список локаций уточняется у провайдера."));
    EXPECT_TRUE(allShown<QWidget>("tariffIncludedRow").isEmpty());
    EXPECT_EQ(shown("tariffLteChip"), nullptr);
}

// The catalogue's entry is shown, not the copy the page was opened with; a tariff that left the
// catalogue keeps the page on the opened one.
TEST_F(TariffPageTest, FollowsTheLiveCatalogue) {
    // Builds a catalogue answer. Without a price, t1 is left out completely, but t9 stays, so the
    // provider is still present and only the tariff has gone.
    const auto document = [](std::optional<std::string> price) {
        FakeJson tariffs = FakeJson::array();
        if (price)
            tariffs.push_back({{"id", "t1"}, {"name", "Годовой"}, {"price", *price}});
        tariffs.push_back({{"id", "t9"}, {"name", "Другой"}, {"price", "₽1"}});
        return FakeJson{{"providers", {{{"id", "p1"}, {"provider", {{"name", "Север Live"}}}, {"tariffs", tariffs}}}}};
    };
    backend.setAnswer("GET", kTariffPageCatalogRoute, FakeResponse::json(document("₽199")));
    signIn();
    catalog->listenHttpCatalogApi();
    // Waits for the first load before opening the page, so the ₽199 expected next is what it shows
    // on opening and not after a later update.
    ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
    open(TariffPageLook::standard);
    // The page was opened with "850 ₽" and provider name "Север"; both texts come from the
    // catalogue instead.
    EXPECT_EQ(shown<KitLabel>("tariffPrice")->plainText(), QStringLiteral("₽199"));
    EXPECT_EQ(shown<KitPageBar>("kitPageBar")->title(), QStringLiteral("Годовой · Север Live"));

    backend.setAnswer("GET", kTariffPageCatalogRoute, FakeResponse::json(document("₽249")));
    // The page stays open during the refresh, so the new price must reach widgets that are already
    // on screen.
    runTask(catalog->refreshCatalog());
    settle();
    EXPECT_EQ(shown<KitLabel>("tariffPrice")->plainText(), QStringLiteral("₽249"));

    backend.setAnswer("GET", kTariffPageCatalogRoute, FakeResponse::json(document(std::nullopt)));
    runTask(catalog->refreshCatalog());
    settle();
    // Provider and tariff are looked up separately: t1 is gone, so the price falls back to the
    // opened copy's 850 ₽, while the title keeps the live provider name because p1 is still
    // listed.
    EXPECT_EQ(shown<KitLabel>("tariffPrice")->plainText(), QStringLiteral("850 ₽"));
    EXPECT_EQ(shown<KitPageBar>("kitPageBar")->title(), QStringLiteral("Годовой · Север Live"));
}

// A tap while the first one's haptic still waits must not start a second purchase; a failed
// purchase leaves the button usable again.
TEST_F(TariffPageTest, TwoQuickTapsStartOnePurchaseAndAFailureFreesTheButton) {
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        // Time moves only through advance(), so the wait before a haptic pulse lasts exactly as
        // long as the test wants. The haptics are reset right after the clock is replaced, before
        // the first pulse of the pass.
        ScopedVirtualClock clock;
        AppHaptics::resetForTesting();
        auto purchases = HeldPurchaseCoordinator::install();
        TariffDetailPage *page = open(look);
        runTask(AppHaptics::uiSecondaryTap()); // the next pulse waits for its gap
        // Both taps land while the clock stands still, so the second arrives before the first has
        // got as far as the coordinator.
        click("tariffBuyButton");
        click("tariffBuyButton");
        // The button is already busy although no purchase has been asked for yet: the guard is set
        // by the tap itself, not by the coordinator's call.
        EXPECT_TRUE(buyBusy());
        // Advancing 100 ms lets the waiting pulse out, and the purchase follows it. One call here
        // means that the second tap was dropped and not queued.
        clock->advance(100);
        settle();
        ASSERT_EQ(purchases->calls.size(), 1);
        EXPECT_EQ(purchases->calls[0].context, page);
        EXPECT_EQ(purchases->calls[0].provider.id, QStringLiteral("p1"));
        EXPECT_EQ(purchases->calls[0].tariff.tariffId, QStringLiteral("t1"));
        click("tariffBuyButton"); // busy: ignored
        // Time advances after the ignored tap as well; otherwise a wrongly accepted one could
        // still be waiting for its pulse and the count would prove nothing.
        clock->advance(100);
        settle();
        EXPECT_EQ(purchases->calls.size(), 1);

        // The failed purchase must clear the busy state. The next tap then brings the total to 2,
        // since the calls add up within a pass.
        ASSERT_TRUE(purchases->fail(QStringLiteral("оплата сорвалась")));
        settle();
        EXPECT_FALSE(buyBusy());
        click("tariffBuyButton");
        clock->advance(100);
        settle();
        EXPECT_EQ(purchases->calls.size(), 2);
        // A purchase that ends normally frees the button too, so both endings are covered.
        ASSERT_TRUE(purchases->finish());
        settle();
        EXPECT_FALSE(buyBusy());
        runTask(nav->popToFirst());
        settle();
    }
}

// No purchase coordinator is installed in this test, so the tap has nothing to hand the tariff to
// and must answer with a message.
TEST_F(TariffPageTest, BuyBeforeTheCheckoutExistsSaysSo) {
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        open(look);
        click("tariffBuyButton");
        ASSERT_TRUE(waitUntil([this] { return MessageBar::current(window.get()) != nullptr; }));
        EXPECT_EQ(MessageBar::current(window.get())->text(), QStringLiteral("Покупка тарифов скоро появится"));
        EXPECT_FALSE(buyBusy());
        // Still the shell and the tariff page: the message comes without a new page being pushed
        // and without closing this one.
        EXPECT_EQ(nav->depth(), 2);
        // The bar belongs to the window, not to the page. If it stayed, the wait in the second
        // look would be satisfied at once by the message from the first.
        MessageBar::hideCurrent(window.get());
        runTask(nav->popToFirst());
    }
}

// Runs six eligibility situations in both looks and compares the exact set of review actions on
// show, so a superfluous action fails just as a missing one does.
TEST_F(TariffPageTest, ReviewActionOfEachLook) {
    using R = ReviewEligibilityReason;
    // The names are probed in this order, so the expected lists in the cases must keep it: the
    // support note comes before the support button.
    const QStringList actionNames = {QStringLiteral("tariffReviewProgress"), QStringLiteral("tariffWriteReview"),
                                     QStringLiteral("tariffSupportNote"), QStringLiteral("tariffSupportButton"),
                                     QStringLiteral("tariffOneReviewNote"), QStringLiteral("tariffCheckFailedNote")};
    struct Case {
        const char *what;
        bool signedIn;
        // With a signed-in user, an empty answer leaves the check waiting and the progress
        // indicator must show. For a guest it is empty because no check is started.
        std::optional<ReviewEligibilityResult> answer;
        QStringList standard;
        QStringList premium;
    };
    // The looks differ by design: for a guest, a reached limit and a failed check, the standard
    // look offers an action or a note where the premium one shows nothing. After a refusal for
    // lack of interaction, premium keeps the button but drops the note.
    const Case cases[] = {
        {"guest", false, std::nullopt, {QStringLiteral("tariffWriteReview")}, {}},
        {"checking", true, std::nullopt, {QStringLiteral("tariffReviewProgress")}, {QStringLiteral("tariffReviewProgress")}},
        {"allowed", true, ReviewEligibilityResult{true, R::canReview}, {QStringLiteral("tariffWriteReview")},
         {QStringLiteral("tariffWriteReview")}},
        {"no interaction", true, ReviewEligibilityResult{false, R::noConfirmedInteraction},
         {QStringLiteral("tariffSupportNote"), QStringLiteral("tariffSupportButton")},
         {QStringLiteral("tariffSupportButton")}},
        {"limit reached", true, ReviewEligibilityResult{false, R::reviewLimitReached}, {QStringLiteral("tariffOneReviewNote")}, {}},
        // The check gave no answer: the neutral note, never a reason it did not give.
        {"failed check", true, ReviewEligibilityResult{false, R::unknown}, {QStringLiteral("tariffCheckFailedNote")}, {}},
    };
    for (const Case &c : cases) {
        for (TariffPageLook look : kBothLooks) {
            SCOPED_TRACE(std::string(c.what) + " / " + tariffLookName(look));
            // Identity is global state, so it is cleared for each page; without this a guest case
            // could inherit an earlier sign-in.
            FirebaseBootstrap::resetForTesting();
            if (c.signedIn)
                signInToBackend();
            // Clearing both records makes the counts below refer to this page alone: one stream
            // and one check when signed in, none for a guest.
            eligibility->calls.clear();
            reviews->watched.clear();
            open(look);
            if (c.answer) {
                ASSERT_TRUE(eligibility->answer(*c.answer));
                settle();
            }
            QStringList visible;
            for (const QString &name : actionNames) {
                if (shown(name.toLatin1().constData()))
                    visible << name;
            }
            EXPECT_EQ(visible, look == TariffPageLook::premium ? c.premium : c.standard);
            // A guest gets neither the review stream nor the check.
            EXPECT_EQ(reviews->watched, c.signedIn ? QStringList{QStringLiteral("p1")} : QStringList{});
            // Fatal on a mismatch, because the first call is read right after.
            ASSERT_EQ(eligibility->calls.size(), c.signedIn ? 1 : 0);
            if (c.signedIn) {
                EXPECT_EQ(eligibility->calls[0].providerId, QStringLiteral("p1"));
                EXPECT_EQ(eligibility->calls[0].tariffId, std::optional(QStringLiteral("t1")));
            }
            runTask(nav->popToFirst());
            // A check still waiting is answered after its page has gone.
            while (eligibility->answer({true, R::canReview}))
                settle();
        }
    }
}

TEST_F(TariffPageTest, ListsSixReviewsAndRatesWhatItShows) {
    signInToBackend();
    // Set before any page opens, so the check is answered on its own and the review list is the
    // only thing left for the test to control.
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    // Ten reviews: one for the provider as a whole, one for t2 and eight for t1. The t1 ratings
    // are four 5s and four 4s, so (20 + 16) / 8 = 4.5 over 8 reviews. Adding the provider-wide 1
    // would give 37 / 9, about 4.1 over 9, and fail.
    ProviderReviewList delivered = {tariffPageReview(QStringLiteral("whole"), std::nullopt, 1),
                                    tariffPageReview(QStringLiteral("other"), QStringLiteral("t2"), 1)};
    for (int i = 0; i < 8; ++i)
        delivered << tariffPageReview(QString::number(i), QStringLiteral("t1"), i < 4 ? 5 : 4);
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        open(look);
        // Delivered after open(), because only a page that is already watching p1 can receive the
        // list.
        reviews->deliver(QStringLiteral("p1"), delivered);
        settle();
        if (look == TariffPageLook::standard) {
            const auto cards = allShown<ReviewCardWidget>();
            ASSERT_EQ(cards.size(), 6);
            // The provider-wide review is listed first although it is left out of the 4.5: the
            // list and the rating draw on different sets once t1 has reviews of its own.
            EXPECT_EQ(cards[0]->review().id, QStringLiteral("whole"));
            const auto *rating = shown<CatalogRatingSummary>("tariffRating");
            EXPECT_DOUBLE_EQ(rating->inputs().rating, 4.5);
            EXPECT_EQ(rating->inputs().reviewCount, 8);
        } else {
            const auto cards = allShown<ProviderDetailReviewCard>();
            ASSERT_EQ(cards.size(), 6);
            EXPECT_EQ(cards[0]->review().id, QStringLiteral("whole"));
            EXPECT_EQ(shown<TariffGradientPill>("tariffRatingPill")->text(), QStringLiteral("4.5 · 8 отзывов"));
        }
        EXPECT_EQ(shown("tariffReviewsEmpty"), nullptr);

        // Only a review of the provider as a whole: listed, and counted (never "0 отзывов" over it).
        reviews->deliver(QStringLiteral("p1"), {delivered[0]});
        settle();
        if (look == TariffPageLook::standard) {
            EXPECT_EQ(allShown<ReviewCardWidget>().size(), 1);
            // With no t1 review left, the rating is taken from the provider-wide one: 1 over 1
            // review, not the 4.1 over 9 stored in the sample tariff.
            EXPECT_DOUBLE_EQ(shown<CatalogRatingSummary>("tariffRating")->inputs().rating, 1);
            EXPECT_EQ(shown<CatalogRatingSummary>("tariffRating")->inputs().reviewCount, 1);
        } else {
            EXPECT_EQ(allShown<ProviderDetailReviewCard>().size(), 1);
            // The premium pill formats the same figures as text, with one decimal place and the
            // noun form that goes with the count: "1 отзыв" here, "8 отзывов" above.
            EXPECT_EQ(shown<TariffGradientPill>("tariffRatingPill")->text(), QStringLiteral("1.0 · 1 отзыв"));
        }
        runTask(nav->popToFirst());
        settle();
    }
}

// Closing the page ends its review stream at once; the eligibility answer and the end of a
// purchase that arrive later find nothing to change.
TEST_F(TariffPageTest, LateAnswersAfterClosingChangeNothing) {
    signInToBackend();
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        auto purchases = HeldPurchaseCoordinator::install();
        *reviews->cancelled = 0;
        // A QPointer turns null when the page is destroyed, so the test can still ask about it
        // after closing it. The model below is held the same way.
        QPointer<TariffDetailPage> page = open(look);
        click("tariffBuyButton");
        // The purchase has to be waiting before the page closes, or its end could not arrive late.
        ASSERT_TRUE(waitUntil([&] { return purchases->waiting() == 1; }));
        QPointer<TariffDetailModel> model = page->model();

        // Covered by another page, the stream goes on.
        nav->push(new QWidget);
        settle();
        EXPECT_EQ(reviews->liveCount(QStringLiteral("p1")), 1);
        runTask(nav->popUntil([](const NavRoute &r) { return r.name == CatalogLinkRoutes::kTariffDetail.name(); }));

        // The stream counts that follow are checked before any events are processed, so closing
        // itself has to cancel the stream; leaving that to the later deletion of the page would
        // fail.
        ASSERT_TRUE(Navigator::finish(page));
        EXPECT_EQ(reviews->liveCount(QStringLiteral("p1")), 0);
        EXPECT_EQ(*reviews->cancelled, 1);
        reviews->deliver(QStringLiteral("p1"), {tariffPageReview(QStringLiteral("late"), std::nullopt, 5)});
        // The answer is accepted because the check was still waiting when the page closed.
        ASSERT_TRUE(eligibility->answer({true, ReviewEligibilityReason::canReview}));
        // Plain event processing instead of settle(), which would force the pending deletions. If
        // the model is still alive at this point, it must have ignored both late deliveries; if it
        // has already gone, there is nothing to check.
        QCoreApplication::processEvents();
        if (model) {
            EXPECT_TRUE(model->reviews().isEmpty());
            EXPECT_FALSE(model->eligibility().has_value());
        }
        settle();
        EXPECT_TRUE(page.isNull());
        // The coordinator was started from a page that no longer exists, so its end must not touch
        // that page or the navigation stack.
        ASSERT_TRUE(purchases->finish());
        settle();
        EXPECT_EQ(nav->depth(), 1);
    }
}

TEST_F(TariffPageTest, AskingTheProviderOpensItsSupportConversation) {
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        // The shell service is a singleton, so taking the pending intent clears one left by an
        // earlier pass that would otherwise match below.
        AppShellService::instance().takePendingSupportIntent();
        open(look);
        nav->push(new QWidget); // a page above would go too
        // Uncovers the tariff page again without closing it, since its button cannot be clicked
        // while another page lies on top.
        runTask(nav->popUntil([](const NavRoute &r) { return r.name == CatalogLinkRoutes::kTariffDetail.name(); }));
        click("tariffAskButton");
        settle();
        // Compared as a whole, so fields not named here must keep their defaults: an intent that
        // also asked for a report would fail.
        const SupportOpenIntent expected{.contextProviderId = QStringLiteral("p1"),
                                         .tariffId = QStringLiteral("t1"),
                                         .templateId = QStringLiteral("tariff_question"),
                                         .source = QStringLiteral("tariff_detail"),
                                         .createTicketIfMissing = true};
        EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(expected));
        EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::SupportTab));
        // The page closes itself on the way to support, which is why this loop needs no
        // popToFirst().
        ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    }
}

TEST_F(TariffPageTest, ShareHandsTheTariffToTheShareSheet) {
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        // Forgets earlier requests; otherwise the second look would find the first one's share
        // sheet and pass without opening its own.
        ModalAnswers::reset();
        // The answer is queued before the click, so the sheet is answered with an empty value and
        // does not wait for a user.
        ModalAnswers::setNextAnswer(QStringLiteral("share_sheet"), QVariant());
        open(look);
        click("tariffShareButton");
        ASSERT_TRUE(waitUntil([] { return ModalAnswers::wasRequested(QStringLiteral("share_sheet")); }));
        runTask(nav->popToFirst());
    }
}

// A published review reloads the eligibility; the add-review page gets the provider and this tariff.
TEST_F(TariffPageTest, APublishedReviewChecksTheEligibilityAgain) {
    signInToBackend();
    eligibility->immediate = ReviewEligibilityResult{true, ReviewEligibilityReason::canReview};
    QList<AddReviewRequest> requests;
    // Stands in for the add-review page: it records the request, then closes with true, the result
    // that reports a published review.
    RouteTable::add(ReviewRoutes::kAddReview, [&requests](const AddReviewRequest &request) -> QWidget * {
        requests << request;
        auto *page = new QWidget;
        // The zero timer delays closing until the event loop runs, because the page is not yet on
        // the navigator while this factory is still building it. Using the page as context drops
        // the call if the page is destroyed first.
        QTimer::singleShot(0, page, [page] { Navigator::finish(page, true); });
        return page;
    });
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        requests.clear();
        eligibility->calls.clear();
        open(look);
        ASSERT_EQ(eligibility->calls.size(), 1);
        click("tariffWriteReview");
        // The first check comes from opening the page and the second from the add-review page
        // closing with true, so exactly two are expected.
        ASSERT_TRUE(waitUntil([this] { return eligibility->calls.size() == 2; }));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].providerId, QStringLiteral("p1"));
        EXPECT_EQ(requests[0].tariffId, std::optional(QStringLiteral("t1")));
        runTask(nav->popToFirst());
        settle();
    }
}

TEST_F(TariffPageTest, SupportAfterARefusalOpensTheReportThread) {
    signInToBackend();
    // Besides the backend identity, this test publishes a registered, non-guest account with the
    // same uid, u1.
    AuthStateNotifier::instance().publish(tariffPageRegisteredSnapshot());
    eligibility->immediate = ReviewEligibilityResult{false, ReviewEligibilityReason::noConfirmedInteraction};
    for (TariffPageLook look : kBothLooks) {
        SCOPED_TRACE(tariffLookName(look));
        // Empties the singleton's pending intent, so the wait after the click can only be ended by
        // the intent from this pass.
        AppShellService::instance().takePendingSupportIntent();
        open(look);
        click("tariffSupportButton");
        ASSERT_TRUE(waitUntil([] { return AppShellService::instance().pendingSupportIntent().has_value(); }));
        // Unlike the question button, this asks for a report: it names the page as the report's
        // source and the provider as context, but carries no tariff id.
        const SupportOpenIntent expected{.openReport = true, .reportSource = QStringLiteral("tariff_page"),
                                         .contextProviderId = QStringLiteral("p1")};
        EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(expected));
        ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    }
}

// The catalogue's price is the price to pay: the premium sections show it as it is and strike
// the pre-discount label through.
TEST_F(TariffPageTest, PremiumSectionsShowThePriceToPay) {
    // The first page shows a discounted tariff from a provider with a badge; the second, opened
    // over it further down, takes the opposite choices.
    open(TariffPageLook::premium);
    EXPECT_EQ(shown<TariffPremiumHeader>("tariffPremiumHeader")->title(), QStringLiteral("Годовой"));
    // The hero puts the currency sign first, turning "850 ₽" into "₽850". The amount must stay the
    // same: taking the 15% off again would give 722.5.
    EXPECT_EQ(shown<KitLabel>("tariffHeroPrice")->plainText(), QStringLiteral("₽850"));
    const KitLabel *heroFormer = shown<KitLabel>("tariffHeroFormer");
    EXPECT_EQ(heroFormer->plainText(), QStringLiteral("₽1000"));
    EXPECT_TRUE(heroFormer->resolvedStyle().font.strikeOut());
    EXPECT_EQ(shown<TariffGradientText>("tariffCardPrice")->text(), QStringLiteral("₽850"));
    EXPECT_EQ(shown<KitLabel>("tariffCardFormer")->plainText(), QStringLiteral("₽1000"));
    EXPECT_TRUE(shown<KitLabel>("tariffCardFormer")->resolvedStyle().font.strikeOut());
    EXPECT_EQ(shown<TariffGradientPill>("tariffDiscountPill")->text(), QStringLiteral("-15%"));
    EXPECT_NE(shown("tariffHeroLte"), nullptr);
    EXPECT_NE(shown("tariffLtePill"), nullptr);
    EXPECT_EQ(allShown<QWidget>("tariffParamBox").size(), 4);
    EXPECT_EQ(allShown<QWidget>("tariffIncludedRow").size(), 3);
    QStringList chips;
    for (TariffLocationChip *chip : allShown<TariffLocationChip>("tariffLocationChip"))
        chips << chip->label() + (chip->isHighlighted() ? QStringLiteral("*") : QString());
    EXPECT_EQ(chips, (QStringList{QStringLiteral("Германия*"), QStringLiteral("Нидерланды"), QStringLiteral("Финляндия")}));
    // The sample provider sets no trust tier, so this is the default line, shown without the trust
    // badge.
    EXPECT_EQ(shown<KitLabel>("tariffTrustLine")->plainText(), QStringLiteral("Провайдер на витрине"));
    EXPECT_EQ(shown("tariffTrustBadge"), nullptr);
    QStringList badges;
    for (TariffMiniBadge *badge : allShown<TariffMiniBadge>("tariffMiniBadge"))
        badges << badge->text();
    // The first badge comes from ProviderBadge::top. The second does not depend on the verified
    // tier, as this provider does not have it.
    EXPECT_EQ(badges, (QStringList{QStringLiteral("TOP-100"), QStringLiteral("Проверен")}));
    EXPECT_NE(shown("tariffReviewsEmpty"), nullptr);

    // Removes all three discount fields together, so neither a former price nor a percentage is
    // left to show.
    CatalogTariff plain = tariffPageSampleTariff();
    plain.hasDiscount = false;
    plain.discountPercent = 0;
    plain.originalPriceLabel.reset();
    plain.locations.clear();
    CatalogProvider verified = tariffPageSampleProvider(TariffPageLook::premium);
    verified.trustTier = ProviderTrustTier::verified;
    verified.badge = ProviderBadge::none;
    open(verified, plain);
    // The first page, still open beneath, has this label and the pill; they are not found because
    // shown() passes over covered pages.
    EXPECT_EQ(shown("tariffHeroFormer"), nullptr);
    EXPECT_EQ(shown("tariffDiscountPill"), nullptr);
    // Without a discount the card price is a plain KitLabel that keeps the catalogue's own "850
    // ₽"; with one it was a TariffGradientText reading "₽850". A lookup by the wrong type would
    // return null.
    EXPECT_EQ(shown<KitLabel>("tariffCardPrice")->plainText(), QStringLiteral("850 ₽"));
    EXPECT_EQ(shown<KitLabel>("tariffLocationsEmpty")->plainText(), QStringLiteral("Список локаций уточняется у провайдера."));
    EXPECT_EQ(shown<KitLabel>("tariffTrustLine")->plainText(), QStringLiteral("Проверено Пелорой"));
    EXPECT_NE(shown("tariffTrustBadge"), nullptr);
    badges.clear();
    for (TariffMiniBadge *badge : allShown<TariffMiniBadge>("tariffMiniBadge"))
        badges << badge->text();
    // Dropping the top badge removes only its own entry, which confirms that the two badges are
    // decided independently.
    EXPECT_EQ(badges, (QStringList{QStringLiteral("Проверен")}));
}
