/*
 * Runs the banners controller against a fake backend that also plays the identity service. The
 * fixture signs in, then a test calls loadOnce or refresh, runs the returned task to its end and
 * checks the payload, the flags, the number of changed signals and the requests made. loadOnce
 * fetches until a load has succeeded, while refresh fetches again even then. A cycle signals
 * changed when it starts and when it ends, and a failed one leaves the previous payload in place.
 */
#include "catalog/catalog_banners_client.h"
#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_feed_items.h"

#include "default_routes.h"
#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "identity/identity_auth.h"
#include "identity_routes.h"
#include "test_support.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

const FakePathPattern kBannersRoute("/api/v1/catalog/banners");

// A banners document with one slot-1 slide named id.
FakeJson oneSlideBanners(const std::string &id) {
    // Slots 2 and 3 are left out of both objects; a document like this must still load.
    return {{"placements", {{"slot1", {{"enabled", true}}}}},
            {"slots", {{"slot1", {{"slides", {{{"id", id}, {"imageUrl", "{backend}/images/" + id + ".png"}}}}}}}}};
}

// The fake backend as the backend and identity services; signed in unless a test signs out.
class BannersControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString());
        // The backend has to be listening by now, since its address goes into the environment and
        // into the Firebase options. Signing in comes last because it needs the initialised app.
        qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("thepelora");
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
        runTask(IdentityAuth::signInWithCustomToken(FakeIdentity::mintCustomToken(backend, QStringLiteral("u1"))));
    }

    void TearDown() override {
        // Gives open connections up to two seconds to close before the backend is destroyed. The
        // result is not checked, so running out of time does not fail the test.
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(2));
        qunsetenv("THEPELORA_DEV_BACKEND");
    }

    int bannerRequests() const { return backend.requestCount("GET", kBannersRoute); }

    QStringList slot1Ids() const {
        QStringList ids;
        for (const CatalogBannerSlide &s : controller->payload().slot1.slides)
            ids << s.id;
        return ids;
    }

    TempXdg xdg; // the identity session file
    FakeBackend backend;
    // Built together with the fixture and so before SetUp: its constructor can count on neither a
    // listening backend nor a session. Members are destroyed in reverse order, so the controller
    // goes before the backend it talks to.
    std::unique_ptr<CatalogBannersController> controller = std::make_unique<CatalogBannersController>();
};

TEST_F(BannersControllerTest, LoadOnceFetchesTheFixtureOnceWithTheBearer) {
    QSignalSpy changes(controller.get(), &CatalogBannersController::changed);
    auto load = controller->loadOnce();
    // The call runs up to its first wait before it returns, so the flag and the first signal are
    // there before the task is driven any further.
    EXPECT_TRUE(controller->isLoading());
    EXPECT_EQ(changes.count(), 1);
    runTask(std::move(load));

    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->loaded());
    EXPECT_EQ(changes.count(), 2);
    ASSERT_EQ(bannerRequests(), 1);
    EXPECT_TRUE(backend.lastRequest("GET", kBannersRoute)->header("Authorization").startsWith("Bearer "));

    // The sample document: every slot on, slides with images on this server.
    const CatalogBannersPayload &payload = controller->payload();
    EXPECT_EQ(payload.placements, (CatalogBannerPlacements{true, true, true}));
    EXPECT_GE(payload.slot1.slides.size(), 2);
    EXPECT_TRUE(payload.slot1.hasSlides());
    EXPECT_TRUE(payload.slot2.hasSlides());
    ASSERT_FALSE(payload.slot3.slides.isEmpty());
    EXPECT_TRUE(payload.slot3.slides.first().hasImage());
    for (const auto *slot : {&payload.slot1, &payload.slot2, &payload.slot3}) {
        for (const CatalogBannerSlide &slide : slot->slides) {
            if (slide.imageUrl) {
                EXPECT_TRUE(slide.imageUrl->startsWith(backend.baseUrl() + QStringLiteral("/images/")))
                    << slide.imageUrl->toStdString();
            }
        }
    }

    // Loaded: later calls do nothing.
    runTask(controller->loadOnce());
    EXPECT_EQ(bannerRequests(), 1);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(BannersControllerTest, LoadOnceDoesNotStartASecondFetchWhileOneRuns) {
    backend.enqueue("GET", kBannersRoute, FakeResponse::json(oneSlideBanners("slow")).withDelay(200));
    auto first = controller->loadOnce();
    runTask(controller->loadOnce()); // returns at once
    // The second task ended without waiting for the first fetch, so a finished loadOnce task does
    // not mean that the payload has arrived.
    EXPECT_TRUE(controller->isLoading());
    runTask(std::move(first));
    EXPECT_EQ(bannerRequests(), 1);
    EXPECT_EQ(slot1Ids(), QStringList{QStringLiteral("slow")});
}

