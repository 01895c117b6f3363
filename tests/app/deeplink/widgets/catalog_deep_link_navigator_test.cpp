/*
 * Carries catalogue links out on a real Navigator and checks the pages that open, the selected
 * shell tab and the message shown. A test starts the navigation as a coroutine from a host page,
 * lets time or the fake backend move on, flushes events and then reads the results. The catalogue
 * comes either from a small shared struct, which a test can change while a link is waiting, or
 * from a CatalogController published in the scope. The selected tab lives in the process-wide
 * AppShellService, so tests set it before they check that a link changed it or left it alone.
 */
#include "app/accounts/accounts_fixture.h"
#include "app/startup/screens/startup_test_support.h"
#include "fakes/virtual_clock.h"

#include "catalog/catalog_controller.h"
#include "choosing/comparison_controller.h"
#include "choosing/screens/provider_detail_screen.h"
#include "choosing/screens/tariff_detail_screen.h"
#include "data/onboarding_seen_store.h"
#include "deeplink/catalog_deep_link_action.h"
#include "deeplink/widgets/catalog_deep_link_navigator.h"
#include "choosing/widgets/catalog_share.h"
#include "config/build_settings.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "shell/screens/main_shell.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>
#include <vector>

namespace {

// Fills in just the ids, names and tariffs; the other fields keep their defaults. Texts are read
// as UTF-8, so Cyrillic names work too.
CatalogProvider navProvider(const char *id, const char *name, QList<std::pair<const char *, const char *>> tariffs = {}) {
    CatalogProvider p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    for (const auto &[tariffId, tariffName] : tariffs) {
        CatalogTariff t;
        t.tariffId = QString::fromUtf8(tariffId);
        t.name = QString::fromUtf8(tariffName);
        p.tariffs << t;
    }
    return p;
}

// "t2" belongs to beta and gamma; beta comes first.
CatalogProviderList navCatalog() {
    // In beta "t0" stands before "t2", so picking a tariff by position instead of by id would open
    // the wrong page and be noticed.
    return {navProvider("alpha", "Alpha", {{"t1", "Alpha One"}}),
            navProvider("beta", "Beta", {{"t0", "Beta Zero"}, {"t2", "Beta Two"}}),
            navProvider("gamma", "Gamma", {{"t2", "Gamma Two"}})};
}

// Tests overwrite this struct in place while a link waits. Loading with an empty list plays the
// first load; loading with providers plays a load that still has a list at hand.
struct NavCatalog {
    CatalogProviderList providers;
    bool loading = false;
};

// Outcome of one navigation, shared by the test and the coroutine that fills it in. done is also
// set after a failure, so error has to be checked as well to know that the link ended well.
struct NavRun {
    bool done = false;
    std::exception_ptr error;
};

// "<screen>:<title>" of each route above the first, bottom first.
QStringList pagesAbove(const Navigator *nav) {
    QStringList out;
    const QList<NavRoute> routes = nav->routes();
    // Starting at 1 leaves out the host page that the fixture pushes first.
    for (qsizetype i = 1; i < routes.size(); ++i) {
        QWidget *w = routes[i].widget;
        // Stays empty for a widget that is none of the three kinds below, so such an entry ends
        // with the colon.
        QString title;
        if (const auto *placeholder = qobject_cast<PlaceholderScreen *>(w))
            title = placeholder->title();
        else if (const auto *provider = qobject_cast<ProviderDetailScreen *>(w))
            title = provider->provider().name;
        else if (const auto *tariffPage = qobject_cast<TariffDetailScreen *>(w))
            title = tariffPage->body()->openedTariff().name;
        out << (w ? w->objectName() : QStringLiteral("?")) + QLatin1Char(':') + title;
    }
    return out;
}

// A navigator with a host page that links are carried out from, the catalogue a test sets, a
// comparison, and the shell's bus on tab 0 (so tab changes show).
class NavigatorTestBase {
protected:
    // The host is pushed before anything else, so it is the bottom route and a depth of 1 means
    // that no page is open above it. The tab is set here because AppShellService outlives the
    // fixture and could still hold the tab of an earlier test.
    NavigatorTestBase() {
        nav = new Navigator;
        nav->resize(400, 700);
        host = new QWidget;
        host->setObjectName(QStringLiteral("host"));
        nav->push(host, RouteOptions{.name = QStringLiteral("/host")});
        nav->show();
        ComparisonScope::publish(&comparison, nav);
        AppShellService::instance().setTab(AppShellService::SupportTab);
        StartupEnv::flushEvents();
    }
    // The body runs before the members are destroyed, so the pages go away while the comparison,
    // which was published to them by address, still exists.
    ~NavigatorTestBase() { delete nav; }

