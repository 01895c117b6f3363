#include "fake_backend.h"
#include "test_support.h"

#include "fakes/memory_preferences_store.h"
#include "fakes/virtual_clock.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/subscriptions/vpn_subscription_body_cleaner.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "net/user_failure_text.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtNetwork/QTcpServer>

namespace {

const QString kDemoToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
const QString kKnownClientsToken = QStringLiteral("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
const QString kSubscriptionPath = QStringLiteral("/api/v1/public/subscription/");
const char *const kSubscriptionRoute = "/api/v1/public/subscription/{token}";

QString fetchLinks() {
    return QStringLiteral(
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.node.example.com:443?type=tcp&security=tls&sni=nl.node.example.com#Amsterdam\n"
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@de.node.example.com:443?type=tcp&security=tls&sni=de.node.example.com#Frankfurt\n"
        "trojan://sample-password@fi.node.example.com:443?security=tls&sni=fi.node.example.com#Helsinki");
}

// A loopback port nobody listens on: connections to it are refused at once.
quint16 refusedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// One fetch started on its own, so a test can act while it runs.
struct StartedFetch {
    bool done = false;
    std::optional<VpnSubscriptionFetchResult> result;
    QString error; // the failure's text form
    QCoro::Task<> running;
};

QCoro::Task<> awaitStartedFetch(StartedFetch *run, QCoro::Task<VpnSubscriptionFetchResult> task) {
    try {
        run->result = co_await std::move(task);
    } catch (const std::exception &e) {
        run->error = describeException(e);
    }
    run->done = true;
}

// A subscription server and the backend on 127.0.0.1, each a fake backend; the mirror moved to
// the loopback name "localhost" over http (no https here). Periods run on a virtual clock that
// the tests move on while the real requests go to and fro.
class VpnSubscriptionFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(api.listen());
        useBackend(api.baseUrl());
        VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("localhost"));
    }

    void TearDown() override {
        repository.reset();
        waitUntil([this] { return server.openConnections() == 0 && api.openConnections() == 0; }, std::chrono::seconds(3));
        qunsetenv("THEPELORA_DEV_BACKEND");
    }

    static void useBackend(const QString &origin) { qputenv("THEPELORA_DEV_BACKEND", origin.toUtf8()); }

    // Only the URL itself is asked: the mirror and the backend share its host.
    void singleCandidate() {
        VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
    }

    QString serverUrl(const QString &token, const QString &host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("http://%1:%2").arg(host).arg(server.port()) + kSubscriptionPath + token;
    }

    std::unique_ptr<StartedFetch> start(const QString &reference, bool forceRefresh = false) {
        auto run = std::make_unique<StartedFetch>();
        run->running = awaitStartedFetch(run.get(), repository->fetchSubscription(reference, forceRefresh));
        return run;
    }

    // Moves the virtual clock on by stepMs every 2 ms of real time until the fetch ends. A 45 s
    // deadline is 1800 turns of the loop, which on a loaded machine took longer than 20 s: the
    // real bound is only for a fetch that never ends.
    void finish(StartedFetch &run, qint64 stepMs = 25) {
        QDeadlineTimer deadline(std::chrono::seconds(180));
        while (!run.done && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            if (!run.done)
                clock->advance(stepMs);
        }
        ASSERT_TRUE(run.done) << "fetch did not end";
    }

    VpnSubscriptionFetchResult fetch(const QString &reference, bool forceRefresh = false) {
        auto run = start(reference, forceRefresh);
        finish(*run);
        if (!run->result)
            throw std::runtime_error("fetch failed: " + run->error.toStdString());
        return *run->result;
    }

    QString fetchError(const QString &reference, bool forceRefresh = false) {
        auto run = start(reference, forceRefresh);
        finish(*run);
        EXPECT_FALSE(run->result) << "fetch succeeded";
        return run->error;
    }

    std::optional<QString> cachedBody(const QString &resolvedUrl) const {
        return prefs->getString(VpnSubscriptionRepository::bodyCacheKey(resolvedUrl));
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    ScopedVirtualClock clock;
    FakeBackend server; // the subscription server
    FakeBackend api;    // the backend under AppConfig::apiBaseUrl
    std::unique_ptr<VpnSubscriptionRepository> repository = std::make_unique<VpnSubscriptionRepository>();
};

} // namespace

