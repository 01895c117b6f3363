// The lwIP bridge fed crafted packets in-process, with a SOCKS server on 127.0.0.1 whose
// accepted CONNECTs the tests play as the destination.

#include "lwip_engine.h"
#include "lwip_bridge.h"
#include "socks_test_server.h"
#include "tunnel_test_kit.h"

#include <QtCore/QCryptographicHash>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace Tun2socks;
using namespace t2stest;

namespace {

// Time-outs short enough that the sweeps they drive finish in a test's time.
LwipOptions quickTunnelOptions() {
    LwipOptions options;
    options.handshakeTimeout = 2s;
    options.tcpIdleTimeout = 30s;
    options.tcpHalfClosedTimeout = 30s;
    options.udpIdleTimeout = 30s;
    options.dnsIdleTimeout = 30s;
    return options;
}

bool waitForEngine(const std::function<bool(const LwipEngineStats &)> &done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(lwipEngineStats())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string describeEngine() {
    const LwipEngineStats s = lwipEngineStats();
    return "tunnels " + std::to_string(s.tunnels) + ", tcp " + std::to_string(s.tcpConnections) + ", udp " +
           std::to_string(s.udpFlows) + ", sockets " + std::to_string(s.sockets) + ", pcbs " +
           std::to_string(s.lwipPcbs);
}

// The destination's end of a CONNECT the test server accepted.
class DestinationEnd {
public:
    explicit DestinationEnd(int fd) : mFd(fd) {}
    ~DestinationEnd() {
        if (mWriter.joinable())
            mWriter.join();
        if (mFd >= 0)
            ::close(mFd);
    }
    bool valid() const { return mFd >= 0; }

    enum class End { Data, Eof, Reset, Timeout };
    // Reads exactly `bytes` (or up to the end when bytes < 0).
    End read(qsizetype bytes, QByteArray *out, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[65536];
        while (bytes < 0 || out->size() < bytes) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{mFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return End::Timeout;
            const qsizetype want = bytes < 0 ? qsizetype(sizeof buffer) : std::min<qsizetype>(sizeof buffer, bytes - out->size());
            const ssize_t n = ::recv(mFd, buffer, size_t(want), 0);
            if (n == 0)
                return End::Eof;
            if (n < 0)
                return errno == ECONNRESET ? End::Reset : End::Timeout;
            out->append(buffer, n);
        }
        return End::Data;
    }
    End readToEnd(QByteArray *out, std::chrono::milliseconds timeout = 5s) { return read(-1, out, timeout); }

    void writeAll(const QByteArray &data) {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(mFd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }
    // Writes from a thread of its own, then half-closes: the test thread stays free to pump.
    void writeInBackground(const QByteArray &data, bool thenShutdown) {
        mWriter = std::thread([this, data, thenShutdown] {
            writeAll(data);
            if (thenShutdown)
                ::shutdown(mFd, SHUT_WR);
        });
    }
    void join() {
        if (mWriter.joinable())
            mWriter.join();
    }
    // Writes without blocking until the socket stays full for `stall`; returns the bytes taken.
    qsizetype writeUntilStalled(const QByteArray &data, std::chrono::milliseconds stall) {
        const int flags = fcntl(mFd, F_GETFL);
        fcntl(mFd, F_SETFL, flags | O_NONBLOCK);
        qsizetype done = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        while (done < data.size() && std::chrono::steady_clock::now() - lastProgress < stall) {
            const ssize_t n = ::send(mFd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                lastProgress = std::chrono::steady_clock::now();
            } else {
                // Until the socket takes more, or the stall has lasted.
                const auto left = stall - (std::chrono::steady_clock::now() - lastProgress);
                pollfd writable{mFd, POLLOUT, 0};
                ::poll(&writable, 1, int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
            }
        }
        fcntl(mFd, F_SETFL, flags);
        return done;
    }
    void shutdownWrite() { ::shutdown(mFd, SHUT_WR); }
    // The bridge has dropped its end: writes start failing (once its RST, or the RST answering
    // our first write, is in).
    bool peerGone(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::send(mFd, "?", 1, MSG_NOSIGNAL) < 0)
                return true;
            // An RST shows as an error or hang-up on the socket; wake for that, or try again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd reset{mFd, 0, 0};
            ::poll(&reset, 1, int(std::clamp<qint64>(left.count(), 0, 100)));
        }
        return false;
    }
    void setSendBuffer(int bytes) { setsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }
    void reset() {
        linger hard{1, 0};
        setsockopt(mFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(mFd);
        mFd = -1;
    }

private:
    int mFd;
    std::thread mWriter;
};

class LwipTunnelTest : public ::testing::Test {
protected:
    void startTunnel(const LwipOptions &options = quickTunnelOptions(), bool udp = true, int serverReceiveBuffer = 0,
                     bool sinkAcceptsRuns = false) {
        mServer = std::make_unique<SocksTestServer>(serverReceiveBuffer);
        mSink = std::make_shared<PacketSink>(sinkAcceptsRuns);
        mTunnel = connectTo(mServer->port(), options, udp, mSink);
        ASSERT_TRUE(mTunnel);
    }

    static std::shared_ptr<Tun2SocksBridge> connectTo(uint16_t port, const LwipOptions &options, bool udp,
                                                      const std::shared_ptr<PacketSink> &sink) {
        const auto bridge = createLwipBridge(options);
        return bridge->start(sink, {QStringLiteral("127.0.0.1"), port}, udp) ? nullptr : bridge;
    }

    void TearDown() override {
        if (mTunnel)
            mTunnel->stop();
        mTunnel.reset();
        const LwipEngineStats stats = lwipEngineStats();
        EXPECT_EQ(stats.tunnels, 0);
        EXPECT_EQ(stats.tcpConnections, 0);
        EXPECT_EQ(stats.udpFlows, 0);
        EXPECT_EQ(stats.sockets, 0);
        EXPECT_EQ(stats.lwipPcbs, 0);
    }

    std::unique_ptr<DestinationEnd> takeDestination() {
        return std::make_unique<DestinationEnd>(mServer->takeConnection());
    }

    std::unique_ptr<SocksTestServer> mServer;
    std::shared_ptr<PacketSink> mSink;
    std::shared_ptr<Tun2SocksBridge> mTunnel;
};

struct FamilyEndpoints {
    const char *name;
    IpEndpoint client;
    IpEndpoint destination;
};

class LwipTunnelFamilies : public LwipTunnelTest, public ::testing::WithParamInterface<FamilyEndpoints> {};

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, LwipTunnelFamilies,
    ::testing::Values(FamilyEndpoints{"IPv4", endpoint("10.0.0.2", 40001), endpoint("203.0.113.7", 443)},
                      FamilyEndpoints{"IPv6", endpoint("fd00::2", 40001), endpoint("2001:db8::7", 443)}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST_P(LwipTunnelFamilies, CarriesTcpToAnyDestinationBothWays) {
    startTunnel();
    TcpTestPeer peer(*mTunnel, *mSink, GetParam().client, GetParam().destination);
    ASSERT_TRUE(peer.connect());
    auto destination = takeDestination();
    ASSERT_TRUE(destination->valid());
    const auto requests = mServer->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, 1);
    EXPECT_EQ(requests[0].destination, GetParam().destination);

    const QByteArray request = patternBytes(150000, 1);
    ASSERT_TRUE(peer.send(request));
    QByteArray arrived;
    EXPECT_EQ(destination->read(request.size(), &arrived), DestinationEnd::End::Data);
    EXPECT_EQ(arrived, request);

    const QByteArray response = patternBytes(600000, 2);
    destination->writeInBackground(response, true);
    ASSERT_TRUE(peer.waitFin());
    EXPECT_EQ(peer.received().size(), response.size());
    EXPECT_TRUE(peer.received() == response);
    EXPECT_EQ(peer.badPackets(), 0);

    peer.sendFin();
    QByteArray rest;
    EXPECT_EQ(destination->readToEnd(&rest), DestinationEnd::End::Eof);
    EXPECT_TRUE(rest.isEmpty());
    // Both FINs exchanged: the flow, its socket and its pcb (TIME-WAIT included) are gone; the
    // two listeners stay.
    EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) {
        return s.tcpConnections == 0 && s.sockets == 0 && s.lwipPcbs == 2;
    })) << describeEngine();
}

