#include "app/accounts/accounts_fixture.h"
#include "vpn_test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "preferences/preferences_store.h"
#include "small_tmpfs.h"
#include "utils/app_log.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/vpn_controller.h"
#include "vpn/subscriptions/vpn_manual_input.h"
#include "vpn/vpn_tab_rules.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/connection/vpn_tunnel_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>

#include <memory>

namespace {

using Answer = FakeVpnEngine::Answer;

// The token, title and usage text belong to the subscription that importDemo() fetches without
// serving a body first; they have to match what the backend holds for it.
const QString kCtlToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
// The backend counts and overrides answers by route, so subscriptionRequests() counts fetches of
// whatever token, and an answer set for this route applies to all of them.
const char *const kCtlSubscriptionRoute = "/api/v1/public/subscription/{token}";
const QString kCtlTitle = QStringLiteral("Pelora Demo VPN");
const QString kCtlUserinfo = QStringLiteral("upload=0; download=1073741824; total=107374182400; expire=1893456000");
// The tunnel's byte counter at its first reading. Only the growth from here matters: a counter
// that stays at this value means that no traffic passes.
constexpr qint64 kCtlBaseBytes = 10'000;

QString ctlVless(const QString &host, int port, const QString &name) {
    return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:%2?type=tcp&security=tls&sni=%1#%3")
        .arg(host)
        .arg(port)
        .arg(name);
}

// A loopback port nobody listens on: a TCP ping to it is refused at once.
quint16 ctlClosedPort() {
    QTcpServer probe;
    // With no port given, the system picks a free one. Should even that fail, port 1 stands in.
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    // Read before close(), because a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The engine's calls after the last call of method.
QList<FakeVpnEngine::Method> methodsAfter(const QList<FakeVpnEngine::Method> &all, FakeVpnEngine::Method method) {
    // When method was never called the result is empty, so a count of stops after a start comes
    // out as 0 instead of including stops made for another reason.
    const qsizetype last = all.lastIndexOf(method);
    return last < 0 ? QList<FakeVpnEngine::Method>() : all.mid(last + 1);
}

// Runs task, setting *done when it has ended (the frame holds its own copies).
QCoro::Task<> ctlRunFlagging(QCoro::Task<> task, bool *done) {
    // If task throws, the flag stays false. It is written when the task has ended, possibly long
    // after the caller went on, so *done has to outlive this coroutine.
    co_await std::move(task);
    *done = true;
}

// Fields not named here keep their defaults; the tests vary only the state and the downloaded
// bytes.
VpnEngineStatusEvent ctlStatusEvent(qint64 download, VpnEngineState state) {
    return VpnEngineStatusEvent{.downloadTotal = download, .state = state};
}

// The controller against the fake backend on 127.0.0.1 (subscriptions and orders), the fake
// engine and the virtual clock; the mirror and the backend share the subscription's host, so
// each fetch asks one URL. The health monitor is replaced by hooks that do nothing but answer
// delay probes as scripted.
class VpnControllerTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // Set before a controller exists, so that its first fetch already goes to the fake
        // backend.
        VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
        engine = &FakeVpnEngine::installed();
        // A core version is what tells init() that there is an engine; the test without an engine
        // replaces this answer by unavailable.
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::of("25.3.6"));
        engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness, Answer::of(VpnTunnelReadiness{true, {}}));
        setTunnel(VpnEngineState::connected, "[12:00:01] startTunnel\n[12:00:02] Xray running OK");
        // The first counter read is the verification's base; 513 bytes more verify the node.
        engine->queue(&VpnEnginePlatform::getTunnelTrafficBytes, Answer::of(qint64(kCtlBaseBytes)));
        // The queued answer serves one call and this one the calls after it: 10'513 against a base
        // of 10'000.
        engine->setAnswer(&VpnEnginePlatform::getTunnelTrafficBytes, Answer::of(qint64(kCtlBaseBytes + 513)));
        // The service is reached through instance() and shared by the tests, so what an earlier
        // one left is cleared before a controller starts to follow it. The hook reads
        // tunnelDelayMs when it is called, which lets a test change the delay between two pings.
        VpnConnectionService::resetForTesting(
            {.tunnelDelay = [this](bool) -> QCoro::Task<qint64> { co_return tunnelDelayMs; }});
        makeController();
    }

    void TearDown() override {
        // The controller goes first, so that it starts no further requests. Connections still open
        // then get up to 3 s to close before the base class tears down.
        controller.reset();
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        AccountsTest::TearDown();
    }

    void makeController() {
        // The new controller is built before the assignment destroys the old one, so for a moment
        // both exist. phases is cleared only after that and starts empty for the new one.
        controller = std::make_unique<VpnController>();
        phases.clear();
        // The phase is read at the moment of the signal, so phases also holds the steps a test
        // could not see after the task has ended. The connection lives as long as the controller
        // that sends.
        QObject::connect(controller.get(), &VpnController::changed, [this] { phases << controller->phase(); });
    }

    // State and log are set together, so that the engine does not report one tunnel state beside
    // the log of another.
    void setTunnel(VpnEngineState state, const char *log) {
        engine->setAnswer(&VpnEnginePlatform::getSystemVpnState, Answer::of(state));
        engine->setAnswer(&VpnEnginePlatform::readTunnelLog, Answer::of(log));
    }

    QString subscriptionUrl(const QString &token = kCtlToken) const {
        return backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + token;
    }
    void serveSubscription(const QString &token, const QString &body) {
        // This replaces the token's whole record by one that holds nothing but a body.
        backend.data(QStringLiteral("vpn/subscriptions"))[token.toStdString()] = {{"body", body.toStdString()}};
    }
    int subscriptionRequests() const { return backend.requestCount("GET", kCtlSubscriptionRoute); }

    // Runs task to its end, moving the virtual clock on by stepMs for every millisecond of real
    // time, so that real HTTP on 127.0.0.1 and virtual waits both make progress.
    template <typename T>
    T drive(QCoro::Task<T> task, qint64 stepMs = 50) {
        // The 20 s limit is real time. Each pump takes about 1 ms of it and moves virtual time on
        // by stepMs, so a virtual wait of 120 s needs 2'400 pumps at the default 50 but only 120
        // at 1'000.
        return runTaskPumping(
            std::move(task), std::chrono::seconds(20),
            [&](const bool &done) {
                // A running event loop lets sockets and queued coroutine steps make progress;
                // advancing the clock alone would time requests out before their answers could
                // arrive.
                QEventLoop loop;
                QTimer::singleShot(1, &loop, &QEventLoop::quit);
                loop.exec();
                // Once the task has ended the clock stays put, so a test that measures virtual
                // time does not count an extra step.
                if (!done)
                    clock->advance(stepMs);
            },
            "operation did not end");
    }

    void importDemo() {
        drive(controller->importFromUrl(subscriptionUrl()));
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(controller->error().value_or(QString()));
    }

    QStringList nodeNames() const {
        QStringList names;
        for (const VpnProfile &p : controller->profiles())
            names << p.displayName();
        return names;
    }
    QList<VpnSubscriptionEntry> storedEntries() { return runTask(VpnSubscriptionsStore::loadAll()); }
    std::optional<QString> storedActiveId() { return runTask(VpnSubscriptionsStore::activeId()); }
    template <typename Member>
    int countOf(Member member) const { return engine->countOf(member); }
    QString lastStartRemark() const {
        // Searches from the latest call backwards and passes over calls that carry no start
        // request. An empty result means that the engine was never asked to start.
        for (auto it = engine->calls.crbegin(); it != engine->calls.crend(); ++it)
            if (it->start)
                return it->start->remark;
        return QString();
    }
    // "(none)" keeps a missing error apart from an empty one, in comparisons and in printed
    // failures.
    QString errorText() const { return controller->error().value_or(QStringLiteral("(none)")); }

    ScopedVirtualClock clock;
    // Points at the installed fake, which the fixture does not own.
    FakeVpnEngine *engine = nullptr;
    std::unique_ptr<VpnController> controller;
    QList<VpnUiPhase> phases; // the phase at every change notification
    // What the tunnelDelay hook answers; -1 until a test sets a delay.
    qint64 tunnelDelayMs = -1;
};

} // namespace