    // The lambdas copy the shared pointer and not the catalogue, so a waiting resolver sees what a
    // test later writes to *catalog. Pointing catalog at a new object would not reach resolvers
    // made earlier.
    CatalogDeepLinkResolver resolver() const {
        auto c = catalog;
        return CatalogDeepLinkResolver(
            CatalogDeepLinkResolver::Source{[c] { return c->providers; }, [c] { return c->loading; }});
    }

    // Starts the link and returns without waiting for its end, which may come only when the opened
    // page closes. The run and the task are passed to the inner coroutine as parameters because
    // those are stored in its frame. Captures would belong to the temporary lambda, which is gone
    // once this statement ends.
    std::shared_ptr<NavRun> navigate(CatalogDeepLinkIntentPtr intent, QWidget *context = nullptr) {
        auto run = std::make_shared<NavRun>();
        tasks.push_back([](std::shared_ptr<NavRun> r, QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                // Keeping the exception here lets the test look at it after the coroutine has
                // ended, and lets done be set in either case.
                r->error = std::current_exception();
            }
            r->done = true;
        }(run, CatalogDeepLinkNavigator::navigate(context ? context : host, std::move(intent), resolver())));
        StartupEnv::flushEvents();
        return run;
    }

    // A dismissed bar counts as no message, even if the bar object is still around.
    QString message() const {
        const MessageBar *bar = MessageBar::current(host);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    static int tab() { return AppShellService::instance().tab().value(); }
    // Flushes after the pop, so that work queued by closing the page has run before the test looks
    // at done or at the remaining pages.
    void popTop() {
        nav->pop();
        StartupEnv::flushEvents();
    }

    std::shared_ptr<NavCatalog> catalog = std::make_shared<NavCatalog>(NavCatalog{navCatalog(), false});
    ComparisonController comparison;
    Navigator *nav = nullptr;
    QWidget *host = nullptr;
    std::vector<QCoro::Task<>> tasks;
};

// Base classes are built before members and destroyed after them. The navigator and the host
// therefore exist before env and clock do, and are deleted when both are gone, so the base's
// constructor and destructor must not count on either.
class CatalogLinkNavigatorTest : public ::testing::Test, public NavigatorTestBase {
protected:
    StartupEnv env;
    ScopedVirtualClock clock;
};

} // namespace

TEST_F(CatalogLinkNavigatorTest, ProviderLinkWaitsForTheFirstLoadThenOpensThePageUntilItCloses) {
    *catalog = NavCatalog{{}, true};
    const auto run = navigate(std::make_shared<ProviderDeepLink>(QStringLiteral("gamma")));
    clock->advance(2000);
    StartupEnv::flushEvents();
    EXPECT_EQ(pagesAbove(nav), QStringList());
    EXPECT_EQ(tab(), AppShellService::SupportTab);

    *catalog = NavCatalog{navCatalog(), false};
    // One polling step is enough for the resolver to notice the catalogue that was swapped in
    // above.
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitStepMs);
    StartupEnv::flushEvents();
    EXPECT_EQ(pagesAbove(nav), QStringList{QStringLiteral("ProviderDetailScreen:Gamma")});
    EXPECT_EQ(tab(), AppShellService::CatalogTab);
    EXPECT_EQ(message(), QString());
    EXPECT_FALSE(run->done); // until the page is closed

    popTop();
    EXPECT_TRUE(run->done);
    EXPECT_FALSE(run->error);
}

