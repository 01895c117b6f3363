/*
 * Drives the REST store against a local fake HTTP backend and checks both the typed results and
 * the requests sent. The fixture points the Firebase hosts at the backend, mints a session token
 * and fills docs() with documents in their REST JSON form, which tests read and change to play the
 * server's side. Failure tests replace answers with setAnswer, and clearAnswers brings the
 * document-backed ones back. Watch tests run in real time, so they wait for request or snapshot
 * counts instead of sleeping. The codec tests at the end call static conversions and need no
 * backend.
 */
#include "firestore/rest_firestore.h"

#include "default_routes.h"
#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "identity_routes.h"
#include "support/test_support.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

using namespace std::chrono_literals;

namespace {

// A query on a root collection posts to documents:runQuery, while one under a parent document has
// the parent's path before :runQuery, so only the pattern with the trailing * covers both. A PATCH
// goes to a slash and the document's path after documents.
const char *const kRunQueryRoot = "/v1/projects/demo-project/databases/(default)/documents:runQuery";
const char *const kRunQueryAny = "/v1/projects/demo-project/databases/(default)/documents*";
const char *const kPatchAny = "/v1/projects/demo-project/databases/(default)/documents/*";
const std::string kRefRoot = "projects/demo-project/databases/(default)/documents/";

FakeJson ref(const std::string &path) { return {{"referenceValue", kRefRoot + path}}; }
FakeJson text(const std::string &s) { return {{"stringValue", s}}; }
FakeJson stamp(const std::string &s) { return {{"timestampValue", s}}; }

class RestFirestoreTest : public ::testing::Test {
protected:
    // The backend has to listen before baseUrl() can name its port, and the Firebase core is reset
    // before it is initialised with this test's options.
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        FirebaseCore::resetForTesting();
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("demo-project");
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
        token = FakeIdentity::mintIdToken(backend, QStringLiteral("uid-anna"));

        // Two users' tickets, and a user's orders with and without "updatedAt".
        docs() = {
            {"support_chats/t1",
             {{"fields",
               {{"user_ref", ref("users/uid-anna")},
                {"provider_ref", ref("providers/p1")},
                {"status", text("user_confirm_wait")},
                {"created_at", stamp("2024-05-01T10:00:00.123456789Z")},
                {"unread", {{"integerValue", "9007199254740993"}}},
                {"score", {{"doubleValue", 4.5}}},
                {"meta", {{"mapValue", {{"fields", {{"tags", {{"arrayValue", {{"values", {text("a"), {{"booleanValue", true}}}}}}}}}}}}}}}},
              {"updateTime", "2024-05-01T10:00:01Z"}}},
            {"support_chats/t2", {{"fields", {{"user_ref", ref("users/uid-boris")}, {"status", text("open")}}}}},
            {"support_chats/t3", {{"fields", {{"user_ref", ref("users/uid-anna")}, {"status", text("closed")}}}}},
            {"users/uid-anna/proposal_requests/o1", {{"fields", {{"updatedAt", stamp("2024-01-05T00:00:00Z")}}}}},
            {"users/uid-anna/proposal_requests/o2", {{"fields", {{"updatedAt", stamp("2024-01-09T00:00:00Z")}}}}},
            {"users/uid-anna/proposal_requests/o3", {{"fields", {{"createdAt", stamp("2024-01-07T00:00:00Z")}}}}},
            {"users/uid-anna/proposal_requests/o4", {{"fields", {{"updatedAt", stamp("2024-01-01T00:00:00Z")}}}}},
        };
    }

    // A reference into the backend's own data: reading it shows what an update really stored, and
    // assigning to it acts as a change made by another client.
    FakeJson &docs() { return backend.data(QStringLiteral("firestore/documents")); }

    static FirestoreQuery ticketsOf(const QString &uid) {
        FirestoreQuery q;
        q.collectionId = QStringLiteral("support_chats");
        q.where.push_back({QStringLiteral("user_ref"), FirestoreValue::reference(QStringLiteral("users/") + uid)});
        q.limit = 200;
        return q;
    }