TEST(VpnSubscriptionFetch, CandidateUrls) {
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("https"), QStringLiteral("mirror.example"));
    const struct {
        const char *base; // the backend origin
        const char *url;
        QStringList candidates;
    } cases[] = {
        // Another provider's subscription: its token goes nowhere else.
        {"http://127.0.0.1:8787", "https://sub.example/s/t?x=1#f", {"https://sub.example/s/t?x=1#f"}},
        {"http://127.0.0.1:8787", "https://mirror.example.evil/s", {"https://mirror.example.evil/s"}},
        // On the mirror: the backend next, with the URL's port when it has none of its own.
        {"http://127.0.0.1:8787", "https://mirror.example/s/t?x=1#f",
         {"https://mirror.example/s/t?x=1#f", "http://127.0.0.1:8787/s/t?x=1#f"}},
        {"http://localhost", "https://MIRROR.example:8443/s", {"https://mirror.example:8443/s", "http://localhost:8443/s"}},
        // Credentials stay with the URL's own host.
        {"http://127.0.0.1:8787", "https://user:pw@mirror.example/s", {"https://user:pw@mirror.example/s", "http://127.0.0.1:8787/s"}},
        // On the backend's host (any port): the mirror next, with the URL's explicit port.
        {"http://127.0.0.1:8787", "http://127.0.0.1:9000/s", {"http://127.0.0.1:9000/s", "https://mirror.example:9000/s"}},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787/s", {"http://127.0.0.1:8787/s", "https://mirror.example:8787/s"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        qputenv("THEPELORA_DEV_BACKEND", c.base);
        QStringList got;
        for (const QUrl &u : VpnSubscriptionRepository::fetchUriCandidates(QUrl(QString::fromUtf8(c.url))))
            got << u.toString(QUrl::FullyEncoded);
        EXPECT_EQ(got, c.candidates);
    }
    // A backend on the mirror's host adds nothing; neither does a repeat.
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("localhost"));
    qputenv("THEPELORA_DEV_BACKEND", "http://localhost:8787");
    EXPECT_EQ(VpnSubscriptionRepository::fetchUriCandidates(QUrl(QStringLiteral("http://localhost/s"))).size(), 1);
    EXPECT_EQ(VpnSubscriptionRepository::fetchUriCandidates(QUrl(QStringLiteral("http://localhost:8787/s"))).size(), 1);
    qunsetenv("THEPELORA_DEV_BACKEND");
}

TEST(VpnSubscriptionFetch, DirectiveLinesLeaveTheBody) {
    const struct {
        QString body;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("  #profile-title: X\r\n#Subscription-Userinfo: u=1\r\n\r\n  vless://a@h:1  \r\n# a comment\n"
                        "#routing-profile: r\n#support-url: s\n#profile-update-interval: 1\n#ANNOUNCE: hi\ntrojan://b@h:2\n  \n"),
         QStringLiteral("  vless://a@h:1  \n# a comment\ntrojan://b@h:2")},
        {QStringLiteral("#profile-title: only\n\n#announce: x"), QString()},
        // A JSON document keeps its lines, blank and "#" ones included.
        {QStringLiteral("  [\n\n{\"remarks\": \"#profile-title: x\"}\n]  "), QStringLiteral("[\n\n{\"remarks\": \"#profile-title: x\"}\n]")},
        {QStringLiteral("\n{\"outbounds\": []}\n"), QStringLiteral("{\"outbounds\": []}")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionBodyCleaner::stripHappDirectives(c.body), c.cleaned) << qPrintable(c.body);
}

