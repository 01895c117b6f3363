#include "app/catalog/catalog_test_support.h"
#include "app/identity/identity_test_support.h"
#include "fakes/fake_connectivity.h"
#include "fakes/fake_secure_storage.h"
#include "fakes/virtual_clock.h"

#include "accounts/installation_device_key.h"
#include "accounts/keyring_recovery.h"
#include "identity/identity_auth.h"
#include "identity/keyring_status.h"
#include "net/user_failure_text.h"
#include "preferences/preferences_store.h"
#include "secure_storage/keychain_secure_storage.h"
#include "support/private_notification_bus.h"
#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_offline_cache.h"
#include "config/app_config.h"
#include "net/api_client.h"
#include "identity/firebase_bootstrap.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>

namespace {

const QString kCtlCatalogPath = QStringLiteral("/api/v1/catalog");
const QString kCtlOfflineJson = QString(LocalDbKv::catalogOfflineJson);
const QString kCtlOfflineSavedAt = QString(LocalDbKv::catalogOfflineSavedAt);
// Logged when a load ends after a newer one (or the empty catalogue) took over.
const QString kCtlOvertaken = QStringLiteral("result dropped");
constexpr qint64 kCatalogStartMs = 1'700'000'000'000;
constexpr qint64 kCatalogPollMs = AppConfig::catalogPollInterval.count();

class CatalogControllerTest : public CatalogBackendTest {
protected:
    void SetUp() override {
        CatalogBackendTest::SetUp();
        QObject::connect(&controller, &CatalogController::changed, &controller, [this] {
            ++notified;
            states << QStringLiteral("%1%2:%3")
                          .arg(controller.isLoading() ? QStringLiteral("loading ") : QString(),
                               controller.fromOfflineCache() ? QStringLiteral("offline") : QStringLiteral("live"),
                               catalogIds(controller.providers()));
        });
    }

    void answer(const FakeJson &document, int delayMs = 0) {
        backend.enqueue("GET", kCtlCatalogPath, FakeResponse::json(document).withDelay(delayMs));
    }
    void storeCopy(const FakeJson &document) {
        runTask(CatalogOfflineCache::instance().saveFromApiJson(QString::fromStdString(document.dump())));
    }
    // Starts the controller and waits for its first load.
    void startAndWait() {
        controller.listenHttpCatalogApi();
        ASSERT_TRUE(waitUntil([this] { return !controller.isLoading(); }));
    }
    // Waits until the detached save of the offline copy wrote body.
    bool copyBecomes(const QString &body) {
        return waitUntil([&] { return kv(kCtlOfflineJson) == body; });
    }
    QString ids() const { return catalogIds(controller.providers()); }
    int requests() const { return backend.requestCount("GET", kCtlCatalogPath); }

    ScopedVirtualClock clock{kCatalogStartMs};
    CatalogController controller;
    int notified = 0;
    QStringList states; // what observers saw at each notification
};

} // namespace

TEST_F(CatalogControllerTest, PublishesTheAnswerAfterTheActiveTariffFilterAndStoresItsBodyAsReceived) {
    signIn();
    struct Case {
        const char *name;
        QString body;
        QString expectedIds;
    };
    const Case cases[] = {
        {"empty list", QStringLiteral(R"({"providers": []})"), QString()},
        {"no providers key", QStringLiteral("{}"), QString()},
        {"only provider has no tariffs", QString::fromStdString(catalogDocument({catalogEntry("p1", 0)}).dump()),
         QString()},
        {"order kept; no tariffs, non-objects and nameless entries dropped",
         QString::fromStdString(catalogDocument({catalogEntry("b", 2), catalogEntry("x", 0), 5, "text",
                                                 {{"id", "n"}, {"provider", {{"name", ""}}}}, catalogEntry("a")})
                                    .dump()),
         QStringLiteral("b,a")},
        {"spacing kept byte for byte",
         QStringLiteral("{ \"providers\" :\n  [ {\"id\":\"p\", \"provider\": {\"name\": \"Щит\"},"
                        " \"tariffs\": [{\"name\": \"Год\", \"price\": \"₽1 990\"}]} ] }\n"),
         QStringLiteral("p")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.enqueue("GET", kCtlCatalogPath, FakeResponse::text(c.body, 200, "application/json; charset=utf-8"));
        clock->advance(1000);
        startAndWait();
        EXPECT_EQ(ids(), c.expectedIds);
        EXPECT_FALSE(controller.fromOfflineCache());
        EXPECT_TRUE(copyBecomes(c.body));
        EXPECT_EQ(kv(kCtlOfflineSavedAt), QString::number(clock->nowMs()));
        EXPECT_EQ(states.mid(states.size() - 2),
                  (QStringList{QStringLiteral("loading live:"), QStringLiteral("live:") + c.expectedIds}));
    }
    const auto request = backend.lastRequest("GET", kCtlCatalogPath);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->header("Authorization").startsWith("Bearer "));
}

