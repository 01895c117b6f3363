/*
 * Exercises the reports service end to end against a fake backend and a fake cloud storage:
 * finding or creating a report, reading its thread, streaming it, and sending text and pictures.
 * The active report's id is part of the key under which a thread is cached, so most tests first
 * open a report and keep the key, then script answers and look at three things: the returned
 * value, the cached thread and the requests the backend received. The service is a singleton whose
 * cache and active report persist between calls, and the order of steps within a test builds on
 * that. Failures are compared as text, so that what the user would read is checked along with the
 * kind of error.
 */
#include "app/reviews/reviews_test_support.h"

#include "config/app_config.h"
#include "fakes/fake_cloud_storage.h"
#include "net/api_client.h"
#include "net/chat_image_upload.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "reset_registry.h"
#include "support/reports_service.h"
#include "support/support_chat_service.h"
#include "utils/errors.h"

#include <algorithm>
#include <functional>

namespace {

const char *const kReportRoute = "/api/v1/me/reports";
const char *const kThreadRoute = "/api/v1/me/reports/messages";
const char *const kUploadRoute = "/api/v1/me/reports/upload-image";
// The first eight bytes are the PNG signature, which is enough for the upload to be labelled
// image/png. The length is given explicitly: 8 signature bytes plus 15 of text make 23.
const QByteArray kPngBytes("\x89PNG\r\n\x1a\nrest-of-picture", 23);
// Why the picture did not go (the backend dropped the connection), never a method and a path.
const QString kNoPhoto = QStringLiteral("Bad state: ") + photoNotUploadedText(FailureCause::serverUnreachable);

ReportsService &reports() { return ReportsService::instance(); }

// Writes a result as one comparable line. "-" stands for an absent value, while a message is put
// in quotes, so an empty message (\"\") differs from none. The sentence for the user follows after
// " | ", which lets tests compare just the part before it.
QString describeResult(const ReportApiResult &r) {
    return QStringLiteral("report=%1 status=%2 code=%3 message=%4 | %5")
        .arg(r.report ? r.report->reportId : QStringLiteral("-"),
             r.httpStatus ? QString::number(*r.httpStatus) : QStringLiteral("-"), r.errorCode.value_or(QStringLiteral("-")),
             r.message ? QString(QLatin1Char('"') + *r.message + QLatin1Char('"')) : QStringLiteral("-"), r.userMessage());
}

// Builds a message in the shape the backend sends. Tests vary the id and the time, since these
// decide merging and sorting.
FakeJson threadMessage(const char *id, const char *createdAt, const char *text, bool fromUser = true) {
    return {{"id", id}, {"text", text}, {"fromUser", fromUser}, {"createdAt", createdAt}};
}

QStringList messageIds(const SupportChatMessageList &messages) {
    QStringList ids;
    for (const SupportChatMessage &m : messages)
        ids << m.id;
    return ids;
}

// Adds a fake cloud storage to the review fixture's backend. The storage is the second way for
// pictures, so a test can make either way fail separately.
class ReportsServiceTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        storage = FakeCloudStorage::install();
    }
    // Anna with an open report; the thread's cache key.
    QString annaWithReport() {
        // The uid is kept in the fixture because sendError() sends in its name; call this, or set
        // uid, before using it.
        uid = signInAnna();
        const ReportApiResult created = runTask(reports().createReport(QStringLiteral("provider_page")));
        // An EXPECT and not an ASSERT, because ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(created.ok()) << describeResult(created).toStdString();
        return reports().messagesCacheKey(uid);
    }
    // Gives "(sent)" for a send that ended normally, otherwise the description of its exception,
    // so success and failure can be checked with the same kind of comparison. "(sent)" also
    // results when there was nothing to send; posts() tells the two apart.
    QString sendError(std::optional<QByteArray> image, const QString &text) {
        try {
            runTask(reports().sendMessage(uid, std::move(image), text));
        } catch (const std::exception &e) {
            return describeException(e);
        }
        return QStringLiteral("(sent)");
    }
    // Counts the requests the backend saw, which is how tests tell an answer from the cache or a
    // local refusal from a real fetch.
    int threadFetches() const { return backend.requestCount("GET", kThreadRoute); }
    int posts() const { return backend.requestCount("POST", kThreadRoute); }

    std::shared_ptr<FakeCloudStorage> storage;
    QString uid;
};

} // namespace