// A failure goes to the developer log without what could be a secret: links (subscription
// paths, node credentials), bare tokens, node UUIDs, the JSON parser's quote of the text it
// stopped in and a quoted body.
TEST(VpnImportTextTest, LogFormKeepsNoLinkOrToken) {
    // Several rows pair something that must go with a near miss that must stay. The 40 hex
    // characters of a token are replaced, while a run of 31 stays. A whole UUID is replaced even
    // in capitals, while the short 8cda48b3-0811 stays.
    const struct {
        QString text;
        QString logged;
    } rows[] = {
        {QStringLiteral("Bad state: Нет связи (sub.example). URL: https://sub.example/api/v1/public/subscription/abc?x=1 end"),
         QStringLiteral("Bad state: Нет связи (sub.example). URL: https://… end")},
        {QStringLiteral("vless://b831381d-6324@h:1#n and ://bare"), QStringLiteral("vless://… and ://…")},
        {QStringLiteral("token 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c left, 0f1e2d3c4b5a69788796a5b4c3d2e1f kept"),
         QStringLiteral("token … left, 0f1e2d3c4b5a69788796a5b4c3d2e1f kept")},
        {QStringLiteral("В подписке нет узлов (ответ 9 байт). Начало: trojan://pw@h"),
         QStringLiteral("В подписке нет узлов (ответ 9 байт). ")},
        {QStringLiteral("Bad state: user B831381D-6324-4D53-AD4F-8CDA48B30811 refused, 8cda48b3-0811 kept"),
         QStringLiteral("Bad state: user … refused, 8cda48b3-0811 kept")},
        {QStringLiteral("Некорректный JSON конфига: parse error at line 1, column 9: syntax error while parsing value - "
                        "invalid string: missing closing quote; last read: '\"s3cr'et'"),
         QStringLiteral("Некорректный JSON конфига: parse error at line 1, column 9: syntax error while parsing value - "
                        "invalid string: missing closing quote")},
        {QStringLiteral("parse error - unexpected '}'; last read: 'pw}'; expected end of input"),
         QStringLiteral("parse error - unexpected '}'; expected end of input")},
    };
    // In the two parser rows the quoted text goes together with its "last read" label. The quote
    // may itself contain an apostrophe, and words that follow it, such as "expected end of input",
    // are kept.
    for (const auto &row : rows)
        EXPECT_EQ(VpnImportText::forLog(row.text), row.logged);
}

// The logged start of a body is cut at 120 UTF-16 units, one less rather than half a character.
TEST(VpnImportTextTest, BodyStartNeverEndsInHalfACharacter) {
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The character takes two UTF-16 units, here the 120th and the 121st. A cut at 120 would leave
    // its first half, so the result stops after the 119 letters.
    const QString body = QString(119, QLatin1Char('x')) + smiley + QStringLiteral("tail");
    EXPECT_EQ(VpnImportText::bodyStart(body), QString(119, QLatin1Char('x')) + QStringLiteral("…"));
}

// The answer's size is told in bytes as it came, with the count's plural form.
TEST(VpnImportTextTest, BodySizeIsToldInBytesWithItsPlural) {
    // The form follows the Russian rule: 73 and 104 end in 3 and 4 and take "байта", but 12 and
    // 111 end in 12 and 11 and keep "байт". The last two rows tell bytes from characters: three
    // Cyrillic letters are 6 bytes in UTF-8, and the single smiley is 4.
    const struct {
        QString body;
        const char *size;
    } rows[] = {
        {QStringLiteral("x"), "1 байт"},
        {QString(73, QLatin1Char('x')), "73 байта"},
        {QString(12, QLatin1Char('x')), "12 байт"},
        {QString(111, QLatin1Char('x')), "111 байт"},
        {QString(104, QLatin1Char('x')), "104 байта"},
        {QStringLiteral("нет"), "6 байт"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "4 байта"},
    };
    for (const auto &row : rows) {
        EXPECT_TRUE(VpnImportText::noNodesMessage(row.body)
                        .startsWith(QStringLiteral("В подписке нет узлов (ответ ") + QString::fromUtf8(row.size) + QLatin1Char(')')))
            << row.size << ": " << VpnImportText::noNodesMessage(row.body).toStdString();
    }
}

// ---- imports from a URL ---------------------------------------------------------------------

TEST_F(VpnControllerTest, ImportFromUrlLoadsTheNodesAndStoresTheSubscription) {
    // Node ids go by position from node_0, so node_1 is Frankfurt. Had the stored id been ignored,
    // the selection would fall on Amsterdam instead.
    runTask(VpnPreferencesStore::setLastProfileId(QStringLiteral("node_1")));
    // A bare backend token resolves under the API base.
    drive(controller->importFromUrl(QStringLiteral("  ") + kCtlToken + QStringLiteral("  ")));

    EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::loadingSubscription, VpnUiPhase::ready}));
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(nodeNames(), (QStringList{"Amsterdam", "Frankfurt", "Helsinki"}));
    ASSERT_TRUE(controller->selectedProfile());
    EXPECT_EQ(controller->selectedProfile()->id, QStringLiteral("node_1")) << "the node last connected";
    EXPECT_EQ(controller->currentSubscriptionUrl(), subscriptionUrl());

    const auto entries = storedEntries();
    // ASSERT rather than EXPECT, because first() below needs a list that is not empty.
    ASSERT_EQ(entries.size(), 1);
    const VpnSubscriptionEntry &entry = entries.first();
    // The id comes from the resolved URL and not from the bare token that was typed, so both ways
    // of naming the subscription lead to one entry.
    EXPECT_EQ(entry.id, VpnSubscriptionEntry::idForUrl(subscriptionUrl()));
    EXPECT_EQ(entry.url, subscriptionUrl());
    EXPECT_EQ(entry.title, kCtlTitle) << "the header's base64: title, decoded";
    EXPECT_EQ(entry.userinfo, kCtlUserinfo);
    EXPECT_EQ(entry.serverCount, 3);
    // The first import is a fetch too, so both times are the same; later only a real fetch may
    // move the refresh time.
    EXPECT_EQ(entry.lastRefreshMs, entry.importedAtMs);
    EXPECT_EQ(storedActiveId(), entry.id);
    EXPECT_EQ(controller->subscriptions(), entries);
    EXPECT_EQ(controller->activeSubscriptionId(), entry.id);

    // A later import without forceRefresh is served from the body cache: the first import time
    // and the labels stay, the refresh time does not move.
    const qint64 firstImport = entry.importedAtMs;
    // A minute passes so that a time written anew by the second import would differ from the
    // first.
    clock->advance(60'000);
    const int requests = subscriptionRequests();
    drive(controller->importFromUrl(subscriptionUrl(), false));
    EXPECT_EQ(subscriptionRequests(), requests);
    // A copy, since storedEntries() returns a temporary list that is gone after this statement.
    const VpnSubscriptionEntry again = storedEntries().first();
    EXPECT_EQ(again.importedAtMs, firstImport);
    EXPECT_EQ(again.lastRefreshMs, firstImport);
    EXPECT_EQ(again.title, kCtlTitle);
    EXPECT_EQ(again.userinfo, kCtlUserinfo);
}

// What the user reads when the body holds no node: its length; its start, cut at 120, goes to the
// log only (it may quote anything).
TEST_F(VpnControllerTest, BodyWithoutNodesIsToldWithoutItsText) {
    // Gives the controller nodes and a URL that each failing import below must leave in place.
    importDemo();
    const QString sentence = QStringLiteral("В подписке нет узлов (ответ %1): ожидались ссылки vless/vmess или "
                                            "JSON-массив конфигураций Xray. Проверьте ссылку.");
    // The limit of the logged start from both sides: 120 characters are logged whole, while 122
    // are cut to 120 and get an ellipsis. The HTML row has 16 characters but 19 bytes, as its
    // three Cyrillic letters take two bytes each.
    const QString exactly120 = QString(120, QLatin1Char('x'));
    const struct {
        const char *token;
        QString body;
        QString expected;
        QString logged;
    } rows[] = {
        {"11111111111111111111111111111111", QStringLiteral("<html>нет</html>"), sentence.arg(QStringLiteral("19 байт")),
         QStringLiteral("<html>нет</html>")},
        {"22222222222222222222222222222222", exactly120, sentence.arg(QStringLiteral("120 байт")), exactly120},
        {"33333333333333333333333333333333", exactly120 + QStringLiteral("yz"), sentence.arg(QStringLiteral("122 байта")),
         exactly120 + QStringLiteral("…")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.token);
        serveSubscription(QString::fromLatin1(row.token), row.body);
        // Cleared for each row, so that the list below holds this import's notifications and no
        // earlier ones.
        phases.clear();
        LogCapture log;
        drive(controller->importFromUrl(subscriptionUrl(QString::fromLatin1(row.token))));
        EXPECT_EQ(controller->phase(), VpnUiPhase::error);
        EXPECT_EQ(errorText(), row.expected);
        // The captured log is made anew for each row, so the line cannot come from the row before.
        EXPECT_TRUE(log.contains(QStringLiteral("subscription without nodes; its body begins: ") + row.logged));
        EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::loadingSubscription, VpnUiPhase::error}));
        // The failure came before the nodes were replaced: the demo's stay on screen.
        EXPECT_EQ(nodeNames(), (QStringList{"Amsterdam", "Frankfurt", "Helsinki"}));
        EXPECT_EQ(controller->currentSubscriptionUrl(), subscriptionUrl());
    }
    EXPECT_EQ(storedEntries().size(), 1) << "nothing stored for a subscription without nodes";
}