TEST_F(CatalogControllerTest, AFailedLoadPublishesAStoredCopyAndLeavesItAsItWas) {
    signIn();
    const FakeJson copy = catalogDocument({catalogEntry("c1"), catalogEntry("c2", 3)});
    const QString copyText = QString::fromStdString(copy.dump());
    struct Case {
        const char *name;
        FakeResponse answer;
        FailureCause cause; // what the screen will name
    };
    FakeJson textRating = catalogDocument({catalogEntry("good"), catalogEntry("bad")});
    textRating["providers"][1]["provider"]["rating"] = "4.5";
    FakeJson providersObject = {{"providers", {{"id", "p"}}}};
    const Case cases[] = {
        {"503", FakeResponse::json({{"error", {{"code", "unavailable"}, {"message", "down"}}}}, 503),
         FailureCause::serverError},
        {"one entry's rating is a text", FakeResponse::json(textRating), FailureCause::unreadableAnswer},
        {"providers is an object", FakeResponse::json(providersObject), FailureCause::unreadableAnswer},
        {"not JSON", FakeResponse::text(QStringLiteral("<html>502 Bad Gateway</html>")), FailureCause::unreadableAnswer},
        {"a JSON list", FakeResponse::text(QStringLiteral("[]")), FailureCause::unreadableAnswer},
        {"connection closed", FakeResponse::closeConnection(), FailureCause::serverUnreachable},
    };
    storeCopy(copy);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearAnswers();
        backend.setAnswer("GET", kCtlCatalogPath, c.answer);
        LogCapture logs;
        startAndWait();
        EXPECT_EQ(ids(), QStringLiteral("c1,c2"));
        EXPECT_TRUE(controller.fromOfflineCache());
        EXPECT_EQ(states.last(), QStringLiteral("offline:c1,c2"));
        EXPECT_EQ(controller.lastFailureCause(), c.cause);
        EXPECT_TRUE(logs.contains(QStringLiteral("CatalogController.load failed")));
        // A save would have been made before the load ended, on the open database at once.
        EXPECT_EQ(kv(kCtlOfflineJson), copyText);
    }

    // The next good answer replaces the copy's list and the offline flag.
    backend.clearAnswers();
    answer(catalogDocument({catalogEntry("live")}));
    runTask(controller.refreshCatalog());
    EXPECT_EQ(ids(), QStringLiteral("live"));
    EXPECT_FALSE(controller.fromOfflineCache());
    EXPECT_EQ(controller.lastFailureCause(), FailureCause::other);
}