    static QStringList ids(const QList<FirestoreDocument> &documents) {
        QStringList out;
        for (const auto &d : documents)
            out << d.id();
        return out;
    }

    // A copy: QCoro 0.8 moves from a non-const lvalue named in co_return.
    std::optional<QString> sessionToken() const { return token; }

    FakeBackend backend;
    QString token;
};

TEST_F(RestFirestoreTest, QueryReadsTypedFieldsOfMatchingDocumentsWithTheSessionToken) {
    RestFirestore store;
    const QList<FirestoreDocument> result = runTask(store.runQuery(ticketsOf(QStringLiteral("uid-anna")), token));

    ASSERT_EQ(ids(result), (QStringList{QStringLiteral("t1"), QStringLiteral("t3")}));
    const FirestoreDocument &t1 = result.first();
    EXPECT_EQ(t1.path, QStringLiteral("support_chats/t1"));
    EXPECT_EQ(t1.field(QStringLiteral("provider_ref")), FirestoreValue::reference(QStringLiteral("providers/p1")));
    // 1714557600 s is 10:00:00 UTC on that day, and the nine fraction digits become 123456789 ns.
    // toMillis gives 1714557600 * 1000 + 123, dropping the remaining 456789 ns.
    EXPECT_EQ(t1.field(QStringLiteral("created_at")).toTimestamp(), (FirestoreTimestamp{1714557600, 123456789}));
    EXPECT_EQ(t1.field(QStringLiteral("created_at")).toTimestamp().toMillis(), 1714557600123);
    // This is 2^53 + 1; read through a double it would come back as 2^53, one less.
    EXPECT_EQ(t1.field(QStringLiteral("unread")).toInteger(), 9007199254740993LL); // past double precision
    EXPECT_EQ(t1.field(QStringLiteral("score")).toDouble(), 4.5);
    const FirestoreValue tags = t1.field(QStringLiteral("meta")).toMap().at(0).second;
    EXPECT_EQ(tags, FirestoreValue::array({FirestoreValue::string(QStringLiteral("a")), FirestoreValue::boolean(true)}));
    EXPECT_TRUE(t1.field(QStringLiteral("absent")).isNull());
    EXPECT_EQ(t1.updateTime, (FirestoreTimestamp{1714557601, 0}));

    const FakeRequest request = *backend.lastRequest("POST", kRunQueryRoot);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.json()["structuredQuery"],
              FakeJson::parse(R"({"from":[{"collectionId":"support_chats"}],
                "where":{"fieldFilter":{"field":{"fieldPath":"user_ref"},"op":"EQUAL",
                  "value":{"referenceValue":"projects/demo-project/databases/(default)/documents/users/uid-anna"}}},
                "limit":200})"));
}

TEST_F(RestFirestoreTest, OrderedQueryUnderADocumentKeepsTheStoresOrderAndLimit) {
    RestFirestore store;
    FirestoreQuery q;
    q.parentPath = QStringLiteral("users/uid-anna");
    q.collectionId = QStringLiteral("proposal_requests");
    // The flag true means descending: o2 of 9 January comes before o1 of 5 January, o4 of 1
    // January falls to the limit of 2, and o3 has no updatedAt to order by.
    q.orderBy.push_back({QStringLiteral("updatedAt"), true});
    q.limit = 2;
    EXPECT_EQ(ids(runTask(store.runQuery(q, token))), (QStringList{QStringLiteral("o2"), QStringLiteral("o1")}));
    EXPECT_TRUE(backend.lastRequest("POST", kRunQueryAny)->path.endsWith(QStringLiteral("/documents/users/uid-anna:runQuery")));

    // Without ordering, documents lacking the field are there too.
    q.orderBy.clear();
    q.limit = 80;
    EXPECT_EQ(runTask(store.runQuery(q, token)).size(), 4);

    // Nothing matches: the store's answer holds only a read time.
    EXPECT_TRUE(runTask(store.runQuery(ticketsOf(QStringLiteral("nobody")), token)).isEmpty());
}