// Nodes the core would refuse never reach the list; the import says how many were dropped and why,
// and a subscription of nothing else fails with that reason.
TEST_F(VpnControllerTest, ImportSaysWhichNodesTheCoreWouldRefuse) {
    const QString good = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example:443?type=tcp&security=tls#Good");
    // The id ends in z, which is no hex digit, so it is not a UUID.
    const QString badId = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b3081z@de.example:443?type=tcp&security=tls#BadId");
    // The pbk value has 7 characters. In base64 these carry 42 bits, at most 5 whole bytes, far
    // from the 32 that the key needs.
    const QString badKey = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@fi.example:443?type=tcp&security=reality"
                                          "&sni=fi.example&pbk=c2hvcnQ#BadKey");
    // The leading 2 is the total; each reason then has its own count, and the counts add up to it.
    const QString summary = QStringLiteral("Пропущено узлов, которые ядро не примет: 2 (id не UUID — 1, ключ REALITY не 32 байта — 1)");

    serveSubscription(QStringLiteral("44444444444444444444444444444444"), good + QLatin1Char('\n') + badId + QLatin1Char('\n') + badKey);
    drive(controller->importFromUrl(subscriptionUrl(QStringLiteral("44444444444444444444444444444444"))));
    // One usable node is enough for the import to succeed; the refused ones appear in the note and
    // not as an error.
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Good")});
    EXPECT_EQ(controller->importNote(), std::optional(summary));
    // The message the tab shows puts the number of imported nodes in front of the same note.
    EXPECT_EQ(VpnTabRules::importOutcomeMessage(controller->phase(), controller->error(), int(controller->profiles().size()),
                                                controller->importNote()),
              std::optional(QStringLiteral("Импортировано узлов: 1. ") + summary));

    // The same two refused links without the good one: the summary moves from the note into the
    // error.
    serveSubscription(QStringLiteral("55555555555555555555555555555555"), badId + QLatin1Char('\n') + badKey);
    drive(controller->importFromUrl(subscriptionUrl(QStringLiteral("55555555555555555555555555555555"))));
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), QStringLiteral("Нет узлов, которые ядро VPN примет. ") + summary + QLatin1Char('.'));

    // A pasted link the core would refuse says so instead of calling the link unreadable.
    drive(controller->importManualLink(badId));
    EXPECT_EQ(errorText(), QStringLiteral("Нет узлов, которые ядро VPN примет. Пропущено узлов, которые ядро не примет: 1 "
                                          "(id не UUID — 1)."));
    drive(controller->importManualLink(good));
    // An import in which nothing was refused has no note, whatever the imports before it said.
    EXPECT_EQ(controller->importNote(), std::nullopt);
}

// A subscription's nodes that point the core at this machine or the user's networks never reach
// the list, and the import names the address; the user's own node may name their own server.
TEST_F(VpnControllerTest, ImportRefusesNodesThatNameThisMachineOrTheLocalNetwork) {
    const QString good = ctlVless(QStringLiteral("nl.example"), 443, QStringLiteral("Good"));
    const QString loopback = QStringLiteral("trojan://p@127.0.0.1:8080?security=tls#Admin");
    // The server address here is harmless. It is the host parameter of the ws transport that names
    // a link-local address, so looking at the server alone would let this node through.
    const QString metadata = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example:443?type=ws&host=169.254.169.254"
                                            "&security=tls#Meta");
    const QString lan = ctlVless(QStringLiteral("192.168.1.10"), 443, QStringLiteral("Home"));
    const QString lead = QStringLiteral("Пропущено узлов, которые обращаются к этому компьютеру или к локальной сети: ");

    serveSubscription(QStringLiteral("66666666666666666666666666666666"),
                      QStringList{good, loopback, metadata, lan}.join(QLatin1Char('\n')));
    drive(controller->importFromUrl(subscriptionUrl(QStringLiteral("66666666666666666666666666666666"))));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Good")});
    // Each refused address is listed with its own reason and count; the three counts of 1 add up
    // to the 3 in front.
    EXPECT_EQ(controller->importNote(),
              std::optional(lead + QStringLiteral("3 (адрес 127.0.0.1 на этом компьютере — 1, адрес 169.254.169.254 "
                                                  "локального канала — 1, адрес 192.168.1.10 в локальной сети — 1)")));

    serveSubscription(QStringLiteral("77777777777777777777777777777777"), loopback);
    drive(controller->importFromUrl(subscriptionUrl(QStringLiteral("77777777777777777777777777777777"))));
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), QStringLiteral("Нет узлов, которые можно подключить. ") + lead +
                               QStringLiteral("1 (адрес 127.0.0.1 на этом компьютере — 1)."));

    // Typed by the user: their own server on their network is theirs to use, the loopback is not.
    drive(controller->importManualLink(lan));
    EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Home")});
    // This origin is what sets the node apart from the same link in the subscription above, where
    // it was refused.
    EXPECT_EQ(controller->profiles().front().origin, VpnNodeOrigin::user);
    drive(controller->importManualLink(loopback));
    EXPECT_EQ(errorText(), QStringLiteral("Нет узлов, которые можно подключить. ") + lead +
                               QStringLiteral("1 (адрес 127.0.0.1 на этом компьютере — 1)."));
}

// The ids' revision tells the tab whether a new list of nodes keeps the ids of the one it shows:
// it stays only when the ids and their order do, whatever else the nodes hold.
TEST_F(VpnControllerTest, ProfileIdsRevisionMovesOnlyWithTheIds) {
    // All rows use one token, so each import after the first is a refresh of the same
    // subscription.
    const QString token = QStringLiteral("66666666666666666666666666666666");
    const QString nl = ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("NL"));
    const QString de = ctlVless(QStringLiteral("de.node.example.com"), 443, QStringLiteral("DE"));
    const QString bad = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b3081z@x.example:443?security=tls#Bad");
    // Serves the links, imports them and tells whether the revision moved. The forced refresh
    // matters: a cached body would bring back the links of the row before.
    const auto import = [&](const QStringList &links) {
        serveSubscription(token, links.join(QLatin1Char('\n')));
        const quint64 before = controller->profileIdsRevision();
        drive(controller->importFromUrl(subscriptionUrl(token), true));
        return controller->profileIdsRevision() != before;
    };
    struct Row {
        const char *what;
        QStringList links;
        bool moves;
    };
    // The rows build on each other, since each is compared with the list the one before left.
    // Swapping nl and de keeps the ids node_0 and node_1, so nothing moves. A third node adds an
    // id, and the row after it goes back from three nodes to two. The last row imports nothing, so
    // the shown list and its revision stay.
    const Row rows[] = {
        {"first import", {nl, de}, true},
        {"refresh, same links", {nl, de}, false},
        {"refresh, other names", {de, nl}, false}, // ids go by position
        {"a node more", {nl, de, nl}, true},
        {"a refused node in between", {nl, bad, de}, true},
        {"nothing to import", {bad}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(import(row.links), row.moves) << row.what;

    // The list still holds the two nodes of the row before the failed one; the pasted link
    // replaces them by a single node.
    const quint64 beforeManual = controller->profileIdsRevision();
    drive(controller->importManualLink(nl));
    EXPECT_NE(controller->profileIdsRevision(), beforeManual) << "a pasted link";
}

// A refresh that fails offline must not cost the offline copy of the subscription.
TEST_F(VpnControllerTest, FailedRefreshKeepsTheCachedBody) {
    importDemo();
    // Taken while the backend still listens, because the base URL contains its port.
    const QString url = subscriptionUrl();
    LogCapture log;
    backend.close();
    drive(controller->importFromUrl(url, true), 200);
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    // A server that refuses the connection is no fault of the user's internet.
    EXPECT_EQ(errorText(), QStringLiteral("Сервер подписки не принимает соединения. Проверьте ссылку или повторите "
                                          "«Импорт» позже."));
    EXPECT_FALSE(log.contains(kCtlToken)) << "the subscription's token never reaches the log";

    // Offline still: the cached body serves the next start.
    makeController();
    // init() reads the stored entries and sets the current URL but loads no nodes. They come with
    // restoreActiveSubscriptionIfNeeded(), which can succeed here only from the cached body.
    runTask(controller->init());
    EXPECT_EQ(controller->currentSubscriptionUrl(), url);
    drive(controller->restoreActiveSubscriptionIfNeeded());
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());
    EXPECT_EQ(nodeNames(), (QStringList{"Amsterdam", "Frankfurt", "Helsinki"}));
}