// Without a session the guest sign-in is what failed: the stored copy is shown with that cause,
// not with "not updated".
TEST_F(CatalogControllerTest, WithoutASessionTheGuestSignInsFailureIsTheCause) {
    storeCopy(catalogDocument({catalogEntry("c1")}));
    const struct {
        const char *name;
        FakeResponse answer;
        FailureCause cause;
    } cases[] = {
        {"503", FakeResponse::json({{"error", {{"code", "unavailable"}}}}, 503), FailureCause::serverError},
        {"connection closed", FakeResponse::closeConnection(), FailureCause::serverUnreachable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearAnswers();
        backend.setAnswer("POST", "/api/v1/auth/firebase-custom-token", c.answer);
        startAndWait();
        EXPECT_TRUE(controller.fromOfflineCache());
        EXPECT_EQ(controller.lastFailureCause(), c.cause);
    }
}

TEST_F(CatalogControllerTest, AFailedLoadWithoutAUsableCopyKeepsTheListItHad) {
    signIn();
    const FakeResponse unavailable = FakeResponse::empty(503);

    // At start: the empty list stays, and the load still ends.
    backend.enqueue("GET", kCtlCatalogPath, unavailable);
    startAndWait();
    EXPECT_EQ(ids(), QString());
    EXPECT_FALSE(controller.fromOfflineCache());
    EXPECT_EQ(states, (QStringList{QStringLiteral("loading live:"), QStringLiteral("live:")}));

    answer(catalogDocument({catalogEntry("a"), catalogEntry("b")}));
    runTask(controller.refreshCatalog());
    ASSERT_EQ(ids(), QStringLiteral("a,b"));
    ASSERT_TRUE(copyBecomes(QString::fromStdString(catalogDocument({catalogEntry("a"), catalogEntry("b")}).dump())));

    // Copies that yield no provider leave the backend's last list in place.
    struct Case {
        const char *name;
        std::optional<QString> copy;
    };
    const Case cases[] = {
        {"no copy", std::nullopt},
        {"copy is not JSON", QStringLiteral("{\"providers\": [")},
        {"copy has a wrong type", QStringLiteral(R"({"providers": [{"id": "p", "provider": {"name": 5}}]})")},
        {"copy's providers have no tariffs", QString::fromStdString(catalogDocument({catalogEntry("z", 0)}).dump())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sqlRun(db(), QStringLiteral("DELETE FROM kv WHERE key = ?"), {kCtlOfflineJson});
        if (c.copy)
            sqlRun(db(), QStringLiteral("INSERT INTO kv (key, value) VALUES (?, ?)"), {kCtlOfflineJson, *c.copy});
        backend.enqueue("GET", kCtlCatalogPath, unavailable);
        const int before = notified;
        runTask(controller.refreshCatalog());
        EXPECT_EQ(ids(), QStringLiteral("a,b"));
        EXPECT_FALSE(controller.fromOfflineCache());
        EXPECT_EQ(notified, before + 1); // observers hear of every load
        EXPECT_EQ(kv(kCtlOfflineJson), c.copy);
    }
}

// A start without network has no session: the stored copy shows, marked with its time, and
// the guest session and the catalogue come back once the network does (the system's report, a
// pull, or the retry after a failed load), without waiting for the next poll.
TEST_F(CatalogControllerTest, AStartWithoutNetworkShowsTheStoredCopyAndRecoversWhenTheNetworkReturns) {
    enum class Back { report, pull, retry };
    for (const Back back : {Back::report, Back::pull, Back::retry}) {
        SCOPED_TRACE(back == Back::report ? "connectivity report" : back == Back::pull ? "pull to refresh" : "retry");
        FirebaseBootstrap::resetForTesting();
        runTask(IdentityAuth::signOut());
        storeCopy(catalogDocument({catalogEntry("c1"), catalogEntry("c2")}));
        const qint64 savedAt = clock->nowMs();
        clock->advance(1000);
        const quint16 port = backend.port();
        backend.close();
        CatalogController offline;
        CatalogBannersController banners;
        banners.followCatalogue(&offline);
        offline.listenHttpCatalogApi();
        runTask(banners.loadOnce());
        ASSERT_TRUE(waitUntil([&] { return !offline.isLoading(); }));
        EXPECT_EQ(banners.payload(), CatalogBannersPayload::empty());
        EXPECT_EQ(catalogIds(offline.providers()), QStringLiteral("c1,c2"));
        EXPECT_TRUE(offline.fromOfflineCache());
        EXPECT_EQ(offline.offlineSavedAtMs(), savedAt);
        EXPECT_FALSE(FirebaseBootstrap::authenticated());

        ASSERT_TRUE(backend.listen(port));
        answer(catalogDocument({catalogEntry("live")}));
        if (back == Back::report)
            static_cast<FakeConnectivity &>(Connectivity::instance()).report({QStringLiteral("wifi")});
        else if (back == Back::pull)
            runTask(offline.refreshCatalog());
        else
            clock->advance(CatalogController::kOfflineRetryMs); // the backend came back by itself
        ASSERT_TRUE(waitUntil([&] { return !offline.fromOfflineCache(); }));
        EXPECT_EQ(catalogIds(offline.providers()), QStringLiteral("live"));
        EXPECT_EQ(offline.offlineSavedAtMs(), std::nullopt);
        EXPECT_TRUE(FirebaseBootstrap::authenticated()) << "the guest session was made again";
        // The banners the start could not read follow the catalogue.
        EXPECT_TRUE(waitUntil([&] { return banners.payload().slot1.hasSlides(); }));
    }
}

// Without a keyring (missing, locked or refusing) the guest session is made for this run only:
// the catalogue loads at once, the user is told once why nothing will be remembered, and no
// session reaches the disk. Once the keyring answers, the run moves to the stored form: the same
// key in the keyring, the same session in its file.
TEST_F(CatalogControllerTest, ANoKeyringStartLoadsTheCatalogueWithARunOnlySessionThenStoresItOnceTheKeyringAnswers) {
    FirebaseBootstrap::resetForTesting();
    runTask(IdentityAuth::signOut());
    auto keyring = std::make_shared<FakeSecureStorage>();
    keyring->failReads = keyring->failWrites = true;
    SecureStorage::setInstance(keyring);
    const auto restore = qScopeGuard([] { SecureStorage::setInstance(std::make_shared<FakeSecureStorage>()); });
    QSignalSpy notices(&KeyringStatus::instance(), &KeyringStatus::noticeRequested);

    answer(catalogDocument({catalogEntry("live")}));
    runTask(FirebaseBootstrap::ensureAuth());
    startAndWait();
    EXPECT_EQ(ids(), QStringLiteral("live"));
    EXPECT_FALSE(controller.lastLoadFailed());
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    EXPECT_FALSE(KeyringStatus::instance().isAvailable());
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(KeyringStatus::instance().takePendingNotice(), KeyringStatus::kUnavailableNotice);
    EXPECT_FALSE(QFile::exists(IdentityAuth::sessionFilePath())) << "a run-only session stays in memory";
    const QString key = runTask(InstallationDeviceKey::getOrCreate());
    EXPECT_FALSE(PreferencesStore::instance().contains(InstallationDeviceKey::kStorageKey));
    const QString uid = IdentityAuth::currentSession()->uid;

    // Still refusing: nothing moves, nothing is told again.
    EXPECT_FALSE(runTask(KeyringRecovery::retry()));
    EXPECT_EQ(notices.count(), 1);
    EXPECT_FALSE(QFile::exists(IdentityAuth::sessionFilePath()));

    keyring->failReads = keyring->failWrites = false;
    EXPECT_TRUE(runTask(KeyringRecovery::retry()));
    EXPECT_TRUE(KeyringStatus::instance().isAvailable());
    EXPECT_EQ(keyring->values.value(InstallationDeviceKey::kStorageKey), key);
    EXPECT_EQ(KeyringStatus::instance().takePendingNotice(), KeyringStatus::kRecoveredNotice);
    // The next start restores the same guest from the file.
    IdentityAuth::resetForTesting();
    const auto restored = runTask(IdentityAuth::restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->uid, uid);
}

// The real keyring client on a session bus without any Secret Service: the catalogue loads.
TEST_F(CatalogControllerTest, ASessionBusWithoutASecretServiceStillLoadsTheCatalogue) {
    FirebaseBootstrap::resetForTesting();
    runTask(IdentityAuth::signOut());
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const auto restoreBus = qScopeGuard([savedBus] { qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus); });
    SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>(QStringLiteral("pelora-test")));
    const auto restore = qScopeGuard([] { SecureStorage::setInstance(std::make_shared<FakeSecureStorage>()); });

    answer(catalogDocument({catalogEntry("live")}));
    runTask(FirebaseBootstrap::ensureAuth());
    startAndWait();
    EXPECT_EQ(ids(), QStringLiteral("live"));
    EXPECT_FALSE(KeyringStatus::instance().isAvailable());
    EXPECT_EQ(KeyringStatus::instance().takePendingNotice(), KeyringStatus::kUnavailableNotice);
    EXPECT_FALSE(QFile::exists(IdentityAuth::sessionFilePath()));
}