// The key is the trimmed uid, "_report_" and the active report's id. With no report bound the uid
// stands in for the id, and a blank uid gives one fixed key.
TEST(ReportRecordsTest, CacheKeysFollowTheActiveReport) {
    ReportsService &service = ReportsService::instance();
    EXPECT_EQ(service.messagesCacheKey(QStringLiteral("  ")), QStringLiteral("__report_unknown"));
    EXPECT_EQ(service.messagesCacheKey(QStringLiteral(" uid-1 ")), QStringLiteral("uid-1_report_uid-1"));
    service.bindActiveReport(UserReportSummary{QStringLiteral("rep-7"), QStringLiteral("open"), std::nullopt});
    EXPECT_EQ(service.activeReportId(), QStringLiteral("rep-7"));
    EXPECT_EQ(service.messagesCacheKey(QStringLiteral("uid-1")), QStringLiteral("uid-1_report_rep-7"));
    // A blank uid wins over the bound report: the key does not mention rep-7, so a nameless caller
    // cannot land in a user's thread.
    EXPECT_EQ(service.messagesCacheKey(QString()), QStringLiteral("__report_unknown"));
    // Binding a summary with a blank id does not leave rep-7 in force; the key falls back to the
    // uid.
    service.bindActiveReport(UserReportSummary{QStringLiteral("   "), QStringLiteral("open"), std::nullopt});
    EXPECT_EQ(service.messagesCacheKey(QStringLiteral("uid-1")), QStringLiteral("uid-1_report_uid-1"));
}

TEST(ReportRecordsTest, UserMessagePrefersTheBackendsMessageThenTheCode) {
    // Only the code and the message are set, so the outcome depends on these two and on no HTTP
    // status.
    const auto result = [](std::optional<QString> code, std::optional<QString> message) {
        ReportApiResult r;
        r.errorCode = std::move(code);
        r.message = std::move(message);
        return r.userMessage();
    };
    const QString generic = QStringLiteral("Не удалось открыть обращение. Попробуйте позже.");
    EXPECT_EQ(result(QStringLiteral("report_not_found"), QStringLiteral("Сервер занят")), QStringLiteral("Сервер занят"));
    // An empty message counts as none, so the sentence for the code is used.
    EXPECT_EQ(result(QStringLiteral("report_not_found"), QString()), QStringLiteral("Обращение не найдено. Создайте новое."));
    EXPECT_EQ(result(QStringLiteral("requires_full_account"), std::nullopt),
              QStringLiteral("Нужен аккаунт с email и паролем — гостевой вход не подходит для обращения в ThePelora."));
    EXPECT_EQ(result(QStringLiteral("unauthorized"), QString()), QStringLiteral("Сессия истекла. Выйдите и войдите снова."));
    // From here on the codes have no sentence of their own, or there is no code, and the generic
    // text has to step in.
    EXPECT_EQ(result(QStringLiteral("invalid_response"), std::nullopt), generic);
    EXPECT_EQ(result(QStringLiteral("network"), std::nullopt), generic);
    EXPECT_EQ(result(QStringLiteral("rate_limited"), QString()), generic);
    EXPECT_EQ(result(std::nullopt, std::nullopt), generic);
}

TEST(ReportRecordsTest, SummaryTakesOnlyNonBlankTexts) {
    // The texts are trimmed and the unknown "source" field is ignored.
    const UserReportSummary full = UserReportSummary::fromJson(
        {{"reportId", " rep-1 "}, {"status", " closed "}, {"createdAt", "2026-01-02T03:04:05Z"}, {"source", "x"}});
    EXPECT_EQ(full, (UserReportSummary{QStringLiteral("rep-1"), QStringLiteral("closed"), QStringLiteral("2026-01-02T03:04:05Z")}));
    EXPECT_TRUE(full.isClosed());
    // Wrong or blank values fall back one by one: the number gives an empty id, the blank status
    // becomes "open", and the null time is left out.
    const UserReportSummary bare = UserReportSummary::fromJson({{"reportId", 5}, {"status", "  "}, {"createdAt", nullptr}});
    EXPECT_EQ(bare, (UserReportSummary{QString(), QStringLiteral("open"), std::nullopt}));
    // The status is compared case-sensitively, so "Closed" is not taken for "closed".
    EXPECT_FALSE(UserReportSummary::fromJson({{"status", "Closed"}}).isClosed());
}