// A writer that takes runs gets the download's segments merged; split as a device splits them
// they are the same stream, every checksum valid, and the handshake and FIN still come alone.
TEST_P(LwipTunnelFamilies, DownloadsReachAWriterThatTakesRunsAsRunsOfSegments) {
    startTunnel(quickTunnelOptions(), true, 0, true);
    TcpTestPeer peer(*mTunnel, *mSink, GetParam().client, GetParam().destination);
    ASSERT_TRUE(peer.connect());
    auto destination = takeDestination();
    ASSERT_TRUE(destination->valid());
    const QByteArray response = patternBytes(2 << 20, 9);
    destination->writeInBackground(response, true);
    ASSERT_TRUE(peer.waitFin(20s));
    EXPECT_TRUE(peer.received() == response);
    EXPECT_EQ(peer.badPackets(), 0);
    EXPECT_EQ(mSink->malformedRuns(), 0);
    EXPECT_GT(mSink->runs(), 0);
    EXPECT_GE(mSink->segmentsInRuns(), 2 * mSink->runs());
    EXPECT_TRUE(peer.finReceived());
}

TEST_F(LwipTunnelTest, HalfCloseKeepsTheOtherDirectionOpen) {
    startTunnel();
    for (const bool systemFirst : {true, false}) {
        SCOPED_TRACE(systemFirst ? "the system closes first" : "the destination closes first");
        TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", systemFirst ? 41000 : 41001),
                         endpoint("198.51.100.20", 80));
        ASSERT_TRUE(peer.connect());
        auto destination = takeDestination();
        ASSERT_TRUE(destination->valid());
        if (systemFirst) {
            ASSERT_TRUE(peer.send("request"));
            peer.sendFin();
            QByteArray arrived;
            EXPECT_EQ(destination->readToEnd(&arrived), DestinationEnd::End::Eof);
            EXPECT_EQ(arrived, "request");
            destination->writeAll("answer after the system's FIN");
            destination->shutdownWrite();
            ASSERT_TRUE(peer.waitFin());
            EXPECT_EQ(peer.received(), "answer after the system's FIN");
        } else {
            destination->writeAll("banner");
            destination->shutdownWrite();
            ASSERT_TRUE(peer.waitFin());
            EXPECT_EQ(peer.received(), "banner");
            ASSERT_TRUE(peer.send("sent after the destination's FIN"));
            peer.sendFin();
            QByteArray arrived;
            EXPECT_EQ(destination->readToEnd(&arrived), DestinationEnd::End::Eof);
            EXPECT_EQ(arrived, "sent after the destination's FIN");
        }
        EXPECT_FALSE(peer.resetReceived());
        EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.tcpConnections == 0 && s.sockets == 0; }))
            << describeEngine();
    }
}