// A load that brings nothing says why; a good load clears it.
TEST_F(CatalogControllerTest, ALoadThatBringsNothingKeepsItsCause) {
    signIn();
    backend.enqueue("GET", kCtlCatalogPath, FakeResponse::empty(503));
    startAndWait();
    EXPECT_TRUE(controller.lastLoadFailed());
    EXPECT_FALSE(controller.failureText().isEmpty());
    EXPECT_TRUE(isUserFacingText(controller.failureText())) << qPrintable(controller.failureText());
    answer(catalogDocument({catalogEntry("live")}));
    runTask(controller.refreshCatalog());
    EXPECT_EQ(controller.failureText(), QString());
}

// A report of the network while the catalogue is live loads nothing.
TEST_F(CatalogControllerTest, ANetworkReportAfterAGoodLoadLoadsNothing) {
    signIn();
    answer(catalogDocument({catalogEntry("first")}));
    startAndWait();
    ASSERT_EQ(requests(), 1);
    static_cast<FakeConnectivity &>(Connectivity::instance()).report({QStringLiteral("wifi")});
    // A pull goes out after the report: had the report loaded, its request would be first.
    answer(catalogDocument({catalogEntry("second")}));
    runTask(controller.refreshCatalog());
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(ids(), QStringLiteral("second"));
}