TEST_F(RestFirestoreTest, FailuresCarryTheStoresErrorCode) {
    struct Case {
        const char *name;
        std::function<void(FakeBackend &)> setUp;
        bool withToken;
        const char *code;
    };
    // A status name in the answer decides the code, else the HTTP status does: 503 gives
    // unavailable, 429 resource-exhausted and 502 unknown. A 200 whose body is no JSON list, or
    // whose list holds an error without a status name, becomes internal. A dropped connection
    // reads as unavailable and a missing answer as deadline-exceeded.
    const Case cases[] = {
        {"missing index", [](FakeBackend &b) { b.data(QStringLiteral("firestore/missing_indexes")) = {"proposal_requests"}; },
         true, "failed-precondition"},
        {"no session", [](FakeBackend &) {}, false, "permission-denied"},
        {"plain 400 with the status name",
         [](FakeBackend &b) {
             b.setAnswer("POST", kRunQueryAny,
                         googleApiError(400, QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("requires an index")));
         },
         true, "failed-precondition"},
        {"500 garbage", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::text(QStringLiteral("<html>"), 500)); },
         true, "internal"},
        {"503 without body", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::empty(503)); }, true,
         "unavailable"},
        // A gateway's error bodies: no "status", a message of another type, an error that is a text.
        {"503 from a gateway",
         [](FakeBackend &b) {
             b.setAnswer("POST", kRunQueryAny, FakeResponse::json({{"error", {{"code", 503}, {"message", "fault"}}}}, 503));
         },
         true, "unavailable"},
        {"502 error without message",
         [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::json({{"error", {{"message", 7}}}}, 502)); },
         true, "unknown"},
        {"429 error as text",
         [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::json({{"error", "slow down"}}, 429)); }, true,
         "resource-exhausted"},
        {"200 list with a bare error",
         [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::json(FakeJson::array({{{"error", {{"code", 13}}}}}))); },
         true, "internal"},
        {"200 not JSON", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::text(QStringLiteral("ok"))); },
         true, "internal"},
        {"200 not a list", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::json({{"a", 1}})); }, true,
         "internal"},
        {"connection dropped", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::closeConnection()); },
         true, "unavailable"},
        {"silence", [](FakeBackend &b) { b.setAnswer("POST", kRunQueryAny, FakeResponse::silence()); }, true,
         "deadline-exceeded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets come before setUp, since a canned answer or a missing index left by one case
        // would otherwise decide the next one.
        backend.clearAnswers();
        backend.resetData();
        c.setUp(backend);
        // Only the silent store runs into the deadline; the others answer, however loaded the machine.
        const bool silent = std::string_view(c.code) == "deadline-exceeded";
        RestFirestore store(RestFirestore::kDefaultWatchInterval, silent ? 300ms : 20s);
        FirestoreQuery q;
        q.parentPath = QStringLiteral("users/uid-anna");
        q.collectionId = QStringLiteral("proposal_requests");
        q.orderBy.push_back({QStringLiteral("updatedAt"), true});
        try {
            runTask(store.runQuery(q, c.withToken ? token : QString()));
            // A query that succeeds would otherwise pass unnoticed. ADD_FAILURE doesn't leave the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const FirestoreException &e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << e.what();
            EXPECT_FALSE(QString::fromStdString(e.what()).contains(token));
        }
    }

    // An endless chunked answer is cut at the cap and no longer read: the store sees the client leave.
    backend.clearAnswers();
    // Chunked encoding announces no length, so the client can't refuse the answer by its headers
    // and has to count bytes as they arrive.
    backend.setAnswer("POST", kRunQueryAny, FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096).withChunkedEncoding());
    RestFirestore patient(RestFirestore::kDefaultWatchInterval, 20s);
    FirestoreQuery q;
    q.parentPath = QStringLiteral("users/uid-anna");
    q.collectionId = QStringLiteral("proposal_requests");
    try {
        // The 30 s given here exceed the store's own 20 s deadline, so the store's failure arrives
        // first. Its code then tells the cap, internal, from a deadline, deadline-exceeded.
        runTask(patient.runQuery(q, token), 30s);
        ADD_FAILURE() << "no failure";
    } catch (const FirestoreException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("internal")) << e.what();
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("Answer larger than"))) << e.what();
    }
    // The backend notices the client's leaving a little later, and the byte count below is final
    // only once the stream has ended.
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    EXPECT_LT(backend.streamedBytes(), RestFirestore::kMaxAnswerBytes + 12 * 1024 * 1024); // loopback buffers included
}

