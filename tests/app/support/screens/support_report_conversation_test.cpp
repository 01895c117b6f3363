/*
 * Exercises the opening of the user's report conversation from the hub, with the backend and the
 * host both faked. A flow started with run() is driven to its end, then the host's call log is
 * read, where line order is the order in which the screen was told things. A known report goes
 * straight to begin, show and subscribe, while an unknown one is first created by a POST.
 * Refusals, a tab left midway and a tap on the hub's card check where that sequence stops.
 */
#include "window_clicks.h"
#include "app/support/screens/support_hub_test_support.h"

#include "support/screens/support_hub_body.h"
#include "support/widgets/support_hub_views.h"

namespace {

FakeJson reportMessageJson(const char *id, const char *text, const char *createdAt) {
    return {{"id", id}, {"text", text}, {"fromUser", true}, {"createdAt", createdAt}};
}

} // namespace

TEST_F(SupportHubTest, SignedOutTheReportAsksToSignInFirst) {
    run(hub->openOrCreatePeloraReport(QStringLiteral("support_hub")));
    EXPECT_EQ(messageBarText(), QStringLiteral("Войдите в аккаунт, чтобы написать в ThePelora."));
    // Not even "begin" is logged, so the sign-in check has to come before the host is told to
    // switch to the report.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(backend.requestCount("*", "/api/v1/me/reports*"), 0);
}

TEST_F(SupportHubTest, AKnownReportOpensWithoutACreateAndListensToItsThread) {
    const QString uid = signInAnna();
    host.report = UserReportSummary{QStringLiteral("rep-7"), QStringLiteral("open"), QStringLiteral("2025-03-07T09:05:00Z")};
    // A standing answer and not a queued one, because the thread is fetched twice: once by the
    // opening and once by the subscription's stream.
    backend.setAnswer("GET", "/api/v1/me/reports/messages",
                      FakeResponse::json({{"reportId", "rep-7"},
                                          {"messages", {reportMessageJson("m2", "второе", "2025-03-07T09:07:00Z"),
                                                        reportMessageJson("m1", "первое", "2025-03-07T09:06:00Z")}}}));
    run(hub->openOrCreatePeloraReport(QStringLiteral("support_hub_open")));

    EXPECT_EQ(backend.requestCount("POST", "/api/v1/me/reports"), 0);
    EXPECT_EQ(ReportsService::instance().activeReportId(), QStringLiteral("rep-7"));
    ASSERT_GE(host.calls.size(), 3);
    // Only the first three lines are compared, since the stream's "messages 2" may already stand
    // behind them.
    EXPECT_EQ(host.calls.mid(0, 3), (QStringList{"begin", "show rep-7 2 loaded", "subscribe"}));
    ASSERT_NE(host.subscription, nullptr);
    EXPECT_EQ(host.subscription->key(), uid + QStringLiteral("_report_rep-7"));
    // The stream's own first fetch comes whenever the server answers (during the opening, on a
    // fast machine).
    ASSERT_TRUE(waitUntil([this] { return host.calls.size() == 4; }));
    EXPECT_EQ(host.calls.last(), QStringLiteral("messages 2"));

    // The stream's lists reach the screen only while the report is what it shows.
    host.subscription->deliver({});
    EXPECT_EQ(host.calls.last(), QStringLiteral("messages 0"));
    host.reportShown = false; // back to the hub
    host.subscription->deliver({});
    // Five lines are the three of the opening, "messages 2" and "messages 0"; the delivery made
    // after the report was hidden adds none.
    EXPECT_EQ(host.calls.size(), 5);
}

TEST_F(SupportHubTest, WithoutAReportOneIsCreatedWithTheSourceAndTheProvider) {
    signInAnna();
    run(hub->openOrCreatePeloraReport(QStringLiteral("escalated_ticket"), QStringLiteral(" alpha ")));
    const FakeJson body = backend.requests("POST", "/api/v1/me/reports").value(0).json();
    // The provider was passed as " alpha " and must arrive trimmed. Comparing the whole body also
    // catches an unexpected extra field.
    EXPECT_EQ(body, (FakeJson{{"source", "escalated_ticket"}, {"contextProviderId", "alpha"}}));
    ASSERT_EQ(host.calls.size(), 3);
    EXPECT_EQ(host.calls[0], QStringLiteral("begin"));
    // The fake backend picks the new id, so only its prefix is fixed; a fresh report shows zero
    // messages and counts as loaded.
    EXPECT_TRUE(host.calls[1].startsWith(QStringLiteral("show rep-"))) << host.calls[1].toStdString();
    EXPECT_TRUE(host.calls[1].endsWith(QStringLiteral(" 0 loaded")));
    ASSERT_TRUE(host.report);
    EXPECT_EQ(host.report->status, QStringLiteral("open"));
}

