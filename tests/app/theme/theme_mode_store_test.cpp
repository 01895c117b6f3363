#include "fakes/virtual_clock.h"
#include "app/data/db_test_fixture.h"
#include "sync/user_cloud_sync_hooks.h"
#include "theme/theme_mode_store.h"
#include "utils/app_clock.h"

namespace {

class RecordingHooks : public UserCloudSyncHooks {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override {
        calls << QStringLiteral("bump:") + storedMode();
        co_await AppClock::delay(10);
        calls << QStringLiteral("bumped");
    }
    void scheduleUserCloudPush() override { calls << QStringLiteral("push"); }

    static QString storedMode() {
        QSqlQuery q = sqlRun(runTask(AppLocalDb::instance().init()), QStringLiteral("SELECT value FROM kv WHERE key = 'app_theme_mode'"));
        return q.next() ? q.value(0).toString() : QStringLiteral("-");
    }

    QStringList calls;
};

class ThemeStoreTest : public DbTest {
protected:
    void TearDown() override {
        UserCloudSyncHooks::setInstance(nullptr);
        DbTest::TearDown();
    }
    void putRow(const QString &value) {
        sqlRun(openDb(), QStringLiteral("INSERT OR REPLACE INTO kv (key, value) VALUES ('app_theme_mode', ?)"), {value});
    }
    ThemeModeStore store;
};

} // namespace

TEST_F(ThemeStoreTest, LoadReadsTheThreeWordsAndDefaultsToDark) {
    EXPECT_EQ(runTask(store.load()), ThemeMode::Dark);
    struct Case {
        QString row;
        ThemeMode expected;
    };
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
    auto hooks = std::make_shared<RecordingHooks>();
    UserCloudSyncHooks::setInstance(hooks);
    ScopedVirtualClock clock;

    auto saving = store.save(ThemeMode::System);
    EXPECT_EQ(hooks->calls, QStringList{QStringLiteral("bump:system")});
    clock->advance(10);
    runTask(std::move(saving));
    EXPECT_EQ(hooks->calls, (QStringList{QStringLiteral("bump:system"), QStringLiteral("bumped"), QStringLiteral("push")}));
    EXPECT_EQ(runTask(store.load()), ThemeMode::System);

    runTask([&]() -> QCoro::Task<> {
        auto next = store.save(ThemeMode::Light);
        clock->advance(10);
        co_await std::move(next);
    }());
    EXPECT_EQ(runTask(store.load()), ThemeMode::Light);
}

TEST_F(ThemeStoreTest, DefaultHooksDoNothing) {
    runTask(store.save(ThemeMode::Dark));
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM kv WHERE key = 'app_theme_mode'")), QStringList{QStringLiteral("dark")});
}
