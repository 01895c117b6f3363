/*
 * Proves that what a user was told is done outlives the process. Each KILL_SCENARIO body runs in a
 * child process, does one user action through the application's own stores and services, and stops
 * at a named KillHarness point, where the parent kills it. The parent's fixture holds the fake
 * backend and the temporary folders, so what the child sent and stored stays behind. Each test
 * then calls nextStart() to drop the in-memory state and reads the result back from the stores,
 * the backend's data or both. The kill has to come first, since nextStart() restores the session
 * from a file the child wrote.
 */
#include "app/accounts/accounts_fixture.h"
#include "fakes/fake_firestore.h"
#include "fakes/fake_vpn_engine.h"
#include "kill_harness.h"

#include "catalog/favorites_store.h"
#include "data/app_local_db.h"
#include "firestore/firestore.h"
#include "orders/order_service.h"
#include "orders/purchase_caches.h"
#include "orders/purchase_order_steps.h"
#include "reviews/user_reviews_store.h"
#include "support/support_chat_service.h"
#include "support/support_confirm_answer_queue.h"
#include "sync/user_cloud_sync_service.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/vpn_controller.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtSql/QSqlQuery>

// Each write a user is told is done, in a child process killed with SIGKILL right after it (or,
// for an order, while its answer is still out); then the next start, here, finds it once, and
// every file the child left opens.

namespace {

// Used on both sides of the kill: the child puts the token in its import URL and SetUp() keys the
// backend's subscription body by it, so the two have to agree.
const QString kToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
const QString kEmail = QStringLiteral("anna@example.com");
const QString kProvider = QStringLiteral("severnyi-shchit");
const QString kTariff = QStringLiteral("severnyi-shchit-start");
const QString kTicket = QStringLiteral("ticket-7");
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// Read from the environment at each call: the parent compares the URL the child stored with its
// own result, so both must see the same backend address.
QString subscriptionUrl() {
    return qEnvironmentVariable("THEPELORA_DEV_BACKEND") + QStringLiteral("/api/v1/public/subscription/") + kToken;
}

// What every child does first: the backend of its parent, the preferences in their real file.
void childStart() {
    FirebaseOptions options;
    options.apiKey = QStringLiteral("test-web-api-key");
    options.projectId = QStringLiteral("thepelora");
    options.pointAllHostsAt(qEnvironmentVariable("THEPELORA_DEV_BACKEND"));
    runTask(FirebaseCore::initializeApp(options));
    // A killed child takes its memory with it, so a setting has to go through a file for the next
    // start to find it.
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
}

QString childSignIn() {
    runTask(FirebaseBootstrap::ensureAuth());
    return FirebaseBootstrap::activeUid().value_or(QString());
}

} // namespace

KILL_SCENARIO(subscription_import) {
    childStart();
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
    FakeVpnEngine &engine = FakeVpnEngine::installed();
    engine.setAnswer(&VpnEnginePlatform::getCoreVersion, FakeVpnEngine::Answer::of("25.3.6"));
    engine.setAnswer(&VpnEnginePlatform::checkTunnelReadiness, FakeVpnEngine::Answer::of(VpnTunnelReadiness{true, {}}));
    VpnController controller;
    runTask(controller.importFromUrl(subscriptionUrl()), std::chrono::seconds(20));
    // Throwing here keeps the child from its point, so killAt() fails at the import itself and not
    // at a later check of the files.
    if (controller.profiles().isEmpty())
        throw std::runtime_error("the import gave no node: " + controller.error().value_or(QString()).toStdString());
    KillHarness::point("imported");
}

// Runs in a child of its own after the import's, in the same folders, so it also shows that a
// second process's write leaves the first one's data in place.
KILL_SCENARIO(vpn_setting) {
    childStart();
    runTask(VpnPreferencesStore::setRoutingProfile(VpnRoutingProfileId::ruDirect));
    KillHarness::point("changed");
}

// Signed in and synced first: the cloud then holds a list (empty) newer than any applied here.
KILL_SCENARIO(favourite) {
    childStart();
    runTask(UserCloudSyncService::instance().start(childSignIn()));
    runTask(FavoritesStore().toggleProvider(kProvider));
    KillHarness::point("toggled");
}