// Nodes typed by hand are a link like any other: they come back at the next start, and the
// card's count is the list's. An entry kept before its links were stored says so instead of
// showing a count over an empty list.
TEST_F(VpnControllerTest, TypedNodesComeBackAfterARestart) {
    const QString nl = ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Ручной"));
    const QString de = ctlVless(QStringLiteral("de.node.example.com"), 8443, QStringLiteral("Второй"));
    struct Row {
        const char *what;
        QString typed;
        QStringList names;
    };
    // In the second row the middle line is refused while its neighbours are kept, so the stored
    // count has to be 2, the number of nodes shown, and not 3, the number of lines typed.
    const Row rows[] = {
        {"one link", nl, {"Ручной"}},
        {"two links and a refused one", nl + QStringLiteral("\nvless://broken\n") + de, {"Ручной", "Второй"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        drive(controller->importManualLink(row.typed));
        ASSERT_EQ(nodeNames(), row.names) << qPrintable(errorText());
        // Remembered before the controller is replaced; the new one must arrive at the same URL
        // from the preferences alone.
        const QString url = controller->currentSubscriptionUrl().value_or(QString());
        makeController();
        runTask(controller->init());
        EXPECT_EQ(controller->currentSubscriptionUrl(), url);
        drive(controller->restoreActiveSubscriptionIfNeeded());
        EXPECT_EQ(nodeNames(), row.names) << qPrintable(errorText());
        const auto entries = storedEntries();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first().url, url);
        EXPECT_EQ(entries.first().serverCount, row.names.size()) << "the card counts what the list shows";
    }

    // Stored by a version that kept no links: the user is told why the list is empty.
    VpnSubscriptionEntry old = storedEntries().first();
    // The entry keeps its manual URL and its count but has no links, so there is nothing to
    // rebuild the nodes from.
    old.links.reset();
    runTask(VpnSubscriptionsStore::saveAll({old}));
    makeController();
    runTask(controller->init());
    const int requests = subscriptionRequests();
    drive(controller->restoreActiveSubscriptionIfNeeded());
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), QStringLiteral("Узлы, введённые вручную, не сохранились. Добавьте ссылку снова через «Ручной ввод»."));
    EXPECT_TRUE(nodeNames().isEmpty());
    EXPECT_EQ(subscriptionRequests(), requests) << "nothing is fetched for it";

    // With nodes on screen nothing is fetched either.
    importDemo();
    const int before = subscriptionRequests();
    phases.clear();
    drive(controller->restoreActiveSubscriptionIfNeeded());
    EXPECT_EQ(subscriptionRequests(), before);
    // No notification at all, so the tab does not flicker through a loading phase either.
    EXPECT_TRUE(phases.isEmpty());
}

// ---- imports from an order ------------------------------------------------------------------

TEST_F(VpnControllerTest, ImportFromOrderLabelsTheSubscription) {
    // The orders belong to a session, so the guest has to exist before they are handed over.
    takeOrders(startAsGuest());
    // Cached already: the order's import still fetches afresh.
    importDemo();
    const int requests = subscriptionRequests();

    // The orders' own controller, never initialised.
    makeController();
    EXPECT_TRUE(drive(controller->importFromOrder(QStringLiteral("ord-1001"))));
    // Exactly one more request although the body was cached a moment ago.
    EXPECT_EQ(subscriptionRequests(), requests + 1);
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(nodeNames().size(), 3);
    const auto entries = storedEntries();
    // The order leads to the same URL as the demo import, so its entry replaces that one and gains
    // the labels instead of standing beside it.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().providerName, QStringLiteral("Северный Щит"));
    EXPECT_EQ(entries.first().tariffName, QStringLiteral("Старт"));
    EXPECT_EQ(entries.first().orderId, QStringLiteral("ord-1001"));
    EXPECT_EQ(entries.first().title, kCtlTitle);
}

TEST_F(VpnControllerTest, ImportFromOrderFailures) {
    const IdentitySession guest = startAsGuest();
    FakeJson &orders = backend.data(QStringLiteral("orders/orders"))["orders"];
    // An active order whose link consists of blanks counts as one whose link is not there yet.
    orders.push_back({{"id", "ord-no-url"}, {"status", "active"}, {"subscriptionUrl", "   "}});
    // Without a status an order is treated as not active, with the same message as ord-1002.
    orders.push_back({{"id", "ord-no-status"}});
    // Called after the new orders are in the backend's data; the order added further down needs
    // another call for the same reason.
    takeOrders(guest);
    const struct {
        const char *orderId;
        QString error;
    } rows[] = {
        {"ord-1002", QStringLiteral("Заказ ещё не активен: подписка появится, когда он будет оплачен.")},
        {"ord-no-status", QStringLiteral("Заказ ещё не активен: подписка появится, когда он будет оплачен.")},
        {"ord-no-url", QStringLiteral("Ссылка готовится… Обновите экран через минуту или проверьте почту.")},
        {"ord-unknown", QStringLiteral("Не удалось загрузить заказ")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.orderId);
        phases.clear();
        // The caller learns of the failure from the returned false, the tab from the phase and the
        // error text.
        EXPECT_FALSE(drive(controller->importFromOrder(QString::fromLatin1(row.orderId))));
        EXPECT_EQ(controller->phase(), VpnUiPhase::error);
        EXPECT_EQ(errorText(), row.error);
        EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::loadingSubscription, VpnUiPhase::error}));
    }
    // An order whose subscription has no nodes fails as the URL import does.
    serveSubscription(QStringLiteral("44444444444444444444444444444444"), QStringLiteral("empty"));
    orders.push_back({{"id", "ord-empty"},
                      {"status", "active"},
                      {"subscriptionUrl", subscriptionUrl(QStringLiteral("44444444444444444444444444444444")).toStdString()}});
    takeOrders(guest);
    EXPECT_FALSE(drive(controller->importFromOrder(QStringLiteral("ord-empty"))));
    // The body "empty" is five ASCII letters, hence 5 bytes. The start of the sentence is enough
    // to show that it is the message of the URL import.
    EXPECT_TRUE(errorText().startsWith(QStringLiteral("В подписке нет узлов (ответ 5 байт)")));
    EXPECT_TRUE(storedEntries().isEmpty());
}

// ---- manual input ---------------------------------------------------------------------------

TEST_F(VpnControllerTest, ManualLinksAndJsonBecomeOneManualEntryEach) {
    // The spaces and the line break around the link must not keep it from being recognised.
    drive(controller->importManualLink(QStringLiteral("  ") + ctlVless(QStringLiteral("nl.node.example.com"), 443,
                                                                        QStringLiteral("Первый")) +
                                       QStringLiteral("\n")));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(controller->error(), std::nullopt);
    auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1);
    // A typed link has no address to fetch from, so its entry gets a made-up URL: "manual:" and
    // the id of its first node.
    EXPECT_EQ(entries.first().url, QStringLiteral("manual:node_0"));
    EXPECT_EQ(entries.first().serverCount, 1);
    EXPECT_EQ(entries.first().title, QStringLiteral("Первый"));
    EXPECT_EQ(controller->currentSubscriptionUrl(), QStringLiteral("manual:node_0"));
    EXPECT_EQ(controller->selectedProfile()->displayName(), QStringLiteral("Первый"));

    // A second link replaces that entry.
    drive(controller->importManualLink(ctlVless(QStringLiteral("de.node.example.com"), 443, QStringLiteral("Второй"))));
    entries = storedEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().title, QStringLiteral("Второй"));
    EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Второй")});

    // A JSON configuration gets an entry of its own kind.
    const QString config = QStringLiteral(
        R"({"remarks":"JSON-узел","outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"fi.node.example.com",)"
        R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none"}]}]}}]})");
    // Nodes from JSON have ids that begin with json_, so the URL becomes manual:json_0. It matches
    // no stored entry and is added in front.
    drive(controller->importManualLink(config));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());
    entries = storedEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.first().url, QStringLiteral("manual:json_0"));
    EXPECT_EQ(entries.first().title, QStringLiteral("JSON-узел"));
    EXPECT_EQ(storedActiveId(), entries.first().id);
    // Neither links nor JSON ask the network for anything.
    EXPECT_EQ(subscriptionRequests(), 0);
}

