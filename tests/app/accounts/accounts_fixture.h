#pragma once

#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "preferences/preferences_store.h"
#include "fakes/fake_secure_storage.h"
#include "accounts/auth_state_notifier.h"
#include "identity/firebase_bootstrap.h"
#include "identity/identity_auth.h"
#include "fakes/fake_sign_in.h"

#include <memory>

// The fake backend on 127.0.0.1 as the backend and the identity services, in-memory secure
// storage and preferences, scripted sign-in sheets. The account state is fresh: the reset
// registry puts it back after every test.
class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString());
        qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-web-api-key");
        options.projectId = QStringLiteral("thepelora");
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
        storage = std::make_shared<FakeSecureStorage>();
        SecureStorage::setInstance(storage);
        prefs = MemoryPreferencesStore::install();
        google = std::make_shared<FakeGoogleSignIn>();
        GoogleSignIn::setInstance(google);
        apple = std::make_shared<FakeAppleSignIn>();
        AppleSignIn::setInstance(apple);
    }

    void TearDown() override { qunsetenv("THEPELORA_DEV_BACKEND"); }

    // The account state as the next start of the app finds it: nothing cached, the session file
    // and the stored keys stay.
    static void resetAccounts() {
        IdentityAuth::resetForTesting();
        FirebaseBootstrap::resetForTesting();
        AuthStateNotifier::instance().resetForTesting();
    }

    // The start-up's guest sign-in; the new guest session.
    IdentitySession startAsGuest() {
        runTask(FirebaseBootstrap::ensureAuth());
        const auto session = IdentityAuth::currentSession();
        if (!session)
            throw std::runtime_error("no guest session after the bootstrap");
        return *session;
    }

    // Every order the sample backend holds made over to session's account: the sample orders are
    // the sample account's, and a test of reading orders may sign in otherwise.
    void takeOrders(const IdentitySession &session) {
        for (FakeJson &order : backend.data(QStringLiteral("orders/orders"))["orders"])
            order["uid"] = session.uid.toStdString();
    }

    TempXdg xdg; // the session file lives under the data folder
    FakeBackend backend;
    std::shared_ptr<FakeSecureStorage> storage;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeGoogleSignIn> google;
    std::shared_ptr<FakeAppleSignIn> apple;
};