TEST(VpnSubscriptionFetch, ResultFromHeadersAndBody) {
    const QString body = QStringLiteral("#profile-title: base64:0JzQvtC5IFZQTg==\nvless://a@h:1");
    const struct {
        TextMap headers;
        std::optional<QString> title;
        std::optional<QString> userinfo;
    } cases[] = {
        {TextMap{{QStringLiteral("profile-title"), QStringLiteral("Header title")},
                 {QStringLiteral("subscription-userinfo"), QStringLiteral("  upload=1; total=2  ")}},
         QStringLiteral("Header title"), QStringLiteral("upload=1; total=2")},
        // Names are matched in any case; a header title that decodes to nothing gives way to the body's.
        {TextMap{{QStringLiteral("Profile-Title"), QStringLiteral("0123456789abcdef0123456789abcdef")}}, QStringLiteral("Мой VPN"),
         std::nullopt},
        {TextMap{}, QStringLiteral("Мой VPN"), std::nullopt},
    };
    for (const auto &c : cases) {
        const VpnSubscriptionFetchResult result = subscriptionResultFromResponse(body, c.headers);
        EXPECT_EQ(result.body, QStringLiteral("vless://a@h:1"));
        EXPECT_EQ(result.title, c.title);
        EXPECT_EQ(result.userinfo, c.userinfo);
    }
}

TEST_F(VpnSubscriptionFetchTest, ImportsWithTheDeviceHeadersAndCachesTheCleanedBody) {
    const QString url = serverUrl(kDemoToken);
    const VpnSubscriptionFetchResult result = fetch(QStringLiteral("  ") + url + QStringLiteral("#My name "));
    EXPECT_EQ(result.body, fetchLinks());
    EXPECT_EQ(result.title, QStringLiteral("Pelora Demo VPN"));
    EXPECT_EQ(result.userinfo, QStringLiteral("upload=0; download=1073741824; total=107374182400; expire=1893456000"));
    EXPECT_EQ(cachedBody(url), fetchLinks());

    ASSERT_EQ(server.requestCount("GET", kSubscriptionRoute), 1); // nodes at once: no second user agent
    const FakeRequest request = *server.lastRequest("GET", kSubscriptionRoute);
    EXPECT_EQ(request.header("User-Agent"), "ThePelora/1.0");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_FALSE(request.header("X-HWID").isEmpty());
    EXPECT_EQ(request.header("X-Device-ID"), request.header("X-HWID"));
    EXPECT_EQ(request.header("X-Device-OS"), "macos");
    EXPECT_EQ(request.header("X-Device-Model"), "Android");

    // The body's routing directive reached the server routing rules.
    EXPECT_EQ(server.requestCount("GET", "/api/v1/public/routing/ru"), 1);
    EXPECT_TRUE(prefs->getString(QString::fromLatin1(VpnAutorouting::kRulesJsonKey)).value_or(QString()).contains(QStringLiteral("example.ru")));
}

TEST_F(VpnSubscriptionFetchTest, CacheServesUnlessForcedAndOnlyGoodFetchesReplaceIt) {
    const QString url = serverUrl(kDemoToken);
    fetch(url);
    server.clearLog();

    // From the cache: no request, neither title nor usage line.
    EXPECT_EQ(fetch(url), (VpnSubscriptionFetchResult{fetchLinks(), std::nullopt, std::nullopt}));
    EXPECT_EQ(server.requestCount(), 0);

    // Forced: the server is asked, and its new body replaces the cached one.
    server.data(QStringLiteral("vpn/subscriptions"))[kDemoToken.toStdString()]["body"] = "vless://new@h.example:443#New\n";
    EXPECT_EQ(fetch(url, true).body, QStringLiteral("vless://new@h.example:443#New"));
    EXPECT_EQ(cachedBody(url), QStringLiteral("vless://new@h.example:443#New"));

    // A failed forced fetch leaves the cache as it was.
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("gone"), 410));
    fetchError(url, true);
    EXPECT_EQ(cachedBody(url), QStringLiteral("vless://new@h.example:443#New"));

    // Cleared by any reference that resolves to the URL.
    runTask(VpnSubscriptionRepository::clearBodyCache(QStringLiteral(" ") + url + QStringLiteral("#x")));
    EXPECT_EQ(cachedBody(url), std::nullopt);
    runTask(VpnSubscriptionRepository::clearBodyCache(QStringLiteral("  ")));
}