// A long paste is parsed on a worker: a controller that goes meanwhile is not touched when the
// parse ends, and nothing is stored for it.
TEST_F(VpnControllerTest, AControllerGoneWhileAPasteIsParsedIsLeftAlone) {
    QStringList links;
    for (int i = 0; i < 3000; ++i)
        links << ctlVless(QStringLiteral("n%1.node.example.com").arg(i), 443, QStringLiteral("Узел %1").arg(i));
    // The coroutine starts at once and runs to its first wait, so the import is already under way
    // when the next line destroys the controller. The task itself must still end, which drive()
    // checks.
    QCoro::Task<> import = controller->importManualLink(links.join(QLatin1Char('\n')));
    controller.reset();
    drive(std::move(import));
    EXPECT_TRUE(storedEntries().isEmpty());
}

TEST_F(VpnControllerTest, ManualInputThatImportsNothing) {
    const QString invalid = QStringLiteral("Неверная ссылка (vless/vmess/trojan/ss/socks/hysteria2/wireguard или JSON)");
    // Text that looks like JSON gets a message of its own, whether it parses with no nodes in it
    // or breaks off. Blank input is told apart from input that was not recognised.
    const struct {
        QString text;
        QString error;
    } rows[] = {
        {QStringLiteral(" \n\t "), QStringLiteral("Введите ссылку")},
        {QStringLiteral("просто текст"), invalid},
        {QStringLiteral("{\"outbounds\": []}"), QStringLiteral("В JSON нет узлов Xray")},
        {QStringLiteral("[1, 2"), QStringLiteral("В JSON нет узлов Xray")},
        // This app's and other clients' links that name no subscription are refused as links,
        // never fetched.
        {QStringLiteral("thepelora://vpn/connect"), invalid},
        {QStringLiteral("thepelora://vpn/json"), invalid},
        {QStringLiteral("thepelora://catalog/provider/severnyi-shchit"), invalid},
        {QStringLiteral("happ://crypt4/c29tZXRoaW5n"), invalid},
        {QStringLiteral("v2raytun://other/x"), invalid},
    };
    // Counts requests to the whole backend and not just to the subscription route, so a link sent
    // to any other address there would show too.
    const int requests = backend.requestCount();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        phases.clear();
        drive(controller->importManualLink(row.text));
        EXPECT_EQ(controller->phase(), VpnUiPhase::error);
        EXPECT_EQ(errorText(), row.error);
        // Only the last phase is checked; whether a loading phase came before it is left open.
        EXPECT_EQ(phases.constLast(), VpnUiPhase::error);
    }
    EXPECT_EQ(backend.requestCount(), requests);
    EXPECT_TRUE(storedEntries().isEmpty());
}

// References and links that name a subscription or an order are imported from the network.
TEST_F(VpnControllerTest, ManualReferencesAndAppLinksImportFromTheNetwork) {
    takeOrders(startAsGuest());
    // The whole URL is percent-encoded, so its slashes, colon and question mark cannot be taken
    // for parts of the link that carries it.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(subscriptionUrl()));
    // All these spellings have to lead to the same URL. The fragment with the name is dropped, and
    // a scheme in capitals works like one in small letters. The last row names an order instead of
    // a URL and gets there through it.
    const QString rows[] = {
        kCtlToken,
        QStringLiteral("subscription/") + kCtlToken,
        subscriptionUrl() + QStringLiteral("#Мой VPN"),
        QStringLiteral("happ://add/") + encoded,
        QStringLiteral("thepelora://vpn?url=") + encoded,
        QStringLiteral("thepelora://import?url=") + encoded,
        QStringLiteral("HIDDIFY://import/") + encoded,
        QStringLiteral("thepelora://vpn?orderId=ord-1001"),
    };
    for (const QString &text : rows) {
        SCOPED_TRACE(text.toStdString());
        const int requests = subscriptionRequests();
        drive(controller->importManualLink(text));
        EXPECT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());
        EXPECT_EQ(subscriptionRequests(), requests + 1) << "fetched afresh";
        EXPECT_EQ(controller->currentSubscriptionUrl(), subscriptionUrl());
    }
    const auto entries = storedEntries();
    // Eight imports of one URL leave a single entry, because each replaces the one before.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().orderId, QStringLiteral("ord-1001")) << "the order link went through the order";
}

// ---- ping -----------------------------------------------------------------------------------

TEST_F(VpnControllerTest, PingOfAnUnverifiedNodeIsATcpConnect) {
    runTask(controller->init());
    phases.clear();
    drive(controller->pingSelected());
    EXPECT_TRUE(phases.isEmpty()) << "nothing selected: nothing happens";

    // Picked at run time, so the test does not depend on a fixed port being free on the machine.
    const quint16 closed = ctlClosedPort();
    drive(controller->importManualLink(ctlVless(QStringLiteral("nl.example"), 443, QStringLiteral("Узел"))));
    ASSERT_EQ(controller->profiles().size(), 1);
    // The node moved to a closed port of the loopback (which no import takes): refused at once.
    VpnProfile local = controller->profiles().first();
    local.link = ctlVless(QStringLiteral("127.0.0.1"), closed, QStringLiteral("Локальный"));
    phases.clear();
    drive(controller->pingProfile(local));
    // The list begins with ready: one notification comes before the ping itself starts.
    EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::ready, VpnUiPhase::pinging, VpnUiPhase::ready}));
    EXPECT_EQ(errorText(), QStringLiteral("Пинг: узел не ответил по TCP (проверьте сеть или нажмите «Подключить»)"));
    // A failed ping leaves the delay unset instead of storing a number that stands for failure.
    EXPECT_EQ(controller->selectedProfile()->delayMs, std::nullopt);
}

// The connected node is measured through the tunnel; a result of 0 changes nothing.
TEST_F(VpnControllerTest, PingOfTheConnectedNodeUpdatesItsDelay) {
    runTask(controller->init());
    importDemo();
    // The connect comes first because only a connected node is measured through the tunnel, by the
    // scripted hook; otherwise the ping would be a TCP connect.
    drive(controller->connectSelected());
    ASSERT_EQ(controller->phase(), VpnUiPhase::connected) << qPrintable(errorText());
    const QString id = controller->selectedProfile()->id;
    // Looks the node up in the list, as the selected profile is checked separately and the two
    // must agree. -2 means that the node is no longer in the list, which is not the same as a node
    // without a delay.
    const auto delayOf = [this, &id] {
        for (const VpnProfile &p : controller->profiles())
            if (p.id == id)
                return p.delayMs;
        return std::optional<int>(-2);
    };

    tunnelDelayMs = 87;
    drive(controller->pingSelected());
    EXPECT_EQ(controller->phase(), VpnUiPhase::connected);
    EXPECT_EQ(controller->selectedProfile()->delayMs, 87);
    EXPECT_EQ(delayOf(), 87);

    // 0 is no measurement: the 87 from before stays in both places, and no error is raised.
    tunnelDelayMs = 0;
    phases.clear();
    drive(controller->pingSelected());
    EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::pinging, VpnUiPhase::connected}));
    EXPECT_EQ(controller->selectedProfile()->delayMs, 87);
    EXPECT_EQ(delayOf(), 87);
    EXPECT_EQ(controller->error(), std::nullopt);
}

// ---- connect and disconnect -----------------------------------------------------------------

TEST_F(VpnControllerTest, ConnectAndDisconnect) {
    runTask(controller->init());
    importDemo();
    phases.clear();
    drive(controller->connectSelected());
    EXPECT_EQ(controller->phase(), VpnUiPhase::connected) << qPrintable(errorText());
    EXPECT_EQ(controller->error(), std::nullopt);
    // The steps between are left open; only the first and the last notification matter here.
    EXPECT_EQ(phases.first(), VpnUiPhase::connecting);
    EXPECT_EQ(phases.constLast(), VpnUiPhase::connected);
    // Nothing was stored as last used, so the first node is the one that gets connected.
    EXPECT_EQ(lastStartRemark(), QStringLiteral("Amsterdam"));
    // Verified because the byte counter grew by 513 over its first reading.
    EXPECT_TRUE(VpnConnectionService::instance().state().trafficVerified());

    phases.clear();
    // Counted from here, so that only the stop made by disconnect() is measured.
    const int stops = countOf(&VpnEnginePlatform::stopEngine);
    drive(controller->disconnect());
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    // Both notifications already show ready, so the tab passes through neither connecting nor an
    // error on the way down.
    EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::ready, VpnUiPhase::ready}));
    EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine), stops + 1);
    EXPECT_FALSE(VpnConnectionService::instance().state().trafficVerified());
}

TEST_F(VpnControllerTest, ConnectRefusedBeforeItStarts) {
    runTask(controller->init());
    drive(controller->connectSelected());
    EXPECT_EQ(errorText(), QStringLiteral("Сначала импортируйте подписку (кнопка «Импорт»), затем выберите сервер"));
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    // The refusal comes before the engine is asked for anything.
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);
}