KILL_SCENARIO(confirm_answer) {
    childStart();
    childSignIn();
    auto firestore = std::make_shared<FakeFirestore>();
    // Makes each update fail as if offline, so submitOrKeep() cannot deliver the answer and has to
    // keep it.
    firestore->beforeUpdate = [](const QString &) {
        throw FirestoreException(QStringLiteral("unavailable"), QStringLiteral("no network"));
    };
    Firestore::setInstance(firestore);
    // True means delivered, false means kept for later. A delivered answer would leave nothing in
    // the queue to look for, so it ends the scenario before the point.
    if (runTask(SupportConfirmAnswerQueue::instance().submitOrKeep(true, kTicket)))
        throw std::runtime_error("the answer went out with the store unreachable");
    KillHarness::point("kept");
}

KILL_SCENARIO(order) {
    childStart();
    childSignIn();
    OrderService orders;
    const CreateOrderResponse created = runTask(orders.createOrder(kEmail, kProvider, kTariff));
    if (!created.result)
        throw std::runtime_error("no order: " + created.message.value_or(QString()).toStdString());
    // Done before the point because the parent looks for the remembered order and its pay links.
    // In the test of the lost answer the child is killed inside createOrder() and never gets here.
    runTask(rememberCreatedOrder(*created.result));
    KillHarness::point("created");
}

KILL_SCENARIO(review) {
    childStart();
    const QString uid = childSignIn();
    ProviderReview review;
    review.providerId = kProvider;
    review.author = QStringLiteral("Анна");
    review.rating = 5;
    // The parent finds the review by this exact text, so both places must change together.
    review.comment = QStringLiteral("Работает без сбоев");
    review.createdAt = QDateTime::currentDateTime();
    runTask(UserReviewsStore::instance().add(review, uid));
    KillHarness::point("sent");
}

KILL_SCENARIO(support_message) {
    childStart();
    const QString uid = childSignIn();
    // Presence alone decides, whatever the value. The text sent is the same either way, which is
    // why the parent expects to find it twice.
    const bool picture = qEnvironmentVariableIsSet("KILL_WITH_PICTURE");
    runTask(SupportChatService::instance().sendUserMessage(uid, picture ? std::optional(kPng) : std::nullopt, kProvider,
                                                           QStringLiteral("Не подключается")));
    KillHarness::point("sent");
}