TEST_F(CatalogLinkNavigatorTest, CatalogueStillLoadingAfterTheWaitIsSaidForFourSeconds) {
    catalog->loading = true;
    const auto run = navigate(std::make_shared<ProviderDeepLink>(QStringLiteral("gamma")));
    // One step beyond the deadline makes sure that a poll falls after it, even if the deadline is
    // no multiple of the step.
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitDeadlineMs + CatalogDeepLinkResolver::kCatalogWaitStepMs);
    StartupEnv::flushEvents();
    // A load that never ends stops the wait after the deadline; the list at hand then is
    // searched, and here it has the provider.
    EXPECT_EQ(pagesAbove(nav), QStringList{QStringLiteral("ProviderDetailScreen:Gamma")});
    popTop();
    EXPECT_TRUE(run->done);
    // The link above switched to the catalogue tab. Without this reset the later check that a miss
    // changes no tab would fail.
    AppShellService::instance().setTab(AppShellService::SupportTab);

    *catalog = NavCatalog{{}, true};
    const auto empty = navigate(std::make_shared<ProviderDeepLink>(QStringLiteral("gamma")));
    // One millisecond short of the deadline the link must still be waiting. The next step carries
    // the clock past the limit and ends the wait.
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitDeadlineMs - 1);
    StartupEnv::flushEvents();
    EXPECT_FALSE(empty->done);
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitStepMs);
    StartupEnv::flushEvents();
    EXPECT_TRUE(empty->done);
    EXPECT_EQ(message(), QStringLiteral("Каталог ещё загружается — попробуйте позже"));
    EXPECT_EQ(pagesAbove(nav), QStringList());
    EXPECT_EQ(tab(), AppShellService::SupportTab); // a miss changes no tab
    // Once the display time has passed on the virtual clock, the bar must be gone by itself.
    clock->advance(CatalogDeepLinkAction::kMessageDurationMs);
    EXPECT_EQ(message(), QString());
}

