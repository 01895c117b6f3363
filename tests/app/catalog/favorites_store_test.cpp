/*
 * Exercises the favourites store against a real database in a temporary data folder. A toggle
 * writes its row, then makes the hub signal and schedules a cloud push; the fixture counts both
 * and snapshots the provider rows at each signal. Reads and failed calls must leave those counters
 * untouched.
 */
#include "app/catalog/catalog_test_support.h"
#include "app/identity/identity_test_support.h"

#include "catalog/favorites_store.h"
#include "data/local_settings_sync.h"
#include "sync/user_local_data_hub.h"

namespace {

// Counts the cloud pushes the favourites schedule.
class FavoritesPushRecorder : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override { ++pushes; }
    int pushes = 0;
};

class FavoritesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
        // The recorder has to be in place before the first toggle, because pushes are counted only
        // on the installed instance.
        LocalSettingsSync::setInstance(recorder);
        QObject::connect(&UserLocalDataHub::instance(), &ObservableBase::changed, &hubContext, [this] {
            ++hubSignals;
            // The change is in the database by the time listeners hear of it.
            rowsAtSignal << providerRows().join(u',');
        });
    }

    static QSqlDatabase favDb() { return runTask(AppLocalDb::instance().init()); }
    static QStringList providerRows() {
        // Sorted, so that comparisons don't depend on the order SQLite returns rows in.
        QSqlQuery q = sqlRun(favDb(), QStringLiteral("SELECT id FROM fav_provider ORDER BY id"));
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    }

    TempXdg xdg;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FavoritesPushRecorder> recorder = std::make_shared<FavoritesPushRecorder>();
    // Context object of the hub connection: the hub is shared across tests, and destroying this
    // with the fixture disconnects the lambda, which captures this.
    QObject hubContext;
    int hubSignals = 0;
    QStringList rowsAtSignal;
    FavoritesStore store;
};

} // namespace

TEST_F(FavoritesStoreTest, TogglingTwiceLeavesNoRowAndSignalsAndSchedulesEachTime) {
    // Started together, before the database is even open: the second sees the first's row.
    Running<bool> first([](FavoritesStore s) -> QCoro::Task<bool> {
        // The store comes in as a parameter because the coroutine frame keeps its own copy. A
        // capture would live in the temporary lambda, which is gone once this statement ends,
        // while the task may still be suspended.
        co_await s.toggleProvider(QStringLiteral("p1"));
        co_return true;
    }(store));
    Running<bool> second([](FavoritesStore s) -> QCoro::Task<bool> {
        co_await s.toggleProvider(QStringLiteral("p1"));
        co_return true;
    }(store));
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(second.finish());
    EXPECT_FALSE(first.error());
    EXPECT_FALSE(second.error());
    EXPECT_TRUE(providerRows().isEmpty());
    EXPECT_EQ(hubSignals, 2);
    EXPECT_EQ(recorder->pushes, 2);
    // The first signal saw the row p1; the second saw no rows, and joining an empty list gives an
    // empty string.
    EXPECT_EQ(rowsAtSignal, (QStringList{QStringLiteral("p1"), QString()}));

    // One toggle adds; the id is taken as given, spaces and all.
    runTask(store.toggleProvider(QStringLiteral(" p2")));
    EXPECT_TRUE(runTask(store.isProviderFavorite(QStringLiteral(" p2"))));
    EXPECT_FALSE(runTask(store.isProviderFavorite(QStringLiteral("p2"))));
    EXPECT_FALSE(runTask(store.isProviderFavorite(QStringLiteral("p1"))));
    EXPECT_EQ(runTask(store.getProviderIds()), QSet<QString>{QStringLiteral(" p2")});
    EXPECT_EQ(hubSignals, 3);
    EXPECT_EQ(recorder->pushes, 3);
}

TEST_F(FavoritesStoreTest, ReadsFavouriteTariffsAsTariffKeys) {
    EXPECT_TRUE(runTask(store.getTariffKeys()).isEmpty());
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("p1"), QStringLiteral("t1")},
        {QStringLiteral("p1"), QStringLiteral("t2")},
        {QStringLiteral("p2"), QStringLiteral("a|b")},
    };
    // Inserted by SQL rather than through the store, so no signal is due and hubSignals must still
    // be 0 at the end.
    for (const auto &[provider, tariff] : rows)
        sqlRun(favDb(), QStringLiteral("INSERT INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"), {provider, tariff});
    // A key is the provider id, "|" and the tariff id, with no escaping: p2 and "a|b" become
    // "p2|a|b". Splitting such a key at its last bar would give the wrong pair.
    EXPECT_EQ(runTask(store.getTariffKeys()),
              (QSet<QString>{QStringLiteral("p1|t1"), QStringLiteral("p1|t2"), QStringLiteral("p2|a|b")}));
    EXPECT_EQ(hubSignals, 0);
}

TEST_F(FavoritesStoreTest, DatabaseFailuresReachTheCallerWithoutASignal) {
    const QString blocker = xdg.path() + QStringLiteral("/not-a-folder");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The data home now names a regular file, so no folder can be created beneath it. This has to
    // precede the first store call, as nothing in the test has opened the database yet.
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    EXPECT_THROW(runTask(store.toggleProvider(QStringLiteral("p1"))), LocalDbException);
    EXPECT_THROW(runTask(store.getProviderIds()), LocalDbException);
    EXPECT_THROW(runTask(store.getTariffKeys()), LocalDbException);
    // Both stay at 0 because the toggle throws before it reaches the signal or the push.
    EXPECT_EQ(hubSignals, 0);
    EXPECT_EQ(recorder->pushes, 0);
}
