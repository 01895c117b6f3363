/*
 * Tests the way from a parsed catalogue link to the action the app should take, and the texts and
 * links used for sharing. The resolver looks up providers and tariffs in a catalogue that it reads
 * afresh each time, and can wait for a load in progress; plan() turns an intent and the lookup
 * result into an action. The tests change a shared catalogue while a plan is suspended and move a
 * virtual clock to let it go on. Actions and targets are flattened to strings, so a table row can
 * state the whole expected result.
 */
#include "fakes/fake_remote_config.h"
#include "fakes/memory_preferences_store.h"
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "catalog/catalog_controller.h"
#include "config/build_settings.h"
#include "deeplink/catalog_deep_link_action.h"
#include "deeplink/catalog_deep_link_resolver.h"
#include "choosing/catalog_share_text.h"
#include "choosing/store_listing_urls.h"

#include <memory>

namespace {

CatalogTariff linkTariff(const char *id, const char *name = "") {
    CatalogTariff t;
    t.tariffId = QString::fromUtf8(id);
    t.name = QString::fromUtf8(name);
    return t;
}

CatalogProvider linkProvider(const char *id, const char *name, QList<CatalogTariff> tariffs = {}) {
    CatalogProvider p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.tariffs = std::move(tariffs);
    return p;
}

// The catalogue in catalogue order: "t2" belongs to beta and gamma, "t1" to alpha only.
CatalogProviderList linkCatalog() {
    return {linkProvider("alpha", "Alpha", {linkTariff("t1")}),
            linkProvider("beta", "Beta", {linkTariff("t0"), linkTariff("t2", "Beta Two")}),
            linkProvider("gamma", "Gamma", {linkTariff("t2", "Gamma Two")})};
}

// A catalogue a test changes while a link waits for it.
struct LiveCatalog {
    // Filling the providers and clearing loading are separate steps; a test does both before it
    // moves the clock, so the waiting plan sees a finished load.
    CatalogProviderList providers;
    bool loading = false;
};

// Both callbacks hold the shared pointer, not a copy of the data: the catalogue lives as long as
// the resolver, and a change made by the test shows at the next call.
CatalogDeepLinkResolver resolverOver(const std::shared_ptr<LiveCatalog> &catalog) {
    return CatalogDeepLinkResolver(CatalogDeepLinkResolver::Source{
        [catalog] { return catalog->providers; }, [catalog] { return catalog->loading; }});
}

// The tariff name is included because two providers share the id "t2"; "beta/t2/Beta Two" shows
// that the tariff really came from beta's list.
QString describeTarget(const std::optional<CatalogProviderTariff> &found) {
    if (!found)
        return QStringLiteral("none");
    return found->provider.id + QLatin1Char('/') + found->tariff.tariffId + QLatin1Char('/') + found->tariff.name;
}

// "kind tab=.. target=.. providers=a,b text=.." for table rows.
QString describeAction(const CatalogDeepLinkAction &a) {
    // Indexed by the numeric value of Kind, so the names must stay in the enum's order. A new kind
    // needs its entry at the same position, or later names shift and the last index runs past the
    // array.
    static const char *kinds[] = {"nothing",  "selectTab",    "openProvider",  "openTariff",    "showMiss",        "compare",
                                  "openActivity", "openSupport", "claimReferral", "showInvite", "showGamification"};
    QStringList ids;
    for (const CatalogProvider &p : a.providers)
        ids << p.id;
    QString out = QString::fromUtf8(kinds[int(a.kind)]) + QStringLiteral(" tab=%1").arg(a.tab);
    // A target without a tariff prints with nothing after the slash, as in "beta/" for an
    // openProvider action.
    if (a.target)
        out += QStringLiteral(" target=") + a.target->provider.id + QLatin1Char('/') + a.target->tariff.tariffId;
    if (!ids.isEmpty())
        out += QStringLiteral(" providers=") + ids.join(QLatin1Char(','));
    if (!a.text.isEmpty())
        out += QStringLiteral(" text=") + a.text;
    return out;
}

// The catalogue wait runs on a virtual clock: a test moves time and sees when the task ends.
class CatalogLinkWaitTest : public ::testing::Test {
protected:
    // Starts plan for intent; done/action tell how it went.
    void startPlan(CatalogDeepLinkIntentPtr intent) {
        // The lambda captures nothing and takes all it needs as parameters. A coroutine's frame
        // keeps its parameters, whereas captures would live in this temporary lambda, which is
        // gone once the call returns, while the plan may still be waiting.
        running = [](CatalogDeepLinkIntentPtr i, CatalogDeepLinkResolver r, CatalogLinkWaitTest *self) -> QCoro::Task<> {
            self->action = co_await CatalogDeepLinkAction::plan(std::move(i), r);
            // Set after the action, so done() implies that action holds a value.
            self->doneAtMs = AppClock::nowMs();
        }(std::move(intent), resolverOver(catalog), this);
    }
    // A negative time means that the plan has not finished. A test that starts a second plan must
    // put back -1 first, or the first plan's end would count for it.
    bool done() const { return doneAtMs >= 0; }
    qint64 elapsed() const { return doneAtMs - kStartMs; }

