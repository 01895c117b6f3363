/*
 * Drives the push service against a fake messaging transport, a recorder of local notifications
 * and a fake backend, with delays measured on a virtual clock. A test first scripts the messaging
 * fake (token, delay, failure, launch message), then runs the set-up, and afterwards injects token
 * refreshes or messages through the same fake. Results are read back from three places: the tokens
 * held by the backend, the notifications recorded, and the pending route in the app shell. The
 * services are singletons shared by the calls of a test, so state left by one delivery has to be
 * cleared before the next is judged. The last test looks at the preference switches alone, without
 * the fixture.
 */
#include "support_test_support.h"

#include "fakes/fake_messaging.h"
#include "fakes/recording_local_notifications.h"
#include "orders/purchase_push_token.h"
#include "navigation/app_shell_service.h"
#include "startup/startup_steps.h"
#include "support/notification_prefs.h"
#include "support/push_notification_service.h"

namespace {

// Each message gets the same messageId, so a test that needs two deliveries told apart cannot rely
// on it. Leaving out the notification makes a data-only message, which the service treats
// differently from one with an empty notification block.
PushMessage pushMessage(QMap<QString, QString> data, std::optional<PushMessage::Notification> notification = std::nullopt) {
    PushMessage message;
    message.messageId = QStringLiteral("msg-1");
    message.data = std::move(data);
    message.notification = std::move(notification);
    return message;
}

// Signs Anna in and installs the virtual clock before each test, but leaves the push set-up to the
// test, because the messaging fake must be scripted before the set-up reads it.
class PushNotificationTest : public SupportBackendTest {
protected:
    void SetUp() override {
        SupportBackendTest::SetUp();
        signInAnna();
        useVirtualClock();
    }

    // The cast to a reference throws std::bad_cast if the installed implementation is not the
    // fake, so a wrong installation stops the test instead of reaching a real transport.
    static FakeMessaging &messaging() { return dynamic_cast<FakeMessaging &>(Messaging::instance()); }
    static RecordingLocalNotifications &notifications() {
        return dynamic_cast<RecordingLocalNotifications &>(LocalNotifications::instance());
    }
    static PushNotificationService &push() { return PushNotificationService::instance(); }

    // The tokens the backend registered, as "token@platform".
    QStringList registeredTokens() {
        QStringList out;
        // The entry is an array only once something was registered; any other kind of value yields
        // an empty list, which the tests read as "no token".
        const FakeJson &tokens = backend.data(QStringLiteral("support/fcm_tokens"));
        if (tokens.is_array())
            for (const FakeJson &t : tokens)
                out << qstr(t["token"]) + QLatin1Char('@') + qstr(t["platform"]);
        return out;
    }
    // One handled event may queue another, so several passes are made. Neither the virtual clock
    // moves here nor is there a wait for the network; tests that depend on a real request use
    // waitUntil instead.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Runs a task on the virtual clock in steps of stepMs until it ends; the virtual time it took.
    qint64 virtualDuration(QCoro::Task<> task, qint64 stepMs, qint64 limitMs, const std::function<void(qint64)> &atEachStep = {}) {
        // The flags are shared with the coroutine because it may still be suspended when the limit
        // is reached and this function returns; references to locals would then dangle.
        auto done = std::make_shared<bool>(false);
        auto failed = std::make_shared<bool>(false);
        // The lambda captures nothing and takes everything by value, so the task and both flags
        // live in the coroutine's own frame. An exception is turned into a flag, since nobody
        // awaits the wrapper.
        auto run = [](QCoro::Task<> t, std::shared_ptr<bool> d, std::shared_ptr<bool> f) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                *f = true;
            }
            *d = true;
        };
        // QCoro tasks start eagerly, so this call already runs the task up to its first
        // suspension. The start time can be read afterwards because only advance() in the loop
        // below moves the clock.
        auto running = run(std::move(task), done, failed);
        const qint64 start = virtualClock().nowMs();
        // Lets a task that needs no delay finish before any time passes, which is how a duration
        // of exactly 0 can come out.
        settle();
        // The result is rounded up to whole steps: a delay of 1'000 ms in steps of 120 is seen to
        // end at 1'080. The limit keeps a task that does not end from hanging the test.
        while (!*done && virtualClock().nowMs() - start < limitMs) {
            virtualClock().advance(stepMs);
            settle();
            // Called after the events of the step are handled, so what the callback changes is
            // noticed by the task in a later step, or in this one if the callback itself pumps
            // events.
            if (atEachStep)
                atEachStep(virtualClock().nowMs() - start);
        }
        // Running into the limit or ending with an exception fails the test here, so callers need
        // to check only the returned time.
        EXPECT_TRUE(*done);
        EXPECT_FALSE(*failed);
        return virtualClock().nowMs() - start;
    }
};

} // namespace