// Documents without a name, fields of another type, elements of any shape: skipped or null, the rest read.
TEST_F(RestFirestoreTest, QueryAnswersOfOtherShapesReadWhatTheyHold) {
    // This root names another project than the configured demo-project; the document paths are
    // still what follows documents/.
    const std::string root = "projects/thepelora/databases/(default)/documents/";
    // Of the nine elements only the last two have a text as name and become documents. t9 has a
    // text where its fields should be and ends with none; t8's status is tagged as a string but
    // holds the number 1, so it reads as null.
    backend.setAnswer("POST", kRunQueryAny,
                      FakeResponse::json(FakeJson::array({
                          1, "x", nullptr, FakeJson::array(), {{"document", "text"}}, {{"document", {{"fields", {}}}}},
                          {{"document", {{"name", 5}, {"fields", {{"a", {{"stringValue", "b"}}}}}}}},
                          {{"document", {{"name", root + "support_chats/t9"}, {"fields", "none"}, {"updateTime", 3}}}},
                          {{"document", {{"name", root + "support_chats/t8"}, {"fields", {{"status", {{"stringValue", 1}}}}}}}},
                      })));
    RestFirestore store;
    FirestoreQuery q;
    q.collectionId = QStringLiteral("support_chats");
    const QList<FirestoreDocument> docs = runTask(store.runQuery(q, token));
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs.at(0).path, QStringLiteral("support_chats/t9"));
    EXPECT_TRUE(docs.at(0).fields.empty());
    EXPECT_EQ(docs.at(1).path, QStringLiteral("support_chats/t8"));
    EXPECT_TRUE(docs.at(1).field(QStringLiteral("status")).isNull());
}

TEST_F(RestFirestoreTest, UpdateSetsOnlyTheGivenFieldsOfAnExistingDocument) {
    RestFirestore store;
    runTask(store.update(QStringLiteral("support_chats/t1"), {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("closed"))}},
                         token));

    const FakeJson &fields = docs()["support_chats/t1"]["fields"];
    EXPECT_EQ(fields["status"], text("closed"));
    EXPECT_EQ(fields["provider_ref"], ref("providers/p1"));
    EXPECT_EQ(fields["created_at"], stamp("2024-05-01T10:00:00.123456789Z"));
    const FakeRequest request = *backend.lastRequest("PATCH", kPatchAny);
    // The mask names status alone; without a mask, a PATCH replaces the whole document and would
    // drop provider_ref and created_at.
    EXPECT_EQ(request.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths")), QStringList{QStringLiteral("status")});
    // With this precondition the store refuses a path that has no document, where a plain PATCH
    // would create it. The next test depends on that.
    EXPECT_EQ(request.queryValue(QStringLiteral("currentDocument.exists")), QStringLiteral("true"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
}

TEST_F(RestFirestoreTest, UpdateOfAMissingDocumentFailsAndCreatesNothing) {
    RestFirestore store;
    // The failure an update of the document's status ends in.
    const auto failureOf = [&](const char *path) -> std::optional<FirestoreException> {
        try {
            runTask(store.update(QString::fromLatin1(path), {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("closed"))}},
                                 token));
        } catch (const FirestoreException &e) {
            return e;
        }
        return std::nullopt;
    };
    const auto gone = failureOf("support_chats/gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code(), QStringLiteral("not-found"));
    EXPECT_FALSE(docs().contains("support_chats/gone"));

    // A gateway in front of the store answers in its own shape: its message, the status's code.
    backend.setAnswer("PATCH", kPatchAny, FakeResponse::json({{"error", {{"code", 503}, {"message", "fault"}}}}, 503));
    // t1 exists, so the failure can only come from the canned 503. The body has no status name, so
    // the HTTP status gives the code, while the body's message still ends the text.
    const auto gateway = failureOf("support_chats/t1");
    ASSERT_TRUE(gateway);
    EXPECT_EQ(gateway->code(), QStringLiteral("unavailable"));
    EXPECT_TRUE(QString::fromStdString(gateway->what()).endsWith(QStringLiteral(": fault"))) << gateway->what();
    // Otherwise the update below would get the gateway's 503 and throw for that reason, not for
    // its missing session.
    backend.clearAnswers();

    // A refused write (no session) reaches the caller too.
    EXPECT_THROW(runTask(store.update(QStringLiteral("support_chats/t1"),
                                      {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("closed"))}}, QString())),
                 FirestoreException);
    EXPECT_EQ(docs()["support_chats/t1"]["fields"]["status"], text("user_confirm_wait"));
}

