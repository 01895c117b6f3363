/*
 * Sends password reset requests through two models, the sheet and the full page, which post to the
 * same endpoint but differ in address rules, fallback texts and haptics. A test builds a model
 * from a typed address, runs send() or submit() to its end, then reads the model's state and the
 * request log of the faked backend. Both models share that log and its queue of answers, so the
 * tests clear it or count across both. The last test leaves requests running to check the busy
 * guard and what happens after a model is closed.
 */
#include "net/user_failure_text.h"
#include "app/accounts/accounts_fixture.h"
#include "fakes/recording_haptics.h"

#include "accounts/forgot_password_sheet_model.h"
#include "accounts/recovery_screen_model.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"

#include <QtTest/QSignalSpy>

#include <memory>

namespace {

const char *const kResetPath = "/api/v1/auth/password/reset";

class RecoveryModelTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // The recorder takes its time from AppClock, the app's own clock, and keeps the pulses for
        // the tests to read.
        haptics = RecordingHaptics::install([] { return AppClock::nowMs(); });
    }

    QStringList pulseNames() const { return haptics->pulses(); }

    std::shared_ptr<RecordingHaptics> haptics;
};

} // namespace

// One row per typed address: whether the sheet and the page send it (trimmed) to the backend.
TEST_F(RecoveryModelTest, AddressRulesOfSheetAndScreen) {
    struct Row {
        QString typed;
        bool sheetSends;
        bool screenSends;
    };
    // After trimming, the sheet asks for little more than an "@": "ann@example" passes there. The
    // page also wants text before a single "@", a dot with text on both sides in the domain, and
    // no white space, which includes the no-break space, U+FEFF and the em space. A trailing dot
    // still passes, since "example.com." has an inner dot.
    const QList<Row> rows = {
        {QString(), false, false},
        {QStringLiteral("   "), false, false},
        {QStringLiteral("ann.example.com"), false, false},
        {QStringLiteral("  ann@example.com \n"), true, true},
        {QStringLiteral("a@b.c"), true, true},
        {QStringLiteral("ann@mail.example.co.uk"), true, true},
        {QStringLiteral("ann@example.com."), true, true},
        {QStringLiteral("ann@example"), true, false},
        {QStringLiteral("@example.com"), true, false},
        {QStringLiteral("ann@.com"), true, false},
        {QStringLiteral("ann@@example.com"), true, false},
        {QStringLiteral("ann smith@example.com"), true, false},
        {QStringLiteral("ann@exa\u00A0mple.com"), true, false},
        {QStringLiteral("ann@exa\uFEFFmple.com"), true, false},
        {QStringLiteral("ann@example.\u2003com"), true, false},
        {QStringLiteral("анна@пример.рф"), true, true},
    };
    const QString refusal = QStringLiteral("Введите корректный email");
    for (const Row &row : rows) {
        const QString trimmed = row.typed.trimmed();
        const QString label = QStringLiteral("«%1»").arg(row.typed);
        // The static rules get the address already trimmed; the models below get the raw text and
        // have to trim it themselves.
        EXPECT_EQ(ForgotPasswordSheetModel::acceptsAddress(trimmed), row.sheetSends) << qPrintable(label);
        EXPECT_EQ(RecoveryScreenModel::acceptsAddress(trimmed), row.screenSends) << qPrintable(label);

        // Through the models: the backend sees the trimmed address, or nothing and the refusal.
        backend.clearLog();
        ForgotPasswordSheetModel sheet(row.typed);
        runTask(sheet.send());
        EXPECT_EQ(backend.requestCount("POST", kResetPath), row.sheetSends ? 1 : 0) << qPrintable(label);
        if (row.sheetSends)
            EXPECT_EQ(qstr(backend.lastRequest("POST", kResetPath)->json()["email"]), trimmed) << qPrintable(label);
        else
            EXPECT_EQ(sheet.error(), refusal) << qPrintable(label);
        // Trimming applies to what is sent, not to the field: the typed text stays as it was.
        EXPECT_EQ(sheet.email(), row.typed);

        // Both models post to the same path, so the sheet's request must leave the log before the
        // page's is counted.
        backend.clearLog();
        RecoveryScreenModel screen(row.typed);
        runTask(screen.submit());
        EXPECT_EQ(backend.requestCount("POST", kResetPath), row.screenSends ? 1 : 0) << qPrintable(label);
        if (row.screenSends) {
            EXPECT_TRUE(screen.sent()) << qPrintable(label);
            EXPECT_EQ(screen.sentTo(), trimmed);
            EXPECT_FALSE(screen.error());
        } else {
            EXPECT_EQ(screen.error(), refusal) << qPrintable(label);
            EXPECT_FALSE(screen.sent());
        }
        EXPECT_FALSE(screen.busy());
    }
}