TEST_F(PushNotificationTest, OneSetUpServesEveryCaller) {
    messaging().token = QStringLiteral("tok-1");
    // Both tasks are created before either is run to its end, so the second call meets a set-up
    // still under way; the third, further down, meets a finished one.
    QCoro::Task<> first = push().initAfterFirebase();
    QCoro::Task<> second = push().initAfterFirebase();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(push().initAfterFirebase());
    // One entry of each kind for three callers shows that they share a single run, and fixes its
    // order: permission, launch message, token.
    EXPECT_EQ(messaging().calls, QStringList({QStringLiteral("permission"), QStringLiteral("initial"), QStringLiteral("token")}));
    EXPECT_EQ(notifications().initializeCount, 1);
    EXPECT_TRUE(push().tokenRegistered());
    // "android" is what the backend expects of every installation.
    EXPECT_EQ(registeredTokens(), QStringList{QStringLiteral("tok-1@android")});
    EXPECT_EQ(backend.lastRequest("POST", "/api/v1/me/fcm-token")->body, QByteArray(R"({"token":"tok-1","platform":"android"})"));
    // Registered: the purchase flow does not wait at all.
    EXPECT_EQ(virtualDuration(push().ensureTokenRegisteredForPurchaseFlow(), 120, 5000), 0);
}

TEST_F(PushNotificationTest, TheStartUpStepsRunTheSetUpAndRegisterTheBackgroundHandler) {
    StartupSteps steps = StartupSteps::defaults();
    steps.registerBackgroundPushHandler();
    EXPECT_TRUE(messaging().hasBackgroundHandler());
    // No token was scripted in the messaging fake, so the set-up has to get through its token step
    // empty-handed and still end normally.
    runTask(steps.initPushAfterFirebase());
    EXPECT_TRUE(messaging().calls.contains(QStringLiteral("permission")));
    // The desktop has no push transport: no token, nothing registered, no failure.
    EXPECT_FALSE(push().tokenRegistered());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/fcm-token"), 0);
}

TEST_F(PushNotificationTest, AFailedSetUpReachesEveryCallerNowAndLater) {
    messaging().failPermission = QStringLiteral("notifications denied");
    // The second round asks again after the failure is settled. The single "permission" entry
    // checked below shows that the stored failure is handed out again and the set-up is not
    // retried.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(supportOutcome(push().initAfterFirebase()), QStringLiteral("notifications denied"));
        EXPECT_EQ(supportOutcome(push().ensureTokenRegisteredForPurchaseFlow()), QStringLiteral("notifications denied"));
    }
    EXPECT_EQ(messaging().calls, QStringList{QStringLiteral("permission")});
    // The checkout's step logs it and lets the purchase go on.
    registerPushServices();
    // virtualDuration also expects that no exception escapes, so this line checks both that the
    // denied permission is swallowed by the registrar and that it costs the buyer no waiting.
    EXPECT_EQ(virtualDuration(PurchasePushTokenRegistrar::instance().ensureTokenRegisteredForPurchaseFlow(), 120, 5000), 0);
}