TEST_F(VpnSubscriptionFetchTest, BodiesTooLargeForThePreferencesAreNotCached) {
    const QString url = serverUrl(QStringLiteral("big"));
    prefs->setString(VpnSubscriptionRepository::bodyCacheKey(url), QStringLiteral("vless://old@h:1"));
    QString big = fetchLinks();
    while (big.size() <= VpnSubscriptionRepository::kMaxCachedBodyChars)
        big += QStringLiteral("\n") + fetchLinks();
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(big));
    EXPECT_EQ(fetch(url, true).body, big);
    EXPECT_EQ(cachedBody(url), std::nullopt); // not the new body, and no longer the old one
}

TEST_F(VpnSubscriptionFetchTest, AskedOnceMoreAsAKnownClientWhenTheBodyHoldsNoNodes) {
    singleCandidate();
    const QString html = QStringLiteral("<html>no nodes</html>");
    const struct {
        const char *name;
        std::optional<FakeResponse> second; // none: the default route (nodes for known clients)
        QString body;
    } cases[] = {
        {"known client gets nodes", std::nullopt, QString::fromLatin1(QByteArray(
                                                       "vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.node.example.com:443?type=tcp&security=tls&sni=nl.node.example.com#Amsterdam\n"
                                                       "vless://b831381d-6324-4d53-ad4f-8cda48b30811@de.node.example.com:443?type=tcp&security=tls&sni=de.node.example.com#Frankfurt\n")
                                                       .toBase64())},
        {"still no nodes", FakeResponse::text(QStringLiteral("<html>still none</html>")), html},
        {"nodes with an error status", FakeResponse::text(fetchLinks(), 500), html},
        {"second request fails", FakeResponse::closeConnection(), html},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearAnswers();
        server.clearLog();
        server.enqueue("GET", kSubscriptionRoute, FakeResponse::text(html).withHeader("profile-title", "Known clients only"));
        if (c.second)
            server.enqueue("GET", kSubscriptionRoute, *c.second, 2); // Qt resends once after a close
        const VpnSubscriptionFetchResult result = fetch(serverUrl(kKnownClientsToken), true);
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.title, QStringLiteral("Known clients only")); // the first answer's
        const QList<FakeRequest> requests = server.requests("GET", kSubscriptionRoute);
        ASSERT_GE(requests.size(), 2);
        EXPECT_EQ(requests[0].header("User-Agent"), "ThePelora/1.0");
        EXPECT_EQ(requests[1].header("User-Agent"), "Happ/3.21.1");
        EXPECT_FALSE(requests[1].header("X-HWID").isEmpty());
    }
}

// Another provider's server fails: nothing of its URL reaches the mirror or the backend.
TEST_F(VpnSubscriptionFetchTest, AnotherProvidersFailureStaysWithIt) {
    useBackend(QStringLiteral("http://localhost:%1").arg(api.port()));
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("localhost"));
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("busy"), 503));
    api.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("vless://b@h.example:443#Backend")));
    EXPECT_EQ(fetchError(serverUrl(QStringLiteral("SECRET-TOKEN")), true),
              QStringLiteral("Bad state: Сервер подписки временно недоступен (503). Повторите «Импорт» позже."));
    // The one failure was the last answer: the fetch is over, and no other host was asked.
    EXPECT_EQ(server.requestCount("GET", kSubscriptionRoute), 1);
    EXPECT_EQ(api.requestCount("GET", "*"), 0);
}

