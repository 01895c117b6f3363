/*
 * Runs RestRemoteConfig against an HTTP backend inside the test and checks what it requests,
 * activates, stores and reports. SetUp starts the backend, points FirebaseCore at it and sets the
 * entries it answers with. Configs from makeConfig() share one storage file and the test's clock,
 * so a second one acts as the application after a restart. The clock moves only when a test
 * changes now, which makes fetch intervals exact, while time-outs run in real time. The last two
 * tests work without the fixture on the process-wide RemoteConfig instance.
 */
#include "remote_config/rest_remote_config.h"

#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "linux_platform.h"
#include "service_slot.h"
#include "support/test_support.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>

#include <string_view>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 startMs = 1'700'000'000'000;

class RestRemoteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        // Comes after listen(), since the base URL contains the port the backend was given.
        initFirebase(backend.baseUrl());
        setEntries({{"vps_api_base_url", "https://api.example.test"}, {"share_ref_override", "promo"}});
    }
    static void initFirebase(const QString &base) {
        // The Firebase app is process-wide, so the one from an earlier test, or from earlier in
        // the same test, has to go before new options can apply. Tests call this again to move a
        // config that already exists to another service.
        FirebaseCore::resetForTesting();
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("demo-project");
        options.appId = QStringLiteral("1:42:web:abc");
        options.pointAllHostsAt(base);
        runTask(FirebaseCore::initializeApp(options));
    }
    void setEntries(const FakeJson &entries) {
        // Replaces the whole answer, so a key left out of the new entries is gone from the next
        // fetch.
        backend.data(QStringLiteral("remote_config/fetch")) = {{"entries", entries}, {"state", "UPDATE"}};
    }
    // A config on the test's clock, storing under the test's folder.
    std::unique_ptr<RestRemoteConfig> makeConfig(std::chrono::milliseconds timeout = 30s,
                                                 std::chrono::milliseconds interval = 900s) {
        // Each config gets the same path, so it starts with what an earlier one stored, before any
        // fetch of its own.
        auto config = std::make_unique<RestRemoteConfig>(storage());
        // The lambda reads now through the fixture, so later changes reach configs that already
        // exist. It also means a config must not outlive the test object.
        config->setClock([this] { return now; });
        config->setConfigSettings(timeout, interval);
        return config;
    }
    QString storage() const { return dir.path() + QStringLiteral("/remote_config.json"); }
    // {project} is a placeholder in the backend's route, so this counts fetches for whichever
    // project id the request names.
    int fetches() const { return backend.requestCount("POST", "/v1/projects/{project}/namespaces/firebase:fetch"); }

    QTemporaryDir dir;
    FakeBackend backend;
    qint64 now = startMs;
};

// Deep enough to overflow the stack if it were ever built.
QString deeplyNestedJson() {
    // Five characters to open and one to close each level make 1,200,001 in all. That is well
    // below the 8388608-byte cap on answers, so this text is refused for its depth and not for its
    // size.
    constexpr int depth = 200000;
    return QStringLiteral("{\"a\":").repeated(depth) + QLatin1Char('1') + QString(depth, QLatin1Char('}'));
}

TEST_F(RestRemoteConfigTest, FetchActivatesRemoteValuesOverDefaults) {
    // An interval of zero lets each fetchAndActivate() below send a request, with no need to move
    // the clock.
    auto config = makeConfig(30s, 0s);
    runTask(config->setDefaults({{QStringLiteral("vps_api_base_url"), QStringLiteral("https://default.test")},
                                 {QStringLiteral("min_build_ios"), QStringLiteral("0")}}));
    EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://default.test"));

    EXPECT_TRUE(runTask(config->fetchAndActivate()));
    // Four cases follow: a key with both values gives the remote one, a remote-only key gives its
    // value, a default-only key gives its default, and an unknown key gives an empty string.
    EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test"));
    EXPECT_EQ(config->getString(QStringLiteral("share_ref_override")), QStringLiteral("promo"));
    EXPECT_EQ(config->getString(QStringLiteral("min_build_ios")), QStringLiteral("0"));
    EXPECT_EQ(config->getString(QStringLiteral("update_url_ios")), QString());

    const FakeRequest request = *backend.lastRequest("POST", "/v1/projects/{project}/namespaces/firebase:fetch");
    EXPECT_EQ(request.param(QStringLiteral("project")), QStringLiteral("demo-project"));
    EXPECT_EQ(request.queryValue(QStringLiteral("key")), QStringLiteral("test-key"));
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
    const FakeJson body = request.json();
    EXPECT_EQ(body["appId"], "1:42:web:abc");
    EXPECT_FALSE(body["appInstanceId"].get<std::string>().empty());

    // Same values again: a request is made, nothing new is activated.
    EXPECT_FALSE(runTask(config->fetchAndActivate()));
    EXPECT_EQ(fetches(), 2);
    // The instance id is made once and sent again, so the service sees both fetches as coming from
    // one installation.
    EXPECT_EQ(backend.lastRequest()->json()["appInstanceId"], body["appInstanceId"]);

    // No template on the service: remote values are gone, defaults show again.
    backend.data(QStringLiteral("remote_config/fetch")) = {{"state", "NO_TEMPLATE"}};
    // The result tells whether the active values changed. Going from two remote entries to none is
    // such a change, so this is true although the service sent no values.
    EXPECT_TRUE(runTask(config->fetchAndActivate()));
    EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://default.test"));
    EXPECT_EQ(config->getString(QStringLiteral("share_ref_override")), QString());
}