TEST_F(PushNotificationTest, TheCheckoutWaitsForTheTokenThroughItsStep) {
    StartupSteps::defaults().registerBackgroundPushHandler();
    messaging().token = QStringLiteral("tok-1");
    // The delay runs on the virtual clock. No test line calls initAfterFirebase(), so the purchase
    // step itself has to bring about the set-up that asks for this token.
    messaging().beforeToken = []() -> QCoro::Task<> { co_await AppClock::delay(1'000); };
    // The token comes a second in; its registration goes over the network in real time.
    const qint64 took = virtualDuration(PurchasePushTokenRegistrar::instance().ensureTokenRegisteredForPurchaseFlow(), 120,
                                        10'000, [](qint64 elapsed) {
                                            // While waitUntil lets the real request finish,
                                            // virtual time stands still, so the network's speed
                                            // does not count towards the measured duration. The
                                            // outcome is asserted after the run.
                                            if (elapsed >= 1'000)
                                                waitUntil([] { return PushNotificationService::instance().tokenRegistered(); });
                                        });
    EXPECT_TRUE(push().tokenRegistered());
    // In steps of 120 ms the token arrives at 1'080 at the earliest; the upper bound leaves a few
    // steps for the purchase flow to notice the registration.
    EXPECT_GE(took, 1'000);
    EXPECT_LT(took, 1'500);
}

TEST_F(PushNotificationTest, ATokenLaterThanTheWaitIsRegisteredWhenItIsRefreshed) {
    messaging().token = QStringLiteral("tok-slow");
    // Five seconds beyond the longest wait, so the set-up must give up while the request for the
    // token is still pending.
    messaging().beforeToken = []() -> QCoro::Task<> { co_await AppClock::delay(PushNotificationService::kTokenWaitMs + 5'000); };
    const qint64 took = virtualDuration(push().initAfterFirebase(), 1'000, 60'000);
    // Exact equality needs a step that divides the wait evenly, hence 1'000 ms here; steps of 120
    // could overshoot it.
    EXPECT_EQ(took, PushNotificationService::kTokenWaitMs);
    virtualClock().advance(10'000); // the slow token arrives, unwanted
    settle();
    EXPECT_FALSE(push().tokenRegistered());
    EXPECT_TRUE(registeredTokens().isEmpty());

    // The set-up gave up on the first token, yet its refresh listener has to be in place, or this
    // token would reach nobody.
    messaging().injectTokenRefresh(QStringLiteral("tok-new"));
    ASSERT_TRUE(waitUntil([] { return PushNotificationService::instance().tokenRegistered(); }));
    EXPECT_EQ(registeredTokens(), QStringList{QStringLiteral("tok-new@android")});
}

TEST_F(PushNotificationTest, ThePurchaseFlowWaitsAtMostThreeSeconds) {
    // No token at all: about 3 s after the set-up.
    const qint64 unregistered = virtualDuration(push().ensureTokenRegisteredForPurchaseFlow(), 120, 10'000);
    EXPECT_GE(unregistered, PushNotificationService::kPurchaseWaitMs);
    // The wait may overrun by one poll interval, because the deadline is noticed only when the
    // loop looks again.
    EXPECT_LE(unregistered, PushNotificationService::kPurchaseWaitMs + PushNotificationService::kPurchasePollMs);

    // A token refreshed a second in: the wait ends at the next look.
    bool refreshed = false;
    const qint64 registered = virtualDuration(push().ensureTokenRegisteredForPurchaseFlow(), 120, 10'000, [&](qint64 elapsed) {
        // The first step to satisfy this is the ninth, at 1'080 ms. The flag keeps later steps
        // from injecting the token again.
        if (!refreshed && elapsed >= 1'000) {
            refreshed = true;
            messaging().injectTokenRefresh(QStringLiteral("tok-1"));
            // The registration is completed inside the callback, in real time, so the very next
            // look of the waiting task finds it and the run stays below 1'500 ms instead of using
            // up the whole wait.
            EXPECT_TRUE(waitUntil([] { return PushNotificationService::instance().tokenRegistered(); }));
        }
    });
    EXPECT_LT(registered, 1'500);
}

TEST_F(PushNotificationTest, TypesSwitchesAndWhereTheMessageArrives) {
    runTask(push().initAfterFirebase());
    StartupSteps::defaults().registerBackgroundPushHandler();
    enum class Via { Foreground, Opened, Background };
    const struct {
        // An empty string means that the message carries no "type" key at all, not an empty value.
        const char *type;
        // Applied to both switches at once, so a row shows only whether its type obeys a switch.
        // That the two switches act independently is checked by the preferences test.
        bool switchOn;
        // Types that no switch governs are shown even with both off; "Support_Message" is one of
        // them, because the match is case-sensitive.
        bool shownInFront;
        // Equals shownInFront in all rows but the last: a message without a type can be shown but
        // gives no destination to open.
        bool routed;
    } rows[] = {
        {"proposal_status", true, true, true},    {"proposal_status", false, false, false},
        {"support_message", true, true, true},    {"support_message", false, false, false},
        {"support_confirm", false, false, false}, {"support_status", false, false, false},
        {"report_message", true, true, true},     {"report_message", false, false, false},
        {"Support_Message", false, true, true},   {"promo", false, true, true},
        {"", false, true, false},
    };
    for (const auto &row : rows) {
        runTask(NotificationPrefs::instance().setProposalStatusEnabled(row.switchOn));
        runTask(NotificationPrefs::instance().setSupportMessageEnabled(row.switchOn));
        QMap<QString, QString> data{{QStringLiteral("providerId"), QStringLiteral("kedr")},
                                    {QStringLiteral("ticketId"), QStringLiteral("t1")},
                                    {QStringLiteral("title"), QStringLiteral("Заголовок")},
                                    {QStringLiteral("body"), QStringLiteral("Текст")}};
        if (*row.type)
            data.insert(QStringLiteral("type"), QString::fromUtf8(row.type));
        for (const Via via : {Via::Foreground, Via::Opened, Via::Background}) {
            SCOPED_TRACE(std::string(row.type) + (row.switchOn ? " on " : " off ") + std::to_string(int(via)));
            // Both the recorded notifications and the pending route outlive a delivery. Without
            // this clearing, an earlier "opened" case would make the next one look routed.
            notifications().shown.clear();
            AppShellService::instance().takePendingPushRoute();
            const PushMessage message = pushMessage(data);
            if (via == Via::Foreground)
                messaging().injectMessage(message);
            else if (via == Via::Opened)
                messaging().injectOpened(message);
            else
                runTask(messaging().deliverInBackground(message));
            settle();
            // The background handler shows a data message whatever the switches say, and never routes.
            const bool shown = via == Via::Background || (via == Via::Foreground && row.shownInFront);
            // An opened message adds no notification of its own, and in front the switches decide.
            EXPECT_EQ(notifications().shown.size(), shown ? 1 : 0);
            if (shown) {
                // value(0) gives a default entry when the list is empty, so a missing notification
                // fails the comparison instead of reading out of bounds.
                EXPECT_EQ(notifications().shown.value(0).title + QLatin1Char('|') + notifications().shown.value(0).body,
                          QStringLiteral("Заголовок|Текст"));
            }
            const auto route = AppShellService::instance().pendingPushRoute();
            // The switches count here too: a "support_message" opened while its switch is off
            // leaves no route.
            EXPECT_EQ(route.has_value(), via == Via::Opened && row.routed);
            if (route) {
                // The type is passed on exactly as received, even an unknown one such as "promo",
                // and the ids absent from the data stay nullopt.
                EXPECT_EQ(*route, (PushRouteIntent{QString::fromUtf8(row.type), QStringLiteral("kedr"), std::nullopt,
                                                   QStringLiteral("t1"), false}));
            }
        }
    }
}

TEST_F(PushNotificationTest, WhatAForegroundOrBackgroundNotificationSays) {
    runTask(push().initAfterFirebase());
    StartupSteps::defaults().registerBackgroundPushHandler();
    using N = PushMessage::Notification;
    const QMap<QString, QString> dataTitleAndBody{{QStringLiteral("title"), QStringLiteral("D-title")},
                                                  {QStringLiteral("body"), QStringLiteral("D-body")}};
    // In front, the notification block wins over the data, and the data fills what it lacks. In
    // the background, a message with such a block shows nothing from the handler. A data-only
    // message needs a body: with just a title nothing appears, with just a body the application's
    // name becomes the title.
    const struct {
        PushMessage message;
        const char *inFront;    // "title|body", or nullptr for nothing shown
        const char *background; // the same for the background handler
    } rows[] = {
        {pushMessage(dataTitleAndBody, N{QStringLiteral("N-title"), QStringLiteral("N-body")}), "N-title|N-body", nullptr},
        {pushMessage(dataTitleAndBody, N{std::nullopt, std::nullopt}), "D-title|D-body", nullptr},
        {pushMessage({{QStringLiteral("title"), QStringLiteral("D-title")}}, N{}), "D-title|", nullptr},
        {pushMessage({{QStringLiteral("title"), QStringLiteral("D-title")}}), nullptr, nullptr},
        {pushMessage({{QStringLiteral("body"), QStringLiteral("Только текст")}}), "The Pelora|Только текст", "The Pelora|Только текст"},
        {pushMessage(dataTitleAndBody), "D-title|D-body", "D-title|D-body"},
    };
    for (const auto &row : rows) {
        for (const bool inFront : {true, false}) {
            notifications().shown.clear();
            if (inFront)
                messaging().injectMessage(row.message);
            else
                runTask(messaging().deliverInBackground(row.message));
            settle();
            const char *expected = inFront ? row.inFront : row.background;
            QString shown;
            if (!notifications().shown.isEmpty())
                shown = notifications().shown.first().title + QLatin1Char('|') + notifications().shown.first().body;
            // Each recorded notification contributes at least the "|", so an empty string can only
            // mean that nothing was shown; a null and an empty QString compare equal.
            EXPECT_EQ(shown, expected ? QString::fromUtf8(expected) : QString())
                << (inFront ? "in front: " : "background: ") << row.message.data.keys().join(u',').toStdString();
            // The comparison above looks at the first entry only, so a duplicate notification
            // would go unnoticed without this bound.
            EXPECT_LE(notifications().shown.size(), 1);
        }
    }
    // Every delivery gets an id of its own, so none replaces another.
    notifications().shown.clear();
    // The same message goes in twice, with the same messageId, so the differing ids below cannot
    // come from the message alone.
    messaging().injectMessage(rows[0].message);
    messaging().injectMessage(rows[0].message);
    settle();
    ASSERT_EQ(notifications().shown.size(), 2);
    EXPECT_NE(notifications().shown[0].id, notifications().shown[1].id);
    EXPECT_TRUE(notifications().shown[0].payload.isEmpty());
}

TEST_F(PushNotificationTest, OpenedNotificationsSuggestSupportOnlyForTrueOrOne) {
    // The launch message must be in place before the set-up runs, because the set-up asks for it
    // once.
    messaging().initialMessage = pushMessage({{QStringLiteral("type"), QStringLiteral("proposal_status")},
                                              {QStringLiteral("orderId"), QStringLiteral("ord-1")},
                                              {QStringLiteral("suggestOpenSupport"), QStringLiteral("1")}});
    runTask(push().initAfterFirebase());
    // The notification that launched the application is routed by the set-up.
    EXPECT_EQ(AppShellService::instance().takePendingPushRoute(),
              (PushRouteIntent{QStringLiteral("proposal_status"), std::nullopt, QStringLiteral("ord-1"), std::nullopt, true}));
    // The comparison is exact: "TRUE" does not count as "true". The value "1" is covered by the
    // launch message above.
    for (const auto &[value, expected] : {std::pair("true", true), std::pair("TRUE", false), std::pair("yes", false),
                                         std::pair("0", false), std::pair("", false)}) {
        messaging().injectOpened(pushMessage({{QStringLiteral("type"), QStringLiteral("proposal_status")},
                                              {QStringLiteral("suggestOpenSupport"), QString::fromUtf8(value)}}));
        settle();
        // Taking the route also clears it, so each round sees the route of its own message and not
        // a leftover.
        const auto route = AppShellService::instance().takePendingPushRoute();
        ASSERT_TRUE(route) << value;
        EXPECT_EQ(route->suggestOpenSupport, expected) << value;
    }
}

TEST(NotificationPrefsTest, SwitchesStartOnAndGovernTheirTypesOnly) {
    NotificationPrefs &prefs = NotificationPrefs::instance();
    EXPECT_TRUE(runTask(prefs.proposalStatusEnabled()));
    EXPECT_TRUE(runTask(prefs.supportMessageEnabled()));
    const QStringList supportTypes = {QStringLiteral("support_message"), QStringLiteral("support_confirm"),
                                      QStringLiteral("support_status"), QStringLiteral("report_message")};
    // Near misses: other letter case, a trailing space, no type at all, and an unknown type. None
    // of them may fall under a switch, so they stay allowed with both switches off.
    const QStringList others = {QStringLiteral("Support_Message"), QStringLiteral("proposal_status "), QString(),
                                QStringLiteral("promo")};
    // Turns the answers into one string such as "yes no", so a failed comparison shows which type
    // of the list was treated wrongly.
    const auto allowed = [&prefs](const QStringList &types) {
        QStringList out;
        for (const QString &t : types)
            out << (runTask(prefs.shouldShowType(t)) ? QStringLiteral("yes") : QStringLiteral("no"));
        return out.join(u' ');
    };

    runTask(prefs.setProposalStatusEnabled(false));
    EXPECT_FALSE(runTask(prefs.shouldShowType(QStringLiteral("proposal_status"))));
    // Still allowed after the proposal switch went off, so the two switches do not influence each
    // other.
    EXPECT_EQ(allowed(supportTypes), QStringLiteral("yes yes yes yes"));
    runTask(prefs.setSupportMessageEnabled(false));
    EXPECT_EQ(allowed(supportTypes), QStringLiteral("no no no no"));
    EXPECT_EQ(allowed(others), QStringLiteral("yes yes yes yes"));
    // Reads the store directly to show that the switch is persisted under its key and not merely
    // held in memory.
    EXPECT_EQ(PreferencesStore::instance().getBool(QString::fromLatin1(NotificationPrefs::kSupportMessageKey)), false);
    // Turned back on while the support switch is still off, which shows that the change works in
    // both directions and on its own.
    runTask(prefs.setProposalStatusEnabled(true));
    EXPECT_TRUE(runTask(prefs.shouldShowType(QStringLiteral("proposal_status"))));
}
