/*
 * Test doubles and a fixture for widget tests of the VPN tab. A scripted controller hands back
 * whatever state the test put in its fields and writes each operation down as text, so a test
 * drives the widgets and then compares the recorded calls. The fixture registers a factory, so a
 * tab that asks for a controller receives the scripted one, already shaped by the test's hook. Set
 * that hook before building the page, then show the page, tap widgets or advance the virtual
 * clock, and read the calls. Event loop rounds after each step let the widgets catch up.
 */
#pragma once

#include "window_clicks.h"

#include "app/vpn/vpn_test_support.h"
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The VPN tab's controller in widget tests: state set by the test, every call recorded as
// "name" or "name:argument"; an operation runs the test's hook when it has one.
class ScriptedVpnTabController : public AbstractVpnTabController {
public:
    using AbstractVpnTabController::AbstractVpnTabController;

    // The getters return these fields as they stand. Writing a field emits nothing, so a test that
    // changes one while a page is shown must emit changed() itself for listeners to read it again.
    VpnUiPhase phaseValue = VpnUiPhase::idle;
    std::optional<QString> errorValue;
    QList<VpnProfile> profilesValue;
    std::optional<VpnProfile> selectedValue;
    std::optional<QString> currentUrlValue;
    QList<VpnSubscriptionEntry> subscriptionsValue;
    std::optional<QString> activeIdValue;
    bool engineUnavailableValue = false;
    std::optional<QString> setupProblemValue;
    bool rawJsonResult = true;

    // Each entry is added before the operation's hook or state change runs, so an import that is
    // still suspended is already listed.
    QStringList calls;
    // The error a ping ends with (none: the error stays as it is).
    std::optional<QString> pingError;
    // The import awaits the task its hook returns, so a hook that suspends keeps the import
    // pending. An unset hook is skipped, because calling an empty std::function throws.
    std::function<QCoro::Task<>(QString)> onImportFromUrl;
    std::function<QCoro::Task<>(QString)> onImportManualLink;
    std::function<QCoro::Task<>(QString)> onImportRawJson;

    VpnUiPhase phase() const override { return phaseValue; }
    std::optional<QString> error() const override { return errorValue; }
    QList<VpnProfile> profiles() const override { return profilesValue; }
    std::optional<VpnProfile> selectedProfile() const override { return selectedValue; }
    std::optional<QString> currentSubscriptionUrl() const override { return currentUrlValue; }
    QList<VpnSubscriptionEntry> subscriptions() const override { return subscriptionsValue; }
    std::optional<QString> activeSubscriptionId() const override { return activeIdValue; }
    bool engineUnavailable() const override { return engineUnavailableValue; }
    std::optional<QString> setupProblem() const override { return setupProblemValue; }

    QCoro::Task<> init() override {
        calls << QStringLiteral("init");
        co_return;
    }
    QCoro::Task<> restoreActiveSubscriptionIfNeeded() override {
        calls << QStringLiteral("restore");
        co_return;
    }
    QCoro::Task<> enrichLabelsFromOrdersIfNeeded() override {
        calls << QStringLiteral("enrich");
        co_return;
    }
    QCoro::Task<> importFromUrl(QString reference, bool forceRefresh = true) override {
        // Importing "u" records "importFromUrl:u", or "importFromUrl:u (cached)" when forceRefresh
        // is false.
        calls << QStringLiteral("importFromUrl:") + reference + (forceRefresh ? QString() : QStringLiteral(" (cached)"));
        if (onImportFromUrl)
            co_await onImportFromUrl(reference);
    }
    QCoro::Task<bool> importFromOrder(QString orderId) override {
        calls << QStringLiteral("importFromOrder:") + orderId;
        co_return true;
    }
    QCoro::Task<> importManualLink(QString text) override {
        calls << QStringLiteral("importManualLink:") + text;
        if (onImportManualLink)
            co_await onImportManualLink(text);
    }
    QCoro::Task<bool> importRawJsonConfig(QString jsonText) override {
        // The JSON text is not recorded; a test that needs it must take it from the hook.
        calls << QStringLiteral("importRawJsonConfig");
        if (onImportRawJson)
            co_await onImportRawJson(jsonText);
        // Read after the hook has finished, so the hook may still choose the result.
        co_return rawJsonResult;
    }
    QCoro::Task<> refreshSubscription(VpnSubscriptionEntry entry) override {
        // Recorded by URL, while a removal is recorded by entry id.
        calls << QStringLiteral("refresh:") + entry.url;
        co_return;
    }
    QCoro::Task<> removeSubscription(QString entryId) override {
        calls << QStringLiteral("remove:") + entryId;
        // An unknown id leaves the list as it was, yet changed() is still emitted. The active id
        // and the selected profile are not touched.
        subscriptionsValue.removeIf([&](const VpnSubscriptionEntry &e) { return e.id == entryId; });
        Q_EMIT changed();
        co_return;
    }
    void selectProfile(const VpnProfile &profile) override {
        calls << QStringLiteral("select:") + profile.id;
        // Set before the signal, so a slot that calls selectedProfile() already sees the new
        // choice.
        selectedValue = profile;
        Q_EMIT changed();
    }
    QCoro::Task<> pingProfile(VpnProfile profile) override {
        calls << QStringLiteral("ping:") + profile.id;
        if (pingError) {
            errorValue = pingError;
            Q_EMIT changed();
        }
        co_return;
    }
    QCoro::Task<> connectSelected() override {
        calls << QStringLiteral("connectSelected");
        co_return;
    }
    QCoro::Task<> disconnect() override {
        calls << QStringLiteral("disconnect");
        co_return;
    }
    QCoro::Task<> tryAutoConnect() override {
        calls << QStringLiteral("tryAutoConnect");
        co_return;
    }
    void dispose() override { calls << QStringLiteral("dispose"); }