TEST_F(RestRemoteConfigTest, MinimumFetchIntervalServesCachedValues) {
    auto config = makeConfig();
    ASSERT_TRUE(runTask(config->fetchAndActivate()));
    setEntries({{"vps_api_base_url", "https://new.example.test"}});

    // One millisecond short of the 900 s interval. The single millisecond added further down makes
    // the elapsed time exactly 900,000, and that is already enough to fetch.
    now += 899'999;
    EXPECT_FALSE(runTask(config->fetchAndActivate()));
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test"));

    // A later start within the interval does not ask either.
    auto restarted = makeConfig();
    // The new object has made no fetch of its own, so the time of the last one must come from the
    // storage file.
    EXPECT_FALSE(runTask(restarted->fetchAndActivate()));
    EXPECT_EQ(fetches(), 1);

    now += 1;
    EXPECT_TRUE(runTask(config->fetchAndActivate()));
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://new.example.test"));

    // A clock set back, or another service, is no reason to trust the old fetch.
    now -= 60'000;
    // The clock is now 60 s before the last fetch, so the elapsed time is negative and a bare
    // "less than the interval" test would serve the cache. The request is made; the result is
    // false only because the values are the same.
    EXPECT_FALSE(runTask(config->fetchAndActivate()));
    EXPECT_EQ(fetches(), 3);
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    initFirebase(other.baseUrl());
    // The clock has not moved since the third fetch, so only the change of service can cause this
    // request. Its result does not matter here, just that the other backend was asked.
    runTask(config->fetchAndActivate());
    EXPECT_EQ(other.requestCount(), 1);
}