TEST_F(VpnControllerTest, WithoutAnEngineNothingConnectsOrPings) {
    // Set before init(), which is where the controller finds out whether there is an engine.
    engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::unavailable());
    runTask(controller->init());
    EXPECT_TRUE(controller->engineUnavailable());
    EXPECT_EQ(controller->setupProblem(), VpnFailureText::kEngineUnavailable);
    EXPECT_EQ(controller->error(), std::nullopt) << "what the machine lacks is no operation's error";
    importDemo();
    EXPECT_EQ(controller->setupProblem(), VpnFailureText::kEngineUnavailable) << "no import clears it";

    drive(controller->connectSelected());
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), VpnFailureText::kEngineUnavailable);
    // importDemo() ends in the ready phase, which clears the error of the connect. The error
    // checked next must then come from the ping.
    importDemo();
    drive(controller->pingSelected());
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), VpnFailureText::kEngineUnavailable);
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);
}

TEST_F(VpnControllerTest, FailedConnectIsWordedAndStopsTheTunnel) {
    runTask(controller->init());
    importDemo();
    // No log to read, so the wording has to come from the code of the failed start.
    engine->setAnswer(&VpnEnginePlatform::readTunnelLog, Answer::of(nullptr));
    // Queued and not set, so it applies to a single start.
    engine->queue(&VpnEnginePlatform::startEngine, Answer::error(VpnEngineFailure::Code::badConfig, QStringLiteral("bad")));
    drive(controller->connectSelected());
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), QStringLiteral("Некорректный конфиг узла. Импортируйте подписку заново."));
    // Only stops after the last start are counted; those made earlier would blur the number.
    EXPECT_EQ(methodsAfter(engine->methods(), FakeVpnEngine::method(&VpnEnginePlatform::startEngine))
                  .count(FakeVpnEngine::method(&VpnEnginePlatform::stopEngine)), 2)
        << "the service's own stop, then the controller's";
    EXPECT_FALSE(VpnConnectionService::instance().state().connecting());
}