TEST_F(LwipTunnelTest, ResetsTravelBothWays) {
    startTunnel();
    TcpTestPeer bySystem(*mTunnel, *mSink, endpoint("10.0.0.2", 42000), endpoint("198.51.100.21", 443));
    ASSERT_TRUE(bySystem.connect());
    auto first = takeDestination();
    ASSERT_TRUE(bySystem.send("x"));
    QByteArray arrived;
    ASSERT_EQ(first->read(1, &arrived), DestinationEnd::End::Data);
    bySystem.sendReset();
    EXPECT_EQ(first->readToEnd(&arrived), DestinationEnd::End::Reset);

    TcpTestPeer byDestination(*mTunnel, *mSink, endpoint("10.0.0.2", 42001), endpoint("198.51.100.21", 443));
    ASSERT_TRUE(byDestination.connect());
    auto second = takeDestination();
    ASSERT_TRUE(second->valid());
    second->reset();
    EXPECT_TRUE(byDestination.waitReset());
    EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.tcpConnections == 0 && s.sockets == 0; }))
        << describeEngine();
}

TEST_F(LwipTunnelTest, SocksFailuresResetTheSystemsConnection) {
    LwipOptions options = quickTunnelOptions();
    options.handshakeTimeout = 300ms;
    startTunnel(options);
    using Behaviour = SocksTestServer::Behaviour;
    const std::pair<const char *, Behaviour> cases[] = {
        {"refused", Behaviour::Refuse},
        {"not SOCKS5", Behaviour::Garbage},
        {"authentication required", Behaviour::AuthenticationOnly},
        {"closed after the greeting", Behaviour::CloseAfterGreeting},
        {"never answers", Behaviour::Silent},
    };
    uint16_t port = 43000;
    for (const auto &[name, behaviour] : cases) {
        SCOPED_TRACE(name);
        mServer->setBehaviour(behaviour);
        TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", port++), endpoint("198.51.100.22", 443));
        ASSERT_TRUE(peer.connect());
        EXPECT_TRUE(peer.waitReset());
        EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.tcpConnections == 0 && s.sockets == 0; }))
            << describeEngine();
    }

    // Nothing listening where the core should be.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    auto sink = std::make_shared<PacketSink>();
    auto deadEnd = connectTo(ntohs(address.sin_port), options, true, sink);
    ASSERT_TRUE(deadEnd);
    TcpTestPeer peer(*deadEnd, *sink, endpoint("10.0.0.2", port), endpoint("198.51.100.22", 443));
    ASSERT_TRUE(peer.connect());
    EXPECT_TRUE(peer.waitReset());
    deadEnd->stop();
}

