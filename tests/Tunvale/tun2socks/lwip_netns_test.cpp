// The bridge between a real TUN device and a real core: curl, dig and plain sockets in a
// namespace whose only way out is the tunnel, v2ray with a SOCKS inbound and a freedom outbound
// in another namespace where the services live.

#include "test_support.h"
#include "lwip_bridge.h"
#include "netns_harness.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

using namespace Tun2socks;
using namespace t2snet;

namespace {

// Shares one set of namespaces, services, pump and bridge among the tests of the suite. Suite
// setup can't skip or fail a test by itself here, so it leaves a reason in sSkip or sFailure, and
// SetUp turns that into a skip or a failure before each test body.
class Tun2socksNetnsTest : public ::testing::Test {
protected:
    // Builds in order of need: the namespaces, the services in them, the pump on the TUN
    // descriptor, then the bridge. Each early return leaves the later pointers null, which
    // teardown relies on.
    static void SetUpTestSuite() {
        sSkip = netnsUnavailableReason();
        if (!sSkip.isEmpty())
            return;
        sTopology = new NetnsTopology;
        QString error;
        if (!sTopology->setUp(&error)) {
            sFailure = error;
            return;
        }
        std::vector<IpEndpoint> http{NetnsTopology::httpEndpoint4()};
        if (sTopology->hasIpv6())
            http.push_back(NetnsTopology::httpEndpoint6());
        sHttp = new HttpTestServer(sTopology->serverNamespace(), http);
        sEcho = new UdpTestResponder(sTopology->serverNamespace(), NetnsTopology::echoEndpoint(),
                                      UdpTestResponder::Kind::Echo);
        sDns = new UdpTestResponder(sTopology->serverNamespace(), NetnsTopology::dnsEndpoint(),
                                     UdpTestResponder::Kind::Dns);
        if (!sHttp->listening() || !sEcho->listening() || !sDns->listening()) {
            sFailure = QStringLiteral("the services in the server namespace did not start");
            return;
        }
        // The engine's thread, and so every socket of the bridge, starts in the server namespace.
        sPump = new TunPump(sTopology->tunFd());
        runInNamespace(sTopology->serverNamespace(), [] {
            const auto bridge = createLwipBridge();
            if (!bridge->start(sPump->writer(), {QStringLiteral("127.0.0.1"), sTopology->socksPort()}, true))
                sTunnel = new std::shared_ptr<Tun2SocksBridge>(bridge);
        });
        // The lambda sets sTunnel only when start returned no error, so null here means the start
        // failed.
        if (!sTunnel) {
            sFailure = QStringLiteral("the bridge did not connect");
            return;
        }
        // The pump is created before the bridge, which needs its writer, and started after it,
        // because it needs a bridge to feed.
        sPump->start(*sTunnel);
    }

    // Also runs after a setup that stopped halfway, hence the null checks; deleting a null pointer
    // does nothing. The pump stops first so that no more packets go to the bridge, then the bridge
    // stops while the pump that supplied its writer still exists. The topology goes last, since
    // the services and the pump were built on its namespaces and descriptor.
    static void TearDownTestSuite() {
        if (sPump)
            sPump->stop();
        if (sTunnel) {
            (*sTunnel)->stop();
            // Frees the heap-held shared_ptr and with it the fixture's share of the bridge.
            delete sTunnel;
        }
        delete sPump;
        delete sDns;
        delete sEcho;
        delete sHttp;
        delete sTopology;
        sTunnel = nullptr;
        sPump = nullptr;
        sDns = sEcho = nullptr;
        sHttp = nullptr;
        sTopology = nullptr;
    }

    void SetUp() override {
        if (!sSkip.isEmpty())
            PELORA_SKIP_PRIVILEGED() << "network namespace test skipped: " << sSkip.toStdString();
        ASSERT_TRUE(sFailure.isEmpty()) << sFailure.toStdString();
    }

    // Runs a command through "ip netns exec" in the client namespace, where the tunnel is the only
    // way out; the default limit is two minutes.
    static ToolResult inClient(const QStringList &command, int timeoutMs = 120000) {
        return runTool(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                                                         sTopology->clientNamespace()} + command, timeoutMs);
    }

    static inline QString sSkip;
    static inline QString sFailure;
    static inline NetnsTopology *sTopology = nullptr;
    static inline HttpTestServer *sHttp = nullptr;
    static inline UdpTestResponder *sEcho = nullptr;
    static inline UdpTestResponder *sDns = nullptr;
    static inline TunPump *sPump = nullptr;
    static inline std::shared_ptr<Tun2SocksBridge> *sTunnel = nullptr;
};

// One short HTTP exchange from inside the client namespace; true when the whole answer came.
bool fetchSmall(const IpEndpoint &server) {
    const int fd = ::socket(server.address.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Twenty seconds for each blocking call; on Linux the send timeout bounds connect as well. A
    // lost connection thus ends in false instead of holding up the join of its thread.
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    std::memcpy(&address.sin_addr, server.address.bytes.data(), 4);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    const char request[] = "GET /small HTTP/1.0\r\n\r\n";
    // The size less one leaves out the string's closing NUL, and MSG_NOSIGNAL keeps a closed
    // connection from killing the test process with SIGPIPE.
    ok = ok && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
    QByteArray answer;
    char buffer[1024];
    // The answer ends when the server closes, which recv reports as 0; a negative result, a
    // time-out or a reset, fails the exchange.
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) != 0;) {
        if (n < 0)
            ok = false;
        else
            answer.append(buffer, n);
    }
    ::close(fd);
    // Both ends are checked, so an answer cut short after the status line doesn't count.
    return ok && answer.startsWith("HTTP/1.0 200 OK") && answer.endsWith("\r\n\r\nsmall\n");
}

} // namespace