TEST_F(CatalogLinkNavigatorTest, LoadedCatalogueLinksFindTheirPageOrSayItIsMissing) {
    struct Case {
        CatalogDeepLinkIntentPtr intent;
        QStringList pages;
        const char *message;
    };
    const char *missing = "Провайдер или тариф не найден в каталоге";
    // Ids are trimmed, so "  beta " finds Beta. When a tariff link names a provider, the tariff is
    // looked up in that provider alone: t1 belongs to alpha, so asking for it in beta is a miss.
    const Case cases[] = {
        {std::make_shared<ProviderDeepLink>(QStringLiteral("  beta ")), {"ProviderDetailScreen:Beta"}, ""},
        {std::make_shared<ProviderDeepLink>(QStringLiteral("delta")), {}, missing},
        // The named provider is unknown; gamma's tariff of the same id is not taken instead.
        {std::make_shared<TariffDeepLink>(QStringLiteral("t2"), QStringLiteral("unknown")), {}, missing},
        {std::make_shared<TariffDeepLink>(QStringLiteral("t1"), QStringLiteral("beta")), {}, missing},
        {std::make_shared<TariffDeepLink>(QStringLiteral("t2"), QStringLiteral("gamma")),
         {"ProviderDetailScreen:Gamma", "TariffDetailScreen:Gamma Two"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describeDeepLinkIntent(c.intent.get()).toStdString());
        // Clears the message and the tab of the previous row; otherwise a row that expects no
        // message could read the old one.
        MessageBar::hideCurrent(host);
        AppShellService::instance().setTab(AppShellService::SupportTab);
        const auto run = navigate(c.intent);
        EXPECT_EQ(pagesAbove(nav), c.pages);
        EXPECT_EQ(message(), QString::fromUtf8(c.message));
        EXPECT_EQ(tab(), c.pages.isEmpty() ? AppShellService::SupportTab : AppShellService::CatalogTab);
        // Closes the pages from the top down to the host. A link that opened a page ends when that
        // page closes, so done is checked after this loop.
        while (nav->depth() > 1)
            popTop();
        EXPECT_TRUE(run->done);
    }
}

TEST_F(CatalogLinkNavigatorTest, TariffLinkWithoutProviderOpensTheFirstProviderWithItUnderneath) {
    // Without a provider id the list is searched in order. Beta and gamma both have t2, and beta
    // comes first.
    const auto run = navigate(std::make_shared<TariffDeepLink>(QStringLiteral("t2")));
    EXPECT_EQ(pagesAbove(nav), (QStringList{"ProviderDetailScreen:Beta", "TariffDetailScreen:Beta Two"}));
    EXPECT_EQ(tab(), AppShellService::CatalogTab);

    // Back from the tariff leads to its provider; the link is done when the tariff page closed.
    popTop();
    EXPECT_EQ(pagesAbove(nav), QStringList{QStringLiteral("ProviderDetailScreen:Beta")});
    EXPECT_TRUE(run->done);
}

TEST_F(CatalogLinkNavigatorTest, CompareLinkFillsTheComparisonWithTheFoundProvidersInLinkOrder) {
    catalog->loading = true; // the comparison does not wait for the catalogue
    navigate(std::make_shared<CompareDeepLink>(QStringList{"gamma", "missing", "alpha"}));
    QStringList ids;
    for (const CatalogProvider &p : comparison.providers())
        ids << p.id;
    // The unknown id is dropped and the others keep the order of the link. In the catalogue alpha
    // comes before gamma, so taking catalogue order would fail here.
    EXPECT_EQ(ids, (QStringList{"gamma", "alpha"}));
    EXPECT_EQ(tab(), AppShellService::ComparisonTab);

    // Nothing found: the comparison is left as it was.
    AppShellService::instance().setTab(AppShellService::CatalogTab);
    // The tab still switches to the comparison when nothing is found, unlike a provider link,
    // where a miss leaves the tab alone.
    navigate(std::make_shared<CompareDeepLink>(QStringList{"missing"}));
    EXPECT_EQ(comparison.providers().size(), 2);
    EXPECT_EQ(tab(), AppShellService::ComparisonTab);
}

TEST_F(CatalogLinkNavigatorTest, SupportActivityInviteAndTabLinks) {
    // The ticket id of three spaces is handed on unchanged, so trimming or rejecting it is not the
    // navigator's job. The link opens no page here; it leaves a request in AppShellService, which
    // the next line takes out.
    navigate(std::make_shared<SupportDeepLink>(QStringLiteral("beta"), QStringLiteral("   ")));
    auto support = AppShellService::instance().takePendingSupportIntent();
    ASSERT_TRUE(support);
    EXPECT_TRUE(*support == (SupportOpenIntent{.contextProviderId = QStringLiteral("beta"),
                                               .ticketId = QStringLiteral("   "),
                                               .source = QStringLiteral("deeplink"),
                                               .createTicketIfMissing = true}));
    EXPECT_EQ(tab(), AppShellService::SupportTab);

    // Like a provider link, this one lasts until its page closes, so done stays false while the
    // page is open.
    const auto activity = navigate(std::make_shared<ProfileActivityDeepLink>());
    EXPECT_EQ(tab(), AppShellService::ProfileTab);
    EXPECT_EQ(pagesAbove(nav), QStringList{QStringLiteral("MyActivityScreen:")});
    EXPECT_FALSE(activity->done);
    popTop();
    EXPECT_TRUE(activity->done);

    navigate(std::make_shared<InviteDeepLink>(QStringLiteral("tok-9")));
    EXPECT_EQ(message(), QStringLiteral("Приглашение сохранено (tok-9)"));
    // The tab is not reset between these links. Each expects a different tab from the one before,
    // profile then filters then catalogue, so a link that did nothing would be caught.
    navigate(std::make_shared<FiltersDeepLink>(false));
    EXPECT_EQ(tab(), AppShellService::FiltersTab);
    navigate(std::make_shared<CatalogTabDeepLink>());
    EXPECT_EQ(tab(), AppShellService::CatalogTab);
}

TEST_F(CatalogLinkNavigatorTest, ScreenClosedDuringTheWaitStopsQuietly) {
    // The list already holds beta, but the link waits all the same, because the loading flag is
    // what holds it back.
    catalog->loading = true;
    auto *page = new QWidget;
    nav->push(page, RouteOptions{.name = QStringLiteral("/page")});
    StartupEnv::flushEvents();
    // The link is started from the page and not from the host, so closing the page removes the
    // widget it was started from. When the next poll finds the catalogue loaded, the navigation
    // has to end without an error, a new page, a message or a tab change.
    const auto run = navigate(std::make_shared<ProviderDeepLink>(QStringLiteral("beta")), page);
    popTop();
    catalog->loading = false;
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitStepMs);
    StartupEnv::flushEvents();
    EXPECT_TRUE(run->done);
    EXPECT_FALSE(run->error);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(tab(), AppShellService::SupportTab);
}

