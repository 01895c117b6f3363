/*
 * Checks VpnTcpPing at two levels: which host and port it derives from a profile, and what a real
 * TCP connect to that endpoint yields. The endpoint cases are plain data run through one helper
 * that flattens the optional result to text. The connect cases use loopback listeners, where a
 * pending connection proves where the ping went, whatever delay it returned. The last case drives
 * the time-out from a virtual clock against a peer that does not accept, so the bound is checked
 * to the millisecond.
 */
#include "test_support.h"

#include "fake_backend.h"
#include "fakes/virtual_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/connection/vpn_tcp_ping.h"

#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace {

QString endpointOf(const char *config, const char *link) {
    const auto endpoint = VpnTcpPing::endpointFromProfile(
        VpnProfile{.link = QString::fromLatin1(link), .configJson = QString::fromLatin1(config)});
    // A space joins host and port because an IPv6 host is full of colons: "2001:db8::1 443". A
    // found endpoint contains that space, so it cannot be mistaken for "none".
    return endpoint ? endpoint->host + QLatin1Char(' ') + QString::number(endpoint->port) : QStringLiteral("none");
}

} // namespace

TEST(VpnTcpPing, EndpointOfANode) {
    // Outbounds such as freedom and block are passed over even when they carry an address. Blanks
    // around a host or a textual port are dropped, 443.9 is cut to 443, and port 0 gives way to
    // the default. That default depends on the protocol: 51820 for WireGuard, 443 for the others
    // here.
    const struct {
        const char *config;
        const char *link;
        const char *endpoint;
    } cases[] = {
        {R"({"outbounds":[{"protocol":"freedom","settings":{"address":"f"}},{"protocol":"vless","settings":{"vnext":[{"address":" v ","port":8443}]}}]})",
         "", "v 8443"},
        {R"({"outbounds":[{"protocol":"block","settings":{"address":"b"}},{"protocol":"trojan","settings":{"servers":[{"address":"t","port":"  2053 "}]}}]})",
         "", "t 2053"},
        {R"({"outbounds":[{"protocol":"ss","settings":{"servers":[{"address":"s","port":443.9}]}}]})", "", "s 443"},
        {R"({"outbounds":[{"protocol":"socks","settings":{"address":"own","port":0}}]})", "", "own 443"},
        // WireGuard's server is its first peer's endpoint, not its own tunnel "address" list.
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"address":["10.0.0.2/32"],"peers":[{"endpoint":"wg.example:51000"}]}}]})",
         "", "wg.example 51000"},
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":"[2001:db8::1]:443"}]}}]})", "",
         "2001:db8::1 443"},
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":"wg.example"}]}}]})", "",
         "wg.example 51820"},
        // Without a server in the configuration, the link tells.
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":""}]}}]})", "wg://k@wg.example#x",
         "wg.example 51820"},
        {"", "vless://id@v.example:2083?type=ws#x", "v.example 2083"},
        {"not json", "hy2://pw@h.example", "h.example 443"},
        {"", "  wireguard://k@[2001:db8::2]:51000  ", "2001:db8::2 51000"},
        // vmess: "add", else "host", else "address"; a port of 0 counts as none.
        {"", "vmess://eyJhZGQiOm51bGwsImhvc3QiOiJ2bS5leGFtcGxlIiwicG9ydCI6IjAifQ==", "vm.example 443"},
        {"", "xray-json://0", "none"},
        {"", "http://h.example:80", "none"},
        {"", "hy2://pw@h.example:443,5000-6000", "none"},
        {"", "", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(endpointOf(c.config, c.link), QString::fromLatin1(c.endpoint)) << c.config << " " << c.link;
}

TEST(VpnTcpPing, ConnectsToTheServer) {
    QTcpServer server;
    // No port is given, so the system picks a free one, and serverPort() has a value only once
    // listen() has succeeded.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString link = QStringLiteral("wg://k@127.0.0.1:%1").arg(server.serverPort());
    const int delay = runTask(VpnTcpPing::measure(VpnProfile{.link = link}));
    // Loopback often answers within a millisecond, which is no valid delay.
    EXPECT_TRUE(delay == -1 || (delay >= 1 && delay <= 59999)) << delay;
    // The check above also accepts -1, so the pending connection is what proves that the ping
    // arrived.
    EXPECT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));

    // Read before close(), because a server that no longer listens reports port 0. With the
    // listener gone the connect is refused, which gives -1.
    const quint16 closedPort = server.serverPort();
    server.close();
    EXPECT_EQ(runTask(VpnTcpPing::measure(VpnProfile{.link = QStringLiteral("vless://id@127.0.0.1:%1").arg(closedPort)})), -1);
    EXPECT_EQ(runTask(VpnTcpPing::measure(VpnProfile{.link = QStringLiteral("xray-json://0")})), -1);
}