// A connect bounded at 120 s: the tunnel is up but carries nothing, and the verification would
// go on for minutes. The service is told to stop, and the time-out says what happened: traffic
// does not pass through the running tunnel (never the tunnel's rights, which tunvale did not
// report missing).
TEST_F(VpnControllerTest, ConnectTimesOutAfter120Seconds) {
    runTask(controller->init());
    importDemo();
    const char *const log = "[12:00:01] startTunnel\n[12:00:02] Xray running OK";
    setTunnel(VpnEngineState::connected, log);
    // Each reading now equals the base of 10'000, so the growth stays 0 and the verification
    // cannot succeed.
    engine->setAnswer(&VpnEnginePlatform::getTunnelTrafficBytes, Answer::of(qint64(kCtlBaseBytes)));
    // AppClock follows the virtual clock, so the time measured is virtual and not what the test
    // really takes.
    const qint64 startedAt = AppClock::nowMs();
    // At 1'000 ms a step, the bound of 120 s is reached after about 120 pumps.
    drive(controller->connectSelected(), 1'000);
    const qint64 took = AppClock::nowMs() - startedAt;
    EXPECT_GE(took, VpnController::kConnectBoundMs);
    // The 10 s above the bound leave room for the size of the clock steps and for stopping the
    // tunnel.
    EXPECT_LE(took, VpnController::kConnectBoundMs + 10'000);
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    EXPECT_EQ(errorText(), VpnFailureText::kNoTraffic);
    EXPECT_TRUE(VpnConnectionService::instance().state().trafficProbesUnanswered());
    // At least one, because here the test does not fix how many stops service and controller make
    // between them.
    EXPECT_GE(methodsAfter(engine->methods(), FakeVpnEngine::method(&VpnEnginePlatform::startEngine))
                  .count(FakeVpnEngine::method(&VpnEnginePlatform::stopEngine)), 1);
    EXPECT_FALSE(VpnConnectionService::instance().state().connecting());
    EXPECT_FALSE(VpnConnectionService::instance().state().trafficVerified());
}

// The user disconnects while the engine starts: the tab is back where it was, with no error, and
// the tunnel the late start brought up is stopped.
TEST_F(VpnControllerTest, DisconnectDuringAConnectIsNoError) {
    runTask(controller->init());
    importDemo();
    // The start answers only after 2'000 ms, which leaves a gap in which the disconnect can
    // arrive.
    engine->queue(&VpnEnginePlatform::startEngine, Answer::of(nullptr, 2'000));
    QCoro::Task<> connecting = controller->connectSelected();
    // Runs until the engine has been asked to start and no further, so the start is still
    // unanswered. The limit of 400 steps at 10 ms is 4 s of virtual time; small steps keep the
    // clock from jumping past the delayed answer.
    for (int step = 0; step < 400 && countOf(&VpnEnginePlatform::startEngine) == 0; ++step) {
        QCoreApplication::processEvents();
        clock->advance(10);
    }
    ASSERT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
    // Without these two checks the test could pass by disconnecting before or after the connect
    // instead of in the middle of it.
    ASSERT_EQ(controller->phase(), VpnUiPhase::connecting);
    drive(controller->disconnect());
    // The connect has to end by itself once its late start answers, and its end must not overwrite
    // the phase that the disconnect left.
    drive(std::move(connecting));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_FALSE(VpnConnectionService::instance().state().trafficVerified());
    EXPECT_EQ(methodsAfter(engine->methods(), FakeVpnEngine::method(&VpnEnginePlatform::startEngine))
                  .count(FakeVpnEngine::method(&VpnEnginePlatform::stopEngine)), 2)
        << "the disconnect's stop, then the connect's own once its start answered";
}

TEST_F(VpnControllerTest, DisconnectWaitsAtMost15Seconds) {
    runTask(controller->init());
    importDemo();
    drive(controller->connectSelected());
    ASSERT_EQ(controller->phase(), VpnUiPhase::connected);
    // Set only after the connect has succeeded, so that it cannot hold up the connect.
    engine->setAnswer(&VpnEnginePlatform::stopEngine, Answer::never());
    const qint64 startedAt = AppClock::nowMs();
    // 15 s at 500 ms a step are 30 pumps; the upper limit below allows two steps more.
    drive(controller->disconnect(), 500);
    EXPECT_GE(AppClock::nowMs() - startedAt, VpnController::kDisconnectWaitMs);
    EXPECT_LE(AppClock::nowMs() - startedAt, VpnController::kDisconnectWaitMs + 1'000);
    // The tab returns to ready even though the engine never confirmed the stop.
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
}

// ---- following the service --------------------------------------------------------------------

TEST_F(VpnControllerTest, StatusEventsDriveThePhase) {
    runTask(controller->init());
    importDemo();
    phases.clear();
    // The engine reports a connected tunnel, but no traffic has been verified yet. The tab
    // therefore still shows connecting, with the detail that the internet is being checked.
    engine->emitStatus(ctlStatusEvent(0, VpnEngineState::connected));
    EXPECT_EQ(controller->phase(), VpnUiPhase::connecting);
    EXPECT_EQ(controller->statusDetail(), VpnController::kCheckingInternetDetail);
    // The same event again changes nothing and notifies nobody.
    engine->emitStatus(ctlStatusEvent(100, VpnEngineState::connected));
    EXPECT_EQ(phases, QList<VpnUiPhase>{VpnUiPhase::connecting});
    engine->emitStatus(ctlStatusEvent(0, VpnEngineState::disconnected));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
    EXPECT_EQ(controller->statusDetail(), std::nullopt);
    EXPECT_EQ(phases, (QList<VpnUiPhase>{VpnUiPhase::connecting, VpnUiPhase::ready}));

    // An import under way is not interrupted by the tunnel's events.
    serveSubscription(QStringLiteral("55555555555555555555555555555555"), QStringLiteral("x"));
    // The delay keeps the import waiting for its answer while the next event arrives.
    backend.setAnswer("GET", kCtlSubscriptionRoute, FakeResponse::text(QStringLiteral("x")).withDelay(300));
    bool done = false;
    auto running = ctlRunFlagging(
        controller->importFromUrl(subscriptionUrl(QStringLiteral("55555555555555555555555555555555"))), &done);
    engine->emitStatus(ctlStatusEvent(0, VpnEngineState::connected));
    EXPECT_EQ(controller->phase(), VpnUiPhase::loadingSubscription);
    // The wait matters beyond the check: the coroutine writes to done, a local of this test, so it
    // has to end before the test does.
    waitUntil([&] { return done; }, std::chrono::seconds(5));
    backend.clearAnswers();
}

TEST_F(VpnControllerTest, NoticesBecomeThePhase) {
    runTask(controller->init());
    importDemo();
    VpnConnectionService &service = VpnConnectionService::instance();
    // The rows depend on their order: the third expects the phase and error that the second left
    // behind. An empty notice reports a reconnect that succeeded.
    const struct {
        QString notice;
        bool verified;
        VpnUiPhase phase;
        std::optional<QString> error;
    } rows[] = {
        {QStringLiteral("VPN разорван. Kill switch: переподключение…"), false, VpnUiPhase::connecting,
         QStringLiteral("VPN разорван. Kill switch: переподключение…")},
        {QStringLiteral("Туннель VPN остановлен. Нажмите «Подключить», чтобы включить его снова."), false, VpnUiPhase::error,
         QStringLiteral("Туннель VPN остановлен. Нажмите «Подключить», чтобы включить его снова.")},
        // A reconnect that succeeded, but traffic is not verified: nothing changes.
        {QString(), false, VpnUiPhase::error, QStringLiteral("Туннель VPN остановлен. Нажмите «Подключить», чтобы включить его снова.")},
        {QString(), true, VpnUiPhase::connected, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.notice.toStdString());
        // Set before the notice is posted, because the controller decides between the last two
        // rows by this state when the notice arrives.
        service.setTrafficVerifiedForTesting(row.verified);
        phases.clear();
        service.postNotice(row.notice);
        EXPECT_EQ(controller->phase(), row.phase);
        EXPECT_EQ(controller->error(), row.error);
        // One notification for each notice, even for the one that changes neither phase nor error.
        EXPECT_EQ(phases.size(), 1);
    }

    // Once disposed, the controller follows nothing and notifies nobody.
    controller->dispose();
    phases.clear();
    service.postNotice(QStringLiteral("VPN разорван. Kill switch: переподключение…"));
    engine->emitStatus(ctlStatusEvent(0, VpnEngineState::connected));
    EXPECT_TRUE(phases.isEmpty());
    // The phase is still that of the last row; the break notice would otherwise have turned it to
    // connecting.
    EXPECT_EQ(controller->phase(), VpnUiPhase::connected);
}

TEST_F(VpnControllerTest, InitLoadsTheEntriesAndStopsATunnelLeftHalfWay) {
    importDemo();
    drive(controller->importManualLink(ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Ручной"))));
    // The manual entry was imported last and so stands first and is active. Pointing the id at the
    // second entry shows that init() goes by the stored id and not by the order.
    runTask(VpnSubscriptionsStore::setActiveId(VpnSubscriptionEntry::idForUrl(subscriptionUrl())));

    // The service is initialised first, so that it already follows the engine when the connecting
    // event comes.
    runTask(VpnConnectionService::instance().sequence().ensureInitialized());
    engine->emitStatus(ctlStatusEvent(0, VpnEngineState::connecting));
    const int stops = countOf(&VpnEnginePlatform::stopEngine);
    makeController();
    drive(controller->init());
    // A tunnel found in the connecting state has no operation behind it any more, so init() stops
    // it, once.
    EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine), stops + 1);
    EXPECT_EQ(controller->subscriptions().size(), 2);
    EXPECT_EQ(controller->activeSubscriptionId(), VpnSubscriptionEntry::idForUrl(subscriptionUrl()));
    EXPECT_EQ(controller->currentSubscriptionUrl(), subscriptionUrl());
    // There are entries but no nodes yet, so the phase is idle and not ready.
    EXPECT_EQ(controller->phase(), VpnUiPhase::idle);
    EXPECT_EQ(phases, QList<VpnUiPhase>{VpnUiPhase::idle});

    // Without entries the last URL is the current one.
    prefs->remove(QString::fromLatin1(VpnSubscriptionsStore::kListKey));
    runTask(VpnPreferencesStore::setLastSubscriptionUrl(QStringLiteral("  https://sub.example/s  ")));
    // An empty list and not a missing one: a missing list would be migrated from the last URL, and
    // there would be an entry after all.
    prefs->setValue(QString::fromLatin1(VpnSubscriptionsStore::kListKey), QStringLiteral("[]"));
    makeController();
    runTask(controller->init());
    EXPECT_TRUE(controller->subscriptions().isEmpty());
    // The URL was stored with blanks around it and comes out trimmed.
    EXPECT_EQ(controller->currentSubscriptionUrl(), QStringLiteral("https://sub.example/s"));
}

// A manual link or a JSON configuration the preferences file cannot take (its disk turned
// read-only): the import fails with the disk's cause and the tab shows what it showed before,
// not nodes that are gone at the next start.
TEST_F(VpnControllerTest, AManualImportTheDiskRefusesLeavesTheShownListAsItWas) {
    const QString json = QStringLiteral(
        R"({"remarks":"JSON-узел","outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"fi.node.example.com",)"
        R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none"}]}]}}]})");
    const struct {
        const char *name;
        QString typed;
    } rows[] = {{"share link", ctlVless(QStringLiteral("de.node.example.com"), 443, QStringLiteral("Второй"))},
                {"JSON configuration", json}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a small disk of its own, since the one before ended read-only.
        SmallTmpfs disk(xdg.path() + QStringLiteral("/prefs-disk"));
        ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
        // A store on a real file takes the place of the one in memory, because the failure has to
        // come from the disk. The controller is made after it and so works on this file from the
        // start.
        PreferencesStore::setInstance(
            std::make_shared<QSettingsPreferencesStore>(xdg.path() + QStringLiteral("/prefs-disk/prefs.ini")));
        makeController();
        drive(controller->init());
        drive(controller->importManualLink(ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Первый"))));
        ASSERT_EQ(nodeNames(), QStringList{QStringLiteral("Первый")});
        // Only now does the disk refuse writes: the first import had to succeed so that there is a
        // shown list to preserve.
        ASSERT_TRUE(disk.makeReadOnly());

        drive(controller->importManualLink(row.typed));
        EXPECT_NE(controller->error(), std::nullopt) << "the refused write is told";
        EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Первый")});
        ASSERT_TRUE(controller->selectedProfile());
        EXPECT_EQ(controller->selectedProfile()->displayName(), QStringLiteral("Первый"));
        // Had the JSON import been stored, there would be two entries, manual:json_0 beside
        // manual:node_0.
        EXPECT_EQ(storedEntries().size(), 1);
        // disk ends with this pass of the loop, so the controller that works on its file goes
        // first.
        controller.reset();
    }
}

// Imports again and again on the real preferences file, one failing, then a restart that
// restores the active subscription and imports once more: every entry read and written intact.
TEST_F(VpnControllerTest, RepeatedImportsOnThePreferencesFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(file));
    makeController();
    drive(controller->init());
    for (int i = 0; i < 5; ++i) {
        // i = 1 and 3 force a refresh while 0, 2 and 4 do not, so the entry is written again after
        // fetches as well as after reads from the cached body.
        drive(controller->importFromUrl(subscriptionUrl(), i % 2 == 1));
        ASSERT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());
    }
    const QString empty = QStringLiteral("44444444444444444444444444444444");
    serveSubscription(empty, QStringLiteral("no nodes here"));
    // A failure between successes: it must neither add an entry nor disturb the one already in the
    // file.
    drive(controller->importFromUrl(subscriptionUrl(empty), true));
    EXPECT_EQ(controller->phase(), VpnUiPhase::error);
    drive(controller->importFromUrl(subscriptionUrl(), true));
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());

    // A new start over the same file.
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(file));
    makeController();
    drive(controller->init());
    // The failed subscription left nothing behind, so only the demo's entry comes back.
    ASSERT_EQ(controller->subscriptions().size(), 1);
    EXPECT_EQ(controller->activeSubscriptionId(), VpnSubscriptionEntry::idForUrl(subscriptionUrl()));
    for (int i = 0; i < 3; ++i) {
        drive(controller->importFromUrl(subscriptionUrl(), true));
        ASSERT_EQ(controller->phase(), VpnUiPhase::ready) << qPrintable(errorText());
    }
    const auto entries = storedEntries();
    // Nine successful imports of one URL, 5 + 1 + 3, still make a single entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().url, subscriptionUrl());
    EXPECT_EQ(entries.first().serverCount, 3);
    EXPECT_EQ(entries.first().title, kCtlTitle);
}

// ---- auto-connect -----------------------------------------------------------------------------

TEST_F(VpnControllerTest, AutoConnectOnlyWhenTheSettingIsOn) {
    runTask(controller->init());
    importDemo();
    phases.clear();
    // The setting was never stored, which counts as off. There is a node that could be connected,
    // so only the setting holds the attempt back.
    drive(controller->tryAutoConnect());
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);
    EXPECT_FALSE(controller->autoConnectRunning());
}

// The next start, offline: the cached body gives the nodes, the last used node is connected.
TEST_F(VpnControllerTest, AutoConnectImportsFromTheCacheAndConnectsTheLastNode) {
    importDemo();
    // node_2 is the third node, Helsinki. The first would also be connected without any stored id
    // and so would prove nothing.
    runTask(VpnPreferencesStore::setLastProfileId(QStringLiteral("node_2")));
    runTask(VpnPreferencesStore::setAutoConnect(true));
    // From here on nodes can only come from the body that importDemo() left in the cache.
    backend.close();

    makeController();
    runTask(controller->init());
    // Makes sure that the auto-connect has to import first; init() has loaded the entry but none
    // of its nodes.
    ASSERT_TRUE(controller->profiles().isEmpty());
    bool firstDone = false;
    // Runs to its first wait and returns, so the attempt is under way, and the running flag set,
    // when the second call comes.
    auto first = ctlRunFlagging(controller->tryAutoConnect(), &firstDone);
    EXPECT_TRUE(controller->autoConnectRunning());
    drive(controller->tryAutoConnect()); // overlaps the first: does nothing
    drive(std::move(first));
    EXPECT_TRUE(firstDone);

    EXPECT_EQ(controller->phase(), VpnUiPhase::connected) << qPrintable(errorText());
    // A single start for two overlapping calls: the second returned without queueing an attempt of
    // its own.
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
    EXPECT_EQ(lastStartRemark(), QStringLiteral("Helsinki"));
    EXPECT_FALSE(controller->autoConnectRunning());

    // Connected already: a further trigger does nothing.
    drive(controller->tryAutoConnect());
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
}

TEST_F(VpnControllerTest, AutoConnectConnectsATypedNodeWithoutFetching) {
    // Written straight to its key as a plain bool, the form in which the setting has to be
    // readable from the preferences.
    prefs->setValue(QString::fromLatin1(VpnPreferencesStore::kAutoConnectKey), true);
    runTask(controller->init());
    importDemo();
    // A typed node after a restart comes back from what the user typed: nothing is fetched.
    drive(controller->importManualLink(ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Ручной"))));
    makeController();
    runTask(controller->init());
    // All backend requests are counted, so a fetch of the demo's subscription would show as well.
    const int requests = backend.requestCount();
    const int starts = countOf(&VpnEnginePlatform::startEngine);
    drive(controller->tryAutoConnect());
    EXPECT_EQ(backend.requestCount(), requests);
    EXPECT_EQ(nodeNames(), QStringList{QStringLiteral("Ручной")});
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), starts + 1);
    EXPECT_FALSE(controller->autoConnectRunning());
}

// ---- labels from orders -----------------------------------------------------------------------

// Labelling an entry from its order updates it where it stands: the active subscription stays.
TEST_F(VpnControllerTest, LabelsFromOrdersLeaveTheActiveSubscription) {
    takeOrders(startAsGuest());
    runTask(controller->init());
    importDemo();
    // Makes the manual entry active and moves the demo's to second place, so the entry to be
    // labelled is not the active one.
    drive(controller->importManualLink(ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Ручной"))));
    const auto before = storedEntries();
    ASSERT_EQ(before.size(), 2);
    const QString activeBefore = *storedActiveId();
    ASSERT_EQ(activeBefore, before.first().id) << "the manual entry is active";

    phases.clear();
    drive(controller->enrichLabelsFromOrdersIfNeeded());
    const auto after = storedEntries();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.first(), before.first());
    EXPECT_EQ(after[1].url, subscriptionUrl());
    EXPECT_EQ(after[1].providerName, QStringLiteral("Северный Щит"));
    EXPECT_EQ(after[1].tariffName, QStringLiteral("Старт"));
    EXPECT_EQ(after[1].orderId, QStringLiteral("ord-1001"));
    EXPECT_EQ(storedActiveId(), activeBefore);
    // An upsert would have made the labelled entry active and its URL the last one; labelling must
    // do neither.
    EXPECT_EQ(runTask(VpnPreferencesStore::lastSubscriptionUrl()), QStringLiteral("manual:node_0"));
    EXPECT_EQ(controller->subscriptions(), after);
    EXPECT_EQ(controller->activeSubscriptionId(), activeBefore);
    // All labels arrive in one notification.
    EXPECT_EQ(phases.size(), 1);

    // Labelled already: nothing is written again.
    const int writes = prefs->writeCount;
    phases.clear();
    drive(controller->enrichLabelsFromOrdersIfNeeded());
    EXPECT_EQ(prefs->writeCount, writes);
    EXPECT_TRUE(phases.isEmpty());
}

TEST_F(VpnControllerTest, LabelsFromOrdersSwallowFailures) {
    runTask(controller->init());
    importDemo();
    const auto before = storedEntries();
    drive(controller->enrichLabelsFromOrdersIfNeeded()); // nobody signed in
    takeOrders(startAsGuest());
    // The order list answers with text that is not JSON, the second of three failures in a row.
    backend.setAnswer("GET", "/api/v1/me/orders", FakeResponse::text(QStringLiteral("no json")));
    drive(controller->enrichLabelsFromOrdersIfNeeded());
    // The single order read stays silent: after 12 s it counts as no order.
    backend.clearAnswers();
    backend.setAnswer("GET", "/api/v1/orders/{id}", FakeResponse::silence());
    // 12 s at 200 ms a step are 60 pumps.
    drive(controller->enrichLabelsFromOrdersIfNeeded(), 200);
    // Three failed attempts later the entries are as they were, and the phase has not left ready:
    // labels are an extra whose failure the user is not told.
    EXPECT_EQ(storedEntries(), before);
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);
}

// ---- removal and lifetime ---------------------------------------------------------------------

TEST_F(VpnControllerTest, RemovingEntries) {
    runTask(controller->init());
    drive(controller->importManualLink(ctlVless(QStringLiteral("nl.node.example.com"), 443, QStringLiteral("Ручной"))));
    // Remembered while the manual entry is still the active one; the demo import takes that place
    // next.
    const QString manualId = *controller->activeSubscriptionId();
    importDemo();
    // Not the active entry: the nodes on screen stay.
    drive(controller->removeSubscription(manualId));
    EXPECT_EQ(controller->subscriptions().size(), 1);
    EXPECT_EQ(nodeNames().size(), 3);
    EXPECT_EQ(controller->phase(), VpnUiPhase::ready);

    // The remaining entry is the active one, so nodes, selection, id and URL all have to go with
    // it.
    drive(controller->removeSubscription(*controller->activeSubscriptionId()));
    EXPECT_TRUE(controller->subscriptions().isEmpty());
    EXPECT_TRUE(controller->profiles().isEmpty());
    EXPECT_EQ(controller->selectedProfile(), std::nullopt);
    EXPECT_EQ(controller->activeSubscriptionId(), std::nullopt);
    EXPECT_EQ(controller->currentSubscriptionUrl(), std::nullopt);
    // Back to idle, as a controller without entries has nothing that could be connected.
    EXPECT_EQ(controller->phase(), VpnUiPhase::idle);
}

TEST_F(VpnControllerTest, ControllerGoneWhileItWaits) {
    // The delayed answer makes sure that the request is still open when the controller is
    // destroyed.
    backend.setAnswer("GET", kCtlSubscriptionRoute, FakeResponse::text(QStringLiteral("x")).withDelay(200));
    bool done = false;
    // The flag is how the test sees the end, as there is no controller left to ask. done is
    // declared before the task and outlives the wait below.
    auto running = ctlRunFlagging(controller->importFromUrl(subscriptionUrl()), &done);
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(5)));
    // The answer still arrived, but with the controller gone nothing may be written to the
    // preferences.
    EXPECT_TRUE(storedEntries().isEmpty());
}

// A large body is parsed on a worker thread; the controller going meanwhile leaves the import
// to end on its own, storing nothing.
TEST_F(VpnControllerTest, ControllerGoneWhileTheBodyIsParsed) {
    QStringList links;
    for (int i = 0; i < 5000; ++i)
        links << ctlVless(QStringLiteral("n%1.example.com").arg(i), 443, QStringLiteral("N%1").arg(i));
    serveSubscription(kCtlToken, links.join(QLatin1Char('\n')));
    QThreadPool &workers = *QThreadPool::globalInstance();
    bool done = false;
    auto running = ctlRunFlagging(controller->importFromUrl(subscriptionUrl()), &done);
    // Waits for a busy worker, so the controller goes while the body is being parsed and not, as
    // in the test above, while it is still being fetched.
    ASSERT_TRUE(waitUntil([&] { return workers.activeThreadCount() > 0; }, std::chrono::seconds(10)));
    controller.reset();
    // The import has to end by itself after the parse; a coroutine that waited for its controller
    // would never set the flag.
    EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(20)));
    EXPECT_TRUE(storedEntries().isEmpty());
}