TEST_F(CatalogLinkNavigatorTest, AppsOwnCatalogueComesFromTheScope) {
    CatalogController controller;
    CatalogScope::publish(&controller, nav);
    // The list is empty and the clock is not moved, yet the link ends at once. An empty catalogue
    // is reported as still loading and not as a missing provider.
    controller.useEmptyCatalog();
    bool done = false;
    // The context and the flag are parameters because the lambda itself is gone after this
    // statement. The flag is a reference, so done must outlive the coroutine.
    auto task = [](QWidget *context, bool &finished) -> QCoro::Task<> {
        CatalogDeepLinkIntentPtr link = std::make_shared<ProviderDeepLink>(QStringLiteral("x"));
        co_await CatalogDeepLinkNavigator::navigate(context, std::move(link));
        finished = true;
    }(host, done);
    StartupEnv::flushEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(message(), QStringLiteral("Каталог ещё загружается — попробуйте позже"));
}

TEST_F(CatalogLinkNavigatorTest, LinkBeforeOnboardingOpensItsPageWhenTheMainShellStarts) {
    CatalogDeepLinkHandler::setInstance(std::make_shared<CatalogDeepLinkHandler>());
    // Before onboarding has been seen the link is only kept, so the signal that announces a link
    // to the shell stays at 0.
    runTask(CatalogDeepLinkHandler::instance().handleUri(QUrl(QStringLiteral("thepelora://catalog/provider/alpha"))));
    EXPECT_EQ(AppShellService::instance().catalogDeepLinkSignal().value(), 0);

    runTask(OnboardingSeenStore::markSeen());
    // This must be in place before the shell is pushed, because the shell carries out the kept
    // link as it starts. Passing resolver() makes it search the test's catalogue.
    ShellScreens::instance().navigateCatalogDeepLink = [this](QWidget *context, CatalogDeepLinkIntentPtr intent) {
        return CatalogDeepLinkNavigator::navigate(context, std::move(intent), resolver());
    };
    nav->push(new MainShell, RouteOptions{.name = QStringLiteral("/main-shell")});
    StartupEnv::flushEvents();
    // Host, shell and provider page make a depth of 3, so anything above 2 means that the link has
    // opened its page.
    waitUntil([this] { return nav->depth() > 2; }, std::chrono::seconds(2));
    const QStringList pages = pagesAbove(nav);
    // The host is not counted, which leaves the shell at index 0 and the page at index 1. The
    // assertion stops the test before pages[1] could be read out of range.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1], QStringLiteral("ProviderDetailScreen:Alpha"));
    EXPECT_EQ(tab(), AppShellService::CatalogTab);
    // The stored link has to be gone once it was opened, so that a later start does not open it
    // again.
    EXPECT_FALSE(env.prefs->contains(QStringLiteral("pending_catalog_deeplink_v1")));
}