TEST_F(ReportsServiceTest, TheReportIsFoundOrCreatedAndBound) {
    uid = signInAnna();
    // Having no report yet is an ordinary outcome with a code of its own, and the 404 status is
    // not passed on.
    EXPECT_EQ(describeResult(runTask(reports().fetchReport())),
              QStringLiteral("report=- status=- code=report_not_found message=- | Обращение не найдено. Создайте новое."));

    // The spaces around the provider id are there to be trimmed; the body checked below carries
    // the bare id.
    const ReportApiResult created = runTask(reports().createReport(QStringLiteral("provider_page"), QStringLiteral(" bystryi-most ")));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.httpStatus, 201);
    EXPECT_EQ(backend.lastRequest("POST", kReportRoute)->body,
              QByteArray(R"({"source":"provider_page","contextProviderId":"bystryi-most"})"));
    // Creating a report binds it at once, without a separate lookup, so the cache key changes with
    // it.
    EXPECT_EQ(reports().activeReportId(), created.report->reportId);
    EXPECT_EQ(reports().messagesCacheKey(uid), uid + QStringLiteral("_report_") + created.report->reportId);

    // A blank provider id is left out of the body altogether, not sent as an empty string.
    runTask(reports().createReport(QStringLiteral("tariff_page"), QStringLiteral("  ")));
    EXPECT_EQ(backend.lastRequest("POST", kReportRoute)->body, QByteArray(R"({"source":"tariff_page"})"));
    const auto found = runTask(reports().getReport());
    ASSERT_TRUE(found);
    // After the second create the lookup still finds the first report's id.
    EXPECT_EQ(found->reportId, created.report->reportId);
    EXPECT_EQ(found->status, QStringLiteral("open"));
}

TEST_F(ReportsServiceTest, AGuestOrNobodyGetsTheirTexts) {
    // Nobody is signed in yet. The service makes up the 401 itself, and the count below shows that
    // no request went out.
    EXPECT_EQ(describeResult(runTask(reports().createReport(QStringLiteral("provider_page")))),
              QStringLiteral("report=- status=401 code=unauthorized message=\"Нет сессии Firebase. Войдите в аккаунт.\" | "
                             "Нет сессии Firebase. Войдите в аккаунт."));
    EXPECT_EQ(backend.requestCount("*", kReportRoute), 0);

    signInGuest();
    // A guest has a session, and the refusal has an empty message, so the user's sentence comes
    // from the code.
    EXPECT_EQ(describeResult(runTask(reports().createReport(QStringLiteral("provider_page")))),
              QStringLiteral("report=- status=403 code=requires_full_account message=\"\" | Нужен аккаунт с email и паролем — "
                             "гостевой вход не подходит для обращения в ThePelora."));
}

TEST_F(ReportsServiceTest, AnswersWithoutAUsableReport) {
    uid = signInAnna();
    const struct {
        FakeResponse answer;
        // The start of the description that is expected; the sentence for the user after it is
        // left unchecked. An object without a usable report gives invalid_response with its
        // status, and so does a JSON null. Plain text, an array or a dropped connection give
        // "network" without a status. An error body yields its code and trimmed message, and parts
        // that are blank or of the wrong type count as missing.
        const char *created;
    } rows[] = {
        {FakeResponse::json({{"report", {{"status", "open"}}}}), "report=- status=200 code=invalid_response message=-"},
        {FakeResponse::json({{"report", "rep-1"}}, 201), "report=- status=201 code=invalid_response message=-"},
        {FakeResponse::json(nullptr), "report=- status=200 code=invalid_response message=-"},
        {FakeResponse::text(QStringLiteral("ok")), "report=- status=- code=network message=-"},
        {FakeResponse::json(FakeJson::array({1})), "report=- status=- code=network message=-"},
        {FakeResponse::json({{"error", {{"code", "unauthorized"}, {"message", " Token expired "}}}}, 401),
         "report=- status=401 code=unauthorized message=\"Token expired\""},
        {FakeResponse::empty(401), "report=- status=401 code=- message=\"\""},
        {FakeResponse::json({{"error", {{"code", "  "}, {"message", 5}}}}, 500), "report=- status=500 code=- message=\"\""},
        {FakeResponse::json({{"error", "plain"}}, 409), "report=- status=409 code=- message=\"\""},
        {FakeResponse::closeConnection(), "report=- status=- code=network message=-"},
    };
    for (const auto &row : rows) {
        backend.setAnswer("POST", kReportRoute, row.answer);
        EXPECT_TRUE(describeResult(runTask(reports().createReport(QStringLiteral("s")))).startsWith(QString::fromUtf8(row.created)))
            << row.created;
    }
    // A lookup's 404 is "not found" whatever its body says.
    backend.setAnswer("GET", kReportRoute, FakeResponse::json({{"error", {{"code", "gone"}, {"message", "Нет"}}}}, 404));
    // The code "gone" and the message in the body are both ignored, so the user reads the same
    // sentence as when no report was ever opened.
    EXPECT_EQ(describeResult(runTask(reports().fetchReport())),
              QStringLiteral("report=- status=- code=report_not_found message=- | Обращение не найдено. Создайте новое."));
    EXPECT_EQ(runTask(reports().getReport()), std::nullopt);
}