TEST_F(LwipTunnelTest, SynsBeyondTheConnectionLimitAreReset) {
    LwipOptions options = quickTunnelOptions();
    options.maxTcpConnections = 2;
    startTunnel(options);
    std::vector<std::unique_ptr<TcpTestPeer>> open;
    for (uint16_t port : {44100, 44101}) {
        open.push_back(std::make_unique<TcpTestPeer>(*mTunnel, *mSink, endpoint("10.0.0.2", port),
                                                     endpoint("198.51.100.23", 443)));
        ASSERT_TRUE(open.back()->connect());
    }
    TcpTestPeer refused(*mTunnel, *mSink, endpoint("10.0.0.2", 44102), endpoint("198.51.100.23", 443));
    EXPECT_FALSE(refused.connect());
    EXPECT_TRUE(refused.resetReceived());
    EXPECT_EQ(lwipEngineStats().tcpConnections, 2);

    // A closed one makes room again.
    open[0]->sendReset();
    EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.tcpConnections == 1; })) << describeEngine();
    TcpTestPeer admitted(*mTunnel, *mSink, endpoint("10.0.0.2", 44103), endpoint("198.51.100.23", 443));
    EXPECT_TRUE(admitted.connect());
}

TEST_F(LwipTunnelTest, SegmentsOfUnknownFlowsAreReset) {
    startTunnel();
    const IpEndpoint client = endpoint("10.0.0.2", 44000);
    const IpEndpoint server = endpoint("198.51.100.23", 443);
    ASSERT_TRUE(mTunnel->write(tcpPacket(client, server, 500, 9000, TcpFlags::Ack | TcpFlags::Psh, 1000, "stale")));
    const auto reset = mSink->take([&](const SeenPacket &p) { return p.destination == client; });
    ASSERT_TRUE(reset);
    const auto seen = readPacket(*reset);
    EXPECT_TRUE(seen->checksumsValid);
    EXPECT_EQ(seen->source, server);
    EXPECT_EQ(seen->flags, TcpFlags::Rst);
    EXPECT_EQ(seen->sequence, 9000u);

    // A stray RST is not answered.
    ASSERT_TRUE(mTunnel->write(tcpPacket(client, server, 500, 9000, TcpFlags::Rst, 0)));
    EXPECT_FALSE(mSink->take([&](const SeenPacket &p) { return p.destination == client; }, 200ms));
    EXPECT_TRUE(mServer->requests().empty());
}