    static constexpr qint64 kStartMs = 1'700'000'000'000;
    ScopedVirtualClock clock{kStartMs};
    std::shared_ptr<LiveCatalog> catalog = std::make_shared<LiveCatalog>();
    std::optional<CatalogDeepLinkAction> action;
    qint64 doneAtMs = -1;
    // Held by the fixture because a waiting plan goes on after startPlan has returned.
    QCoro::Task<> running;
};

} // namespace

// Ids are trimmed, then compared exactly, and a blank one finds nothing. For several ids the
// link's order counts, not the catalogue's: unknown ids are skipped and repeated ones stay, so
// gamma, missing, alpha, gamma gives gamma, alpha, gamma.
TEST(CatalogDeepLinkResolver, FindsProvidersByTrimmedIdInTheLinksOrder) {
    const auto catalog = std::make_shared<LiveCatalog>(LiveCatalog{linkCatalog(), false});
    const CatalogDeepLinkResolver resolver = resolverOver(catalog);
    EXPECT_EQ(resolver.findProvider(QStringLiteral("  beta \t"))->name, QStringLiteral("Beta"));
    EXPECT_FALSE(resolver.findProvider(QStringLiteral("   ")));
    EXPECT_FALSE(resolver.findProvider(QStringLiteral("Beta"))); // ids match exactly

    QStringList found;
    for (const CatalogProvider &p : resolver.findProviders({"gamma", "missing", " alpha", "gamma"}))
        found << p.id;
    EXPECT_EQ(found, (QStringList{"gamma", "alpha", "gamma"}));

    // Every lookup reads the list current at that moment.
    catalog->providers = {linkProvider("delta", "Delta")};
    EXPECT_FALSE(resolver.findProvider(QStringLiteral("beta")));
    EXPECT_TRUE(resolver.findProvider(QStringLiteral("delta")));
}

