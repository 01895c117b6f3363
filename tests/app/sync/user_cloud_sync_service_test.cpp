/*
 * Runs UserCloudSyncService against a fake backend, a fresh local database and a virtual clock. A
 * start pulls the account's snapshot, applies a part whose stamp is newer than the clock kept for
 * it in the kv table, reports the change through the hub and the theme observable, then asks again
 * whether a push is needed. Local changes go out later as a debounced pair of PUTs. Typically a
 * test fills remote(uid), signs in, calls restartFor() and compares rows, clocks and request
 * counts. Work already begun has to finish through settle() or waitUntil() before results are
 * read.
 */
#include "fakes/virtual_clock.h"
#include "catalog/favorites_store.h"
#include "data/app_local_db.h"
#include "data/local_settings_sync.h"
#include "default_routes.h"
#include "fake_backend.h"
#include "identity_routes.h"
#include "firebase_core/firebase_core.h"
#include "net/api_client.h"
#include "accounts/auth_state_notifier.h"
#include "identity/firebase_bootstrap.h"
#include "identity/identity_auth.h"
#include "startup/startup_steps.h"
#include "sync/user_cloud_sync_service.h"
#include "sync/user_local_data_hub.h"
#include "theme/theme_mode_store.h"
#include "utils/app_clock.h"
#include "utils/detached_tasks.h"
#include "test_support.h"

#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kStart = 1'700'000'000'000;
// Five minutes, the pull period. It is written out here, so a changed period in the service makes
// the checks at kPollMs - 1 and kPollMs fail.
constexpr qint64 kPollMs = 300'000;

const QString kSyncPath = QStringLiteral("/api/v1/me/sync");
const QString kSettingsPath = QStringLiteral("/api/v1/me/sync/settings");
const QString kFavoritesPath = QStringLiteral("/api/v1/me/sync/favorites");
// These kv rows hold, as decimal milliseconds, the stamp that an incoming part must exceed to be
// applied. Applying a part moves its clock to the part's stamp; for the settings, a local save
// moves it as well.
const QString kSettingsClock = QString(LocalDbKv::settingsSyncAppliedMs);
const QString kFavoritesClock = QString(LocalDbKv::favoritesSyncAppliedMs);

std::string iso(qint64 ms) {
    // The text ends in three fraction digits and Z; the microsecond cases below build on that by
    // putting further digits before the Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The default e-mail is blank, not absent, and a blank one deletes the local e-mail when the part
// is applied. A test that wants the local one kept has to leave the key out.
FakeJson settingsPart(const std::string &theme, qint64 updatedAt, const FakeJson &email = "") {
    return {{"themeMode", theme}, {"offerEmail", email}, {"updatedAt", iso(updatedAt)}};
}

FakeJson favoritesPart(const FakeJson &providers, const FakeJson &tariffs, qint64 updatedAt) {
    return {{"favProviderIds", providers}, {"favTariffKeys", tariffs}, {"updatedAt", iso(updatedAt)}};
}

// Present (so nothing is pushed at start) but never applied: no "updatedAt".
FakeJson inertFavorites() { return {{"favProviderIds", FakeJson::array()}, {"favTariffKeys", FakeJson::array()}}; }

// A fresh database, the fake backend as API and identity host, a Firebase app; the sign-in
// state's snapshots are published by hand.
class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base URL is known only once the backend listens, so this precedes both the variable
        // and the options built from it.
        ASSERT_TRUE(backend.listen());
        qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("thepelora");
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
        // hubContext is the connection's receiver, so the connection ends with the fixture and the
        // long-lived hub does not call into a destroyed one.
        QObject::connect(&UserLocalDataHub::instance(), &ObservableBase::changed, &hubContext, [this] { ++hubFired; });
    }

    void TearDown() override {
        // Lets pushes and pulls still under way end inside this test.
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(2));
        // The wait above may give up after two seconds, as with a request that is left hanging, so
        // the detached steps are awaited separately. The variable is removed only after that.
        settle();
        qunsetenv("THEPELORA_DEV_BACKEND");
    }

    UserCloudSyncService &sync() { return UserCloudSyncService::instance(); }

    // A REST session for uid from the fake identity service, recorded as the start-up would.
    void signInAs(const QString &uid) {
        // Signing in here sets the session alone and publishes no snapshot, so a running sync does
        // not notice it. A test that switches accounts calls this first and signInState() second,
        // so that the restarted sync already finds the new session.
        const IdentitySession session =
            runTask(IdentityAuth::signInWithCustomToken(FakeIdentity::mintCustomToken(backend, uid)));
        ASSERT_EQ(session.uid, uid);
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setUserUid(std::nullopt);
        FirebaseBootstrap::setIdentityUid(uid);
    }

    // The account's state in the fake backend.
    FakeJson &remote(const QString &uid) { return backend.data(QStringLiteral("sync/accounts"))[uid.toStdString()]; }

    // A new snapshot of the sign-in state with uid (none: signed out), as AuthStateNotifier
    // publishes it; the sync follows it once a start has subscribed it.
    static void signInState(const std::optional<QString> &uid) {
        AuthSnapshot snapshot = AuthSnapshot::guest();
        snapshot.uid = uid;
        auto &notifier = AuthStateNotifier::instance();
        // A snapshot equal to the current one is not published: stand a different one in between.
        if (notifier.snapshot() == snapshot)
            notifier.publish(AuthSnapshot::initial());
        notifier.publish(snapshot);
    }

    // A stop and a fresh start for uid, awaited: one pull and the push-if-needed step.
    void restartFor(const QString &uid) {
        // Starting again for the uid that is already synced does nothing, so the sync is stopped
        // first. Before the first start nothing has subscribed the sync, and this snapshot does
        // not reach it.
        signInState(std::nullopt);
        runTask(sync().start(uid));
    }

    static QSqlDatabase db() { return runTask(AppLocalDb::instance().init()); }
    // Writes the row directly, past the stores, so no clock moves and no push is scheduled.
    static void putKv(const QString &key, const QString &value) {
        sqlRun(db(), QStringLiteral("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"), {key, value});
    }
    static std::optional<QString> kv(const QString &key) {
        QSqlQuery q = sqlRun(db(), QStringLiteral("SELECT value FROM kv WHERE key = ?"), {key});
        // No row gives nullopt, which differs from a row with an empty text.
        return q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt;
    }
    static QStringList rows(const QString &sql) {
        QSqlQuery q = sqlRun(db(), sql);
        QStringList out;
        while (q.next()) {
            QStringList cols;
            // Joined by bars, a fav_tariff row reads like the cloud's key: (p1, t1) gives p1|t1.
            // ORDER BY in the callers keeps the lists comparable.
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.value(i).toString();
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }
    static QStringList favProviders() { return rows(QStringLiteral("SELECT id FROM fav_provider ORDER BY id")); }
    static QStringList favTariffs() {
        return rows(QStringLiteral("SELECT provider_id, tariff_id FROM fav_tariff ORDER BY provider_id, tariff_id"));
    }
    static void putFavorites(const QStringList &providers, const QList<std::pair<QString, QString>> &tariffs) {
        for (const QString &id : providers)
            sqlRun(db(), QStringLiteral("INSERT OR IGNORE INTO fav_provider (id) VALUES (?)"), {id});
        for (const auto &[p, t] : tariffs)
            sqlRun(db(), QStringLiteral("INSERT OR IGNORE INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"), {p, t});
    }

    // Counts the exact path, so both the pull and the check before a push are included: one start
    // normally gives 2. puts() matches both parts by its wildcard, so a full push gives 2 as well.
    int gets() const { return backend.requestCount("GET", kSyncPath); }
    int puts() const { return backend.requestCount("PUT", "/api/v1/me/sync/*"); }
    // Waits until no restart, pull or push of the sync is under way: what a timer or a change
    // started has then sent its requests and applied its answers.
    static void settle() {
        ASSERT_TRUE(waitUntil([] {
            for (const char *step : {"restart", "pull", "push"}) {
                // These names must be the ones under which the service detaches its steps; a step
                // that is not listed here is not waited for.
                if (detachedTasksRunning(QStringLiteral("UserCloudSyncService.") + QLatin1String(step)) > 0)
                    return false;
            }
            return true;
        }));
    }

    // Declared first, so it is in place before the other members are built and outlasts them.
    ScopedVirtualClock clock{kStart};
    TempXdg xdg;
    FakeBackend backend;
    QObject hubContext;
    // Counts hub signals, one for each applied part. Tests compare it with an earlier value where
    // a previous start has already raised it.
    int hubFired = 0;
};

} // namespace