TEST_F(LwipTunnelTest, ANewConnectionOnAFourTupleStillWindingDownReplacesIt) {
    startTunnel();
    const IpEndpoint client = endpoint("10.0.0.2", 45000);
    const IpEndpoint server = endpoint("198.51.100.24", 22);
    TcpTestPeer old(*mTunnel, *mSink, client, server);
    ASSERT_TRUE(old.connect());
    auto oldDestination = takeDestination();
    ASSERT_TRUE(oldDestination->valid());
    old.sendFin(); // the system is done; the destination has not closed yet
    // The old one passes on the system's FIN (waited for here, so a busy machine cannot let the
    // new SYN overtake it)...
    QByteArray ignored;
    EXPECT_EQ(oldDestination->readToEnd(&ignored), DestinationEnd::End::Eof);

    TcpTestPeer fresh(*mTunnel, *mSink, client, server);
    ASSERT_TRUE(fresh.connect());
    auto freshDestination = takeDestination();
    ASSERT_TRUE(freshDestination->valid());
    // ...and is dropped when the new connection takes its four-tuple.
    EXPECT_TRUE(oldDestination->peerGone());
    ASSERT_TRUE(fresh.send("second life"));
    QByteArray arrived;
    EXPECT_EQ(freshDestination->read(11, &arrived), DestinationEnd::End::Data);
    EXPECT_EQ(arrived, "second life");
    EXPECT_EQ(lwipEngineStats().tcpConnections, 1);
}