TEST_F(CatalogControllerTest, PollTicksLoadAgainAtAFixedPeriodWithoutTheLoadingFlag) {
    signIn();
    answer(catalogDocument({catalogEntry("first")}));
    startAndWait();
    ASSERT_EQ(ids(), QStringLiteral("first"));

    answer(catalogDocument({catalogEntry("second")}));
    clock->advance(kCatalogPollMs - 1);
    EXPECT_EQ(clock->msUntilNext(), 1); // the tick has not run, so no load started
    EXPECT_EQ(requests(), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([this] { return ids() == QLatin1String("second"); }));
    EXPECT_EQ(requests(), 2);

    answer(catalogDocument({catalogEntry("third")}));
    clock->advance(kCatalogPollMs);
    ASSERT_TRUE(waitUntil([this] { return ids() == QLatin1String("third"); }));
    EXPECT_EQ(requests(), 3);

    // Only the first load of a start shows as loading.
    EXPECT_EQ(states.filter(QStringLiteral("loading")).size(), 1);

    // refreshCatalog and refreshReviewAggregates load once each and complete with their load.
    answer(catalogDocument({catalogEntry("fifth")}), 100);
    runTask(controller.refreshCatalog());
    EXPECT_EQ(ids(), QStringLiteral("fifth"));
    answer(catalogDocument({catalogEntry("sixth")}));
    runTask(controller.refreshReviewAggregates());
    EXPECT_EQ(ids(), QStringLiteral("sixth"));
    EXPECT_EQ(requests(), 5);

    // A new start cancels the old timer: one tick per period, counted from the restart.
    answer(catalogDocument({catalogEntry("restart")}));
    clock->advance(kCatalogPollMs / 2);
    const int timers = clock->pendingCount();
    startAndWait();
    answer(catalogDocument({catalogEntry("tick")}));
    // The old timer's time passes: it runs as a no-op and arms nothing (a live one re-arms).
    clock->advance(kCatalogPollMs / 2);
    EXPECT_EQ(clock->pendingCount(), timers);
    EXPECT_EQ(requests(), 6);
    clock->advance(kCatalogPollMs / 2);
    ASSERT_TRUE(waitUntil([this] { return ids() == QLatin1String("tick"); }));
    EXPECT_EQ(requests(), 7);
}

// Overlapping loads: only the one started last publishes and stores its body; the older one's
// awaiting caller still completes, and the loading flag ends with the newest load.
struct CatalogOverlapCase {
    const char *name;
    int olderDelayMs;
    int newerDelayMs;
};
void PrintTo(const CatalogOverlapCase &c, std::ostream *os) { *os << c.name; }

class CatalogOverlapTest : public CatalogControllerTest, public ::testing::WithParamInterface<CatalogOverlapCase> {};