TEST_F(Tun2socksNetnsTest, CurlDownloads50MegabytesIntact) {
    // 50 << 20 is 52,428,800 bytes.
    constexpr qsizetype size = 50 << 20;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("download"));
    // A network namespace separates the network and not the files, so curl can write into a folder
    // this process made.
    const ToolResult curl = inClient({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                      QStringLiteral("120"), QStringLiteral("-o"), file,
                                      QStringLiteral("http://10.201.0.1:8080/bytes/%1").arg(size)});
    ASSERT_EQ(curl.exitCode, 0) << curl.output.toStdString();
    QFile downloaded(file);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.size(), size);
    // The file is hashed as it is read, and a mismatch prints two digests instead of 50 MB.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&downloaded);
    EXPECT_EQ(hash.result(), QCryptographicHash::hash(HttpTestServer::body(size), QCryptographicHash::Sha256));
}

// The device hands the system's bulk TCP over as runs of segments of up to 64 KB with their
// checksums left out; every byte must still reach the server in order, over either family.
TEST_F(Tun2socksNetnsTest, CurlUploadsArriveIntactAsRunsOfSegments) {
    constexpr qsizetype size = 40 << 20;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("upload"));
    QFile upload(file);
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
    const QByteArray body = HttpTestServer::body(size);
    upload.write(body);
    // Closing flushes QFile's buffer; curl would otherwise read a file missing its tail.
    upload.close();
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    QStringList urls{QStringLiteral("http://10.201.0.1:8080/digest")};
    if (sTopology->hasIpv6())
        urls << QStringLiteral("http://[fd00:201::1]:8080/digest");
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        // -g keeps curl from reading the brackets of the IPv6 address as a pattern, and the empty
        // Expect header makes it send the body without first waiting for a 100 Continue.
        const ToolResult curl = inClient({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-g"),
                                          QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("-H"),
                                          QStringLiteral("Expect:"), QStringLiteral("-T"), file, url});
        ASSERT_EQ(curl.exitCode, 0) << curl.output.left(300).toStdString();
        // The server answers with the hex SHA-256 of the body it received, so equality covers both
        // content and order.
        EXPECT_EQ(curl.output, digest);
    }
    // Without this the test could pass on packets of ordinary size and never exercise the runs.
    EXPECT_GT(sPump->largestRead(), 1500) << "the device never handed over a run of segments";
}

TEST_F(Tun2socksNetnsTest, TwoHundredParallelShortConnectionsAllSucceed) {
    constexpr int count = 200;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> clients;
    // The namespace belongs to a thread and not to the process on Linux, so each client thread
    // enters it for itself.
    for (int i = 0; i < count; ++i)
        clients.push_back(threadInNamespace(sTopology->clientNamespace(), [&succeeded] {
            if (fetchSmall(NetnsTopology::httpEndpoint4()))
                ++succeeded;
        }));
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(succeeded.load(), count);
}

TEST_F(Tun2socksNetnsTest, UdpEchoAndDnsAnswerThroughTheTunnel) {
    QByteArray echoed;
    runInNamespace(sTopology->clientNamespace(), [&echoed] {
        // Connecting a UDP socket sends nothing but fixes its peer: the kernel then delivers only
        // datagrams from the echo endpoint, so an answer with a wrong source address would not
        // arrive.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const IpEndpoint echo = NetnsTopology::echoEndpoint();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(echo.port);
        std::memcpy(&address.sin_addr, echo.address.bytes.data(), 4);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        const QByteArray datagram("echo through the tunnel");
        // UDP may lose the first datagram while the association is set up: send until answered.
        for (int attempt = 0; attempt < 10 && echoed.isEmpty(); ++attempt) {
            ::send(fd, datagram.constData(), size_t(datagram.size()), 0);
            // One second for each of up to ten attempts, so silence ends the loop after about ten
            // seconds with echoed still empty.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) > 0) {
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    echoed = QByteArray(buffer, n);
            }
        }
        ::close(fd);
    });
    EXPECT_EQ(echoed, "echo through the tunnel");

    // +short prints just the record's data, which lets the whole output be compared with the
    // address.
    const ToolResult dig = inClient({QStringLiteral("dig"), QStringLiteral("+short"), QStringLiteral("+time=3"),
                                     QStringLiteral("+tries=3"), QStringLiteral("@10.201.0.53"),
                                     QStringLiteral("pelora.test"), QStringLiteral("A")});
    EXPECT_EQ(dig.exitCode, 0) << dig.output.toStdString();
    EXPECT_EQ(dig.output.trimmed(), "192.0.2.80");
}

TEST_F(Tun2socksNetnsTest, Ipv6ReachesTheServerThroughTheTunnel) {
    if (!sTopology->hasIpv6())
        GTEST_SKIP() << "the namespaces have no IPv6";
    const ToolResult curl = inClient({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-g"),
                                      QStringLiteral("--max-time"), QStringLiteral("30"),
                                      QStringLiteral("http://[fd00:201::1]:8080/bytes/3000000")});
    ASSERT_EQ(curl.exitCode, 0) << curl.output.left(300).toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both bodies of 3,000,000 bytes.
    EXPECT_TRUE(curl.output == HttpTestServer::body(3000000));
}