// A slow system slows the destination: with the system's window shut, the bridge stops reading
// and the destination's writes stall instead of piling up in the bridge.
TEST_F(LwipTunnelTest, DownloadWaitsForTheSystemsWindow) {
    LwipOptions options = quickTunnelOptions();
    options.socketBufferBytes = 64 * 1024;
    startTunnel(options);
    TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", 46000), endpoint("198.51.100.25", 80));
    ASSERT_TRUE(peer.connect());
    auto destination = takeDestination();
    destination->setSendBuffer(64 * 1024);
    peer.pauseReading(true);

    const QByteArray body = patternBytes(16 << 20, 5);
    std::atomic<qsizetype> taken{-1};
    std::thread writer([&] { taken = destination->writeUntilStalled(body, 400ms); });
    while (taken.load() < 0)
        peer.pumpFor(20ms);
    writer.join();
    // lwIP's 4 MB send buffer, the two sockets' buffers (the kernel doubles what is asked) and
    // the peer's window; nowhere near the 16 MB offered.
    EXPECT_LT(taken.load(), qsizetype(5) << 20);
    EXPECT_LE(peer.received().size(), 65535);

    peer.pauseReading(false);
    destination->writeInBackground(body.mid(taken.load()), true);
    // 16 MB through the bridge: on a loaded machine this took longer than 20 s. The bound is for
    // a stall, which the count of bytes received tells from a slow run.
    ASSERT_TRUE(peer.waitFin(180s)) << peer.received().size() << " of " << body.size() << " bytes arrived";
    EXPECT_TRUE(QCryptographicHash::hash(peer.received(), QCryptographicHash::Sha256) ==
                QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    EXPECT_EQ(peer.badPackets(), 0);
}

// And a slow destination slows the system: lwIP's window closes once the socket stops taking.
TEST_F(LwipTunnelTest, UploadWaitsForTheDestination) {
    LwipOptions options = quickTunnelOptions();
    options.socketBufferBytes = 64 * 1024;
    startTunnel(options, true, 64 * 1024);
    TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", 47000), endpoint("198.51.100.26", 80));
    ASSERT_TRUE(peer.connect());
    auto destination = takeDestination();

    const QByteArray upload = patternBytes(4 << 20, 6);
    EXPECT_FALSE(peer.send(upload, 400ms));
    EXPECT_LT(peer.acknowledged(), qint64(1) << 20);

    QByteArray arrived;
    std::thread reader([&] { destination->read(upload.size(), &arrived, 20s); });
    EXPECT_TRUE(peer.send(upload.mid(qsizetype(peer.sent())), 10s));
    reader.join();
    EXPECT_EQ(arrived.size(), upload.size());
    EXPECT_TRUE(arrived == upload);
}

// A batch of the system's segments that the engine takes in one step is acknowledged once: lwIP
// acknowledges every second segment as it takes them and reopens its window once the batch went
// on to the destination, and only that last ACK tells the system anything. Each ACK more would be
// a write to the device and a pass through the system's stack.
TEST_F(LwipTunnelTest, ABatchOfUploadedSegmentsIsAcknowledgedOnce) {
    startTunnel();
    const IpEndpoint client = endpoint("10.0.0.2", 48000), server = endpoint("198.51.100.27", 80);
    const auto fromServer = [&](const SeenPacket &p) { return p.source == server && p.destination == client; };
    // With window scaling, as the system asks for, the window lwIP announces shrinks with every
    // segment it holds.
    ASSERT_TRUE(mTunnel->write(tcpPacket(client, server, 100, 0, TcpFlags::Syn, 65535, {}, QByteArray("\x01\x03\x03\x07", 4))));
    const auto synAck = mSink->take([&](const SeenPacket &p) { return fromServer(p) && (p.flags & TcpFlags::Syn); });
    ASSERT_TRUE(synAck);
    const uint32_t serverSequence = readPacket(*synAck)->sequence + 1;
    ASSERT_TRUE(mTunnel->write(tcpPacket(client, server, 101, serverSequence, TcpFlags::Ack, 65535)));
    auto destination = takeDestination();
    // Data from the destination shows the flow is open on the core's side too.
    destination->writeAll("x");
    ASSERT_TRUE(mSink->take([&](const SeenPacket &p) { return fromServer(p) && p.payload == "x"; }));

    // The engine is held while a batch is queued, so it takes all of it in one step.
    const auto inOneStep = [](const std::function<void()> &queue) {
        // Shared with the engine's job, which may still be returning from either when this has.
        const auto held = std::make_shared<std::promise<void>>();
        const auto release = std::make_shared<std::promise<void>>();
        std::future<void> engineHeld = held->get_future();
        Tun2socks::detail::LwipEngine::instance().post([held, released = release->get_future().share()] {
            held->set_value();
            released.wait();
        });
        engineHeld.wait();
        queue();
        release->set_value();
    };
    constexpr int kSegments = 8;
    constexpr int kSegmentBytes = 1000;
    const QByteArray upload = patternBytes((kSegments + 4) * kSegmentBytes, 7);
    const auto sendSegment = [&](int i) {
        return mTunnel->write(tcpPacket(client, server, 101 + uint32_t(i * kSegmentBytes), serverSequence + 1,
                                        TcpFlags::Ack, 65535, upload.mid(i * kSegmentBytes, kSegmentBytes)));
    };
    inOneStep([&] {
        for (int i = 0; i < kSegments; ++i)
            sendSegment(i);
    });
    QByteArray arrived;
    EXPECT_EQ(destination->read(kSegments * kSegmentBytes, &arrived), DestinationEnd::End::Data);

    const auto pureAck = [&](const SeenPacket &p) {
        return fromServer(p) && p.flags == TcpFlags::Ack && p.payload.isEmpty();
    };
    const auto acknowledges = [&](int segments) {
        return [&, segments](const SeenPacket &p) {
            return pureAck(p) && p.acknowledgement == 101 + uint32_t(segments * kSegmentBytes);
        };
    };
    const auto last = mSink->take([&](const SeenPacket &p) { return acknowledges(kSegments)(p) && p.window == 0xffff; });
    ASSERT_TRUE(last) << "no ACK for the whole batch with the window open again";
    EXPECT_TRUE(mSink->takeAll(pureAck).empty());

    // Segments after a gap each get a duplicate ACK, and those all reach the system: they are
    // how it learns of the loss.
    inOneStep([&] {
        for (int i = kSegments + 1; i < kSegments + 4; ++i)
            sendSegment(i);
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mSink->take(acknowledges(kSegments))) << "duplicate ACK " << i;
    EXPECT_TRUE(mSink->takeAll(pureAck).empty());
    sendSegment(kSegments);
    EXPECT_EQ(destination->read(upload.size(), &arrived), DestinationEnd::End::Data);
    EXPECT_TRUE(arrived == upload);
}

TEST_P(LwipTunnelFamilies, UdpDatagramsRoundTripThroughOneAssociation) {
    startTunnel();
    const IpEndpoint client{GetParam().client.address, 5353};
    const bool v4 = client.address.family == 4;
    const IpEndpoint echo = v4 ? endpoint("198.51.100.9", 7) : endpoint("2001:db8::9", 7);
    const IpEndpoint dns = v4 ? endpoint("172.19.0.2", 53) : endpoint("fd00::53", 53);
    const QByteArray big = patternBytes(3000, 9);

    struct Datagram {
        IpEndpoint to;
        QByteArray payload;
    };
    const Datagram datagrams[] = {{echo, "ping"}, {dns, QByteArray("\x12\x34\x01\x00\x00\x01", 6)}, {echo, big}};
    for (const Datagram &d : datagrams) {
        SCOPED_TRACE(d.to.toString().toStdString());
        ASSERT_TRUE(mTunnel->write(udpPacket(client, d.to, d.payload)));
        std::vector<SeenPacket> fragments;
        QByteArray payload;
        while (payload.isEmpty()) {
            const auto packet =
                mSink->take([&](const SeenPacket &p) { return p.protocol == 17 && p.destination.address == client.address; });
            ASSERT_TRUE(packet);
            const auto seen = readPacket(*packet);
            ASSERT_TRUE(seen->checksumsValid);
            EXPECT_LE(packet->size(), 1500);
            if (!seen->fragment) {
                EXPECT_EQ(seen->source, d.to);
                EXPECT_EQ(seen->destination, client);
                payload = seen->payload;
            } else {
                fragments.push_back(*seen);
                payload = reassembleUdp(fragments).mid(8);
            }
        }
        EXPECT_TRUE(payload == d.payload);
    }
    EXPECT_EQ(mServer->associationsOpened(), 1);
    const auto destinations = mServer->datagramDestinations();
    ASSERT_EQ(destinations.size(), 3u);
    EXPECT_EQ(destinations[1], dns);
}

TEST_F(LwipTunnelTest, UdpFlowsEndAfterTheirQuietTime) {
    LwipOptions options = quickTunnelOptions();
    // Long enough that the echo still finds its flow on a busy machine.
    options.dnsIdleTimeout = 600ms;
    options.udpIdleTimeout = 2500ms;
    startTunnel(options);
    const IpEndpoint resolver = endpoint("10.0.0.2", 6000);
    const IpEndpoint game = endpoint("10.0.0.2", 6001);
    ASSERT_TRUE(mTunnel->write(udpPacket(resolver, endpoint("172.19.0.2", 53), "query")));
    ASSERT_TRUE(mTunnel->write(udpPacket(game, endpoint("198.51.100.30", 9000), "move")));
    ASSERT_TRUE(mSink->take([&](const SeenPacket &p) { return p.destination == resolver; }));
    ASSERT_TRUE(mSink->take([&](const SeenPacket &p) { return p.destination == game; }));

    // The DNS-only flow goes first; the other outlives it.
    EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.udpFlows == 1; }, 2s)) << describeEngine();
    EXPECT_EQ(lwipEngineStats().udpFlows, 1);
    EXPECT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.udpFlows == 0 && s.sockets == 0; }, 5s))
        << describeEngine();
    EXPECT_TRUE(mServer->waitAssociationsClosed(2, 5s));
    EXPECT_EQ(mServer->associationsClosed(), 2);
}