TEST_P(CatalogOverlapTest, OnlyTheNewestLoadPublishesAndStoresItsBody) {
    const CatalogOverlapCase c = GetParam();
    signIn();
    LogCapture logs;
    const FakeJson older = catalogDocument({catalogEntry("old1"), catalogEntry("old2")});
    const FakeJson newer = catalogDocument({catalogEntry("new")});
    answer(older, c.olderDelayMs);
    answer(newer, c.newerDelayMs);

    // The start's first load is the older one; a refresh and an awaited refresh overlap it.
    controller.listenHttpCatalogApi();
    ASSERT_TRUE(backend.waitForRequests("GET", kCtlCatalogPath, 1));
    Running<bool> newerRefresh([](CatalogController &ctl) -> QCoro::Task<bool> {
        co_await ctl.refreshCatalog();
        co_return true;
    }(controller));
    ASSERT_TRUE(backend.waitForRequests("GET", kCtlCatalogPath, 2));

    // Whichever answers first, nothing older is ever shown, and loading lasts until the newest ends.
    ASSERT_TRUE(newerRefresh.finish());
    EXPECT_EQ(ids(), QStringLiteral("new"));
    EXPECT_FALSE(controller.isLoading());
    ASSERT_TRUE(waitUntil([&] { return logs.contains(kCtlOvertaken); }));
    EXPECT_EQ(ids(), QStringLiteral("new"));
    EXPECT_FALSE(controller.isLoading());
    // The copy is written on its own thread, after the newest load published.
    EXPECT_TRUE(copyBecomes(QString::fromStdString(newer.dump())));
    EXPECT_EQ(states, (QStringList{QStringLiteral("loading live:"), QStringLiteral("live:new")}));
}

INSTANTIATE_TEST_SUITE_P(Orders, CatalogOverlapTest,
                         ::testing::Values(CatalogOverlapCase{"OlderAnswersLast", 500, 0},
                                           CatalogOverlapCase{"OlderAnswersFirst", 300, 900}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CatalogControllerTest, AnAwaitedRefreshOvertakenByAPollStillCompletes) {
    signIn();
    answer(catalogDocument({catalogEntry("first")}));
    startAndWait();

    // Time moves only while nothing is in flight: a virtual jump would time the request out.
    clock->advance(kCatalogPollMs - 1);
    answer(catalogDocument({catalogEntry("stale")}), 600);
    answer(catalogDocument({catalogEntry("tick")}));
    Running<bool> refresh([](CatalogController &ctl) -> QCoro::Task<bool> {
        co_await ctl.refreshCatalog();
        co_return true;
    }(controller));
    ASSERT_TRUE(backend.waitForRequests("GET", kCtlCatalogPath, 2));
    clock->advance(1);
    ASSERT_TRUE(waitUntil([this] { return ids() == QLatin1String("tick"); }));
    EXPECT_FALSE(refresh.done());
    ASSERT_TRUE(refresh.finish());
    EXPECT_FALSE(refresh.error());
    EXPECT_EQ(ids(), QStringLiteral("tick"));
    EXPECT_TRUE(copyBecomes(QString::fromStdString(catalogDocument({catalogEntry("tick")}).dump())));
}

TEST_F(CatalogControllerTest, UseEmptyCatalogStopsForGoodAndDropsALoadUnderWay) {
    signIn();
    LogCapture logs;
    answer(catalogDocument({catalogEntry("late")}), 300);
    controller.listenHttpCatalogApi();
    ASSERT_TRUE(backend.waitForRequests("GET", kCtlCatalogPath, 1));
    controller.useEmptyCatalog();
    EXPECT_FALSE(controller.isLoading());
    EXPECT_FALSE(controller.isPolling());
    ASSERT_TRUE(waitUntil([&] { return logs.contains(kCtlOvertaken); }));
    EXPECT_EQ(ids(), QString());
    EXPECT_FALSE(controller.isLoading());
    EXPECT_FALSE(kv(kCtlOfflineJson).has_value());

    // Neither a refresh nor time brings a load back.
    runTask(controller.refreshCatalog());
    runTask(controller.refreshReviewAggregates());
    clock->advance(3 * kCatalogPollMs);
    EXPECT_EQ(clock->pendingCount(), 0); // the cancelled tick ran as a no-op, arming nothing
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(ids(), QString());
}

TEST_F(CatalogControllerTest, AnUnreadableDatabaseNeverKeepsTheLoadFromEnding) {
    signIn();
    blockDatabase();
    LogCapture logs;

    // Failure path: the copy cannot be read; the list stays, loading ends, observers hear it.
    backend.enqueue("GET", kCtlCatalogPath, FakeResponse::empty(503));
    startAndWait();
    EXPECT_EQ(ids(), QString());
    EXPECT_EQ(states, (QStringList{QStringLiteral("loading live:"), QStringLiteral("live:")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("CatalogOfflineCache.loadProviders failed")));

    // Success path: the list is published though its copy cannot be stored.
    answer(catalogDocument({catalogEntry("a")}));
    runTask(controller.refreshCatalog());
    EXPECT_EQ(ids(), QStringLiteral("a"));
    EXPECT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("CatalogOfflineCache.saveFromApiJson failed")); }));
}