// Naming a provider narrows the search to it, with no fallback to others: alpha with "t2" gives
// none although beta and gamma have that tariff. Only a missing or blank provider opens the search
// to the whole catalogue, where beta comes before gamma.
TEST(CatalogDeepLinkResolver, TariffLookupSearchesOnlyTheNamedProvider) {
    const auto catalog = std::make_shared<LiveCatalog>(LiveCatalog{linkCatalog(), false});
    const CatalogDeepLinkResolver resolver = resolverOver(catalog);
    struct Case {
        std::optional<QString> providerId;
        const char *tariffId;
        const char *expected;
    };
    const Case cases[] = {
        {QStringLiteral("gamma"), "t2", "gamma/t2/Gamma Two"},
        {QStringLiteral(" beta "), " t2 ", "beta/t2/Beta Two"},
        // Another provider's tariff of that id is not taken for the named one's.
        {QStringLiteral("unknown"), "t2", "none"},
        {QStringLiteral("alpha"), "t2", "none"},
        // No provider (or a blank one): the first provider in catalogue order that has it.
        {std::nullopt, "t2", "beta/t2/Beta Two"},
        {QStringLiteral("  "), "t2", "beta/t2/Beta Two"},
        {std::nullopt, "t9", "none"},
        {QStringLiteral("alpha"), "  ", "none"},
        {std::nullopt, "", "none"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describeTarget(resolver.findTariff(c.providerId, QString::fromUtf8(c.tariffId))),
                  QString::fromUtf8(c.expected))
            << c.providerId.value_or(QStringLiteral("<none>")).toStdString() << " " << c.tariffId;
}

// The resolver may outlive the controller it was made from, so it must notice that the controller
// is gone and not read through a dangling reference.
TEST(CatalogDeepLinkResolver, ControllerOfTheAppIsReadLive) {
    auto controller = std::make_unique<CatalogController>();
    const CatalogDeepLinkResolver resolver(*controller);
    EXPECT_FALSE(resolver.findProvider(QStringLiteral("alpha")));
    controller.reset();
    // A controller gone meanwhile reads as an empty catalogue that is not loading.
    EXPECT_FALSE(resolver.findProvider(QStringLiteral("alpha")));
    EXPECT_FALSE(runTask(resolver.waitForCatalogLoaded()));
}

// The clock is not moved here, so done() holds only if plan() ran to its end without waiting.
TEST_F(CatalogLinkWaitTest, LoadedCatalogueAnswersAtOnce) {
    catalog->providers = linkCatalog();
    startPlan(std::make_shared<ProviderDeepLink>(QStringLiteral("beta")));
    ASSERT_TRUE(done());
    EXPECT_EQ(describeAction(*action), QStringLiteral("openProvider tab=2 target=beta/"));

    // Not loading and empty: no wait, and the message says the catalogue is still loading.
    action.reset();
    // Clears the first plan's result, so that the checks below speak of the second one.
    doneAtMs = -1;
    catalog->providers.clear();
    startPlan(std::make_shared<ProviderDeepLink>(QStringLiteral("beta")));
    ASSERT_TRUE(done());
    EXPECT_EQ(action->text, QString::fromUtf8(CatalogDeepLinkAction::kCatalogStillLoading));
}

// The provider turns up 1000 ms into the wait. The plan looks again at fixed steps, so it ends at
// most one step later and does not sit out the full deadline.
TEST_F(CatalogLinkWaitTest, LinkWaitsForTheFirstLoadAndFindsItsProvider) {
    catalog->loading = true;
    startPlan(std::make_shared<ProviderDeepLink>(QStringLiteral(" gamma ")));
    clock->advance(1000);
    EXPECT_FALSE(done());
    catalog->providers = linkCatalog();
    catalog->loading = false;
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitStepMs);
    ASSERT_TRUE(done());
    EXPECT_LE(elapsed(), 1000 + CatalogDeepLinkResolver::kCatalogWaitStepMs);
    EXPECT_EQ(describeAction(*action), QStringLiteral("openProvider tab=2 target=gamma/"));
}

// Loading never ends here. One step before the deadline the plan must still wait; two more steps
// take the clock one step past it, and by then the plan must have given up with a message, not
// hang.
TEST_F(CatalogLinkWaitTest, WaitGivesUpAfterEightSecondsWhileStillLoading) {
    catalog->loading = true;
    startPlan(std::make_shared<TariffDeepLink>(QStringLiteral("t1")));
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitDeadlineMs - CatalogDeepLinkResolver::kCatalogWaitStepMs);
    EXPECT_FALSE(done());
    clock->advance(2 * CatalogDeepLinkResolver::kCatalogWaitStepMs);
    ASSERT_TRUE(done());
    EXPECT_GE(elapsed(), CatalogDeepLinkResolver::kCatalogWaitDeadlineMs);
    EXPECT_EQ(describeAction(*action),
              QStringLiteral("showMiss tab=-1 text=") + QString::fromUtf8(CatalogDeepLinkAction::kCatalogStillLoading));
    // No timer is left behind by the wait that was given up.
    EXPECT_EQ(clock->pendingCount(), 0);
}