TEST_F(CatalogLinkNavigatorTest, TariffShareOpensTheSheetWithTheTextAndTheTariffAsSubject) {
    // The override fixes the ref. Without it the expected text would depend on a uid or a
    // generated device id.
    env.remoteConfig->defaults = {{QStringLiteral("share_ref_override"), QStringLiteral("boss")},
                                  {QStringLiteral("update_url_android_play"), QStringLiteral("https://play.test/app")}};
    const CatalogProvider provider = navProvider("beta", "Beta", {{"t2", "Год"}});
    bool done = false;
    auto task = [](QWidget *context, CatalogProvider p, bool &finished) -> QCoro::Task<> {
        // first() refers into p, so the tariff has to be copied out before p is moved away in the
        // call below.
        CatalogTariff tariff = p.tariffs.first();
        co_await CatalogShare::shareTariff(context, std::move(p), std::move(tariff));
        finished = true;
    }(host, provider, done);
    StartupEnv::flushEvents();
    ASSERT_TRUE(waitUntil([this] { return findIn<QLabel>(nav, QStringLiteral("shareTitle")) != nullptr; }));
    EXPECT_EQ(findIn<QLabel>(nav, QStringLiteral("shareTitle"))->text(), QStringLiteral("Год"));

    // Copying ends the share: the coroutine is finished after this click, and the text can then be
    // read from the clipboard.
    QTest::mouseClick(findIn<QPushButton>(nav, QStringLiteral("shareCopy")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // No campaign is configured, so the default share_tariff appears. Neither iOS key is set, so
    // the text has a Google Play line and no line for iOS.
    EXPECT_EQ(AppClipboard::text(),
              QStringLiteral("Год · Beta — The Pelora\nhttps://") + QString::fromLatin1(BuildSettings::webSiteHost)
                  + QStringLiteral("/l/v2/catalog/tariff/t2?providerId=beta&campaign=share_tariff&ref=boss\n\n"
                                   "Нет приложения — скачайте The Pelora:\nGoogle Play: https://play.test/app"));
}

namespace {

// Links against the fake backend: the app's catalogue controller, the referral claim.
class BackendLinkTest : public AccountsTest, public NavigatorTestBase {
protected:
    // Waits until the claim has been answered, since the message is not settled before the
    // navigation ends.
    QString claimMessage(const char *code) {
        const auto run = navigate(std::make_shared<RefDeepLink>(QString::fromUtf8(code)));
        EXPECT_TRUE(waitUntil([&run] { return run->done; }));
        return message();
    }
};

} // namespace

TEST_F(BackendLinkTest, LinkDuringTheFirstCatalogueLoadOpensThePageWhenTheLoadEnds) {
    startAsGuest();
    const FakeJson entry = {{"id", "north"},
                            {"provider", {{"name", "Север"}}},
                            {"tariffs", {{{"id", "m1"}, {"name", "Месяц"}, {"price", "₽199"}}}}};
    // The delay keeps the first load running while the link starts. The check of isLoading below
    // confirms that the link really arrives during the load.
    backend.enqueue("GET", "/api/v1/catalog", FakeResponse::json({{"providers", {entry}}}).withDelay(400));
    CatalogController controller;
    CatalogScope::publish(&controller, nav);
    controller.listenHttpCatalogApi();
    ASSERT_TRUE(controller.isLoading());

    bool done = false;
    auto task = [](QWidget *context, bool &finished) -> QCoro::Task<> {
        CatalogDeepLinkIntentPtr link = std::make_shared<TariffDeepLink>(QStringLiteral("m1"), QStringLiteral("north"));
        co_await CatalogDeepLinkNavigator::navigate(context, std::move(link));
        finished = true;
    }(host, done);
    // Host, provider page and tariff page make a depth of 3, so waiting for 3 avoids looking while
    // just the provider page is there.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 3; }));
    EXPECT_EQ(pagesAbove(nav), (QStringList{"ProviderDetailScreen:Север", "TariffDetailScreen:Месяц"}));
    EXPECT_FALSE(controller.isLoading());
    // Closing the tariff page alone ends the link; the provider page underneath is still open.
    popTop();
    EXPECT_TRUE(done);
}

TEST_F(BackendLinkTest, ReferralIsConfirmedOnlyWhenTheBackendTookTheCode) {
    // Nobody signed in: nothing is sent, and the code did not take.
    EXPECT_EQ(claimMessage("PELORA10"), QStringLiteral("Не удалось применить реферальный код"));
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/referrals/claim"), 0);

    startAsGuest();
    EXPECT_EQ(claimMessage("UNKNOWN"), QStringLiteral("Не удалось применить реферальный код"));
    // Spaces around the code do not keep it from being accepted.
    EXPECT_EQ(claimMessage(" PELORA10 "), QStringLiteral("Реферальный код принят"));
    // The refused code and the accepted one each sent a request, and the attempt made while signed
    // out added none.
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/referrals/claim"), 2);
}
