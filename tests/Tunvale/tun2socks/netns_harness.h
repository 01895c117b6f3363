#pragma once

// Two network namespaces of the test's own: "client" holds a TUN device that carries every
// route, "server" holds v2ray (a SOCKS inbound on 127.0.0.1, a freedom outbound) and the
// services the client can reach only through the tunnel. The bridge's sockets live in the server
// namespace (its engine thread is started from there), the TUN device in the client one, and a
// pump moves packets between the two. Needs root, /dev/net/tun, iproute2 and v2ray.

#include "ip_packet.h"
#include "tun2socks.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

class QProcess;

namespace t2snet {

// Empty when the namespaces can be built here; otherwise why not.
QString netnsUnavailableReason();

// Runs fn on a thread of its own inside the named namespace and waits for it.
void runInNamespace(const QString &name, const std::function<void()> &fn);
// A thread that enters the namespace first; join it yourself.
std::thread threadInNamespace(const QString &name, std::function<void()> fn);

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000);

class NetnsTopology {
public:
    NetnsTopology();
    ~NetnsTopology();
    NetnsTopology(const NetnsTopology &) = delete;
    NetnsTopology &operator=(const NetnsTopology &) = delete;

    bool setUp(QString *error);
    QString clientNamespace() const { return mClient; }
    QString serverNamespace() const { return mServer; }
    bool hasIpv6() const { return mIpv6; }
    // Opened with a virtio-net header (see tun_vnet.h).
    int tunFd() const { return mTun; }
    uint16_t socksPort() const { return 10808; }

    static Tun2socks::IpEndpoint httpEndpoint4();
    static Tun2socks::IpEndpoint httpEndpoint6();
    static Tun2socks::IpEndpoint echoEndpoint();
    static Tun2socks::IpEndpoint dnsEndpoint();

private:
    bool run(const QStringList &arguments, QString *error);

    QString mClient;
    QString mServer;
    bool mClientMade = false;
    bool mServerMade = false;
    bool mIpv6 = false;
    int mTun = -1;
    QString mConfigPath;
    std::unique_ptr<QProcess> mCore;
};

// Moves packets between the TUN device and a tunnel: reads feed Tunnel::write, the writer
// writes straight to the device.
class TunPump {
public:
    // The reading and writing threads' names, so a benchmark can find their CPU time.
    static constexpr const char *kThreadName = "t2s-pump";
    static constexpr const char *kWriterThreadName = "t2s-writer";

    explicit TunPump(int tunFd);
    ~TunPump();
    std::shared_ptr<Tun2socks::TunWriter> writer() const { return mWriter; }
    void start(std::shared_ptr<Tun2socks::Tun2SocksBridge> tunnel);
    void stop();
    // The largest packet read from the device so far: beyond the MTU only when the device hands
    // over runs of the system's segments.
    qint64 largestRead() const { return mLargestRead.load(); }

private:
    int mTun;
    int mStop = -1;
    std::shared_ptr<Tun2socks::TunWriter> mWriter;
    std::shared_ptr<Tun2socks::Tun2SocksBridge> mTunnel;
    std::thread mThread;
    std::atomic<qint64> mLargestRead{0};
};

// HTTP/1.0 on one epoll thread inside a namespace: GET /bytes/<n> answers n pattern bytes; a
// PUT's body (Content-Length) is read and answered with its SHA-256 in hex for /digest, with
// "small\n" anywhere else; anything else gets "small\n". Every answer closes the connection.
class HttpTestServer {
public:
    HttpTestServer(const QString &ns, const std::vector<Tun2socks::IpEndpoint> &listen);
    ~HttpTestServer();
    bool listening() const { return mListening; }
    // The body /bytes/<n> answers (the same bytes every time).
    static QByteArray body(qsizetype size);

private:
    void loop(const std::vector<Tun2socks::IpEndpoint> &listen, std::promise<bool> *ready);

    std::thread mThread;
    int mStop = -1;
    bool mListening = false;
};

// A UDP service inside a namespace: an echo, or a DNS answerer that gives every A question
// 192.0.2.80.
class UdpTestResponder {
public:
    enum class Kind { Echo, Dns };
    UdpTestResponder(const QString &ns, const Tun2socks::IpEndpoint &at, Kind kind);
    ~UdpTestResponder();
    bool listening() const { return mListening; }

private:
    std::thread mThread;
    int mStop = -1;
    bool mListening = false;
};

} // namespace t2snet