TEST_F(LwipTunnelTest, IdleConnectionsAreCut) {
    LwipOptions options = quickTunnelOptions();
    options.tcpIdleTimeout = 400ms;
    options.tcpHalfClosedTimeout = 150ms;
    startTunnel(options);
    for (const bool halfClosed : {false, true}) {
        SCOPED_TRACE(halfClosed ? "half closed" : "open");
        TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", halfClosed ? 48001 : 48000),
                         endpoint("198.51.100.27", 443));
        // Before the connection's last activity, so a slow machine cannot make the wait look short.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(peer.connect());
        auto destination = takeDestination();
        ASSERT_TRUE(destination->valid());
        if (halfClosed)
            peer.sendFin();
        EXPECT_TRUE(peer.waitReset());
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, halfClosed ? 100ms : 350ms);
        if (halfClosed) {
            QByteArray ignored;
            EXPECT_EQ(destination->readToEnd(&ignored), DestinationEnd::End::Eof);
            EXPECT_TRUE(destination->peerGone());
        } else {
            QByteArray ignored;
            EXPECT_EQ(destination->readToEnd(&ignored), DestinationEnd::End::Reset);
        }
    }
}

TEST_F(LwipTunnelTest, BadPacketsAreRefusedAndTheTunnelCarriesOn) {
    startTunnel();
    const QByteArray good = tcpPacket(endpoint("10.0.0.2", 49000), endpoint("198.51.100.28", 443), 1, 0, TcpFlags::Syn, 100);
    QByteArray icmp = good;
    icmp[9] = 1;
    const QByteArray bad[] = {{}, "\x45garbage", QByteArray(64, '\xff'), icmp, good.left(30)};
    for (const QByteArray &packet : bad) {
        QString error;
        EXPECT_FALSE(mTunnel->write(packet, &error)) << packet.toHex().constData();
        EXPECT_FALSE(error.isEmpty());
    }
    TcpTestPeer peer(*mTunnel, *mSink, endpoint("10.0.0.2", 49001), endpoint("198.51.100.28", 443));
    EXPECT_TRUE(peer.connect());
    EXPECT_TRUE(takeDestination()->valid());
}