TEST_F(ReportsServiceTest, TheThreadIsReplacedByAnswersButNeverWipedByAnEmptyOne) {
    // Taken before the fetch, because the answer below names another report and thereby changes
    // the key that messagesCacheKey() returns.
    const QString key = annaWithReport();
    backend.setAnswer("GET", kThreadRoute,
                      FakeResponse::json({{"reportId", " rep-new "},
                                          {"messages", FakeJson::array({threadMessage("m2", "2026-02-01T10:00:00Z", "Ответ", false),
                                                                        threadMessage("m1", "2026-01-31T10:00:00+03:00", "Вопрос"),
                                                                        "skipped"})}}));
    // The answer lists m2 first, and the result is sorted oldest first: m1's 10:00+03:00 is 07:00
    // UTC on 31 January. The entry that is no object is passed over without spoiling the rest.
    EXPECT_EQ(messageIds(runTask(reports().refreshReportMessages(uid))), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(reports().activeReportId(), QStringLiteral("rep-new"));
    const QString newKey = reports().messagesCacheKey(uid);
    // The answer bound "rep-new", so later callers use another key, while this thread stays under
    // the one its fetch started with.
    EXPECT_NE(newKey, key);
    ASSERT_TRUE(ReportsService::cachedThread(key)) << "stored under the key the fetch began with";

    // Answers that say nothing reliable about the thread: an empty or absent list, errors other
    // than 404, messages with an id or text of the wrong type, a body that is not JSON, and a lost
    // connection. After each of them the cached messages must be returned unchanged.
    const FakeResponse keeping[] = {
        FakeResponse::json({{"messages", FakeJson::array()}}),
        FakeResponse::json({{"reportId", "rep-new"}}),
        FakeResponse::json({{"error", {{"code", "unauthorized"}}}}, 401),
        FakeResponse::empty(500),
        FakeResponse::json({{"messages", FakeJson::array({{{"id", 5}, {"text", "x"}}})}}),
        FakeResponse::json({{"messages", FakeJson::array({{{"id", "m3"}, {"text", true}}})}}),
        FakeResponse::text(QStringLiteral("<html>")),
        FakeResponse::closeConnection(),
    };
    for (const FakeResponse &answer : keeping) {
        backend.setAnswer("GET", kThreadRoute, answer);
        // fetchThread() is given the old key explicitly, since that is where the two messages were
        // stored.
        EXPECT_EQ(messageIds(runTask(ReportsService::fetchThread(key))), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}))
            << answer.status;
    }

    // A message missing from a non-empty answer is gone; a 404 empties the thread.
    backend.setAnswer("GET", kThreadRoute,
                      FakeResponse::json({{"messages", FakeJson::array({threadMessage("m2", "2026-02-01T10:00:00Z", "Ответ")})}}));
    // m1 disappears because a non-empty answer replaces the thread; it is not merged into it.
    EXPECT_EQ(messageIds(runTask(ReportsService::fetchThread(key))), QStringList{QStringLiteral("m2")});
    backend.setAnswer("GET", kThreadRoute, FakeResponse::json({{"error", {{"code", "report_not_found"}}}}, 404));
    EXPECT_TRUE(runTask(ReportsService::fetchThread(key)).isEmpty());
    // The thread is now cached as an empty list, which differs from nullopt, the value for a
    // thread that is not cached.
    EXPECT_EQ(ReportsService::cachedThread(key), std::optional(SupportChatMessageList{}));
}

// The answer is read off the UI thread; a reset that comes while it travels (a new test, a new
// session's state) must not get the old thread and report back.
TEST_F(ReportsServiceTest, AThreadAnswerThatOutlivesAResetIsDropped) {
    const QString key = annaWithReport();
    backend.setAnswer("GET", kThreadRoute,
                      FakeResponse::json({{"reportId", "rep-old"},
                                          {"messages", FakeJson::array({threadMessage("m1", "2026-02-01T10:00:00Z", "Вопрос")})}})
                          .heldBack());
    // Guards the callback below, which is called repeatedly, so that the reset happens once.
    bool reset = false;
    const SupportChatMessageList got = runTaskPumping(
        ReportsService::fetchThread(key), std::chrono::seconds(10),
        [&](bool) {
            // The reset waits until the backend has seen the GET. Earlier, the fetch would simply
            // start after the reset and the race would not arise.
            if (!reset && threadFetches() == 1) {
                reset = true;
                ResetRegistry::resetAll();
                // Released only after the reset, so the answer is certain to arrive in the new
                // state.
                backend.releaseHeld();
            }
            waitForEvents();
        },
        "the thread fetch did not end");
    // If the callback did not get to reset anything, the checks below would prove nothing.
    ASSERT_TRUE(reset);
    EXPECT_TRUE(got.isEmpty());
    // The late answer has three ways back in: the returned list, the cache and the report id it
    // names. Each is checked.
    EXPECT_EQ(ReportsService::cachedThread(key), std::nullopt);
    EXPECT_EQ(reports().activeReportId(), std::nullopt);
}