TEST_F(RecoveryModelTest, FailureTextsOfSheetAndScreen) {
    struct Row {
        const char *name;
        FakeResponse answer;
        QString sheetText;
        QString screenText;
    };
    // The backend's own message is shown as it is. With a code but no message each model falls
    // back to its own wording, and an empty 503 gives both the shared transport text.
    const QList<Row> rows = {
        {"backend message", FakeResponse::json({{"error", {{"code", "rate_limited"}, {"message", "Слишком часто"}}}}, 429),
         QStringLiteral("Слишком часто"), QStringLiteral("Слишком часто")},
        {"no message", FakeResponse::json({{"error", {{"code", "rate_limited"}}}}, 429),
         QStringLiteral("Не удалось отправить"), QStringLiteral("Не удалось отправить письмо")},
        // A bare status is no sentence for the user: a lost server in its own words.
        {"status only", FakeResponse::empty(503), UserFailureTexts::kTransport, UserFailureTexts::kTransport},
    };
    const QString address = QStringLiteral("ann@example.com");
    for (const Row &row : rows) {
        // Two copies of the answer are queued, one for the sheet and one for the page that follows
        // it.
        backend.enqueue("POST", kResetPath, row.answer, 2);
        ForgotPasswordSheetModel sheet(address);
        runTask(sheet.send());
        EXPECT_EQ(sheet.error(), row.sheetText) << row.name;
        EXPECT_FALSE(sheet.sent());
        EXPECT_FALSE(sheet.busy());
        RecoveryScreenModel screen(address);
        runTask(screen.submit());
        EXPECT_EQ(screen.error(), row.screenText) << row.name;
        EXPECT_FALSE(screen.sent());
        EXPECT_FALSE(screen.busy());
        EXPECT_EQ(screen.email(), address);
    }

    // A retry that goes through clears the error.
    ForgotPasswordSheetModel sheet(address);
    // One failure is queued, so the first send uses it up and the retry gets the backend's normal
    // answer.
    backend.enqueue("POST", kResetPath, FakeResponse::empty(503));
    runTask(sheet.send());
    ASSERT_TRUE(sheet.error());
    runTask(sheet.send());
    EXPECT_TRUE(sheet.sent());
    EXPECT_FALSE(sheet.error());
    EXPECT_EQ(sheet.sentTo(), address);
}

TEST_F(RecoveryModelTest, HapticsOnlyOnTheScreen) {
    // A refused address first, then an accepted one: the sheet must stay silent on both outcomes.
    ForgotPasswordSheetModel sheet(QStringLiteral("nope"));
    runTask(sheet.send());
    sheet.setEmail(QStringLiteral("ann@example.com"));
    runTask(sheet.send());
    ASSERT_TRUE(sheet.sent());
    // The sends ran to their end; a pattern would have played its first pulse by then.
    EXPECT_TRUE(pulseNames().isEmpty());

    RecoveryScreenModel screen(std::nullopt);
    EXPECT_EQ(screen.email(), QString());
    runTask(screen.submit());
    // The refusal is a pattern played over time, so the test waits for the second pulse before it
    // looks at the first.
    ASSERT_TRUE(waitUntil([&] { return pulseNames().size() >= 2; }));
    EXPECT_TRUE(pulseNames().first().startsWith(QStringLiteral("heavy@")));
    haptics->clear();
    // The recorded pulses and the haptics' own state are both cleared, so that the first pulse
    // seen next belongs to the successful send.
    AppHaptics::resetForTesting();
    screen.setEmail(QStringLiteral("ann@example.com"));
    runTask(screen.submit());
    ASSERT_TRUE(screen.sent());
    ASSERT_TRUE(waitUntil([&] { return !pulseNames().isEmpty(); }));
    EXPECT_TRUE(pulseNames().first().startsWith(QStringLiteral("medium@")));
}

TEST_F(RecoveryModelTest, BusySendsOnceAndAClosedModelDropsTheResult) {
    // The delay keeps a request in flight long enough for a second call to meet a busy model.
    backend.setAnswer("POST", kResetPath, FakeResponse::json({{"ok", true}}).withDelay(200));
    ForgotPasswordSheetModel sheet(QStringLiteral("ann@example.com"));
    auto first = sheet.send();
    EXPECT_TRUE(sheet.busy());
    // This call finds the model busy and ends without a request of its own.
    runTask(sheet.send());
    ASSERT_TRUE(waitUntil([&] { return sheet.sent(); }));
    EXPECT_EQ(backend.requestCount("POST", kResetPath), 1);

    RecoveryScreenModel screen(QStringLiteral("ann@example.com"));
    auto submitting = screen.submit();
    runTask(screen.submit());
    ASSERT_TRUE(waitUntil([&] { return screen.sent(); }));
    // The log was not cleared: one request from the sheet plus one from the page.
    EXPECT_EQ(backend.requestCount("POST", kResetPath), 2);

    // Closed while the request runs: the late answer changes nothing.
    ForgotPasswordSheetModel closedSheet(QStringLiteral("ann@example.com"));
    RecoveryScreenModel closedScreen(QStringLiteral("ann@example.com"));
    QSignalSpy sheetChanged(&closedSheet, &ForgotPasswordSheetModel::changed);
    QSignalSpy screenChanged(&closedScreen, &RecoveryScreenModel::changed);
    auto a = closedSheet.send();
    auto b = closedScreen.submit();
    closedSheet.detach();
    closedScreen.detach();
    auto destroyed = std::make_unique<RecoveryScreenModel>(QStringLiteral("ann@example.com"));
    auto c = destroyed->submit();
    // The model is deleted while its request runs, so the rest of submit() must not touch it when
    // the answer arrives.
    destroyed.reset();
    // Five in total: the two counted above and one each from the detached sheet, the detached page
    // and the deleted page.
    ASSERT_TRUE(backend.waitForRequests("POST", kResetPath, 5));
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    EXPECT_EQ(sheetChanged.count(), 1); // the busy flag, before the request
    EXPECT_EQ(screenChanged.count(), 1);
    EXPECT_FALSE(closedSheet.sent());
    EXPECT_FALSE(closedScreen.sent());
}