TEST_F(RestRemoteConfigTest, FailuresThrowAndKeepActiveValues) {
    // Only the silent peer needs the short bound: on a busy machine any answer can take longer
    // than 300 ms to arrive and must still be judged on its content. The first good fetch is
    // stored, and the short-bound copy starts from it.
    auto patient = makeConfig(10s, 0s);
    ASSERT_TRUE(runTask(patient->fetchAndActivate()));
    auto config = makeConfig(300ms, 0s);
    // Confirms that the short-bound config has values without a fetch of its own; otherwise the
    // "silence" case would have nothing to keep.
    ASSERT_EQ(config->getString(QStringLiteral("share_ref_override")), QStringLiteral("promo"));
    const QString fetchPath = QStringLiteral("/v1/projects/{project}/namespaces/firebase:fetch");

    struct Case {
        const char *name;
        FakeResponse answer;
        const char *message;
    };
    const QList<Case> cases = {
        {"server error", FakeResponse::json({{"error", {{"code", 500}, {"message", "backend down"}}}}, 500),
         "HTTP 500: backend down"},
        {"not found", FakeResponse::text(QStringLiteral("nope"), 404), "HTTP 404"},
        {"not JSON", FakeResponse::text(QStringLiteral("<html>"), 200), "not a JSON object"},
        {"JSON array", FakeResponse::json(FakeJson::array()), "not a JSON object"},
        {"nested too deep", FakeResponse::text(deeplyNestedJson(), 200), "not a JSON object"},
        {"entries not an object", FakeResponse::json({{"entries", "x"}, {"state", "UPDATE"}}), "\"entries\""},
        {"number value", FakeResponse::json({{"entries", {{"k", 5}}}, {"state", "UPDATE"}}), "\"entries\""},
        {"state not text", FakeResponse::json({{"entries", FakeJson::object()}, {"state", 1}}), "\"state\""},
        // A POST is never sent again by the transport: the close is the fetch's failure.
        {"connection closed", FakeResponse::closeConnection(), "ContentReSendError"},
        {"silence", FakeResponse::silence(), "timed out after 300 ms"},
    };
    for (const Case &c : cases) {
        // Drops the answer set by the previous case, so each case meets only its own.
        backend.clearAnswers();
        backend.setAnswer("POST", fetchPath, c.answer);
        // The config is picked by the case's name, so renaming "silence" without changing this
        // line would give that case the 10 s bound and the wrong message.
        RestRemoteConfig &tried = std::string_view(c.name) == "silence" ? *config : *patient;
        try {
            runTask(tried.fetchAndActivate());
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const RemoteConfigException &e) {
            // Only RemoteConfigException is caught, so an error of another type that leaks out of
            // the transport ends the test as a failure.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
            // The API key travels in the request's query, so a message that quoted the URL would
            // carry it along.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("test-key"))) << c.name;
        }
        EXPECT_EQ(tried.getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test")) << c.name;
    }

    // Nothing listens on the port: refused.
    QTcpServer probe;
    // Listening without a port number gets a free one from the system. Once the probe is closed, a
    // connection to that port is refused at once and no time-out is involved.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    initFirebase(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    EXPECT_THROW(runTask(config->fetchAndActivate()), RemoteConfigException);

    FirebaseCore::resetForTesting();
    // With no Firebase app at all the fetch fails with the same exception type, so callers need
    // only one handler, and the active values still stand.
    EXPECT_THROW(runTask(config->fetchAndActivate()), RemoteConfigException);
    EXPECT_EQ(config->getString(QStringLiteral("share_ref_override")), QStringLiteral("promo"));

    // The stored copy is still the last good one.
    EXPECT_EQ(makeConfig()->getString(QStringLiteral("share_ref_override")), QStringLiteral("promo"));
}

TEST_F(RestRemoteConfigTest, RedirectsAndOversizedOrEndlessAnswersFailBoundedAndKeepActiveValues) {
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    // The size cap must end the endless answers, never the clock: their bound is reached only
    // when the cap fails (8 MB took more than 10 s with this process sharing a loaded machine).
    // The trickle (30 s) outlasts its own 10 s.
    auto config = makeConfig(180s, 0s);
    ASSERT_TRUE(runTask(config->fetchAndActivate()));
    // Created after the first config's fetch has been stored, because it makes no good fetch
    // itself and the loop checks its active value too.
    auto trickled = makeConfig(10s, 0s);
    // Written with the real project id, since it becomes part of a redirect target. The route
    // pattern with {project} is only for the backend's own tables.
    const QString fetchPath = QStringLiteral("/v1/projects/demo-project/namespaces/firebase:fetch");

    struct Case {
        const char *name;
        FakeResponse answer;
        const char *message;
        const char *logged; // the log line's part, or none
    };
    // The cap is 8 * 1024 * 1024 bytes. The announced case sends two bytes but claims 2^40, so the
    // header alone must be enough to fail it. The endless ones offer 4096 blocks of 64 KiB, 256
    // MiB in all, and pass the cap after 128 blocks. The trickle sends 256 bytes every 10 ms,
    // 768,000 in total, so it stays under the cap and only the deadline can end it.
    const QList<Case> cases = {
        {"302 elsewhere", FakeResponse::redirect(302, other.baseUrl() + fetchPath), "redirect 302", "redirect 302"},
        {"307 elsewhere", FakeResponse::redirect(307, other.baseUrl() + fetchPath), "redirect 307", "redirect 307"},
        {"308 within the origin", FakeResponse::redirect(308, backend.baseUrl() + QStringLiteral("/v1/moved")),
         "redirect 308", "redirect 308"},
        {"announced too large", FakeResponse::bytes("{}", 200, "application/json").withAnnouncedLength(qint64(1) << 40),
         "larger than 8388608 bytes", "larger than 8388608 bytes"},
        {"endless", FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096), "larger than 8388608 bytes",
         "larger than 8388608 bytes"},
        {"endless chunked", FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096).withChunkedEncoding(),
         "larger than 8388608 bytes", "larger than 8388608 bytes"},
        {"trickling past the deadline", FakeResponse::stream(QByteArray(256, ' '), 10, 3000), "timed out after 10000 ms", nullptr},
    };
    for (const Case &c : cases) {
        backend.clearAnswers();
        backend.setAnswer("POST", "/v1/projects/{project}/namespaces/firebase:fetch", c.answer);
        // A new capture for each case, so the count of exactly one failure line is not disturbed
        // by earlier cases.
        LogCapture log;
        RestRemoteConfig &tried = std::string_view(c.name) == "trickling past the deadline" ? *trickled : *config;
        try {
            // Longer than the 180 s bound of the config, so that the config's own time-out would
            // be reported before the test helper gives up.
            runTask(tried.fetchAndActivate(), 200s);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const RemoteConfigException &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("test-key"))) << c.name;
        }
        if (c.logged) {
            EXPECT_EQ(log.lines().filter(QRegularExpression(QStringLiteral("^remote_config: fetch failed: .*")
                                                            + QRegularExpression::escape(QString::fromUtf8(c.logged))))
                          .size(),
                      1)
                << c.name << ' ' << log.lines().join(QLatin1Char('\n')).toStdString();
        }
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("test-key"))) << line.toStdString();
        EXPECT_EQ(tried.getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test")) << c.name;
    }
    // A redirect is an error and is not followed, neither to another server nor within the same
    // origin. Following one would send the key in the query on to wherever the answer points.
    EXPECT_EQ(other.requestCount(), 0);
    EXPECT_EQ(backend.requestCount("*", "/v1/moved"), 0);
    // Streams end on the backend's side a little after the client drops the connection, so the
    // byte count below is read only once none is active.
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    // Two streams cut at the cap come to about 16 MiB, and the rest of the allowance is for data
    // already in socket buffers. Reading even one of them to its end would take 256 MiB.
    EXPECT_LT(backend.streamedBytes(), 64 * 1024 * 1024);
}