// Keeps the snapshots and failure codes of a watch in order of arrival. It has to be attached
// right after watch(), as signals emitted earlier are lost. The lambdas capture this and the
// connections have no context object, so the recorder must exist for as long as the watch can
// emit.
class WatchRecorder {
public:
    explicit WatchRecorder(FirestoreWatch *watch) {
        QObject::connect(watch, &FirestoreWatch::snapshot, [this](const QList<FirestoreDocument> &docs) { snapshots << docs; });
        QObject::connect(watch, &FirestoreWatch::failed, [this](const QString &code, const QString &) { failures << code; });
    }
    QList<QList<FirestoreDocument>> snapshots;
    QStringList failures;
};

TEST_F(RestFirestoreTest, WatchTellsTheFirstResultAndThenOnlyChanges) {
    RestFirestore store(40ms);
    int tokenAsks = 0;
    auto watch = store.watch(ticketsOf(QStringLiteral("uid-anna")), [&]() -> QCoro::Task<std::optional<QString>> {
        ++tokenAsks;
        co_return sessionToken();
    });
    WatchRecorder rec(watch.get());

    // Polls don't overlap, so when the fourth request is out, three answers have been handled. One
    // snapshot by then means the second and third, equal to the first, were not reported.
    ASSERT_TRUE(waitUntil([&] { return backend.requestCount("POST", kRunQueryRoot) >= 4; }));
    ASSERT_EQ(rec.snapshots.size(), 1);
    EXPECT_EQ(ids(rec.snapshots.first()), (QStringList{QStringLiteral("t1"), QStringLiteral("t3")}));
    EXPECT_GE(tokenAsks, 4); // asked afresh for each poll: a session outlives its tokens

    // A change by the backend shows at a later poll.
    docs()["support_chats/t3"]["fields"]["status"] = text("reopen");
    ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 2; }));
    EXPECT_EQ(rec.snapshots.last().at(1).field(QStringLiteral("status")).toString(), QStringLiteral("reopen"));

    // Failures are told and polling goes on; the same result after them is no news.
    backend.setAnswer("POST", kRunQueryRoot, FakeResponse::empty(503));
    // A second failure shows that the first didn't stop the polling, and that failures are told
    // again even when the code is the same, unlike equal results.
    ASSERT_TRUE(waitUntil([&] { return rec.failures.size() >= 2; }));
    EXPECT_EQ(rec.failures.first(), QStringLiteral("unavailable"));
    backend.clearAnswers();
    const int before = backend.requestCount("POST", kRunQueryRoot);
    // By the time the second new request is out, the first has been answered with the unchanged
    // documents, and still no third snapshot came.
    ASSERT_TRUE(waitUntil([&] { return backend.requestCount("POST", kRunQueryRoot) >= before + 2; }));
    EXPECT_EQ(rec.snapshots.size(), 2);

    // Gone: no more polls. A second watch on the same period polls three times meanwhile, so
    // the gone one's next ticks would have come by then.
    watch.reset();
    const auto pollsOf = [&](const char *uid) {
        int n = 0;
        for (const FakeRequest &r : backend.requests("POST", kRunQueryRoot))
            n += r.body.contains(QByteArray("users/") + uid) ? 1 : 0;
        return n;
    };
    const int atEnd = pollsOf("uid-anna");
    auto other = store.watch(ticketsOf(QStringLiteral("uid-boris")),
                             [&]() -> QCoro::Task<std::optional<QString>> { co_return sessionToken(); });
    ASSERT_TRUE(waitUntil([&] { return pollsOf("uid-boris") >= 3; }));
    EXPECT_LE(pollsOf("uid-anna"), atEnd + 1); // at most the one in flight
}