TEST_F(LwipTunnelTest, UdpIsRefusedWhenTheTunnelWasOpenedWithoutIt) {
    startTunnel(quickTunnelOptions(), false);
    QString error;
    EXPECT_FALSE(mTunnel->write(udpPacket(endpoint("10.0.0.2", 6000), endpoint("8.8.8.8", 53), "q"), &error));
    EXPECT_EQ(error, "UDP is off in this tunnel");
    EXPECT_EQ(mServer->associationsOpened(), 0);
}

TEST_F(LwipTunnelTest, DisconnectTearsEverythingDownAndSilencesTheWriter) {
    startTunnel();
    std::vector<std::unique_ptr<TcpTestPeer>> peers;
    std::vector<std::unique_ptr<DestinationEnd>> destinations;
    for (uint16_t i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<TcpTestPeer>(*mTunnel, *mSink, endpoint("10.0.0.2", uint16_t(50000 + i)),
                                                      endpoint("198.51.100.29", 443)));
        ASSERT_TRUE(peers.back()->connect());
        destinations.push_back(takeDestination());
        ASSERT_TRUE(destinations.back()->valid());
    }
    // A handshake lwIP has not finished, and two UDP flows.
    ASSERT_TRUE(mTunnel->write(tcpPacket(endpoint("10.0.0.2", 50100), endpoint("198.51.100.29", 443), 1, 0,
                                          TcpFlags::Syn, 1000)));
    for (uint16_t port : {6100, 6101})
        ASSERT_TRUE(mTunnel->write(udpPacket(endpoint("10.0.0.2", port), endpoint("198.51.100.30", 7), "x")));
    ASSERT_TRUE(waitForEngine([](const LwipEngineStats &s) { return s.udpFlows == 2; })) << describeEngine();
    // Traffic still flowing towards the system while it goes down.
    destinations[0]->writeInBackground(patternBytes(32 << 20, 1), false);
    peers[0]->receive(100000);

    mTunnel->stop();
    mSink->markDisconnected();
    const LwipEngineStats stats = lwipEngineStats();
    EXPECT_EQ(stats.tunnels, 0);
    EXPECT_EQ(stats.tcpConnections, 0);
    EXPECT_EQ(stats.udpFlows, 0);
    EXPECT_EQ(stats.sockets, 0);
    EXPECT_EQ(stats.lwipPcbs, 0);
    EXPECT_FALSE(mTunnel->isRunning());

    for (auto &destination : destinations) {
        QByteArray ignored;
        const auto end = destination->readToEnd(&ignored);
        EXPECT_TRUE(end == DestinationEnd::End::Reset || end == DestinationEnd::End::Eof);
    }
    QString error;
    EXPECT_FALSE(mTunnel->write(udpPacket(endpoint("10.0.0.2", 6100), endpoint("198.51.100.30", 7), "x"), &error));
    EXPECT_EQ(error, "the tunnel is disconnected");
    // Two round trips through the engine's queue: whatever it still had queued, and anything that
    // queued in turn, has run before the counts are read.
    lwipEngineStats();
    lwipEngineStats();
    EXPECT_EQ(mSink->lateWrites(), 0);
    EXPECT_EQ(mSink->closes(), 0);
}