TEST_F(BannersControllerTest, RefreshFetchesAgainInAnyState) {
    runTask(controller->loadOnce());
    // Replaces the document served by the default route, so the slide id tells the second fetch
    // from the first.
    backend.data("catalog/banners") = oneSlideBanners("fresh");
    QSignalSpy changes(controller.get(), &CatalogBannersController::changed);
    runTask(controller->refresh());
    EXPECT_EQ(bannerRequests(), 2);
    EXPECT_EQ(slot1Ids(), QStringList{QStringLiteral("fresh")});
    // The spy was made after the first load, so these two signals are the start and the end of the
    // refresh alone.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(BannersControllerTest, AFailedCycleKeepsThePayloadAndIsLogged) {
    backend.data("catalog/banners") = oneSlideBanners("good");
    runTask(controller->loadOnce());
    ASSERT_EQ(slot1Ids(), QStringList{QStringLiteral("good")});

    FakeJson wrongType = oneSlideBanners("bad");
    // A font size given as the text "18" and not as a number. This one field makes the whole
    // document fail, so the otherwise valid slide "bad" must not appear either.
    wrongType["slots"]["slot1"]["slides"][0]["textLayers"] = {{{"text", "Скидки"}, {"fontSizeSp", "18"}}};
    const struct {
        const char *name;
        FakeResponse answer;
        const char *logged;
    } cases[] = {
        {"server error", FakeResponse::json({{"error", "boom"}}, 500), "CatalogBannersController: catalog banners HTTP 500"},
        {"not found", FakeResponse::empty(404), "CatalogBannersController: catalog banners HTTP 404"},
        {"garbage", FakeResponse::text(QStringLiteral("<html>upstream timeout</html>")),
         "CatalogBannersController: catalog banners: the body is not JSON"},
        {"a list", FakeResponse::json(FakeJson::array({1, 2})),
         "CatalogBannersController: catalog banners: the body is not a JSON object"},
        {"a text size as text", FakeResponse::json(wrongType), "CatalogBannersController: \"fontSizeSp\": expected number"},
        {"dropped connection", FakeResponse::closeConnection(), "CatalogBannersController: ApiNetworkException("},
    };
    for (const auto &c : cases) {
        // The controller is shared by the six cases, so the "good" payload has to survive them one
        // after another. Just the backend's answers are reset in between.
        backend.clearAnswers();
        backend.setAnswer("GET", kBannersRoute, c.answer);
        // The log and the spy are new for each case, so a line or signal from an earlier case
        // cannot satisfy a later check.
        LogCapture log;
        QSignalSpy changes(controller.get(), &CatalogBannersController::changed);
        runTask(controller->refresh());
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << c.name << ": " << log.lines().join('\n').toStdString();
        EXPECT_EQ(slot1Ids(), QStringList{QStringLiteral("good")}) << c.name;
        EXPECT_TRUE(controller->loaded()) << c.name;
        EXPECT_FALSE(controller->isLoading()) << c.name;
        // A failed cycle also signals at its end, which is how a listener learns that loading is
        // over although the payload is the same.
        EXPECT_EQ(changes.count(), 2) << c.name;
    }
}