// The device's identifiers go to the host the user imported from, not to a redirect's other host.
TEST_F(VpnSubscriptionFetchTest, DeviceIdentifiersStayWithTheImportedHost) {
    singleCandidate();
    server.route("GET", kSubscriptionRoute, [this](const FakeRequest &request) {
        if (request.header("Host").startsWith("127.0.0.1:"))
            return FakeResponse::redirect(302, QStringLiteral("http://localhost:%1").arg(server.port()) + kSubscriptionPath +
                                                   QStringLiteral("moved"));
        return FakeResponse::text(QStringLiteral("vless://r@h.example:443#Moved"));
    });
    EXPECT_EQ(fetch(serverUrl(QStringLiteral("t")), true).body, QStringLiteral("vless://r@h.example:443#Moved"));
    const QList<FakeRequest> requests = server.requests("GET", kSubscriptionRoute);
    ASSERT_EQ(requests.size(), 2);
    for (const char *header : {"X-HWID", "X-Device-ID", "X-Device-Model"}) {
        EXPECT_FALSE(requests[0].header(header).isEmpty()) << header;
        EXPECT_FALSE(requests[1].hasHeader(header)) << header;
    }
    EXPECT_EQ(requests[1].header("User-Agent"), "ThePelora/1.0");
}

TEST_F(VpnSubscriptionFetchTest, TheMirrorAnswersWhenTheUrlFails) {
    // The mirror reaches the same server under another host name.
    server.route("GET", kSubscriptionRoute, [](const FakeRequest &request) {
        if (request.header("Host").startsWith("localhost:"))
            return FakeResponse::text(QStringLiteral("vless://m@h.example:443#Mirror"));
        return FakeResponse::text(QStringLiteral("busy"), 503);
    });
    const QString url = serverUrl(QStringLiteral("abc"));
    EXPECT_EQ(fetch(url).body, QStringLiteral("vless://m@h.example:443#Mirror"));
    EXPECT_EQ(server.requestCount("GET", kSubscriptionRoute), 2);
    EXPECT_EQ(cachedBody(url), QStringLiteral("vless://m@h.example:443#Mirror"));
}

TEST_F(VpnSubscriptionFetchTest, TheBackendHostAnswersUnderTheUrlsCacheKey) {
    // The URL is on "localhost", which is the mirror here too: next comes the backend's host.
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("nope"), 404));
    api.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("vless://b@h.example:443#Backend")));
    const QString url = QStringLiteral("http://localhost:%1").arg(server.port()) + kSubscriptionPath + QStringLiteral("t1");
    EXPECT_EQ(fetch(url).body, QStringLiteral("vless://b@h.example:443#Backend"));
    EXPECT_EQ(api.lastRequest("GET", kSubscriptionRoute)->target, (kSubscriptionPath + QStringLiteral("t1")).toUtf8());
    EXPECT_EQ(cachedBody(url), QStringLiteral("vless://b@h.example:443#Backend"));
}

TEST_F(VpnSubscriptionFetchTest, NotFoundEverywhere) {
    const QString url = QStringLiteral("http://localhost:%1").arg(server.port()) + kSubscriptionPath + QStringLiteral("gone");
    prefs->setString(VpnSubscriptionRepository::bodyCacheKey(url), QStringLiteral("vless://old@h:1"));
    api.setAnswer("GET", kSubscriptionRoute, FakeResponse::text(QStringLiteral("nope"), 404));
    EXPECT_EQ(fetchError(url, true), QStringLiteral("Bad state: Подписка не найдена (404). Проверьте ссылку или получите новую у провайдера."));
    // A status is an answer: each host is asked once.
    EXPECT_EQ(server.requestCount("GET", kSubscriptionRoute), 1);
    EXPECT_EQ(api.requestCount("GET", kSubscriptionRoute), 1);
    EXPECT_EQ(cachedBody(url), QStringLiteral("vless://old@h:1"));
}

