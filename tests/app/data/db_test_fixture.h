#pragma once

#include "fakes/memory_preferences_store.h"
#include "data/app_local_db.h"
#include "preferences/preferences_store.h"
#include "test_support.h"

#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <gtest/gtest.h>

// A fresh data folder and an empty in-memory preferences store per test (the reset registry
// closes the database after every test).
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
    }

    static QSqlDatabase openDb() { return runTask(AppLocalDb::instance().init()); }

    // Each row's columns joined with "|".
    static QStringList rows(const QString &sql) {
        const QSqlDatabase db = openDb();
        QSqlQuery q = sqlRun(db, sql);
        QStringList out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.value(i).toString();
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }

    TempXdg xdg;
    std::shared_ptr<MemoryPreferencesStore> prefs;
};