TEST_F(BannersControllerTest, AFailedFirstLoadLetsLoadOnceTryAgain) {
    // This answer is used up by the first request, so the second loadOnce gets the sample document
    // from the default route.
    backend.enqueue("GET", kBannersRoute, FakeResponse::empty(503));
    runTask(controller->loadOnce());
    EXPECT_FALSE(controller->loaded());
    EXPECT_EQ(controller->payload(), CatalogBannersPayload::empty());
    runTask(controller->loadOnce());
    EXPECT_TRUE(controller->loaded());
    EXPECT_EQ(bannerRequests(), 2);
}

TEST_F(BannersControllerTest, WithoutASessionTheEmptyPayloadCountsAsLoaded) {
    runTask(IdentityAuth::signOut());
    // Drops what signing in and out has logged, so the count of 0 at the end can cover requests to
    // any path and not just the banners one.
    backend.clearLog();
    runTask(controller->loadOnce());
    // Having no session is not a failure: loaded becomes true here, whereas it stays false after
    // the 503 above.
    EXPECT_TRUE(controller->loaded());
    EXPECT_EQ(controller->payload(), CatalogBannersPayload::empty());
    runTask(controller->loadOnce());
    runTask(controller->refresh());
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(BannersControllerTest, OverlappingRefreshesLetTheLastToEndDecide) {
    backend.enqueue("GET", kBannersRoute, FakeResponse::json(oneSlideBanners("slow")).withDelay(300));
    backend.enqueue("GET", kBannersRoute, FakeResponse::json(oneSlideBanners("quick")));
    auto slow = controller->refresh();
    // Answers are handed out in the order requests arrive. Without this wait the second refresh
    // could reach the backend first and take the slow answer.
    ASSERT_TRUE(backend.waitForRequests("GET", kBannersRoute, 1));
    runTask(controller->refresh());
    EXPECT_EQ(slot1Ids(), QStringList{QStringLiteral("quick")});
    // Still loading: the slow one runs on.
    EXPECT_TRUE(controller->isLoading());
    runTask(std::move(slow));
    // The order of starting does not count: the older request ends later, so its payload replaces
    // the newer one.
    EXPECT_EQ(slot1Ids(), QStringList{QStringLiteral("slow")});
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(BannersControllerTest, AControllerDeletedMidFetchIsLeftAlone) {
    backend.enqueue("GET", kBannersRoute, FakeResponse::json(oneSlideBanners("late")).withDelay(150));
    auto load = controller->loadOnce();
    // Makes sure the fetch is really under way, with its answer still 150 ms off, when the
    // controller is deleted.
    ASSERT_TRUE(backend.waitForRequests("GET", kBannersRoute, 1));
    QPointer<CatalogBannersController> gone(controller.get());
    controller.reset();
    // The test owns the task, so it outlives the controller. It must still run to its end without
    // touching the deleted object.
    runTask(std::move(load));
    EXPECT_TRUE(gone.isNull());
}

TEST_F(BannersControllerTest, TheSampleFeedInterleavesTheSlots) {
    runTask(controller->loadOnce());
    const CatalogBannersPayload &payload = controller->payload();
    CatalogProviderList providers;
    for (int i = 0; i < 8; ++i) {
        CatalogProvider p;
        p.id = QStringLiteral("p%1").arg(i + 1);
        providers << p;
    }
    const QList<CatalogFeedItem> feed = buildCatalogFeedItems(payload, providers, true);
    // Eight providers and one item per banner slot make 11. Slot 1 adds a single item although the
    // sample gives it at least two slides.
    ASSERT_EQ(feed.size(), 11);
    EXPECT_TRUE(std::holds_alternative<CatalogFeedBannerSlot1>(feed[0]));
    // The index counts the banners placed before as well as the providers. If slot 2 follows 3
    // providers, slot 1 is at 0, the providers are at 1 to 3 and slot 2 is at 1 + 3 = 4. Slot 3
    // has two banners ahead of it, hence the 2.
    EXPECT_TRUE(std::holds_alternative<CatalogFeedBannerSlot2>(feed[1 + payload.afterProviderCountSlot2]));
    EXPECT_TRUE(std::holds_alternative<CatalogFeedBannerSlot3>(feed[2 + payload.afterProviderCountSlot3]));
}

} // namespace