TEST_F(CloudSyncTest, RemoteSettingsApplyOnlyWhenNewerThanTheAppliedClock) {
    signInAs(QStringLiteral("uid-a"));
    struct Case {
        const char *name;
        FakeJson updatedAt;
        bool applied;
    };
    const qint64 applied = kStart - 60'000;
    // Both accepted stamps fall on applied + 1 once cut to milliseconds, which is why a single
    // expected clock serves them. With applied ending in .000, .000999Z is cut back to applied and
    // counts as equal, while .001001Z becomes applied + 1.
    const Case cases[] = {
        {"equal", iso(applied), false},
        {"one ms later", iso(applied + 1), true},
        {"one ms earlier", iso(applied - 1), false},
        {"microseconds cut, not rounded", QString::fromStdString(iso(applied)).replace(QLatin1Char('Z'), QStringLiteral("999Z")).toStdString(), false},
        {"microseconds of the next ms", QString::fromStdString(iso(applied + 1)).replace(QLatin1Char('Z'), QStringLiteral("001Z")).toStdString(), true},
        {"missing", nullptr, false},
        {"not a text", applied + 1000, false},
        {"not a date", "yesterday", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putKv(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
        putKv(kSettingsClock, QString::number(applied));
        FakeJson settings = {{"themeMode", "light"}, {"offerEmail", " offers@example.org "}};
        if (!c.updatedAt.is_null())
            settings["updatedAt"] = c.updatedAt;
        remote(QStringLiteral("uid-a")) = {{"settings", settings}, {"favorites", inertFavorites()}};
        const int firedBefore = hubFired;

        restartFor(QStringLiteral("uid-a"));

        EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), c.applied ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_EQ(kv(kSettingsClock), QString::number(c.applied ? applied + 1 : applied));
        EXPECT_EQ(kv(QStringLiteral("user_offer_email")).has_value(), c.applied);
        EXPECT_EQ(hubFired - firedBefore, c.applied ? 1 : 0);
        if (c.applied) {
            EXPECT_EQ(kv(QStringLiteral("user_offer_email")), QStringLiteral("offers@example.org"));
            // The theme and the clock are set anew in each pass but this row is not; left behind,
            // it would make the next refused case look applied.
            sqlRun(db(), QStringLiteral("DELETE FROM kv WHERE key = 'user_offer_email'"));
        }
    }
    EXPECT_EQ(puts(), 0);
}

TEST_F(CloudSyncTest, ThemeFromTheCloudReachesTheObservableThroughTheReload) {
    signInAs(QStringLiteral("uid-a"));
    ThemeModeStore store;
    Observable<ThemeMode> themeMode(ThemeMode::Dark);
    int reloads = 0;
    sync().configure(
        [&store, &reloads]() -> QCoro::Task<ThemeMode> {
            // The observable gets its value from this reload of the stored word, not from the
            // answer itself, so store.load() has to see the row already written.
            ++reloads;
            co_return co_await store.load();
        },
        &themeMode);
    putKv(QStringLiteral("user_offer_email"), QStringLiteral("kept@example.org"));
    const FakeJson favorites = inertFavorites();

    // A known word is written and reaches the observable; a missing offer e-mail stays.
    remote(QStringLiteral("uid-a")) = {{"settings", {{"themeMode", "system"}, {"updatedAt", iso(kStart - 5000)}}},
                                       {"favorites", favorites}};
    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(themeMode.value(), ThemeMode::System);
    EXPECT_EQ(kv(QStringLiteral("user_offer_email")), QStringLiteral("kept@example.org"));
    EXPECT_EQ(reloads, 1);

    // An unknown word leaves the theme alone but still counts as applied; blanks delete the e-mail.
    remote(QStringLiteral("uid-a"))["settings"] = settingsPart("sepia", kStart - 4000, "   ");
    restartFor(QStringLiteral("uid-a"));
    // The theme stays as it was, yet the clock moves to the new stamp, so the same unknown word is
    // not tried again at the next pull.
    EXPECT_EQ(themeMode.value(), ThemeMode::System);
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("system"));
    EXPECT_FALSE(kv(QStringLiteral("user_offer_email")).has_value());
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart - 4000));

    // A theme mode that is not a text fails the whole application: nothing written, clock kept.
    remote(QStringLiteral("uid-a"))["settings"] = {{"themeMode", 1}, {"offerEmail", "new@example.org"},
                                                   {"updatedAt", iso(kStart - 3000)}};
    // The valid new e-mail in the same part must not get through either, and with the clock left
    // at kStart - 4000 a corrected part can still be applied later.
    const int firedBefore = hubFired;
    restartFor(QStringLiteral("uid-a"));
    EXPECT_FALSE(kv(QStringLiteral("user_offer_email")).has_value());
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart - 4000));
    EXPECT_EQ(hubFired, firedBefore);

    // The next well-formed answer is applied again (the failure did not leave the part locked).
    remote(QStringLiteral("uid-a"))["settings"] = settingsPart("light", kStart - 2000);
    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(themeMode.value(), ThemeMode::Light);
    EXPECT_EQ(hubFired, firedBefore + 1);
}