// "t1" belongs to alpha, but the link names gamma. The catalogue is loaded and not empty by now,
// so the message is that the target is not in it, not that it is still loading.
TEST_F(CatalogLinkWaitTest, LoadThatEndsWithoutTheTargetIsAMiss) {
    catalog->loading = true;
    startPlan(std::make_shared<TariffDeepLink>(QStringLiteral("t1"), QStringLiteral("gamma")));
    catalog->providers = linkCatalog();
    catalog->loading = false;
    clock->advance(CatalogDeepLinkResolver::kCatalogWaitStepMs);
    ASSERT_TRUE(done());
    EXPECT_EQ(action->kind, CatalogDeepLinkAction::Kind::showMiss);
    EXPECT_EQ(action->text, QString::fromUtf8(CatalogDeepLinkAction::kNotInCatalog));
}

// The providers are there but loading stays true and the clock stands still, so a kind of link
// that waited would never finish. The compare link finds its providers even so, in the link's
// order and without the unknown one; the referral code keeps its spaces.
TEST(CatalogDeepLinkAction, EachKindOfLinkComesToItsAction) {
    // While the catalogue is loading: only provider and tariff links wait for it.
    ScopedVirtualClock clock;
    const auto catalog = std::make_shared<LiveCatalog>(LiveCatalog{linkCatalog(), true});
    const CatalogDeepLinkResolver resolver = resolverOver(catalog);
    struct Case {
        CatalogDeepLinkIntentPtr intent;
        const char *expected;
    };
    const Case cases[] = {
        {std::make_shared<CompareDeepLink>(QStringList{"gamma", "missing", "alpha"}),
         "compare tab=1 providers=gamma,alpha"},
        {std::make_shared<CompareDeepLink>(QStringList{}), "compare tab=1"},
        {std::make_shared<FiltersDeepLink>(true), "selectTab tab=4"},
        {std::make_shared<CatalogTabDeepLink>(), "selectTab tab=2"},
        {std::make_shared<ProfileActivityDeepLink>(), "openActivity tab=5"},
        {std::make_shared<RefDeepLink>(QStringLiteral(" CODE ")), "claimReferral tab=-1 text= CODE "},
        {std::make_shared<InviteDeepLink>(QStringLiteral("tok-1")), "showInvite tab=-1 text=Приглашение сохранено (tok-1)"},
        {std::make_shared<GamificationDeepLink>(), "showGamification tab=-1"},
    };
    for (const Case &c : cases) {
        std::optional<CatalogDeepLinkAction> action;
        // Started without runTask on purpose: the action must be filled by the time the call
        // returns. If plan() suspended, the optional would still be empty and the check below
        // would fail at once.
        auto task = [](CatalogDeepLinkIntentPtr i, const CatalogDeepLinkResolver &r,
                       std::optional<CatalogDeepLinkAction> &out) -> QCoro::Task<> {
            out = co_await CatalogDeepLinkAction::plan(std::move(i), r);
        }(c.intent, resolver, action);
        ASSERT_TRUE(action) << qPrintable(describeDeepLinkIntent(c.intent.get()));
        EXPECT_EQ(describeAction(*action), QString::fromUtf8(c.expected));
    }
}