TEST_F(SupportHubTest, AReportTheBackendRefusesShowsItsTextAndOpensNothing) {
    struct Case {
        const char *name;
        std::optional<FakeResponse> answer; // none: the fake backend's own (a guest is refused)
        const char *text;
    };
    // An error message from the backend is shown word for word. A reply that succeeds but carries
    // no report id is still a failure, and gets the general text.
    const Case cases[] = {
        {"guest", std::nullopt, "Нужен аккаунт с email и паролем — гостевой вход не подходит для обращения в ThePelora."},
        {"message", FakeResponse::json({{"error", {{"code", "rate_limited"}, {"message", "Слишком часто"}}}}, 429),
         "Слишком часто"},
        {"no id", FakeResponse::json({{"report", {{"status", "open"}}}}), "Не удалось открыть обращение. Попробуйте позже."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer)
            signInAnna();
        else
            signInGuest();
        if (c.answer)
            backend.enqueue("POST", "/api/v1/me/reports", *c.answer);
        // Removes the previous case's bar, so the text read below can only come from this case.
        MessageBar::hideCurrent(nav.get());
        run(hub->openOrCreatePeloraReport(QStringLiteral("support_hub")));
        EXPECT_EQ(messageBarText(), QString::fromUtf8(c.text));
        // The log is not cleared between cases, so it must stay empty through all of them:
        // creation has to succeed before "begin".
        EXPECT_TRUE(host.calls.isEmpty());
    }
}

TEST_F(SupportHubTest, AnOpeningWhoseMessagesArriveAfterTheTabWasLeftChangesNothingMore) {
    signInAnna();
    host.report = UserReportSummary{QStringLiteral("rep-7"), QStringLiteral("open"), std::nullopt};
    // The 200 ms delay keeps the answer outstanding long enough for the step hook to see the
    // request and switch the tab off.
    backend.enqueue("GET", "/api/v1/me/reports/messages",
                    FakeResponse::json({{"reportId", "rep-7"}, {"messages", FakeJson::array()}}).withDelay(200));
    leaveTabOnRequest("GET", "/api/v1/me/reports/messages");
    run(hub->openOrCreatePeloraReport(QStringLiteral("support_hub_open")));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("begin")});
    EXPECT_EQ(host.subscription, nullptr);

    // A hidden tab does not even start an opening.
    onStep = nullptr;
    // host.active is still false from the first half, which is what makes this second opening stop
    // before "begin".
    host.calls.clear();
    run(hub->openOrCreatePeloraReport(QStringLiteral("support_hub_open")));
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(SupportHubTest, TheReportCardGatesThenPassesTheSourceByWhetherAReportIsKnown) {
    signInAnna();
    struct Case {
        bool known;
        bool gateAllows;
        int creates; // POSTs to /api/v1/me/reports by the tap
    };
    for (const Case c : {Case{false, false, 0}, Case{false, true, 1}, Case{true, true, 0}}) {
        SCOPED_TRACE(QStringLiteral("known %1 gate %2").arg(c.known).arg(c.gateAllows).toStdString());
        host.calls.clear();
        host.gateAllows = c.gateAllows;
        host.report = c.known ? std::optional<UserReportSummary>(UserReportSummary{QStringLiteral("rep-1"),
                                                                                   QStringLiteral("open"), std::nullopt})
                              : std::nullopt;
        // The request log runs on across the cases, so each one counts its own POSTs as a
        // difference.
        const int before = backend.requestCount("POST", "/api/v1/me/reports");
        QWidget *body = place(hub->buildHubBody());
        auto *card = body->findChild<PeloraReportHubCard *>();
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(WindowClicks::tapAt(card, QPoint(20, 20)));
        // A tap starts the flow here, not run(), so this loop has to move the virtual clock
        // itself. With the gate refusing there is no "subscribe" to wait for, and settle() below
        // gives the tap its time.
        ASSERT_TRUE(waitUntil([&] {
            paceClock();
            return !c.gateAllows || host.calls.contains(QStringLiteral("subscribe"));
        }));
        settle();
        const QList<FakeRequest> posts = backend.requests("POST", "/api/v1/me/reports");
        EXPECT_EQ(posts.size() - before, c.creates);
        if (c.creates) {
            EXPECT_EQ(posts.last().json().value("source", std::string()), "support_hub");
        }
        EXPECT_EQ(host.calls.contains(QStringLiteral("begin")), c.gateAllows);
        // Deleting the body also takes it out of the page's layout, leaving the next case's card
        // alone on the page.
        delete body;
    }
}
