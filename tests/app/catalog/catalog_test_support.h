#pragma once

#include "fakes/memory_preferences_store.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_models.h"
#include "data/app_local_db.h"
#include "default_routes.h"
#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "identity/identity_auth.h"
#include "identity_routes.h"
#include "test_support.h"
#include "utils/detached_tasks.h"

#include <QtCore/QFile>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

// Readable failure messages for texts (gtest would print UTF-16 code units).
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << "[" << texts.join(QStringLiteral(", ")).toStdString() << "]";
}

// A catalogue entry whose provider has tariffCount tariffs ("t1", "t2", ...).
inline FakeJson catalogEntry(const std::string &id, int tariffCount = 1) {
    FakeJson tariffs = FakeJson::array();
    for (int i = 1; i <= tariffCount; ++i)
        tariffs.push_back({{"id", "t" + std::to_string(i)}, {"name", "Месяц"}, {"price", "₽199"}});
    return {{"id", id}, {"provider", {{"name", "Провайдер " + id}}}, {"tariffs", tariffs}};
}

inline FakeJson catalogDocument(std::initializer_list<FakeJson> entries) {
    return {{"providers", FakeJson(entries)}};
}

// The providers' ids joined with ",".
inline QString catalogIds(const CatalogProviderList &providers) {
    QStringList ids;
    for (const CatalogProvider &p : providers)
        ids << p.id;
    return ids.join(u',');
}

// A fresh data folder and database, the fake backend as API and identity host, a Firebase app.
// Nobody is signed in until signIn().
class CatalogBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
        ASSERT_TRUE(backend.listen());
        qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("thepelora");
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
    }

    void TearDown() override {
        // Answers still under way (delayed ones) end inside this test.
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        waitUntil([] {
            return detachedTasksRunning(QStringLiteral("CatalogController.load")) == 0 &&
                   detachedTasksRunning(QStringLiteral("CatalogOfflineCache.saveFromApiJson")) == 0;
        });
        qunsetenv("THEPELORA_DEV_BACKEND");
    }

    // Serves document as the catalogue and lets controller take it in: its first load, or a
    // refresh once it polls.
    void loadCatalogueInto(CatalogController &controller, const FakeJson &document) {
        backend.data(QStringLiteral("catalog/catalog")) = document;
        if (!controller.isPolling()) {
            controller.listenHttpCatalogApi();
            ASSERT_TRUE(waitUntil([&controller] { return !controller.isLoading(); }));
        } else {
            runTask(controller.refreshCatalog());
        }
        QCoreApplication::processEvents();
    }

    // A REST session, so firebaseBearerHeaders has a token.
    void signIn(const QString &uid = QStringLiteral("u1")) {
        const IdentitySession session =
            runTask(IdentityAuth::signInWithCustomToken(FakeIdentity::mintCustomToken(backend, uid)));
        ASSERT_EQ(session.uid, uid);
    }

    // Makes the data folder a regular file: the database cannot be opened for the rest of the test.
    void blockDatabase() {
        const QString blocker = xdg.path() + QStringLiteral("/not-a-folder");
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        qputenv("XDG_DATA_HOME", blocker.toUtf8());
    }

    static QSqlDatabase db() { return runTask(AppLocalDb::instance().init()); }
    static std::optional<QString> kv(const QString &key) {
        QSqlQuery q = sqlRun(db(), QStringLiteral("SELECT value FROM kv WHERE key = ?"), {key});
        return q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt;
    }

    TempXdg xdg;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    FakeBackend backend;
};