TEST_F(CloudSyncTest, RemoteFavouritesReplaceBothTablesAndFireTheHub) {
    signInAs(QStringLiteral("uid-a"));
    putFavorites({QStringLiteral("old")}, {{QStringLiteral("old"), QStringLiteral("t")}});
    const qint64 at = kStart - 10'000;
    remote(QStringLiteral("uid-a")) = {
        {"settings", settingsPart("dark", 1)},
        {"favorites", favoritesPart({"p1", "", "p2", "p1"},
                                    {"p1|t1", "|t", "p|", "nobar", "p2|a|b", "p1|t1", "a||"}, at)}};

    // The settings stamp of 1 ms is enough, since no clock has been stored yet; that accounts for
    // the first of the two hub signals.
    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(favProviders(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    // Keys are cut at the first bar and need text on both sides. |t, p| and nobar are dropped,
    // p2|a|b gives tariff a|b, and a|| gives provider a with tariff | and so stays; the repeated
    // p1|t1 leaves one row.
    EXPECT_EQ(favTariffs(), (QStringList{QStringLiteral("a||"), QStringLiteral("p1|t1"), QStringLiteral("p2|a|b")}));
    EXPECT_EQ(kv(kFavoritesClock), QString::number(at));
    EXPECT_EQ(hubFired, 2); // settings, then favourites

    // Without "updatedAt", or with a malformed list, the tables stay as they are.
    const FakeJson broken[] = {
        {{"favProviderIds", {"x"}}, {"favTariffKeys", FakeJson::array()}},
        {{"favProviderIds", {"x", 5}}, {"favTariffKeys", FakeJson::array()}, {"updatedAt", iso(at + 1)}},
        {{"favProviderIds", "x"}, {"favTariffKeys", FakeJson::array()}, {"updatedAt", iso(at + 1)}},
        {{"favProviderIds", {"x"}}, {"favTariffKeys", {"x|t", 7}}, {"updatedAt", iso(at + 1)}},
    };
    // One wrong element spoils the whole part: in the last entry the provider list is fine and
    // still is not written, because a number stands among the tariff keys.
    for (const FakeJson &favorites : broken) {
        SCOPED_TRACE(favorites.dump());
        remote(QStringLiteral("uid-a"))["favorites"] = favorites;
        restartFor(QStringLiteral("uid-a"));
        EXPECT_EQ(favProviders(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
        EXPECT_EQ(favTariffs().size(), 3);
        EXPECT_EQ(kv(kFavoritesClock), QString::number(at));
    }
    EXPECT_EQ(hubFired, 2);

    // Null members are empty lists.
    remote(QStringLiteral("uid-a"))["favorites"] = {{"favProviderIds", nullptr}, {"updatedAt", iso(at + 2)}};
    // The stamp at + 2 is newer than the clock, which the broken parts left at the value of at.
    // favTariffKeys is absent here and counts as empty too.
    restartFor(QStringLiteral("uid-a"));
    EXPECT_TRUE(favProviders().isEmpty());
    EXPECT_TRUE(favTariffs().isEmpty());
}

TEST_F(CloudSyncTest, TenSchedulesWithinTheDebounceGiveOnePairOfPuts) {
    signInAs(QStringLiteral("uid-a"));
    putKv(QStringLiteral("app_theme_mode"), QStringLiteral("system"));
    putKv(QStringLiteral("user_offer_email"), QStringLiteral("me@example.org"));
    putFavorites({QStringLiteral("p1"), QStringLiteral("p2")}, {{QStringLiteral("p1"), QStringLiteral("t1")}});

    // Each call starts the delay over. The last one is made at 360 ms and the loop ends at 400, so
    // the advance below stops at 360 + pushDebounceMs - 1, and the next millisecond is the due
    // one.
    for (int i = 0; i < 10; ++i) {
        scheduleUserCloudPush();
        clock->advance(40);
    }
    clock->advance(UserCloudSyncService::pushDebounceMs - 40 - 1);
    settle();
    EXPECT_EQ(puts(), 0);

    clock->advance(1);
    // The favourites go second, so their arrival means that the settings were sent before.
    ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
    settle();
    ASSERT_EQ(backend.requestCount("PUT", kSettingsPath), 1);
    ASSERT_EQ(backend.requestCount("PUT", kFavoritesPath), 1);
    const auto settings = backend.lastRequest("PUT", kSettingsPath);
    const auto favorites = backend.lastRequest("PUT", kFavoritesPath);
    EXPECT_LT(settings->sequence, favorites->sequence);
    // Compared byte for byte: the order of the keys is part of the check, and no updatedAt is
    // sent.
    EXPECT_EQ(settings->body, QByteArray(R"({"themeMode":"system","offerEmail":"me@example.org"})"));
    EXPECT_EQ(favorites->json(), FakeJson::parse(R"({"favProviderIds":["p1","p2"],"favTariffKeys":["p1|t1"]})"));
    EXPECT_TRUE(settings->header("Authorization").startsWith("Bearer "));
    EXPECT_EQ(fakeBearerAccount(*favorites), QStringLiteral("uid-a"));
    EXPECT_EQ(remote(QStringLiteral("uid-a"))["settings"]["themeMode"], "system");
    // A push needs no earlier start: nothing here called start(), and nothing was pulled.
    EXPECT_EQ(gets(), 0);
}

TEST_F(CloudSyncTest, NoPushWithoutAnAuthenticatedSession) {
    putKv(QStringLiteral("app_theme_mode"), QStringLiteral("light"));
    scheduleUserCloudPush(); // FirebaseBootstrap has no session
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QString());
    scheduleUserCloudPush(); // ready, but an empty uid
    clock->advance(1000);
    settle();
    EXPECT_EQ(puts(), 0);

    // Armed while authenticated, but the session is gone when the timer fires.
    signInAs(QStringLiteral("uid-a"));
    scheduleUserCloudPush();
    // The timer is already armed; the session has to be looked at again when it fires, not just
    // when the push is scheduled.
    FirebaseBootstrap::setReady(false);
    clock->advance(UserCloudSyncService::pushDebounceMs);
    settle();
    EXPECT_EQ(puts(), 0);
}

TEST_F(CloudSyncTest, ThemeSaveMovesTheClockSoAnOlderRemoteDoesNotWinAndPushesIt) {
    signInAs(QStringLiteral("uid-a"));
    remote(QStringLiteral("uid-a")) = {{"settings", settingsPart("dark", kStart - 1000)},
                                       {"favorites", inertFavorites()}};
    restartFor(QStringLiteral("uid-a"));
    ASSERT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("dark"));

    clock->advance(5000);
    ThemeModeStore store;
    runTask(store.save(ThemeMode::Light)); // reaches the sync through LocalSettingsSync
    // The save stamps the clock with the current virtual time, so the cloud has to be later than
    // kStart + 5000 to win.
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart + 5000));

    // Remote settings stamped between the last applied ones and the local change lose.
    remote(QStringLiteral("uid-a"))["settings"] = settingsPart("dark", kStart + 4999);
    // One millisecond before the armed push is due, so it is still pending when the restart comes.
    clock->advance(UserCloudSyncService::pushDebounceMs - 1);
    restartFor(QStringLiteral("uid-a")); // the restart cancels the armed push
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("light"));
    EXPECT_EQ(puts(), 0);

    runTask(store.save(ThemeMode::Light));
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
    EXPECT_EQ(backend.lastRequest("PUT", kSettingsPath)->json()["themeMode"], "light");
    EXPECT_EQ(remote(QStringLiteral("uid-a"))["settings"]["themeMode"], "light");
}