namespace {

class ProcessKillTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // The same purchase for everyone: the sample fixture answers the tariff with an order.
        backend.data(QStringLiteral("vpn/subscriptions"))[kToken.toStdString()] = {
            {"body", "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.10:443?type=tcp&security=tls#Node"}};
        backend.data(QStringLiteral("reviews/eligibility")) = {{"default", "can_review"}};
    }

    // The child runs scenario to point and is killed there; false (with a failure) otherwise.
    static bool killAt(const char *scenario, const char *point, const QProcessEnvironment &env = {}) {
        // Each call makes a harness of its own, so one test can run several children one after
        // another in the same folders.
        KillHarness child(QString::fromUtf8(scenario), env);
        return child.killAt(point);
    }

    // The next start of the application: nothing in memory, everything read again from the
    // files the child left; the session the child signed in is restored from its file.
    QString nextStart() {
        // The order matters: what the parent holds in memory goes first, then the file-backed
        // preferences are put in, and only then is the session restored, so that it comes from the
        // child's files.
        resetAccounts();
        AppLocalDb::resetForTesting();
        SupportConfirmAnswerQueue::resetForTesting();
        PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
        // ensureAuth() makes a session where there is none, as childSignIn() relies on. Calling it
        // without the file would hide a lost session behind a new uid, so the answer is an empty
        // string instead.
        if (!QFile::exists(IdentityAuth::sessionFilePath()))
            return {};
        runTask(FirebaseBootstrap::ensureAuth());
        return FirebaseBootstrap::activeUid().value_or(QString());
    }

    // Every file under the folders the child wrote opens: the preferences, the database (its
    // whole check passes), the JSON files (the session among them).
    void expectStoredFilesOpen() const {
        // Counts the files checked, so that an empty folder fails at the end and does not pass
        // with nothing looked at. Files with other endings are passed over and not counted.
        int opened = 0;
        QDirIterator files(xdg.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QLatin1String(".ini"))) {
                QSettings settings(path, QSettings::IniFormat);
                settings.allKeys();
                EXPECT_EQ(settings.status(), QSettings::NoError) << qPrintable(path);
                ++opened;
            } else if (path.endsWith(QLatin1String(".db"))) {
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kill-check"));
                    db.setDatabaseName(path);
                    ASSERT_TRUE(db.open()) << qPrintable(path);
                    // Opening alone tells little, as SQLite reads the file only when asked
                    // something. integrity_check goes through the database and gives a single row,
                    // ok, when it finds nothing wrong.
                    QSqlQuery check(QStringLiteral("PRAGMA integrity_check"), db);
                    ASSERT_TRUE(check.next()) << qPrintable(path);
                    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok")) << qPrintable(path);
                }
                // Qt wants a connection to have no users left when it is removed, so db and check
                // live in an inner block and are gone by now. Removing it frees the name
                // kill-check for the next .db file.
                QSqlDatabase::removeDatabase(QStringLiteral("kill-check"));
                ++opened;
            } else if (path.endsWith(QLatin1String(".json"))) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
                EXPECT_TRUE(json::tryParse(file.readAll())) << qPrintable(path);
                ++opened;
            }
        }
        EXPECT_GT(opened, 0) << "the child left no file";
    }

    // The orders the backend holds for uid.
    int ordersOf(const QString &uid) {
        int count = 0;
        // An order without a uid falls back to a JSON null, which equals no string and so is not
        // counted.
        for (const FakeJson &order : backend.data(QStringLiteral("orders/orders"))["orders"])
            count += order.value("uid", FakeJson()) == uid.toStdString() ? 1 : 0;
        return count;
    }
};

// Every object anywhere in value whose "text" is text.
int countTexts(const FakeJson &value, const std::string &text) {
    int count = 0;
    if (value.is_object() && value.value("text", FakeJson()) == text)
        ++count;
    // Members of an object and items of an array are both visited; strings and numbers end the
    // recursion. A matching object is searched inside as well, so one match nested in another
    // counts as two.
    if (value.is_structured())
        for (const FakeJson &item : value)
            count += countTexts(item, text);
    return count;
}

} // namespace

TEST_F(ProcessKillTest, AnImportedSubscriptionAndAChangedSettingSurvive) {
    ASSERT_TRUE(killAt("subscription_import", "imported"));
    ASSERT_TRUE(killAt("vpn_setting", "changed"));
    // Neither scenario calls childSignIn(), so the returned uid is of no use here.
    nextStart();
    expectStoredFilesOpen();
    const QList<VpnSubscriptionEntry> entries = runTask(VpnSubscriptionsStore::loadAll());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].url, subscriptionUrl());
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeId()), entries[0].id);
    EXPECT_EQ(runTask(VpnPreferencesStore::routingProfile()), VpnRoutingProfileId::ruDirect);
}

// Killed before its push: the next start's sync pushes it instead of applying the cloud's
// older list over it.
TEST_F(ProcessKillTest, AFavouriteSurvivesAndReachesTheCloud) {
    ASSERT_TRUE(killAt("favourite", "toggled"));
    const QString uid = nextStart();
    expectStoredFilesOpen();
    // Looked at before any sync runs here, so the favourite can only come from the child's files.
    // The same check after start() then shows that the sync did not replace it.
    ASSERT_EQ(runTask(FavoritesStore().getProviderIds()), QSet<QString>{kProvider});
    runTask(UserCloudSyncService::instance().start(uid));
    EXPECT_EQ(runTask(FavoritesStore().getProviderIds()), QSet<QString>{kProvider});
    EXPECT_EQ(backend.data(QStringLiteral("sync/accounts"))[uid.toStdString()]["favorites"]["favProviderIds"],
              FakeJson::array({kProvider.toStdString()}));
}