TEST_F(ReportsServiceTest, ABlankCallerGetsAnEmptyThreadWithoutARequest) {
    uid = signInAnna();
    EXPECT_TRUE(runTask(reports().refreshReportMessages(QStringLiteral("  "))).isEmpty());
    // The report id is usable, but with a blank uid it must not be bound either.
    runTask(reports().prefetchReportMessages(QStringLiteral(" "), QStringLiteral("rep-1")));
    EXPECT_EQ(reports().activeReportId(), std::nullopt);

    MessageDeliveries log;
    log.subscription = reports().messagesStream(QStringLiteral(" "));
    // The handler captures the shared list and not the log itself, so it does not depend on where
    // the log lives.
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    // A blank caller still gets one delivery, an empty list, so a screen waiting for the first
    // answer is not left hanging.
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());
    EXPECT_EQ(threadFetches(), 0);

    // Prefetch binds the report it is given and warms its cache.
    runTask(reports().prefetchReportMessages(uid, QStringLiteral(" rep-given ")));
    // The id was given with spaces around it and is bound trimmed, so the cache key below matches.
    EXPECT_EQ(reports().activeReportId(), QStringLiteral("rep-given"));
    EXPECT_EQ(threadFetches(), 1);
    EXPECT_TRUE(ReportsService::cachedThread(uid + QStringLiteral("_report_rep-given")));
}

TEST_F(ReportsServiceTest, TheStreamPollsEvery28SecondsAndASendPokesIt) {
    const QString key = annaWithReport();
    // Switched on only after the report was created; from here the polling moves when the test
    // advances the clock.
    useVirtualClock();
    MessageDeliveries log;
    log.subscription = reports().messagesStream(uid);
    EXPECT_EQ(log.subscription->key(), key);
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    // The first delivery comes without any advance of the clock: the stream fetches when it is
    // opened, not after the first interval.
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());

    // Exactly one interval, so the second delivery has to come from the poll.
    virtualClock().advance(AppConfig::supportPollInterval.count());
    ASSERT_TRUE(log.waitFor(2));

    // The first message: the fake team answers at once, and the answer carries both.
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("  Провайдер не отвечает  ")), QStringLiteral("(sent)"));
    EXPECT_EQ(backend.lastRequest("POST", kThreadRoute)->body, QByteArray(R"({"text":"Провайдер не отвечает"})"));
    // The send itself has already put both messages into the cache, before the stream delivers
    // them.
    ASSERT_EQ(ReportsService::cachedThread(key)->size(), 2);
    // The clock has not moved since the second delivery, so the third cannot be a poll; it comes
    // from the send.
    ASSERT_TRUE(log.waitFor(3)) << "poked";
    EXPECT_EQ(log.last().size(), 2);
    EXPECT_TRUE(log.last()[0].fromUser);
    EXPECT_FALSE(log.last()[1].fromUser);
}