TEST_F(CloudSyncTest, AMissingPartAtStartPushesTheWholeLocalStateOnce) {
    signInAs(QStringLiteral("uid-a"));
    putFavorites({QStringLiteral("p1")}, {});
    // A null part counts as missing, and one missing part makes the push send both.
    remote(QStringLiteral("uid-a")) = {{"settings", settingsPart("light", kStart - 1000)}, {"favorites", nullptr}};

    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(gets(), 2); // the pull, then the check of what the backend lacks
    ASSERT_EQ(backend.requestCount("PUT", kSettingsPath), 1);
    ASSERT_EQ(backend.requestCount("PUT", kFavoritesPath), 1);
    EXPECT_EQ(remote(QStringLiteral("uid-a"))["favorites"]["favProviderIds"], FakeJson({"p1"}));
    EXPECT_EQ(remote(QStringLiteral("uid-a"))["settings"]["themeMode"], "light"); // applied first, then pushed
    EXPECT_TRUE(sync().isRunning());

    backend.clearLog();
    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(puts(), 0);
}

TEST_F(CloudSyncTest, PullsEveryFiveMinutesWhileRunning) {
    signInAs(QStringLiteral("uid-a"));
    remote(QStringLiteral("uid-a")) = {{"settings", settingsPart("dark", kStart - 1000)},
                                       {"favorites", favoritesPart(FakeJson::array(), FakeJson::array(), kStart - 1000)}};
    runTask(sync().start(QStringLiteral("uid-a")));
    EXPECT_EQ(gets(), 2);

    // The same account again changes nothing: no new pull.
    runTask(sync().start(QStringLiteral("uid-a")));
    EXPECT_EQ(gets(), 2);

    // A pull is done when its answer is logged; time moves on only then, so that no request
    // in flight meets its own time-out.
    LogCapture log;
    // The capture begins after the start, so the count of answers begins at 0 while gets() already
    // stands at 2.
    const auto answered = [&log] {
        return int(log.lines().filter(QStringLiteral("GET /api/v1/me/sync -> ")).size());
    };
    clock->advance(kPollMs - 1);
    settle();
    EXPECT_EQ(gets(), 2);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return answered() == 1; }));
    EXPECT_EQ(gets(), 3);

    // Only the favourites have a newer stamp, so the hub signal waited for below comes from them;
    // the settings, still at kStart - 1000, are not applied again.
    remote(QStringLiteral("uid-a"))["favorites"] = favoritesPart({"p9"}, FakeJson::array(), kStart + 1);
    const int firedBefore = hubFired;
    clock->advance(kPollMs);
    ASSERT_TRUE(waitUntil([&] { return hubFired > firedBefore; }));
    EXPECT_EQ(favProviders(), QStringList{QStringLiteral("p9")});
    EXPECT_EQ(gets(), 4);
    ASSERT_TRUE(waitUntil([&] { return answered() == 2; }));

    // A pull that hangs does not hold up the next one; it times out on its own.
    backend.enqueue("GET", kSyncPath, FakeResponse::silence());
    // The queued silence serves one request, the fifth. The sixth gets the normal answer and is
    // the third one logged.
    clock->advance(kPollMs);
    ASSERT_TRUE(backend.waitForRequests("GET", kSyncPath, 5));
    clock->advance(kPollMs);
    ASSERT_TRUE(waitUntil([&] { return answered() == 3; }));
    // The virtual clock jumps past both of the exchange's deadlines at once: when the client has
    // not yet heard that its request went out, the connect deadline cuts it first (a socket
    // failure), else the answer's deadline does. Either way it ended on its own.
    EXPECT_TRUE(log.contains(QStringLiteral("GET /api/v1/me/sync timeout"))
                || log.contains(QStringLiteral("GET /api/v1/me/sync socket: Connection timed out")));
    EXPECT_EQ(gets(), 6);
    EXPECT_EQ(puts(), 0);
}