TEST_F(VpnSubscriptionFetchTest, StatusTexts) {
    singleCandidate();
    const struct {
        FakeResponse answer;
        QString message;
    } cases[] = {
        {FakeResponse::text(QStringLiteral("x"), 410), QStringLiteral("Подписка недоступна (410): заказ не активен или ссылка отозвана.")},
        {FakeResponse::text(QStringLiteral("x"), 502), QStringLiteral("Сервер подписки временно недоступен (502). Повторите «Импорт» позже.")},
        {FakeResponse::text(QStringLiteral("x"), 503), QStringLiteral("Сервер подписки временно недоступен (503). Повторите «Импорт» позже.")},
        // The host is for the log: what the user reads names no address.
        {FakeResponse::text(QStringLiteral("x"), 500), QStringLiteral("Сервер подписки ответил ошибкой (500). Повторите «Импорт» позже.")},
        {FakeResponse::text(QStringLiteral("x"), 403), QStringLiteral("Сервер подписки отклонил запрос (403). Проверьте ссылку или получите новую у провайдера.")},
        {FakeResponse::text(QStringLiteral(" \r\n\t ")), QStringLiteral("Сервер подписки прислал пустой ответ. Проверьте ссылку.")},
        {FakeResponse::empty(204), QStringLiteral("Сервер подписки прислал пустой ответ. Проверьте ссылку.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.message));
        server.clearLog();
        server.setAnswer("GET", kSubscriptionRoute, c.answer);
        EXPECT_EQ(fetchError(serverUrl(QStringLiteral("t"))), QStringLiteral("Bad state: ") + c.message);
    }
}

TEST_F(VpnSubscriptionFetchTest, RedirectsGoToWebAddressesOnly) {
    singleCandidate();
    api.setAnswer("GET", "/elsewhere", FakeResponse::text(QStringLiteral("vless://r@h.example:443#Moved")));
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::redirect(302, api.baseUrl() + QStringLiteral("/elsewhere")));
    EXPECT_EQ(fetch(serverUrl(QStringLiteral("t"))).body, QStringLiteral("vless://r@h.example:443#Moved"));
    EXPECT_FALSE(api.lastRequest("GET", "/elsewhere")->hasHeader("X-HWID")); // another origin

    for (const char *target : {"file:///etc/passwd", "qrc:/sub.txt", "data:text/plain,vless://x@h:1"}) {
        SCOPED_TRACE(target);
        server.setAnswer("GET", kSubscriptionRoute, FakeResponse::redirect(302, QString::fromLatin1(target)));
        LogCapture log;
        EXPECT_EQ(fetchError(serverUrl(QStringLiteral("t")), true),
                  QStringLiteral("Bad state: Сервер подписки перенаправил запрос туда, куда приложение не переходит. "
                                 "Проверьте ссылку."));
        EXPECT_TRUE(log.contains(QStringLiteral("refused: not a web address"))) << "the detail goes to the log";
    }
}

// What the user reads of a failed fetch is a Russian sentence: no English of the HTTP exchange
// and nothing the server chose (its bytes, where it redirects); the detail goes to the log.
TEST_F(VpnSubscriptionFetchTest, FailuresReadAsRussianSentencesWithoutTheServersBytes) {
    singleCandidate();
    // gzip's header before deflated bytes, as a server that compresses anyway sends them.
    const QByteArray gzip = QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + qCompress(fetchLinks().toUtf8()).mid(6);
    const struct {
        const char *name;
        FakeResponse answer;
        QString sentence;
        QString logged;
    } cases[] = {
        {"too many redirects", FakeResponse::redirect(302, kSubscriptionPath + QStringLiteral("t")),
         QStringLiteral("Сервер подписки перенаправляет запрос слишком много раз. Проверьте ссылку."), QStringLiteral("refused: too many redirects")},
        {"slow drip", FakeResponse::stream("v", 50, 100'000, "text/plain"),
         QStringLiteral("Сервер подписки не ответил вовремя. Повторите «Импорт» позже."), QStringLiteral("TimeoutException after 45000ms")},
        {"compressed", FakeResponse::bytes(gzip, 200, "text/plain").withHeader("Content-Encoding", "gzip"),
         QStringLiteral("Сервер подписки прислал сжатый ответ, хотя приложение просило несжатый."),
         QStringLiteral("has Content-Encoding \"gzip\", refused")},
        {"binary", FakeResponse::bytes(gzip, 200, "text/plain"),
         QStringLiteral("Сервер подписки прислал двоичные данные вместо текста подписки."), QStringLiteral("is binary")},
    };
    static const QRegularExpression latinOrControl(QStringLiteral("[A-Za-z\\x00-\\x08\\x0e-\\x1f\\x7f\\x{fffd}]"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer("GET", kSubscriptionRoute, c.answer);
        LogCapture log;
        const QString error = fetchError(serverUrl(QStringLiteral("t")), true);
        EXPECT_EQ(error, QStringLiteral("Bad state: ") + c.sentence);
        // As the tab shows it.
        const QString shown = userVisibleText(error, QStringLiteral("Ошибка"));
        EXPECT_EQ(shown, c.sentence);
        EXPECT_FALSE(shown.contains(latinOrControl)) << qPrintable(shown);
        EXPECT_TRUE(log.contains(c.logged)) << qPrintable(log.lines().join(QLatin1Char('\n')));
    }
}

TEST_F(VpnSubscriptionFetchTest, OnlyWebReferencesAreFetched) {
    const QString kNotAWebAddress = QStringLiteral("Bad state: Ссылка подписки должна быть веб-адресом (http или https).");
    const struct {
        QString reference;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("Bad state: Пустой URL подписки")},
        {QStringLiteral("  #name"), QStringLiteral("Bad state: Пустой URL подписки")},
        {QStringLiteral("file:///etc/passwd"), kNotAWebAddress},
        {QStringLiteral("data:text/plain,vless://a@h.example:1"), kNotAWebAddress},
        {QStringLiteral("qrc:/subscription.txt"), kNotAWebAddress},
        {QStringLiteral("ftp://127.0.0.1:%1/s").arg(server.port()), kNotAWebAddress},
        {QStringLiteral("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd"), kNotAWebAddress},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fetchError(c.reference), c.message) << qPrintable(c.reference);
    EXPECT_EQ(server.requestCount() + api.requestCount(), 0);
}

// The failure that decides is told, not the last one: a body refused for its size on the
// subscription's own server, then a mirror that cannot be reached, reads as too large.
TEST_F(VpnSubscriptionFetchTest, TheFailureThatDecidesIsToldNotTheLast) {
    // The mirror on another loopback address where nobody listens: refused, three times.
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.2"));
    const struct {
        const char *name;
        FakeResponse answer;
        QString error;
    } cases[] = {
        {"20 MB", FakeResponse::text(QString(20 * 1024 * 1024, QLatin1Char('v'))),
         QStringLiteral("Bad state: Ответ сервера подписки больше 8 МБ: это не похоже на подписку. Проверьте ссылку и "
                        "повторите «Импорт».")},
        {"not found", FakeResponse::text(QStringLiteral("gone"), 404),
         QStringLiteral("Bad state: Подписка не найдена (404). Проверьте ссылку или получите новую у провайдера.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer("GET", kSubscriptionRoute, c.answer);
        EXPECT_EQ(fetchError(serverUrl(kDemoToken), true), c.error);
    }
}

TEST_F(VpnSubscriptionFetchTest, SocketErrorsAreTriedThreeTimesOnEachHost) {
    const quint16 dead = refusedLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(dead) + kSubscriptionPath + kDemoToken;
    LogCapture log;
    const qint64 startedMs = clock->nowMs();
    const QString error = fetchError(url);
    // Refused, not unreachable: the user's internet is not blamed.
    EXPECT_EQ(error, QStringLiteral("Bad state: Сервер подписки не принимает соединения. Проверьте ссылку или "
                                    "повторите «Импорт» позже."));
    // The URL and the mirror, each tried three times with waits of 0.8 s and 1.6 s between.
    const qint64 elapsed = clock->nowMs() - startedMs;
    EXPECT_GE(elapsed, 2 * (800 + 1600));
    EXPECT_LT(elapsed, 2 * (800 + 1600) + 2000);
    int waits800 = 0, waits1600 = 0;
    for (const QString &line : log.lines()) {
        waits800 += line.contains(QStringLiteral("; next in 800 ms"));
        waits1600 += line.contains(QStringLiteral("; next in 1600 ms"));
        EXPECT_FALSE(line.contains(kDemoToken)) << qPrintable(line); // the token is the secret
    }
    EXPECT_EQ(waits800, 2);
    EXPECT_EQ(waits1600, 2);
}

TEST_F(VpnSubscriptionFetchTest, ASocketErrorIsTriedAgainAfterItsWait) {
    singleCandidate();
    const quint16 port = refusedLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port) + kSubscriptionPath + kDemoToken;
    LogCapture log;
    auto run = start(url);
    ASSERT_TRUE(waitUntil([&log] { return log.contains(QStringLiteral("; next in 800 ms")); }));

    // The server comes up during the wait; it is asked only once the 0.8 s have passed.
    FakeBackend late;
    ASSERT_TRUE(late.listen(port));
    clock->advance(799);
    EXPECT_EQ(clock->msUntilNext(), 1) << "the retry is still ahead";
    EXPECT_EQ(late.requestCount(), 0);
    clock->advance(1);
    finish(*run);
    ASSERT_TRUE(run->result) << qPrintable(run->error);
    EXPECT_EQ(run->result->body, fetchLinks());
    EXPECT_EQ(late.requestCount("GET", kSubscriptionRoute), 1);
}

TEST_F(VpnSubscriptionFetchTest, ATimeOutEndsAHostWithoutRetries) {
    singleCandidate();
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::silence());
    auto run = start(serverUrl(QStringLiteral("t")));
    ASSERT_TRUE(server.waitForRequests("GET", kSubscriptionRoute));
    clock->advance(VpnSubscriptionRepository::kRequestTimeout.count() - 1);
    EXPECT_EQ(clock->msUntilNext(), 1) << "the time-out is still ahead";
    EXPECT_FALSE(run->done);
    clock->advance(1);
    finish(*run);
    EXPECT_EQ(run->error, QStringLiteral("Bad state: Сервер подписки не ответил вовремя. Повторите «Импорт» позже."));
    EXPECT_EQ(server.requestCount("GET", kSubscriptionRoute), 1);
}

TEST_F(VpnSubscriptionFetchTest, FailingRoutingRulesDoNotFailTheImport) {
    singleCandidate();
    const QString rulesUrl = QStringLiteral("http://127.0.0.1:%1/rules").arg(refusedLoopbackPort());
    server.setAnswer("GET", kSubscriptionRoute,
                     FakeResponse::text(QStringLiteral("#routing-profile-url: ") + rulesUrl + QStringLiteral("\n") + fetchLinks()));
    LogCapture log;
    const QString url = serverUrl(QStringLiteral("t"));
    EXPECT_EQ(fetch(url).body, fetchLinks());
    EXPECT_EQ(cachedBody(url), fetchLinks());
    EXPECT_TRUE(log.contains(QStringLiteral("Subscription routing rules failed")));
    // The rules' URL is remembered for a later refresh.
    EXPECT_EQ(prefs->getString(QString::fromLatin1(VpnAutorouting::kUrlKey)), rulesUrl);
}

TEST_F(VpnSubscriptionFetchTest, AFetchOutlivesItsRepository) {
    singleCandidate();
    server.setAnswer("GET", kSubscriptionRoute, FakeResponse::silence());

    // Closed while waiting for the server: the fetch fails, later ones fail without a request.
    auto closed = start(serverUrl(QStringLiteral("a")));
    ASSERT_TRUE(server.waitForRequests("GET", kSubscriptionRoute));
    repository->close();
    finish(*closed);
    EXPECT_FALSE(closed->result);
    EXPECT_FALSE(closed->error.isEmpty());
    server.clearLog();
    EXPECT_FALSE(fetchError(serverUrl(QStringLiteral("b"))).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    // Destroyed while waiting: the fetch ends on its own, touching nothing of the repository.
    repository = std::make_unique<VpnSubscriptionRepository>();
    auto orphan = start(serverUrl(QStringLiteral("c")));
    ASSERT_TRUE(server.waitForRequests("GET", kSubscriptionRoute));
    repository.reset();
    finish(*orphan);
    EXPECT_FALSE(orphan->result);
}