TEST_F(RestFirestoreTest, OwnUpdateShowsAtOnceWithoutOverlappingPolls) {
    RestFirestore store(RestFirestore::kDefaultWatchInterval); // the next tick is far away
    auto watch = store.watch(ticketsOf(QStringLiteral("uid-anna")), [this]() -> QCoro::Task<std::optional<QString>> { co_return sessionToken(); });
    WatchRecorder rec(watch.get());
    ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 1; }));

    // Writing through the same store object is what makes the watch poll at once; a change made
    // directly in docs() would wait for the tick.
    runTask(store.update(QStringLiteral("support_chats/t1"), {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("closed"))}},
                         token));
    ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 2; }, 5s)); // the next tick is 15 s away
    EXPECT_EQ(rec.snapshots.last().first().field(QStringLiteral("status")).toString(), QStringLiteral("closed"));

    // A write while a poll is in flight: one more poll after it, never two at once.
    backend.enqueue("POST", kRunQueryRoot, FakeResponse::json(FakeJson::array({{{"readTime", "2024-01-01T00:00:00Z"}}})).withDelay(200));
    // Requests so far are the first poll and the one after the update above. This write causes the
    // third, which takes the single queued answer and is held back by its delay.
    runTask(store.update(QStringLiteral("support_chats/t3"), {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("reopen"))}},
                         token));
    // The next write has to fall inside the delayed poll, so the test waits until that request is
    // out; writing earlier could let one poll serve both writes.
    ASSERT_TRUE(backend.waitForRequests("POST", kRunQueryRoot, 3));
    runTask(store.update(QStringLiteral("support_chats/t3"), {{QStringLiteral("status"), FirestoreValue::string(QStringLiteral("open"))}},
                         token));
    ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 4; }, 8s));
    // The queued answer holds only a read time, so it counts as an empty result, which differs
    // from the two documents before and is reported.
    EXPECT_TRUE(rec.snapshots.at(2).isEmpty()); // the delayed answer
    EXPECT_EQ(rec.snapshots.at(3).at(1).field(QStringLiteral("status")).toString(), QStringLiteral("open"));
    // The first poll, the one after the first update, the delayed one and the single one that
    // follows it.
    EXPECT_EQ(backend.requestCount("POST", kRunQueryRoot), 4);
}

TEST(FirestoreCodecTest, ValuesSurviveTheRestForm) {
    const QString root = QStringLiteral("projects/p/databases/(default)/documents");
    // Infinity and NaN have no JSON number form, and {-1, 0} lies one second before the epoch. The
    // byte array is given its length, 2, because its leading zero byte would otherwise end it as a
    // C string.
    const FirestoreValue values[] = {
        FirestoreValue(),
        FirestoreValue::boolean(false),
        FirestoreValue::integer(std::numeric_limits<qint64>::min()),
        FirestoreValue::number(-0.25),
        FirestoreValue::number(std::numeric_limits<double>::infinity()),
        FirestoreValue::number(std::numeric_limits<double>::quiet_NaN()),
        FirestoreValue::timestamp({1714557600, 5}),
        FirestoreValue::timestamp({-1, 0}),
        FirestoreValue::string(QStringLiteral("ответ <b>&</b>")),
        FirestoreValue::bytes(QByteArray("\x00\xff", 2)),
        FirestoreValue::reference(QStringLiteral("providers/p 1")),
        FirestoreValue::geoPoint(55.75, 37.62),
        FirestoreValue::map({{QStringLiteral("z"), FirestoreValue::integer(1)}, {QStringLiteral("a"), FirestoreValue::array({})}}),
    };
    for (const FirestoreValue &v : values) {
        // Only encoding is given the root; decoding has to find the relative path inside the full
        // resource name by itself.
        const auto json = RestFirestore::encodeValue(v, root);
        SCOPED_TRACE(json.dump());
        // One of the values is NaN, so FirestoreValue's equality has to hold for two NaNs, unlike
        // the comparison of plain doubles.
        EXPECT_EQ(RestFirestore::decodeValue(json), v);
    }
    EXPECT_EQ(RestFirestore::encodeValue(FirestoreValue::reference(QStringLiteral("users/u1")), root),
              FakeJson({{"referenceValue", "projects/p/databases/(default)/documents/users/u1"}}));
    // Integers travel as decimal text, since a JSON number read as a double loses digits past
    // 2^53.
    EXPECT_EQ(RestFirestore::encodeValue(FirestoreValue::integer(7), root), FakeJson({{"integerValue", "7"}}));
}