TEST_F(CloudSyncTest, AnAccountSwitchAppliesTheNewAccountsOlderData) {
    const QString a = QStringLiteral("uid-a");
    const QString b = QStringLiteral("uid-b");
    remote(a) = {{"settings", settingsPart("light", kStart + 50'000, "a@example.org")},
                 {"favorites", favoritesPart({"pa"}, {"pa|ta"}, kStart + 50'000)}};
    // B's data is older than what was applied for A; it must still be applied after the switch.
    remote(b) = {{"settings", settingsPart("system", kStart - 50'000, "b@example.org")},
                 {"favorites", favoritesPart({"pb"}, FakeJson::array(), kStart - 50'000)}};
    Observable<ThemeMode> themeMode(ThemeMode::Dark);
    ThemeModeStore store;
    sync().configure([&store] { return store.load(); }, &themeMode);

    signInAs(a);
    // A leaves the clocks at kStart + 50'000. Unless the switch to B cleared them, B's stamps, 100
    // seconds older, would be refused.
    runTask(sync().start(a));
    ASSERT_EQ(themeMode.value(), ThemeMode::Light);
    ASSERT_EQ(favProviders(), QStringList{QStringLiteral("pa")});

    signInAs(b);
    // The uid changes within the publish call, while the pull runs detached; hence the direct
    // check of uid() and the wait for the rows.
    signInState(b);
    EXPECT_EQ(sync().uid(), b);
    ASSERT_TRUE(waitUntil([&] { return favProviders() == QStringList{QStringLiteral("pb")}; }));
    EXPECT_EQ(themeMode.value(), ThemeMode::System);
    EXPECT_EQ(kv(QStringLiteral("user_offer_email")), QStringLiteral("b@example.org"));
    EXPECT_TRUE(favTariffs().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return gets() == 4; }));
    settle();
    EXPECT_EQ(puts(), 0); // nothing of A's reached B
    EXPECT_EQ(remote(b)["favorites"]["favProviderIds"], FakeJson({"pb"}));
    EXPECT_TRUE(sync().isRunning());

    // A new snapshot of the same account changes nothing; a sign-out stops the sync and its timers.
    AuthSnapshot renamed = AuthStateNotifier::instance().snapshot();
    renamed.displayName = QStringLiteral("B");
    AuthStateNotifier::instance().publish(renamed);
    EXPECT_EQ(gets(), 4);
    signInState(std::nullopt);
    EXPECT_FALSE(sync().isRunning());
    EXPECT_FALSE(sync().uid().has_value());
    clock->advance(2 * kPollMs);
    settle();
    EXPECT_EQ(gets(), 4);

    // The same account after a process restart keeps its clocks.
    UserCloudSyncService::resetForTesting();
    // The reset clears the service in memory while the rows stay in the database, so the clock
    // read below is still B's.
    restartFor(b);
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart - 50'000));
    EXPECT_EQ(themeMode.value(), ThemeMode::System);

    // Back to A: A's data is applied again.
    signInAs(a);
    restartFor(a);
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("light"));
    EXPECT_EQ(favProviders(), QStringList{QStringLiteral("pa")});
}

TEST_F(CloudSyncTest, AnAnswerForThePreviousAccountIsDropped) {
    const QString a = QStringLiteral("uid-a");
    const QString b = QStringLiteral("uid-b");
    remote(a) = {{"settings", settingsPart("dark", kStart - 1000)},
                 {"favorites", favoritesPart({"pa"}, FakeJson::array(), kStart - 1000)}};
    remote(b) = {{"settings", settingsPart("system", kStart - 2000)},
                 {"favorites", favoritesPart({"pb"}, FakeJson::array(), kStart - 2000)}};
    signInAs(a);
    runTask(sync().start(a));

    // A's periodic pull is slow to answer; meanwhile the user becomes B.
    backend.enqueue("GET", kSyncPath,
                    FakeResponse::json({{"settings", settingsPart("light", kStart + 1000)},
                                        {"favorites", favoritesPart({"late"}, FakeJson::array(), kStart + 1000)}})
                        .withDelay(400));
    // The delayed answer carries stamps newer than both accounts' clocks, so the comparison of
    // stamps would let it in; it has to be dropped because it was asked for A.
    clock->advance(kPollMs);
    ASSERT_TRUE(backend.waitForRequests("GET", kSyncPath, 3));
    signInAs(b);
    signInState(b);
    ASSERT_TRUE(waitUntil([&] { return favProviders() == QStringList{QStringLiteral("pb")}; }));
    // The late answer must have arrived before the checks; without this wait they could pass
    // merely because it was still on its way.
    ASSERT_TRUE(waitUntil([&] { return backend.queuedAnswers() == 0 && backend.openConnections() == 0; }));
    settle();
    EXPECT_EQ(favProviders(), QStringList{QStringLiteral("pb")});
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("system"));
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart - 2000));
}

// What ends the account's sync while its theme reload is suspended.
enum class ReloadOvertaken { SignOut, OtherAccount, ResetAndReconfigure };

class CloudSyncReloadRaceTest : public CloudSyncTest, public ::testing::WithParamInterface<ReloadOvertaken> {};

TEST_P(CloudSyncReloadRaceTest, AThemeReloadThatOutlivesItsAccountIsNotApplied) {
    const QString a = QStringLiteral("uid-a");
    const QString b = QStringLiteral("uid-b");
    remote(a) = {{"settings", settingsPart("light", kStart - 1000)}, {"favorites", inertFavorites()}};
    // B has nothing to apply (no "updatedAt") and nothing to push.
    remote(b) = {{"settings", {{"themeMode", "system"}}}, {"favorites", inertFavorites()}};
    Observable<ThemeMode> themeMode(ThemeMode::Dark);
    bool reloading = false;
    const auto slowReload = [&reloading]() -> QCoro::Task<ThemeMode> {
        // Set before the wait, so the test knows that the reload has begun and is now held by the
        // virtual clock.
        reloading = true;
        co_await AppClock::delay(1000);
        co_return ThemeMode::Light;
    };
    sync().configure(slowReload, &themeMode);
    signInAs(a);
    // Not run to its end here: the reload inside it waits for virtual time, which moves only
    // further down.
    QCoro::Task<> starting = sync().start(a);
    ASSERT_TRUE(waitUntil([&] { return reloading; }));
    // The row is written before the reload, so the account's end does not take it back; what is
    // held back is the observable and the hub signal.
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("light"));

    switch (GetParam()) {
    case ReloadOvertaken::SignOut:
        signInState(std::nullopt);
        break;
    case ReloadOvertaken::OtherAccount:
        signInAs(b);
        signInState(b);
        // A's first pull is one request, its start being held before the check; B's pull and check
        // make three.
        ASSERT_TRUE(waitUntil([&] { return gets() == 3 && backend.openConnections() == 0; }));
        break;
    case ReloadOvertaken::ResetAndReconfigure:
        UserCloudSyncService::resetForTesting();
        // The replacement returns System, so the final check for Dark rules out both the old
        // reload's Light and a value from the new one.
        sync().configure([]() -> QCoro::Task<ThemeMode> { co_return ThemeMode::System; }, &themeMode);
        break;
    }
    clock->advance(1000);
    // The coroutine refers to reloading and themeMode, so it has to end before this body does.
    // Only then do the checks mean that its result was dropped.
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
    settle();
    EXPECT_EQ(themeMode.value(), ThemeMode::Dark);
    EXPECT_EQ(hubFired, 0);
}

INSTANTIATE_TEST_SUITE_P(Overtaken, CloudSyncReloadRaceTest,
                         ::testing::Values(ReloadOvertaken::SignOut, ReloadOvertaken::OtherAccount,
                                           ReloadOvertaken::ResetAndReconfigure),
                         [](const ::testing::TestParamInfo<ReloadOvertaken> &info) -> std::string {
                             switch (info.param) {
                             case ReloadOvertaken::SignOut:
                                 return "SignOut";
                             case ReloadOvertaken::OtherAccount:
                                 return "OtherAccount";
                             case ReloadOvertaken::ResetAndReconfigure:
                                 break;
                             }
                             return "ResetAndReconfigure";
                         });

TEST_F(CloudSyncTest, FailingAnswersLeaveLocalDataAlone) {
    signInAs(QStringLiteral("uid-a"));
    struct Case {
        const char *name;
        FakeResponse answer;
        bool staysRunning;
    };
    const Case cases[] = {
        {"401", FakeResponse::json({{"error", "unauthorized"}}, 401), true},
        {"500", FakeResponse::text(QStringLiteral("boom"), 500), true},
        {"not JSON", FakeResponse::text(QStringLiteral("<html>"), 200), false},
        {"not an object", FakeResponse::json(FakeJson::array(), 200), false},
    };
    putKv(QStringLiteral("app_theme_mode"), QStringLiteral("light"));
    // Any real stamp would be later than 5, so a wrongly applied answer would show in this row.
    putKv(kSettingsClock, QStringLiteral("5"));
    putFavorites({QStringLiteral("p1")}, {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearLog();
        // A standing answer, unlike enqueue(), so the pull and the check both receive it, as does
        // the scheduled pull.
        backend.setAnswer("GET", kSyncPath, c.answer);
        restartFor(QStringLiteral("uid-a"));
        EXPECT_EQ(gets(), 2);
        // When the check's answer cannot be used, nothing is known to be missing, and so nothing
        // is pushed.
        EXPECT_EQ(puts(), 0);
        // A refusal by status leaves the sync running; a 200 whose body is not a snapshot ends it,
        // and its periodic pulls with it.
        EXPECT_EQ(sync().isRunning(), c.staysRunning);
        EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("light"));
        EXPECT_EQ(kv(kSettingsClock), QStringLiteral("5"));
        EXPECT_EQ(favProviders(), QStringList{QStringLiteral("p1")});
        // Only a running sync pulls on schedule.
        clock->advance(kPollMs);
        if (c.staysRunning) {
            ASSERT_TRUE(backend.waitForRequests("GET", kSyncPath, 3));
        }
        settle();
        EXPECT_EQ(gets(), c.staysRunning ? 3 : 2);
    }
    EXPECT_EQ(hubFired, 0);

    // A refused first PUT is an answer, not a failure: the second is still sent.
    backend.clearAnswers();
    backend.clearLog();
    backend.setAnswer("PUT", kSettingsPath, FakeResponse::text(QStringLiteral("boom"), 500));
    // The last case has left the sync stopped, which does not hold back a push.
    scheduleUserCloudPush();
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
}

TEST_F(CloudSyncTest, AnAnswerThatIsNotTheSnapshotJsonIsLoggedAsAFormatError) {
    signInAs(QStringLiteral("uid-a"));
    // Each body carries the word private, so that a log line quoting it can be told. The error has
    // to be logged without the content.
    const QList<std::pair<const char *, FakeResponse>> answers = {
        {"HTML", FakeResponse::text(QStringLiteral("<html>private-page</html>"), 200, "text/html")},
        {"a list", FakeResponse::json(FakeJson::array({"private-item"}))},
        {"cut short", FakeResponse::bytes(R"({"settings": {"themeMode": "private-)", 200, "application/json")},
    };
    for (const auto &[name, answer] : answers) {
        backend.setAnswer("GET", kSyncPath, answer);
        LogCapture log;
        restartFor(QStringLiteral("uid-a"));
        const QStringList lines = log.lines().filter(QStringLiteral("sync: GET /api/v1/me/sync format error: "));
        EXPECT_EQ(lines.size(), 2) << name << ' ' << log.lines().join(QLatin1Char('\n')).toStdString(); // the pull and the check before pushing
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QLatin1String("private"))) << line.toStdString();
    }

    // An object whose sections have the wrong type: each such section is a format error.
    backend.setAnswer("GET", kSyncPath, FakeResponse::json(FakeJson{{"settings", "private-s"}, {"favorites", FakeJson::array({"private-f"})}}));
    LogCapture log;
    restartFor(QStringLiteral("uid-a"));
    const QStringList lines = log.lines().filter(QStringLiteral("sync: GET /api/v1/me/sync format error: "));
    // One line for each section, naming the type found and not the value.
    EXPECT_EQ(lines, QStringList({QStringLiteral("sync: GET /api/v1/me/sync format error: \"settings\" is string, not an object"),
                                  QStringLiteral("sync: GET /api/v1/me/sync format error: \"favorites\" is array, not an object")}))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CloudSyncTest, SyncRequestsNeverFollowARedirectToAnotherOrigin) {
    // A second listener has its own port, and that alone makes it another origin.
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    signInAs(QStringLiteral("uid-a"));
    putKv(QStringLiteral("user_offer_email"), QStringLiteral("me@example.org"));
    putFavorites({QStringLiteral("p1")}, {});

    LogCapture log;
    backend.setAnswer("GET", kSyncPath, FakeResponse::redirect(302, other.baseUrl() + kSyncPath));
    restartFor(QStringLiteral("uid-a"));
    EXPECT_EQ(gets(), 2);
    backend.clearAnswers();

    // Each PUT redirected in turn: the settings first, then (the settings taken) the favourites.
    backend.enqueue("PUT", kSettingsPath, FakeResponse::redirect(307, other.baseUrl() + kSettingsPath));
    // 307 and, further down, 308 keep the method and the body, so a client that followed them
    // would hand the e-mail or the favourites to the other host.
    scheduleUserCloudPush();
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("api: PUT /api/v1/me/sync/settings redirect refused: ")); }));
    // Queued after the first refusal has been logged; the settings have no redirect left in their
    // queue and are taken this time.
    backend.enqueue("PUT", kFavoritesPath, FakeResponse::redirect(308, other.baseUrl() + kFavoritesPath));
    scheduleUserCloudPush();
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("api: PUT /api/v1/me/sync/favorites redirect refused: ")); }));

    EXPECT_EQ(log.lines().filter(QStringLiteral("api: GET /api/v1/me/sync redirect refused: ")).size(), 2);
    EXPECT_EQ(other.requestCount(), 0);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("me@example.org")) || line.contains(QLatin1String("Bearer"))) << line.toStdString();
}