TEST_F(CatalogControllerTest, TheSampleCatalogueIsServedToSignedInCallersAndMapsInFull) {
    // Without a bearer the route refuses.
    {
        ApiClient client;
        const ApiResponse refused = runTask(client.get(kCtlCatalogPath));
        client.close();
        EXPECT_EQ(refused.statusCode, 401);
    }

    signIn();
    startAndWait();
    const FakeJson sample = backend.fixture(QStringLiteral("catalog/catalog.json"));
    QStringList withTariffs;
    int reviewed = 0;
    for (const FakeJson &entry : sample["providers"]) {
        if (!entry["tariffs"].empty())
            withTariffs << qstr(entry["id"]);
        reviewed += entry.contains("reviews") ? 1 : 0;
    }
    ASSERT_GE(withTariffs.size(), 24);
    ASSERT_LT(withTariffs.size(), int(sample["providers"].size())); // one has none and is hidden
    EXPECT_EQ(ids(), withTariffs.join(u','));
    EXPECT_FALSE(controller.fromOfflineCache());
    EXPECT_GT(reviewed, withTariffs.size() / 2);

    // The sample uses what the mapping offers: discounts, badges, every tier.
    bool discount = false, popular = false, lte = false, premium = false, top = false, pro = false, elite = false;
    for (const CatalogProvider &p : controller.providers()) {
        EXPECT_EQ(p.tariffCount, p.tariffs.size());
        EXPECT_FALSE(p.catalogCountryLabels.isEmpty());
        premium |= p.pageTier == ProviderPageTier::premium;
        top |= p.badge == ProviderBadge::top;
        pro |= p.badge == ProviderBadge::pro;
        elite |= p.trustTier == ProviderTrustTier::partnerElite;
        for (const CatalogTariff &t : p.tariffs) {
            EXPECT_GT(tariffPriceRub(t), 0) << t.price.toStdString();
            discount |= t.hasDiscount;
            popular |= tariffIsPopular(t);
            lte |= t.isLte;
        }
    }
    EXPECT_TRUE(discount && popular && lte && premium && top && pro && elite);
}

// A backend that takes the request and never answers: the stored copy shows while the first
// load waits, and the answer, when it comes, replaces it.
TEST_F(CatalogControllerTest, ASlowFirstLoadShowsTheStoredCopyMeanwhile) {
    signIn();
    storeCopy(catalogDocument({catalogEntry("c1"), catalogEntry("c2")}));
    backend.enqueue("GET", kCtlCatalogPath, FakeResponse::json(catalogDocument({catalogEntry("live")})).heldBack());
    controller.listenHttpCatalogApi();
    ASSERT_TRUE(backend.waitForRequests("GET", kCtlCatalogPath));
    clock->advance(CatalogController::kSlowFirstLoadMs - 1);
    EXPECT_TRUE(controller.isLoading());
    EXPECT_EQ(ids(), QString());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([this] { return !controller.isLoading(); }));
    EXPECT_EQ(ids(), QStringLiteral("c1,c2"));
    EXPECT_TRUE(controller.fromOfflineCache());

    EXPECT_EQ(backend.releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return !controller.fromOfflineCache(); }));
    EXPECT_EQ(ids(), QStringLiteral("live"));
    EXPECT_EQ(states, (QStringList{QStringLiteral("loading live:"), QStringLiteral("offline:c1,c2"), QStringLiteral("live:live")}));
}