TEST(FirestoreCodecTest, UnknownOrMalformedValuesReadAsNull) {
    // The rows are text after the digits, a time that doesn't parse, an unknown type tag, a tag
    // with a value of the wrong JSON type, an array instead of an object, and two tags at once.
    // Decoding gives null instead of throwing, so one bad field doesn't cost the caller the rest
    // of the document.
    for (const char *json : {R"({"integerValue":"12x"})", R"({"timestampValue":"yesterday"})", R"({"vectorValue":{}})",
                             R"({"stringValue":5})", R"([])", R"({"stringValue":"a","booleanValue":true})"}) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(RestFirestore::decodeValue(nlohmann::ordered_json::parse(json)).isNull());
    }
}

TEST(FirestoreCodecTest, TimestampsKeepNanosecondsAndOffsets) {
    struct Row {
        const char *text;
        std::optional<FirestoreTimestamp> expected;
    };
    // The fraction counts as if filled up to nine digits: .5 is 500000000 ns and .25 is 250000000
    // ns. The offset is subtracted, so 12:00 at +02:00 is the same second as 10:00 UTC. A space in
    // place of the T, a tenth fraction digit and an empty text are refused.
    const Row rows[] = {
        {"2024-05-01T10:00:00Z", FirestoreTimestamp{1714557600, 0}},
        {"2024-05-01T10:00:00.5Z", FirestoreTimestamp{1714557600, 500000000}},
        {"2024-05-01T10:00:00.000000001Z", FirestoreTimestamp{1714557600, 1}},
        {"2024-05-01T12:00:00.25+02:00", FirestoreTimestamp{1714557600, 250000000}},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00.1234567891Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(RestFirestore::parseTimestamp(QString::fromLatin1(r.text)), r.expected);
    }
    EXPECT_EQ(RestFirestore::formatTimestamp({1714557600, 1}), QStringLiteral("2024-05-01T10:00:00.000000001Z"));
    EXPECT_EQ(RestFirestore::formatTimestamp({1714557600, 0}), QStringLiteral("2024-05-01T10:00:00Z"));
}

TEST(FirestoreCodecTest, ErrorCodesFollowTheStatusNameElseTheHttpStatus) {
    EXPECT_EQ(RestFirestore::errorCode(QStringLiteral("FAILED_PRECONDITION"), 400), QStringLiteral("failed-precondition"));
    // The name wins over the number: 400 with NOT_FOUND is not-found. With no name, 403 gives
    // permission-denied, and a text that is no status name together with 418 ends as unknown.
    EXPECT_EQ(RestFirestore::errorCode(QStringLiteral("NOT_FOUND"), 400), QStringLiteral("not-found"));
    EXPECT_EQ(RestFirestore::errorCode(QString(), 403), QStringLiteral("permission-denied"));
    EXPECT_EQ(RestFirestore::errorCode(QStringLiteral("<html>"), 418), QStringLiteral("unknown"));
}

} // namespace