TEST_F(CloudSyncTest, OfflineStartStopsPeriodicPullsButPushesStillGo) {
    signInAs(QStringLiteral("uid-a"));
    putKv(QStringLiteral("app_theme_mode"), QStringLiteral("light"));
    putFavorites({QStringLiteral("p1")}, {});
    // The port is kept so that the backend can come back at the address the client was given.
    const quint16 port = backend.port();
    backend.close();

    restartFor(QStringLiteral("uid-a"));
    EXPECT_FALSE(sync().isRunning());
    EXPECT_EQ(sync().uid(), QStringLiteral("uid-a"));
    EXPECT_EQ(kv(QStringLiteral("app_theme_mode")), QStringLiteral("light"));
    EXPECT_EQ(favProviders(), QStringList{QStringLiteral("p1")});

    // A push while offline is dropped quietly.
    scheduleUserCloudPush();
    clock->advance(UserCloudSyncService::pushDebounceMs);
    settle();

    ASSERT_TRUE(backend.listen(port));
    clock->advance(kPollMs);
    settle();
    EXPECT_EQ(gets(), 0);

    scheduleUserCloudPush();
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
    EXPECT_EQ(remote(QStringLiteral("uid-a"))["favorites"]["favProviderIds"], FakeJson({"p1"}));

    // The sign-in state bringing another account starts the sync again.
    signInAs(QStringLiteral("uid-b"));
    signInState(QStringLiteral("uid-b"));
    // uid-b has nothing in the cloud, so its start adds two GETs and two PUTs to the two PUTs
    // already sent for uid-a.
    ASSERT_TRUE(waitUntil([&] { return sync().isRunning() && gets() == 2 && puts() == 4; }));
}