// The ping goes where the configuration points; the link only stands in when the configuration
// names no server.
TEST(VpnTcpPing, PingsTheConfigurationsServerBeforeTheLinks) {
    // Both listeners stay open for all rows, so a ping to the wrong one shows up there as a
    // connection.
    QTcpServer fromConfig;
    QTcpServer fromLink;
    ASSERT_TRUE(fromConfig.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(fromLink.listen(QHostAddress::LocalHost));
    const QString link = QStringLiteral("vless://id@127.0.0.1:%1?type=tcp#x").arg(fromLink.serverPort());
    const QString named = QStringLiteral(R"({"outbounds":[{"protocol":"freedom"},{"protocol":"vless","settings":)"
                                         R"({"vnext":[{"address":"127.0.0.1","port":%1}]}}]})")
                              .arg(fromConfig.serverPort());
    const QString unnamed = QStringLiteral(R"({"outbounds":[{"protocol":"freedom","settings":{}}]})");
    const struct {
        QString config;
        QTcpServer *expected;
    } cases[] = {{named, &fromConfig}, {unnamed, &fromLink}, {QStringLiteral("{not json"), &fromLink}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        const int delay = runTask(VpnTcpPing::measure(VpnProfile{.link = link, .configJson = c.config}));
        EXPECT_TRUE(delay == -1 || (delay >= 1 && delay <= 59999)) << delay;
        // Waiting for either listener lets a ping to the wrong one fail on the checks below, not
        // on this wait.
        ASSERT_TRUE(waitUntil([&] { return fromConfig.hasPendingConnections() || fromLink.hasPendingConnections(); }));
        EXPECT_TRUE(c.expected->hasPendingConnections());
        QTcpServer *other = c.expected == &fromConfig ? &fromLink : &fromConfig;
        EXPECT_FALSE(other->hasPendingConnections());
        // Takes the connection off the queue. Left there, the first row's connection on fromConfig
        // would fail the second row, which expects only fromLink to have one.
        delete c.expected->nextPendingConnection();
    }
}

// A server that never completes the handshake costs the ping its own bound, not the kernel's
// minutes of SYN retries.
TEST(VpnTcpPing, UnansweredConnectEndsAtTheBound) {
    FakeUnacceptingPeer peer;
    if (!peer.isReady())
        GTEST_SKIP() << "the loopback listener's accept queue could not be filled";
    // In place before the ping starts, so that the ping's bound is counted by advance().
    ScopedVirtualClock clock;
    const int port = QUrl(peer.baseUrl()).port();
    // Shared with the detached task, which may outlive the test when an ASSERT returns early. An
    // empty optional means still running, while -1 means finished without a delay.
    auto result = std::make_shared<std::optional<int>>();
    // The state comes in as parameters, not captures: a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda.
    detachTask(lcVpn(), QStringLiteral("tcp ping"), [](std::shared_ptr<std::optional<int>> out, int port) -> QCoro::Task<> {
        const VpnProfile node{.link = QStringLiteral("trojan://pw@127.0.0.1:%1").arg(port)};
        *out = co_await VpnTcpPing::measure(node);
    }(result, port));

    // Real time passes here while the virtual clock stands still, so no result may appear yet.
    EXPECT_FALSE(waitUntil([&] { return result->has_value(); }, std::chrono::milliseconds(200)));
    // One millisecond short of the bound must leave the ping running. The single millisecond added
    // next makes exactly kConnectTimeoutMs and ends it.
    clock->advance(VpnTcpPing::kConnectTimeoutMs - 1);
    EXPECT_FALSE(waitUntil([&] { return result->has_value(); }, std::chrono::milliseconds(50)));
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, std::chrono::milliseconds(2'000)));
    EXPECT_EQ(**result, -1);
}