TEST_F(RestRemoteConfigTest, ActivatedValuesSurviveARestart) {
    {
        auto config = makeConfig();
        ASSERT_TRUE(runTask(config->fetchAndActivate()));
    }
    auto restarted = makeConfig();
    // Defaults set after the stored values were loaded must not cover them: the remote value wins
    // whatever the order.
    runTask(restarted->setDefaults({{QStringLiteral("vps_api_base_url"), QStringLiteral("https://default.test")}}));
    EXPECT_EQ(restarted->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test"));
    EXPECT_EQ(restarted->getString(QStringLiteral("share_ref_override")), QStringLiteral("promo"));
    // Still the one fetch of the first config, so the restarted one took its values from the file
    // alone.
    EXPECT_EQ(fetches(), 1);
}

TEST_F(RestRemoteConfigTest, StoredValuesArePrivateUnderUmask022) {
    // Under this mask a file created with the usual modes gets 0644 and a folder 0755. The 0600
    // and 0700 expected below therefore have to be asked for by the store itself.
    ScopedUmask mask(022);
    // Must come before the config, which works out its default path from the data folder.
    TempXdg xdg;
    const QString folder = xdg.dataHome() + QStringLiteral("/ThePelora");
    RestRemoteConfig config; // the default file, in the data folder
    config.setClock([this] { return now; });
    ASSERT_EQ(config.storagePath(), folder + QStringLiteral("/remote_config.json"));
    ASSERT_TRUE(runTask(config.fetchAndActivate()));
    EXPECT_EQ(fileMode(config.storagePath()), 0600);
    EXPECT_EQ(fileMode(folder), 0700);
}

TEST_F(RestRemoteConfigTest, CorruptStoredValuesAreIgnored) {
    // The list mixes bytes that do not parse with valid JSON of the wrong shape: an array at the
    // top, no entries, a number as a value, entries as an array. The binary sample states its
    // length of 10 because it contains a zero byte, at which a plain C string would end.
    const QList<QByteArray> corrupt = {
        "{not json",
        "[1, 2]",
        R"({"version": 1})",
        R"({"version": 1, "entries": {"vps_api_base_url": 5}})",
        R"({"version": 1, "entries": ["https://x"]})",
        QByteArray("\xff\xfe\x00garbage", 10),
        deeplyNestedJson().toUtf8(),
    };
    for (const QByteArray &bytes : corrupt) {
        {
            QFile f(storage());
            // Each round after the first overwrites the good file that the previous round's fetch
            // left behind.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        // The clock stands still and the interval is 900 s, so the fetch below can go out only if
        // no fetch time was taken from the damaged file.
        auto config = makeConfig();
        runTask(config->setDefaults({{QStringLiteral("vps_api_base_url"), QStringLiteral("https://default.test")}}));
        EXPECT_EQ(config->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://default.test")) << bytes.constData();
        // A fetch works and replaces the file with a readable one.
        EXPECT_TRUE(runTask(config->fetchAndActivate())) << bytes.constData();
        EXPECT_EQ(makeConfig()->getString(QStringLiteral("vps_api_base_url")), QStringLiteral("https://api.example.test"));
    }
}

TEST(RemoteConfigInstanceTest, LinuxPlatformRegistersTheRestImplementationStoringInTheDataFolder) {
    registerLinuxPlatform();
    // The pointer form of the cast gives null for another implementation, so the assertion below
    // reports it and the test stops before using it.
    auto *rest = dynamic_cast<RestRemoteConfig *>(&RemoteConfig::instance());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->storagePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                       + QStringLiteral("/remote_config.json"));
}

TEST(RemoteConfigInstanceTest, AnEmptySlotFailsLoudly) {
    // The slot is process-wide and stays empty after this test, so code that needs an instance
    // later has to register one first. instance() returns a reference and cannot express "none",
    // which is why it throws.
    RemoteConfig::setInstance(nullptr);
    EXPECT_THROW(RemoteConfig::instance(), MissingServiceError);
}

} // namespace