TEST_F(CloudSyncTest, StartNeedsAFirebaseAppAUidAndASession) {
    runTask(sync().start(QString()));
    // A refused start leaves no uid behind, which is how it is told from a start that failed to
    // connect.
    EXPECT_FALSE(sync().uid().has_value());

    FirebaseCore::resetForTesting();
    runTask(sync().start(QStringLiteral("uid-a")));
    EXPECT_FALSE(sync().uid().has_value());
    // A refused start does not follow the sign-in state either.
    signInState(QStringLiteral("uid-b"));
    EXPECT_FALSE(sync().uid().has_value());

    // With an app but no session, the sync runs without any request.
    FirebaseOptions options;
    options.apiKey = QStringLiteral("test-key");
    options.projectId = QStringLiteral("thepelora");
    options.pointAllHostsAt(backend.baseUrl());
    runTask(FirebaseCore::initializeApp(options));
    // No sign-in was done in this test, so there is no session; the sync counts as running and
    // lets the period pass without asking.
    runTask(sync().start(QStringLiteral("uid-a")));
    EXPECT_TRUE(sync().isRunning());
    clock->advance(kPollMs);
    settle();
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(CloudSyncTest, StartUpConnectsTheThemeStoreAndTheSignInState) {
    const QString a = QStringLiteral("uid-a");
    const QString b = QStringLiteral("uid-b");
    remote(a) = {{"settings", settingsPart("light", kStart - 1000)}, {"favorites", inertFavorites()}};
    remote(b) = {{"settings", settingsPart("system", kStart - 9000)}, {"favorites", inertFavorites()}};
    StartupSteps steps = StartupSteps::defaults();

    const std::shared_ptr<ThemeModeStore> store = steps.createThemeModeStore();
    Observable<ThemeMode> themeMode(ThemeMode::Dark);
    runTask(steps.configureCloudSync([store] { return store->load(); }, &themeMode));
    signInAs(a);
    runTask(steps.startCloudSync(a));
    EXPECT_EQ(themeMode.value(), ThemeMode::Light);

    clock->advance(1000);
    runTask(store->save(ThemeMode::Dark));
    EXPECT_EQ(kv(kSettingsClock), QString::number(kStart + 1000));
    clock->advance(UserCloudSyncService::pushDebounceMs);
    ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
    // The push for A has to be over before the session changes, or its requests could still be
    // under way when B signs in.
    ASSERT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));

    // A new sign-in snapshot restarts the sync for its uid; a snapshot without uid stops it.
    signInAs(b);
    // The notifier works out the snapshot from the session; it is not made by hand as in
    // signInState().
    runTask(AuthStateNotifier::instance().refresh());
    EXPECT_EQ(sync().uid(), b);
    // B's stamp, kStart - 9000, is older than A's clock of kStart + 1000 and is applied all the
    // same, as the switch starts B's clocks afresh.
    ASSERT_TRUE(waitUntil([&] { return themeMode.value() == ThemeMode::System; }));
    AuthStateNotifier::instance().publish(AuthSnapshot::guest());
    EXPECT_FALSE(sync().uid().has_value());
}