// Blank counts as missing: a ticket id of three spaces asks for a new ticket just as none does,
// yet it is passed on as it came. The catalogue is empty, and beta still goes through as the
// context, so support links need no lookup.
TEST(CatalogDeepLinkAction, SupportLinksAskForANewTicketWithoutAUsableTicketId) {
    const auto catalog = std::make_shared<LiveCatalog>();
    struct Case {
        std::optional<QString> ticketId;
        bool createTicket;
    };
    const Case cases[] = {{std::nullopt, true}, {QStringLiteral(""), true}, {QStringLiteral("   "), true},
                          {QStringLiteral("tk-7"), false}};
    for (const Case &c : cases) {
        const auto action = runTask(CatalogDeepLinkAction::plan(
            std::make_shared<SupportDeepLink>(QStringLiteral("beta"), c.ticketId), resolverOver(catalog)));
        ASSERT_EQ(action.kind, CatalogDeepLinkAction::Kind::openSupport);
        SupportOpenIntent expected;
        expected.contextProviderId = QStringLiteral("beta");
        expected.ticketId = c.ticketId;
        expected.source = QStringLiteral("deeplink");
        expected.createTicketIfMissing = c.createTicket;
        EXPECT_TRUE(action.support == expected) << c.ticketId.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// A store without a listing gets no line. With Google Play only, the text has five lines: title,
// link, a blank one, the prompt and the store.
TEST(CatalogShareText, ExactLinesWithAndWithoutAnAppStoreListing) {
    const QString url = QStringLiteral("https://example.test/l/v2/catalog/provider/beta?campaign=c&ref=r");
    const QString title = CatalogShareText::providerTitle(linkProvider("beta", "Beta VPN"));
    EXPECT_EQ(title, QStringLiteral("Beta VPN — The Pelora"));
    const QString fiveLines = CatalogShareText::compose(title, url, StoreListings{std::nullopt, QStringLiteral("https://play/x")});
    EXPECT_EQ(fiveLines, QStringLiteral("Beta VPN — The Pelora\n") + url
                             + QStringLiteral("\n\nНет приложения — скачайте The Pelora:\nGoogle Play: https://play/x"));
    // Guards against a trailing line break, which would add a sixth, empty piece.
    EXPECT_EQ(fiveLines.split(QLatin1Char('\n')).size(), 5);

    // Trailing white space of the last line goes; nothing else is touched.
    EXPECT_EQ(CatalogShareText::compose(title, url, StoreListings{QStringLiteral("https://ios/y \n"), QStringLiteral(" p ")}),
              QStringLiteral("Beta VPN — The Pelora\n") + url
                  + QStringLiteral("\n\nНет приложения — скачайте The Pelora:\nGoogle Play:  p \nApp Store: https://ios/y"));
    EXPECT_EQ(CatalogShareText::tariffTitle(linkProvider("beta", "Beta VPN"), linkTariff("t2", "Год")),
              QStringLiteral("Год · Beta VPN — The Pelora"));
}

// Link attribution comes from the remote configuration. The tariff campaign is set to "spring" and
// is used; nothing is set for providers, so their link carries "share_provider". The ref override
// "boss" applies to both.
TEST(CatalogShareText, SharedLinksCarryTheAttributionAndTheStoreListings) {
    auto config = std::make_shared<FakeRemoteConfig>();
    RemoteConfig::setInstance(config);
    auto prefs = MemoryPreferencesStore::install();
    // Set before the texts are built, since forProvider and forTariff read these values when
    // called.
    config->defaults = {{QStringLiteral("share_ref_override"), QStringLiteral("boss")},
                        {QStringLiteral("share_campaign_tariff"), QStringLiteral("spring")},
                        {QStringLiteral("update_url_android_play"), QStringLiteral("https://play.test/app")}};
    const QString site = QStringLiteral("https://") + QString::fromLatin1(BuildSettings::webSiteHost);
    // The space in the tariff id checks the escaping in the path: "t 2" must come out as "t%202".
    const CatalogProvider provider = linkProvider("beta", "Beta", {linkTariff("t 2", "Год")});

    const CatalogShareContent forProvider = runTask(CatalogShareText::forProvider(provider));
    EXPECT_EQ(forProvider.subject, QStringLiteral("Beta"));
    EXPECT_EQ(forProvider.text, QStringLiteral("Beta — The Pelora\n") + site
                                    + QStringLiteral("/l/v2/catalog/provider/beta?campaign=share_provider&ref=boss\n\n"
                                                     "Нет приложения — скачайте The Pelora:\nGoogle Play: https://play.test/app"));

    const CatalogShareContent forTariff = runTask(CatalogShareText::forTariff(provider, provider.tariffs.first()));
    EXPECT_EQ(forTariff.subject, QStringLiteral("Год"));
    EXPECT_TRUE(forTariff.text.startsWith(QStringLiteral("Год · Beta — The Pelora\n") + site
                                          + QStringLiteral("/l/v2/catalog/tariff/t%202?providerId=beta&campaign=spring&ref=boss\n")))
        << qPrintable(forTariff.text);
}