    // Calls whose text begins with prefix.
    QStringList callsStartingWith(const QString &prefix) const {
        QStringList found;
        // Order and repeats are kept: with "ping:a", "init", "ping:b" recorded, the prefix "ping:"
        // gives "ping:a", "ping:b".
        for (const QString &c : calls)
            if (c.startsWith(prefix))
                found << c;
        return found;
    }
};

inline VpnProfile vpnTestNode(const QString &id, const QString &name, std::optional<int> delay = std::nullopt,
                              const QString &protocol = QStringLiteral("VLESS")) {
    VpnProfile p;
    p.id = id;
    p.remarks = name;
    p.link = QStringLiteral("vless://x@h:443#") + name;
    // The name goes in unescaped, so a quote or backslash in it would break the JSON.
    p.configJson = QStringLiteral(R"({"remarks":"%1","outbounds":[]})").arg(name);
    p.delayMs = delay;
    p.protocolLabel = protocol;
    return p;
}

inline VpnSubscriptionEntry vpnTestEntry(const QString &url, const QString &title, qint64 serverCount = 0) {
    VpnSubscriptionEntry e;
    e.url = url;
    // The id comes from the URL, so two entries with the same URL share an id and are removed
    // together.
    e.id = VpnSubscriptionEntry::idForUrl(url);
    e.title = title;
    e.serverCount = serverCount;
    // A fixed time keeps anything derived from it the same on every run.
    e.importedAtMs = 1'700'000'000'000;
    return e;
}

// A shown navigator under a dark theme scope, on the virtual clock, whose VPN tabs get a
// scripted controller (the last one made is `controller`).
class VpnWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        AbstractVpnTabController::setFactory([this](QObject *parent) -> AbstractVpnTabController * {
            auto *c = new ScriptedVpnTabController(parent);
            // Runs before the tab receives the controller, so its first reads see the prepared
            // state. The fixture's controller pointer is not yet updated here, so the hook must
            // use its argument.
            if (prepare)
                prepare(*c);
            controller = c;
            return c;
        });
        nav = std::make_unique<Navigator>();
        nav->resize(420, 860);
        AppThemeScope::publish(&scope, nav.get());
    }
    void TearDown() override {
        // Needs the navigator's address as the key it was published under, so it comes before the
        // reset.
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
    }

    // Shows page as the navigator's first route.
    template <typename W>
    W *showPage(W *page, const QString &name = QStringLiteral("page")) {
        RouteOptions options;
        options.name = name;
        nav->push(page, options);
        nav->show();
        // EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        settle();
        return page;
    }
    // Lets posted events and deferred work run, without moving the virtual clock.
    static void settle() {
        // Handling one event can post another, so a single round may not be enough.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms) {
        clock->advance(ms);
        settle();
    }
    QString messageText() const {
        MessageBar *bar = MessageBar::current(nav.get());
        // No bar and a bar without text compare equal here.
        return bar ? bar->text() : QString();
    }
    // A click at w's centre through its window, as a mouse gives it.
    static void tap(QWidget *w) {
        // Must come first, since the next checks dereference w. A failed ASSERT leaves only tap(),
        // and the calling test goes on.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
        settle();
    }

    // Declared first and so destroyed last: the virtual clock outlives the navigator and its
    // widgets.
    ScopedVirtualClock clock;
    AppThemeScope scope{ThemeMode::Dark, nullptr};
    std::unique_ptr<Navigator> nav;
    // Becomes null when the controller is deleted, so it never dangles after a page closes.
    QPointer<ScriptedVpnTabController> controller;
    std::function<void(ScriptedVpnTabController &)> prepare;
};