TEST_F(CloudSyncTest, FakeSyncRoutesKeepStatePerBearerAccount) {
    ApiClient client;
    EXPECT_EQ(runTask(client.get(kSyncPath)).statusCode, 401);
    // This token holds no account the fake could decode, so the token's text itself names the
    // account, as the last check shows.
    const TextMap opaque{{QStringLiteral("Authorization"), QStringLiteral("Bearer opaque-token")}};
    EXPECT_EQ(runTask(client.putJson(kSettingsPath, {{"themeMode", "light"}, {"offerEmail", ""}}, opaque)).statusCode, 200);
    // A number in the provider list gets 400 and stores nothing, so the section reads back as null
    // below.
    EXPECT_EQ(runTask(client.putJson(kFavoritesPath, {{"favProviderIds", {1}}, {"favTariffKeys", FakeJson::array()}}, opaque)).statusCode,
              400);
    const ApiResponse snapshot = runTask(client.get(kSyncPath, opaque));
    const FakeJson body = FakeJson::parse(snapshot.body.toStdString());
    EXPECT_EQ(body["settings"]["themeMode"], "light");
    EXPECT_TRUE(body["favorites"].is_null());
    EXPECT_TRUE(remote(QStringLiteral("opaque-token")).contains("settings"));
    client.close();
}

// A push answered 200 by something that is not the backend stored nothing (whatever the body's
// shape: only the backend's own list read back shows a push stored): the favourite stays
// unpushed, so an older cloud list pulled afterwards does not overwrite it, and the next push
// carries it.
TEST_F(CloudSyncTest, APushAnsweredByAPortalOrACutBodyKeepsTheFavouriteUnpushed) {
    const QString uid = QStringLiteral("uid-a");
    const QString favourite = QStringLiteral("bystryi-most");
    const struct {
        const char *name;
        FakeResponse answer;
    } cases[] = {
        {"portal page", FakeResponse::text(QStringLiteral("<html><body>Accept terms</body></html>"), 200, "text/html")},
        {"cut body", FakeResponse::bytes(R"({"ok": tr)", 200, "application/json")},
        {"empty 200", FakeResponse::empty(200)},
        {"not an object", FakeResponse::json(FakeJson::array(), 200)},
        {"an object of another shape", FakeResponse::json({{"data", 5}, {"items", "none"}, {"id", 7}}, 200)},
        {"an empty object", FakeResponse::json(FakeJson::object(), 200)},
    };
    signInAs(uid);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cloud holds an older list without it, newer than anything applied here.
        remote(uid)["favorites"] = favoritesPart(FakeJson::array(), FakeJson::array(), kStart + 1000);
        // toggleProvider() below flips the entry, so the row from the previous pass has to go or
        // it would be removed instead of added. The clock is set back as well.
        sqlRun(db(), QStringLiteral("DELETE FROM fav_provider"));
        putKv(kFavoritesClock, QStringLiteral("0"));
        runTask(FavoritesStore().toggleProvider(favourite));
        ASSERT_EQ(favProviders(), QStringList{favourite});

        backend.clearLog();
        // Just the favourites get the odd answer; the settings PUT of the same push is taken as
        // usual.
        backend.setAnswer("PUT", kFavoritesPath, c.answer);
        scheduleUserCloudPush();
        clock->advance(UserCloudSyncService::pushDebounceMs);
        ASSERT_TRUE(backend.waitForRequests("PUT", kFavoritesPath));
        // Lets the push judge the answer it got; the arrival of the request alone does not mean
        // that it has.
        settle();

        backend.clearAnswers();
        // The restart pulls first, and the pull must leave the unpushed row alone; the step after
        // it then sends the favourite, now to a backend that stores it.
        restartFor(uid);
        settle();
        EXPECT_EQ(favProviders(), QStringList{favourite});
        EXPECT_EQ(remote(uid)["favorites"]["favProviderIds"], FakeJson::array({favourite.toStdString()}));
        // The mark is a row that exists while something is unsent; the stored push has removed it.
        EXPECT_FALSE(kv(QString(LocalDbKv::favoritesUnpushed)).has_value());
    }
}