TEST_F(ReportsServiceTest, ASendAnswerMergesNewIdsOnlyAndAlwaysPokes) {
    const QString key = annaWithReport();
    // Leaves two messages in the cache, the user's and the fake team's reply, as the base for the
    // merges below.
    ASSERT_EQ(sendError(std::nullopt, QStringLiteral("Первое")), QStringLiteral("(sent)"));
    const SupportChatMessageList before = *ReportsService::cachedThread(key);
    ASSERT_EQ(before.size(), 2);

    MessageDeliveries log;
    log.subscription = reports().messagesStream(uid);
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    // The opening fetch is waited out first, so that the second delivery further down can be put
    // down to the send.
    ASSERT_TRUE(log.waitFor(1));

    // A "message" whose id is cached: nothing stored anew, yet the stream fetches.
    backend.setAnswer("POST", kThreadRoute,
                      FakeResponse::json({{"message", {{"id", before[0].id.toStdString()}, {"text", "другой текст"}}}}, 201));
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("Второе")), QStringLiteral("(sent)"));
    // The answer has another text under a known id. The cached message is kept as it was, because
    // merging goes by id and does not update.
    EXPECT_EQ(ReportsService::cachedThread(key), before);
    ASSERT_TRUE(log.waitFor(2));
    log.subscription.reset(); // no fetch of its own overwrites what the sends merge below

    // A list: new ids appended once, empty and known ids skipped, sorted oldest first.
    backend.setAnswer("POST", kThreadRoute,
                      FakeResponse::json({{"messages", FakeJson::array({threadMessage("new", "2020-01-01T00:00:00Z", "старое"),
                                                                        threadMessage("new", "2030-01-01T00:00:00Z", "копия"),
                                                                        threadMessage("", "2030-01-01T00:00:00Z", "без id")})}},
                                         201));
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("Третье")), QStringLiteral("(sent)"));
    const SupportChatMessageList merged = *ReportsService::cachedThread(key);
    // Two messages from before plus "new" once: the second entry with that id and the one without
    // an id are skipped.
    ASSERT_EQ(merged.size(), 3);
    // Its time, in 2020, puts it ahead of the older entries of the cache, so the list is sorted
    // again after merging.
    EXPECT_EQ(merged[0].id, QStringLiteral("new"));
    // Of two entries with the same id in one answer the first wins.
    EXPECT_EQ(merged[0].text, QStringLiteral("старое"));

    // The backend took the message but its thread in the answer cannot be read: the cached
    // thread is dropped for a fresh fetch, and the send counts as done. (An answer that is not
    // the backend's is looked up: the table of lost answers.)
    const FakeResponse unreadable[] = {FakeResponse::json({{"messages", FakeJson::array({{{"id", 7}}})}})};
    for (const FakeResponse &answer : unreadable) {
        // Fills the cache again, so that its loss after the send can be seen.
        runTask(ReportsService::fetchThread(key));
        ASSERT_TRUE(ReportsService::cachedThread(key));
        backend.setAnswer("POST", kThreadRoute, answer);
        EXPECT_EQ(sendError(std::nullopt, QStringLiteral("Ещё")), QStringLiteral("(sent)"));
        // nullopt and not an empty list: the thread counts as not cached, and the next reader has
        // to fetch it.
        EXPECT_EQ(ReportsService::cachedThread(key), std::nullopt);
    }
    // The first subscription was closed above, so a new one is needed to observe the poke.
    MessageDeliveries again;
    again.subscription = reports().messagesStream(uid);
    QObject::connect(again.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = again.lists](const SupportChatMessageList &m) { *all << m; });
    ASSERT_TRUE(again.waitFor(1));
    // The unreadable answer is still in force for this POST, so the poke is shown to happen even
    // when the answer brings no messages to store.
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("И ещё")), QStringLiteral("(sent)"));
    EXPECT_TRUE(again.waitFor(2)) << "poked";
}

