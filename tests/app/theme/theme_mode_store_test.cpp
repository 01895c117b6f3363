/*
 * Checks how the theme mode is kept in the kv row 'app_theme_mode' and how a save is passed on to
 * settings sync. The fixture writes and reads that row with plain SQL, so the store is checked
 * against the database and not against itself. A recording sync hook logs the order of the steps,
 * and a virtual clock holds a save at its delay so the state in between can be seen.
 */
#include "fakes/virtual_clock.h"
#include "app/data/db_test_fixture.h"
#include "data/local_settings_sync.h"
#include "sync/user_cloud_sync_service.h"
#include "theme/theme_mode_store.h"
#include "utils/app_clock.h"

namespace {

// Logs the sync calls in order. The bump entry includes the row as stored at that moment, which
// proves that the row was written before the bump began.
class RecordingSettingsSync : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override {
        calls << QStringLiteral("bump:") + storedMode();
        // The pause separates "bump:" from "bumped": a save that did not await the bump would log
        // "push" between them.
        co_await AppClock::delay(10);
        calls << QStringLiteral("bumped");
    }
    void scheduleUserCloudPush() override { calls << QStringLiteral("push"); }

    static QString storedMode() {
        QSqlQuery q = sqlRun(runTask(AppLocalDb::instance().init()), QStringLiteral("SELECT value FROM kv WHERE key = 'app_theme_mode'"));
        // "-" stands for a row that does not exist, which differs from a row holding an empty
        // text.
        return q.next() ? q.value(0).toString() : QStringLiteral("-");
    }

    QStringList calls;
};

class ThemeStoreTest : public DbTest {
protected:
    void putRow(const QString &value) {
        sqlRun(openDb(), QStringLiteral("INSERT OR REPLACE INTO kv (key, value) VALUES ('app_theme_mode', ?)"), {value});
    }
    ThemeModeStore store;
};

} // namespace

TEST_F(ThemeStoreTest, LoadReadsTheThreeWordsAndDefaultsToDark) {
    // No row has been written yet, so this is the default for an absent value.
    EXPECT_EQ(runTask(store.load()), ThemeMode::Dark);
    struct Case {
        QString row;
        ThemeMode expected;
    };
    // Matching is exact: another letter case or a leading space makes the word unknown, and
    // unknown words give Dark.
    const Case cases[] = {{QStringLiteral("light"), ThemeMode::Light}, {QStringLiteral("system"), ThemeMode::System},
                          {QStringLiteral("dark"), ThemeMode::Dark},   {QStringLiteral("Dark"), ThemeMode::Dark},
                          {QStringLiteral("System"), ThemeMode::Dark}, {QStringLiteral("LIGHT"), ThemeMode::Dark},
                          {QStringLiteral(""), ThemeMode::Dark},                {QStringLiteral(" light"), ThemeMode::Dark}};
    for (const Case &c : cases) {
        putRow(c.row);
        EXPECT_EQ(runTask(store.load()), c.expected) << c.row.toStdString();
        EXPECT_EQ(runTask(store.loadOrDefault()), c.expected) << c.row.toStdString();
    }
}

TEST_F(ThemeStoreTest, SaveWritesRowThenBumpsClockThenSchedulesPush) {
    auto hooks = std::make_shared<RecordingSettingsSync>();
    LocalSettingsSync::setInstance(hooks);
    ScopedVirtualClock clock;

    auto saving = store.save(ThemeMode::System);
    // The save runs up to the bump's delay as soon as it is called, before anyone awaits it. By
    // then the row already says "system", and no push has been scheduled.
    EXPECT_EQ(hooks->calls, QStringList{QStringLiteral("bump:system")});
    // Virtual time moves only when advanced, so the 10 ms must pass before the task is waited for.
    clock->advance(10);
    runTask(std::move(saving));
    EXPECT_EQ(hooks->calls, (QStringList{QStringLiteral("bump:system"), QStringLiteral("bumped"), QStringLiteral("push")}));
    EXPECT_EQ(runTask(store.load()), ThemeMode::System);

    // The save is started, time is advanced, and only then is it awaited; awaiting first would
    // suspend before the line that advances the clock. The lambda object lives until the full
    // statement ends, so its captures stay valid while the coroutine runs.
    runTask([&]() -> QCoro::Task<> {
        auto next = store.save(ThemeMode::Light);
        clock->advance(10);
        co_await std::move(next);
    }());
    EXPECT_EQ(runTask(store.load()), ThemeMode::Light);
}

// Without a session the cloud sync only moves its clock: there is nobody to push for.
TEST_F(ThemeStoreTest, SaveReachesTheCloudSyncByDefault) {
    ScopedVirtualClock clock(1'700'000'000'000);
    runTask(store.save(ThemeMode::Dark));
    // '_' sorts before 'a' in ASCII, so the clock row comes first. Its value equals the virtual
    // start time, as nothing advanced the clock.
    EXPECT_EQ(rows(QStringLiteral("SELECT key, value FROM kv WHERE key IN ('app_theme_mode', '%1') ORDER BY key")
                       .arg(LocalDbKv::settingsSyncAppliedMs)),
              (QStringList{QStringLiteral("_sync_settings_applied_ms|1700000000000"), QStringLiteral("app_theme_mode|dark")}));
}