TEST_F(ProcessKillTest, AnAnswerKeptForLaterSurvives) {
    ASSERT_TRUE(killAt("confirm_answer", "kept"));
    ASSERT_FALSE(nextStart().isEmpty());
    expectStoredFilesOpen();
    EXPECT_TRUE(SupportConfirmAnswerQueue::instance().isKept(kTicket));
    EXPECT_EQ(SupportConfirmAnswerQueue::instance().size(), 1);
}

TEST_F(ProcessKillTest, ACreatedOrderIsKeptOnceWithItsPayLinks) {
    ASSERT_TRUE(killAt("order", "created"));
    const QString uid = nextStart();
    expectStoredFilesOpen();
    ASSERT_EQ(ordersOf(uid), 1);
    const QStringList remembered = SandboxOrdersCache::read();
    ASSERT_EQ(remembered.size(), 1);
    // The remembered entry is the key of its pay links. A missing record stops the test, since it
    // is dereferenced next; an empty one fails it.
    const auto links = runTask(PurchasePayLinksCache::read(remembered[0]));
    ASSERT_TRUE(links);
    EXPECT_FALSE(links->isEmpty());
}

// Killed after the backend made the order and before its answer came: the tap again after the
// start gets that order back, not a second one.
TEST_F(ProcessKillTest, AnOrderWhoseAnswerWasLostIsNotMadeTwice) {
    // afterRoute() lets the backend carry out the request before it falls silent: the order is
    // made while the child goes on waiting. It is set before the child starts, as nothing holds
    // back the child's request.
    backend.setAnswer("POST", "/api/v1/orders", FakeResponse::silence().afterRoute());
    {
        KillHarness child(QStringLiteral("order"));
        // The child hangs inside createOrder() and reaches no named point, so the parent watches
        // its own backend's request count and kills once it is 1.
        ASSERT_TRUE(child.killWhen([this] { return backend.requestCount("POST", "/api/v1/orders") == 1; },
                                   "the order's request reached the backend"));
    }
    // Without this the repeated order below would wait in vain as well.
    backend.clearAnswers();
    const QString uid = nextStart();
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_EQ(ordersOf(uid), 1);
    // Same account, address, provider and tariff as the killed attempt, so the backend answers
    // with the order it already holds: one before the call, one after it.
    const CreateOrderResponse again = runTask(OrderService().createOrder(kEmail, kProvider, kTariff));
    ASSERT_TRUE(again.result) << qPrintable(again.message.value_or(QString()));
    EXPECT_EQ(ordersOf(uid), 1);
    expectStoredFilesOpen();
}

TEST_F(ProcessKillTest, AReviewAndSupportMessagesAreThereOnce) {
    ASSERT_TRUE(killAt("review", "sent"));
    ASSERT_TRUE(killAt("support_message", "sent"));
    QProcessEnvironment picture;
    picture.insert(QStringLiteral("KILL_WITH_PICTURE"), QStringLiteral("1"));
    ASSERT_TRUE(killAt("support_message", "sent", picture));
    // Three children have run by now, each later one taking up the session it found, so a single
    // uid leads to the review and to both messages.
    const QString uid = nextStart();
    ASSERT_FALSE(uid.isEmpty());
    expectStoredFilesOpen();

    const ProviderReviewList reviews = runTask(BackendUserReviewsStore::fetchAndMergeReviews(kProvider));
    // Counted in the merged list, where a review held both on the device and by the backend must
    // still appear once.
    EXPECT_EQ(std::count_if(reviews.cbegin(), reviews.cend(),
                            [](const ProviderReview &r) { return r.comment == QStringLiteral("Работает без сбоев"); }),
              1);
    const FakeJson &support = backend.data(QStringLiteral("support/accounts"))[uid.toStdString()];
    EXPECT_EQ(countTexts(support, "Не подключается"), 2);
    // Only the last child sent a picture, so of the two messages with the same text just one
    // carries an imageUrl.
    int pictures = 0;
    for (const FakeJson &ticket : support.value("tickets", FakeJson::array()))
        for (const FakeJson &message : ticket.value("messages", FakeJson::array()))
            pictures += message.contains("imageUrl") ? 1 : 0;
    EXPECT_EQ(pictures, 1);
}