TEST_F(ReportsServiceTest, PicturesGoThroughTheBackendThenCloudStorageAndNeverVanish) {
    // The returned key is not needed; the call signs Anna in and sets the uid that the storage
    // path is checked against.
    annaWithReport();
    // Kept to show later that the upload to the storage is made with the caller's own token.
    const QString token = IdentityAuth::currentSession()->idToken;

    // Through the backend.
    EXPECT_EQ(sendError(kPngBytes, QString()), QStringLiteral("(sent)"));
    const FakeJson upload = backend.lastRequest("POST", kUploadRoute)->json();
    EXPECT_EQ(upload.value("imageBase64", std::string()), kPngBytes.toBase64().toStdString());
    EXPECT_EQ(upload.value("contentType", std::string()), "image/png");
    const FakeJson sent = backend.lastRequest("POST", kThreadRoute)->json();
    // A picture without words is still sent with a "text" field, an empty one. The default "?"
    // would give a missing field away.
    EXPECT_EQ(sent.value("text", std::string("?")), "");
    EXPECT_TRUE(QString::fromStdString(sent.value("imageUrl", std::string())).startsWith(backend.baseUrl() + QStringLiteral("/images/")));
    // The storage is only the second choice and stays untouched while the backend accepts the
    // picture.
    EXPECT_TRUE(storage->uploads.isEmpty());

    // The backend refuses: Cloud Storage under the caller's folder.
    backend.setAnswer("POST", kUploadRoute, FakeResponse::json({{"imageUrl", "  "}}));
    // The backend's answer just set is a success with a blank address, which is of no use for a
    // message and therefore counts as a refusal.
    storage->nextUrl = QStringLiteral("https://storage.example/picture.jpg");
    // Four JPEG marker bytes and five characters, nine in all. The expected .jpg ending and
    // image/jpeg type follow from the bytes, as no file name is given.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 jpeg", 9);
    EXPECT_EQ(sendError(jpeg, QStringLiteral("Скриншот")), QStringLiteral("(sent)"));
    ASSERT_EQ(storage->uploads.size(), 1);
    const QString path = storage->uploads[0].objectPath;
    EXPECT_TRUE(path.startsWith(QStringLiteral("report_attachments/") + uid + QLatin1Char('/'))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".jpg")));
    // Takes the last part of the path and cuts it at the first dot: "folder/uid/123.jpg" gives
    // 123. A name that is not a number would become 0 and fail the check below.
    const qint64 stampMs = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toLongLong();
    EXPECT_LT(qAbs(stampMs - AppClock::nowMs()), 60'000) << "named by the milliseconds of the upload";
    EXPECT_EQ(storage->uploads[0].contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(storage->uploads[0].idToken, token);
    EXPECT_EQ(backend.lastRequest("POST", kThreadRoute)->body,
              QByteArray(R"({"text":"Скриншот","imageUrl":"https://storage.example/picture.jpg"})"));

    // Both fail: the send fails, with or without text, and nothing is posted.
    backend.setAnswer("POST", kUploadRoute, FakeResponse::closeConnection());
    // Without a next address the fake storage has none to give, so the second way fails as well.
    storage->nextUrl.reset();
    const int before = posts();
    EXPECT_EQ(sendError(kPngBytes, QString()), kNoPhoto);
    // The text alone could have been sent, but then the picture would be lost without a word, so
    // the whole send fails.
    EXPECT_EQ(sendError(kPngBytes, QStringLiteral("Вот скриншот")), kNoPhoto);
    EXPECT_EQ(posts(), before);
    // One upload from the successful send and one from each of the two failed ones: the storage
    // was tried both times before giving up.
    EXPECT_EQ(storage->uploads.size(), 3);
}

TEST_F(ReportsServiceTest, RefusalsAndMissingSessionsFailTheSend) {
    annaWithReport();
    const int before = posts();
    // Blank text without a picture, and an empty picture without text, end quietly as if sent. The
    // unchanged number of posts shows that no request was made.
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("   ")), QStringLiteral("(sent)"));
    EXPECT_EQ(sendError(QByteArray(), QString()), QStringLiteral("(sent)"));
    EXPECT_EQ(posts(), before) << "nothing to send";

    // What the user reads: the kind of refusal, never the server's own words; a 2xx that is not
    // the backend's is no send.
    const struct {
        FakeResponse answer;
        // The expected sentence is derived from this cause, so the test does not depend on its
        // wording, and server texts such as " fault " must not show through.
        FailureCause cause;
    } rows[] = {
        {FakeResponse::json({{"error", {{"code", "report_closed"}, {"message", " fault "}}}}, 409),
         FailureCause::requestRejected},
        {FakeResponse::empty(500), FailureCause::serverError},
        {FakeResponse::json({{"error", "plain"}}, 400), FailureCause::requestRejected},
        {FakeResponse::text(QStringLiteral("<html><body>Вход в сеть</body></html>"), 200, "text/html"),
         FailureCause::captivePortal},
        {FakeResponse::json(FakeJson::array(), 201), FailureCause::unreadableAnswer},
    };
    for (const auto &row : rows) {
        backend.setAnswer("POST", kThreadRoute, row.answer);
        QString told;
        try {
            runTask(reports().sendMessage(uid, std::nullopt, QStringLiteral("Текст")));
        } catch (const std::exception &e) {
            // The fallback text would appear if the exception had no sentence for the user, and it
            // matches none of the expected ones.
            told = userFailureText(e, QStringLiteral("(no sentence)"));
        }
        EXPECT_EQ(told, failureCauseSentence(row.cause)) << row.answer.status;
    }
    backend.setAnswer("POST", kThreadRoute, FakeResponse::closeConnection());
    // The exception of the network layer comes through with its own type, so callers can still
    // work out the cause from it.
    EXPECT_TRUE(sendError(std::nullopt, QStringLiteral("Текст")).startsWith(QStringLiteral("ApiNetworkException(")));

    runTask(IdentityAuth::signOut());
    // Without a session the send fails before the lost connection set above can matter, and with a
    // different error.
    EXPECT_EQ(sendError(std::nullopt, QStringLiteral("Текст")), QStringLiteral("Bad state: Нет сессии Firebase (Bearer)."));
}

// A send whose answer was lost (cut after the server stored it, or a 2xx in no backend's words):
// the next fetch of the thread tells whether it arrived. Found, it went and the thread shows it
// once; not found, the failure stands, and the user's second press then sends it; the thread
// unreadable too, the user is told it may have arrived, never that it was not sent.
TEST_F(ReportsServiceTest, ASendWithoutTheBackendsAnswerIsConfirmedByTheThread) {
    const QString unconfirmed = QString::fromUtf8(SupportChatService::kSendUnconfirmed);
    const struct {
        const char *name;
        // Queues answers for the next requests only, so a later retry reaches the backend's normal
        // route. afterRoute() cuts the connection after the message was stored; without it the
        // message is not stored.
        std::function<void(FakeBackend &)> arrange;
        // "(done)" for a send that ended without an exception, otherwise the sentence the user is
        // told.
        QString outcome;
        int storedAfterRetry; // the message on the server after a second press on a failure
    } rows[] = {
        {"stored, then the answer was cut",
         [](FakeBackend &b) { b.enqueue("POST", kThreadRoute, FakeResponse::closeConnection().afterRoute()); },
         QStringLiteral("(done)"), 1},
        {"cut before the server took it",
         [](FakeBackend &b) { b.enqueue("POST", kThreadRoute, FakeResponse::closeConnection()); },
         failureCauseSentence(FailureCause::serverUnreachable), 1},
        {"a 2xx of someone else's, nothing stored",
         [](FakeBackend &b) { b.enqueue("POST", kThreadRoute, FakeResponse::json({{"ok", true}})); },
         failureCauseSentence(FailureCause::unreadableAnswer), 1},
        {"stored, the answer cut, the thread unreadable",
         [](FakeBackend &b) {
             b.enqueue("POST", kThreadRoute, FakeResponse::closeConnection().afterRoute());
             // The thread is the only means of finding out whether the message arrived, so with
             // this fetch failing as well the send can be neither confirmed nor denied.
             b.enqueue("GET", kThreadRoute, FakeResponse::empty(503));
         },
         unconfirmed, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A text of the row's own: the service's cache outlives the backend's reset.
        const QString text = QStringLiteral("Не работает VPN: ") + QString::fromUtf8(row.name);
        // Answers queued by the previous row and the data it stored are removed, so the count at
        // the end covers this row alone.
        backend.clearAnswers();
        backend.resetData();
        const QString key = annaWithReport();
        // Sent before the row's answers are arranged, because it would otherwise use them up
        // itself. It also leaves the thread with something in it.
        runTask(reports().sendMessage(uid, std::nullopt, QStringLiteral("Первое")));
        row.arrange(backend);
        QString told;
        bool unconfirmedError = false;
        try {
            runTask(reports().sendMessage(uid, std::nullopt, text));
            told = QStringLiteral("(done)");
        } catch (const SupportSendUnconfirmed &e) {
            // Caught apart from the other errors because this outcome forbids the retry below.
            told = e.message();
            unconfirmedError = true;
        } catch (const std::exception &e) {
            told = userFailureText(e, QStringLiteral("(no sentence)"));
        }
        EXPECT_EQ(told.toStdString(), row.outcome.toStdString());
        // What the thread shows holds the message exactly when it went.
        const SupportChatMessageList shown = ReportsService::cachedThread(key).value_or(SupportChatMessageList());
        const auto shownCount = std::count_if(shown.begin(), shown.end(), [&](const SupportChatMessage &m) { return m.text == text; });
        // After an unconfirmed send the message is on the server but not in the cached thread, so
        // it is not shown as sent before a fetch has proved it.
        EXPECT_EQ(shownCount, row.outcome == QLatin1String("(done)") ? 1 : 0);
        // The user's retry: only a failure told as one invites the second press.
        if (row.outcome != QLatin1String("(done)") && !unconfirmedError)
            runTask(reports().sendMessage(uid, std::nullopt, text));
        // Counts the user's messages with this text over all accounts on the server; the team's
        // replies are left out by fromUser.
        int stored = 0;
        for (const auto &[account, entry] : backend.data(QStringLiteral("reports/reports")).items())
            for (const FakeJson &message : entry["messages"])
                stored += message.value("fromUser", false) && message.value("text", "") == text.toStdString();
        // One copy in each row, for different reasons: the first and the last were stored by the
        // send whose answer was cut, and no retry follows; the two in between stored nothing at
        // first and owe their copy to the second press.
        EXPECT_EQ(stored, row.storedAfterRetry);
    }
}
