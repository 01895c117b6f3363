#pragma once

#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "data/app_local_db.h"
#include "deeplink/app_deep_link_coordinator.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "firebase_core/firebase_core.h"
#include "fakes/recording_haptics.h"
#include "preferences/preferences_store.h"
#include "fakes/fake_remote_config.h"
#include "shell/screens/shell_screens.h"
#include "haptics/app_haptics.h"
#include "navigation/app_shell_service.h"
#include "identity/firebase_bootstrap.h"
#include "identity/session_bootstrap_backend.h"
#include "support/shell_service_hooks.h"
#include "utils/app_clock.h"
#include "widgets/kit/navigation/message_bar.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <memory>

// Catalogue link handling that records what reaches it: "handle <url>", "flush tab=<n>".
// flushGate, when set, is awaited inside flushPendingIfAny.
class FakeCatalogLinks : public CatalogDeepLinkHandler {
public:
    QCoro::Task<> handleUri(QUrl link) override {
        log << QStringLiteral("handle ") + link.toString();
        co_return;
    }
    QCoro::Task<> flushPendingIfAny() override {
        log << QStringLiteral("flush tab=%1").arg(AppShellService::instance().tab().value());
        if (flushDelayMs > 0)
            co_await AppClock::delay(flushDelayMs);
        co_return;
    }
    QStringList log;
    qint64 flushDelayMs = 0;
};

// The identity calls of the session bootstrap: a stored session with `restored` as its uid.
class FakeSessionBackend : public SessionBootstrapBackend {
public:
    QCoro::Task<BootstrapRestore> restoreSession() override {
        if (restoreDelayMs > 0)
            co_await AppClock::delay(restoreDelayMs);
        if (waitingRestores > 0) {
            --waitingRestores;
            co_return BootstrapRestore{std::nullopt, true};
        }
        co_return BootstrapRestore{restored, false};
    }
    QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() override { co_return std::nullopt; }
    QCoro::Task<QString> signInWithCustomToken(const QString &) override { co_return QString(); }
    std::optional<QString> restored;
    qint64 restoreDelayMs = 0; // on the App clock
    int waitingRestores = 0;   // restores that find the token service failing first
};

// A tab screen with state a test can change and check: a line edit named "state".
class StatefulTab : public QWidget, public ShellTabAware {
public:
    explicit StatefulTab(const QString &name) {
        setObjectName(name);
        auto *column = new QVBoxLayout(this);
        edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("state"));
        column->addWidget(edit);
        column->addStretch(1);
    }
    void setTabSelected(bool s) override { selected = s; }
    QLineEdit *edit;
    bool selected = false;
};

// The fakes start-up and the shell reach, kept at hand for one test. Everything process-wide is
// fresh: the reset registry puts it back after every test.
class StartupEnv {
public:
    StartupEnv() {
        prefs = MemoryPreferencesStore::install();
        remoteConfig = std::make_shared<FakeRemoteConfig>();
        RemoteConfig::setInstance(remoteConfig);
        catalogLinks = std::make_shared<FakeCatalogLinks>();
        CatalogDeepLinkHandler::setInstance(catalogLinks);
        session = std::make_shared<FakeSessionBackend>();
        SessionBootstrapBackend::setInstance(session);
        haptics = RecordingHaptics::install([] { return AppClock::nowMs(); });
    }

    void setOnboardingSeen(bool seen) { prefs->setBool(QStringLiteral("onboarding_seen_v1"), seen); }
    bool onboardingSeen() const {
        return prefs->getBool(QStringLiteral("onboarding_seen_v1")).value_or(false);
    }

    // Runs what was posted (the "after the current frame" calls and deferred deletes).
    static void flushEvents() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    TempXdg xdg;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeRemoteConfig> remoteConfig;
    std::shared_ptr<FakeCatalogLinks> catalogLinks;
    std::shared_ptr<FakeSessionBackend> session;
    std::shared_ptr<RecordingHaptics> haptics;
};

// The first widget of type T named name below root (any name when empty).
template <typename T>
T *findIn(const QObject *root, const QString &name = {}) {
    return root ? root->findChild<T *>(name) : nullptr;
}
