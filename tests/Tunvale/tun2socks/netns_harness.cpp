/*
 * Builds two network namespaces for testing a TUN-to-SOCKS bridge end to end: the client's default
 * route leads into a TUN device, while the server has loopback addresses for the test servers and
 * a v2ray SOCKS proxy. NetnsTopology::setUp() has to succeed before its TUN descriptor goes to a
 * TunPump, whose thread feeds packets to the bridge while TunDeviceWriter's thread writes queued
 * packets to the device. HttpTestServer and UdpTestResponder run on threads that first enter a
 * namespace. Pump and servers are stopped through an eventfd that is written and not read, so it
 * stays readable until the join.
 */
#include "netns_harness.h"

#include "tun_vnet.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>

namespace t2snet {

using Tun2socks::IpEndpoint;

namespace {

// setUp() also spells this name out in its ip commands, so a change here has to be made there too.
constexpr const char *kTunName = "t2s0";
// Keeps namespace names apart when one process makes several topologies. It is atomic, so
// topologies may be constructed on different threads.
std::atomic<int> gTopologyCount{0};

// The parsed address is dereferenced without a check, so only valid address literals may be passed
// in.
IpEndpoint harnessEndpoint(const char *address, uint16_t port) {
    IpEndpoint endpoint;
    endpoint.address = *Tun2socks::IpAddress::fromString(QString::fromLatin1(address));
    endpoint.port = port;
    return endpoint;
}

// Returns the length bind() needs for the family. The port is held in host order and swapped here:
// 8080 is 0x1f90 and goes out as the bytes 1f 90. Any family other than 6 is treated as IPv4.
socklen_t harnessSockaddr(const IpEndpoint &endpoint, sockaddr_storage *address) {
    std::memset(address, 0, sizeof *address);
    if (endpoint.address.family == 6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(endpoint.port);
        std::memcpy(&in6->sin6_addr, endpoint.address.bytes.data(), 16);
        return sizeof *in6;
    }
    auto *in4 = reinterpret_cast<sockaddr_in *>(address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(endpoint.port);
    std::memcpy(&in4->sin_addr, endpoint.address.bytes.data(), 4);
    return sizeof *in4;
}

// setns() moves only the calling thread, and nothing here moves it back, so this is called on
// threads made for the purpose. The descriptor is needed just for the switch; the thread stays in
// the namespace after it is closed.
bool enterNamespace(const QString &name) {
    const QByteArray path = "/var/run/netns/" + name.toLatin1();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

// The cyclic pattern /bytes/<n> is cut from: 64 MB long, so no window or buffer size lines up
// with its period.
const QByteArray &httpPattern() {
    // Built once, on first use, and shared by all servers and by body(). The fixed seed gives the
    // same bytes in each run, so a test can compare a download with body() without asking the
    // server.
    static const QByteArray pattern = [] {
        QByteArray bytes(64 << 20, Qt::Uninitialized);
        uint64_t state = 0x9e3779b97f4a7c15ull;
        auto *words = reinterpret_cast<uint64_t *>(bytes.data());
        // A 64-bit xorshift step per word: 64 << 20 bytes is 67108864, so 8388608 words are
        // filled.
        for (qsizetype i = 0; i < bytes.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        return bytes;
    }();
    return pattern;
}

// Builds a reply by echoing the query's id and first question. Type A questions get one fixed
// address record, other types get a successful reply with no records. An empty result means the
// query was too short to parse, and the caller then sends nothing.
QByteArray dnsAnswer(const char *query, ssize_t size) {
    if (size < 12)
        return {};
    ssize_t at = 12;
    // Steps over the name label by label, each being a length byte and that many characters. For
    // "a.b" the labels start at 12 and 14 and the closing zero is at 16, so the type is at 17 and
    // 18 and the question ends at 21.
    while (at < size && query[at] != 0)
        at += uint8_t(query[at]) + 1;
    // The zero byte, type and class take five bytes. This check also catches a label length that
    // carried the position past the end of the packet, so the reads below stay inside the query.
    if (at + 5 > size)
        return {};
    const ssize_t questionEnd = at + 5;
    const uint16_t type = uint16_t(uint8_t(query[at + 1]) << 8 | uint8_t(query[at + 2]));
    QByteArray answer(query, 2); // id
    // The lengths are given explicitly because these literals contain zero bytes, at which a plain
    // conversion would stop.
    answer += QByteArray("\x81\x80\x00\x01", 4);
    answer += type == 1 ? QByteArray("\x00\x01", 2) : QByteArray("\x00\x00", 2);
    answer += QByteArray("\x00\x00\x00\x00", 4);
    answer += QByteArray(query + 12, questionEnd - 12);
    // The record starts with a compression pointer, 0xc00c, that refers to the name at offset 12.
    // That is where the echoed question starts, so the reply's header has to stay 12 bytes long.
    if (type == 1)
        answer += QByteArray("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xc0\x00\x02\x50", 16);
    return answer;
}

// Like the tunnel process's writer: the bridge's thread only queues, another thread writes to
// the device (opened with a virtio-net header, so runs of segments go out as one write).
class TunDeviceWriter final : public Tun2socks::TunWriter {
public:
    // The thread starts in the constructor's body, when the mutex, the condition variable and the
    // queue already exist. The descriptor is borrowed: this class does not close it, so it has to
    // stay open until the destructor has joined the thread.
    explicit TunDeviceWriter(int fd) : mFd(fd) {
        mThread = std::thread([this] {
            pthread_setname_np(pthread_self(), TunPump::kWriterThreadName);
            run();
        });
    }
    ~TunDeviceWriter() override {
        {
            // The flag is set under the mutex so the writing thread cannot miss it between testing
            // its condition and going to sleep. Packets still queued at this point are dropped,
            // because run() tests the flag before it takes a batch.
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mReady.notify_all();
        mThread.join();
    }
    // Success means accepted, not written: the device write happens later on the other thread. A
    // lone packet travels as a run of one segment with segment size 0, and a null or empty packet
    // is ignored.
    bool write(const QByteArray *packet, qint64 *) override {
        if (packet && !packet->isEmpty())
            queue(Tun2socks::TcpSegmentRun{*packet, 0, 1, 0});
        return true;
    }
    bool acceptsSegmentRuns() const override { return true; }
    bool writeSegmentRun(const QByteArray &packet, int segmentSize, int segments, int headerLength) override {
        queue(Tun2socks::TcpSegmentRun{packet, segmentSize, segments, headerLength});
        return true;
    }
    // Nothing to do here, since the descriptor belongs to the topology and the thread ends in the
    // destructor.
    bool close() override { return true; }

private:
    void queue(Tun2socks::TcpSegmentRun run) {
        bool wake;
        {
            std::lock_guard lock(mMutex);
            mQueue.push_back(std::move(run));
            // The writing thread drains the whole queue once awake: wake it only from empty.
            wake = mQueue.size() == 1;
        }
        // Outside the lock, as the tunnel process's writer does: a thread woken under it would
        // only block on the mutex again.
        if (wake)
            mReady.notify_one();
    }

    void run() {
        std::deque<Tun2socks::TcpSegmentRun> batch;
        for (;;) {
            {
                std::unique_lock lock(mMutex);
                mReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
                if (mStopping)
                    return;
                // Trades the empty batch for the whole queue, so the lock is held for a moment
                // only and the bridge can go on queueing during the device writes.
                batch.swap(mQueue);
            }
            // A full device queue drops the packet, as a NIC would; TCP recovers.
            for (const Tun2socks::TcpSegmentRun &run : batch)
                Tun2socks::TunVnet::writeRun(mFd, run);
            // The batch has to be empty before the next swap, or packets already written would
            // return to the queue and go out twice.
            batch.clear();
        }
    }

    int mFd;
    std::mutex mMutex;
    std::condition_variable mReady;
    std::deque<Tun2socks::TcpSegmentRun> mQueue;
    bool mStopping = false;
    std::thread mThread;
};

} // namespace

// Returns the first unmet requirement, or an empty string when the harness can run, so a test can
// skip itself with the text as the reason.
QString netnsUnavailableReason() {
    if (geteuid() != 0)
        return QStringLiteral("needs root to create network namespaces and a TUN device");
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return QStringLiteral("/dev/net/tun is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("iproute2's ip is missing");
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
        return QStringLiteral("v2ray (the stand-in core) is missing");
    return {};
}

// Runs fn on a short-lived thread and waits for it, so the caller keeps its own namespace and fn
// may capture locals by reference. If the namespace cannot be entered, fn does not run and only a
// warning is printed; callers have to tell from their own results, as setUp() does with mTun.
void runInNamespace(const QString &name, const std::function<void()> &fn) {
    std::thread worker = threadInNamespace(name, fn);
    worker.join();
}

std::thread threadInNamespace(const QString &name, std::function<void()> fn) {
    return std::thread([name, fn = std::move(fn)] {
        if (!enterNamespace(name)) {
            qWarning("cannot enter network namespace %s", qPrintable(name));
            return;
        }
        fn();
    });
}

// Error output is merged into the result so that a failing command's message reaches the caller.
// On a timeout, or if the program cannot be started, the exit code keeps ToolResult's initial
// value; a crash gives -1.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Process id and counter together make the names unique on the machine: process 4321 gets
// t2s-c-4321-0 and t2s-s-4321-0 for its first topology, then the same with -1.
NetnsTopology::NetnsTopology() {
    const QString suffix = QStringLiteral("%1-%2").arg(getpid()).arg(gTopologyCount++);
    mClient = QStringLiteral("t2s-c-") + suffix;
    mServer = QStringLiteral("t2s-s-") + suffix;
}

// Also cleans up after a setUp() that failed halfway, as each step is guarded by what was really
// made. The core is stopped before its namespace is deleted, with five seconds to end by itself
// before it is killed.
NetnsTopology::~NetnsTopology() {
    if (mCore) {
        mCore->terminate();
        if (!mCore->waitForFinished(5000)) {
            mCore->kill();
            mCore->waitForFinished();
        }
    }
    if (mTun >= 0)
        ::close(mTun);
    if (mClientMade)
        runTool(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), mClient});
    if (mServerMade)
        runTool(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), mServer});
    if (!mConfigPath.isEmpty())
        QFile::remove(mConfigPath);
}

// Runs one ip command and fills in error only when it fails, with the command line and what ip
// printed. A success leaves an older message in place, which is why setUp() clears it after
// failures it tolerates.
bool NetnsTopology::run(const QStringList &arguments, QString *error) {
    const ToolResult result = runTool(QStringLiteral("ip"), arguments);
    if (result.exitCode != 0) {
        *error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(result.output));
        return false;
    }
    return true;
}

// These addresses have to match the ones setUp() puts on the server namespace's loopback device;
// otherwise the test servers cannot bind to them.
IpEndpoint NetnsTopology::httpEndpoint4() { return harnessEndpoint("10.201.0.1", 8080); }
IpEndpoint NetnsTopology::httpEndpoint6() { return harnessEndpoint("fd00:201::1", 8080); }
IpEndpoint NetnsTopology::echoEndpoint() { return harnessEndpoint("10.201.0.7", 7); }
IpEndpoint NetnsTopology::dnsEndpoint() { return harnessEndpoint("10.201.0.53", 53); }

// Returns false at the first step that is needed and fails, with the reason in error; the
// destructor removes what was made until then. Missing IPv6 is no failure and only leaves mIpv6
// false.
bool NetnsTopology::setUp(QString *error) {
    // Splits on spaces, so no argument may contain one. Empty parts are skipped, which lets the
    // pieces below be joined without care for double spaces.
    const auto ip = [this, error](const QString &line) {
        return run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), error);
    };
    if (!ip(QStringLiteral("netns add ") + mClient))
        return false;
    mClientMade = true;
    if (!ip(QStringLiteral("netns add ") + mServer))
        return false;
    mServerMade = true;

    // The TUN device is made by a thread inside the client namespace; the descriptor works from
    // anywhere.
    runInNamespace(mClient, [this] {
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        ifreq request{};
        // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
        // IFF_NO_PI leaves out the packet information prefix, and IFF_VNET_HDR puts a virtio-net
        // header before each packet, which both TunVnet's reader and its writer have to expect.
        request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
        if (ioctl(fd, TUNSETIFF, &request) != 0 || !Tun2socks::TunVnet::configure(fd) ||
            !Tun2socks::TunVnet::enableReadOffloads(fd)) {
            ::close(fd);
            return;
        }
        // Stored only when every step worked. runInNamespace() has joined this thread before mTun
        // is tested below, so no lock is needed.
        mTun = fd;
    });
    if (mTun < 0) {
        *error = QStringLiteral("could not create the TUN device in ") + mClient;
        return false;
    }
    const QString c = QStringLiteral("-n ") + mClient + QLatin1Char(' ');
    const QString s = QStringLiteral("-n ") + mServer + QLatin1Char(' ');
    // As the tunnel process routes into its device: cubic (else reno) for the local hop, whatever
    // the system's default congestion control.
    const auto tunnelRoute = [&](const QString &family) {
        const QString route = c + family + QStringLiteral("route add default dev t2s0");
        // Each attempt that fails leaves its message in error, so a later success has to clear it.
        // If all three fail, the message from the plain route remains.
        if (!ip(route + QStringLiteral(" congctl cubic")) && !ip(route + QStringLiteral(" congctl reno")) && !ip(route))
            return false;
        error->clear();
        return true;
    };
    // The order matters: the kernel refuses a route through a device that is down, so t2s0 is
    // brought up before tunnelRoute() runs.
    if (!ip(c + QStringLiteral("link set lo up")) || !ip(c + QStringLiteral("link set t2s0 mtu 1500 up")) ||
        !ip(c + QStringLiteral("addr add 10.200.0.2/24 dev t2s0")) ||
        !tunnelRoute(QString()) || !ip(s + QStringLiteral("link set lo up")) ||
        !ip(s + QStringLiteral("addr add 10.201.0.1/32 dev lo")) || !ip(s + QStringLiteral("addr add 10.201.0.7/32 dev lo")) ||
        !ip(s + QStringLiteral("addr add 10.201.0.53/32 dev lo")))
        return false;
    QString ignored;
    // The chain stops at the first failure, so mIpv6 is true only with addresses and route all in
    // place. With nodad the addresses are usable at once, without waiting for duplicate address
    // detection.
    mIpv6 = QFile::exists(QStringLiteral("/proc/sys/net/ipv6")) &&
             ip(c + QStringLiteral("-6 addr add fd00:200::2/64 dev t2s0 nodad")) &&
             tunnelRoute(QStringLiteral("-6 ")) &&
             ip(s + QStringLiteral("-6 addr add fd00:201::1/128 dev lo nodad"));
    if (!mIpv6)
        error->clear();

    mConfigPath = QDir::tempPath() + QStringLiteral("/t2s-core-%1.json").arg(mServer);
    QFile config(mConfigPath);
    if (!config.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the core's configuration");
        return false;
    }
    config.write(QStringLiteral(R"({"log":{"loglevel":"warning"},)"
                                R"("inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"socks",)"
                                R"("settings":{"auth":"noauth","udp":true,"ip":"127.0.0.1"}}],)"
                                R"("outbounds":[{"protocol":"freedom"}]})")
                     .arg(socksPort())
                     .toUtf8());
    // Closing flushes the text to disk, which has to happen before the core starts and reads it.
    config.close();
    mCore = std::make_unique<QProcess>();
    mCore->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mCore->setStandardOutputFile(QProcess::nullDevice());
    // Started inside the server namespace, so its loopback listener can be reached only from there
    // and its outgoing connections arrive at the test servers' addresses directly.
    mCore->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), mServer,
                                         QStringLiteral("v2ray"), QStringLiteral("-config"), mConfigPath});
    if (!mCore->waitForStarted(5000)) {
        *error = QStringLiteral("v2ray did not start");
        return false;
    }
    // Ready once its SOCKS port answers.
    bool ready = false;
    runInNamespace(mServer, [this, &ready] {
        // A started process may not be listening yet, so the port is tried up to 200 times with 50
        // ms between, about ten seconds in all. Each attempt takes a new socket, as one whose
        // connect() failed should not be used again.
        for (int attempt = 0; attempt < 200 && !ready; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(socksPort());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ready = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    if (!ready) {
        *error = QStringLiteral("v2ray's SOCKS inbound never answered");
        return false;
    }
    return true;
}

// Reading and writing share one descriptor, which the pump does not close; the topology that made
// it has to outlive the pump.
TunPump::TunPump(int tunFd) : mTun(tunFd), mWriter(std::make_shared<TunDeviceWriter>(tunFd)) {
    mStop = eventfd(0, EFD_CLOEXEC);
}

// The thread is joined before the eventfd is closed, or it could poll a descriptor number that has
// since been given to something else.
TunPump::~TunPump() {
    stop();
    ::close(mStop);
}

void TunPump::start(std::shared_ptr<Tun2socks::Tun2SocksBridge> tunnel) {
    mTunnel = std::move(tunnel);
    // Without O_NONBLOCK the inner read loop would hang once the device is empty and would not get
    // back to poll() to see the stop signal. The flag belongs to the shared open file, so
    // TunDeviceWriter's writes stop blocking as well.
    fcntl(mTun, F_SETFL, fcntl(mTun, F_GETFL) | O_NONBLOCK);
    mThread = std::thread([this] {
        pthread_setname_np(pthread_self(), kThreadName);
        Tun2socks::TunVnet::PacketReader reader;
        QByteArray packet;
        for (;;) {
            pollfd fds[2] = {{mTun, POLLIN, 0}, {mStop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            // Tested before the device, so a stop ends the thread even if packets keep arriving;
            // what is still queued in the device is left unread.
            if (fds[1].revents)
                return;
            // Everything the device has queued, then back to poll.
            for (ssize_t n; (n = reader.read(mTun, &packet)) > 0;) {
                // The load and the store happen on this one thread, so no compare-and-swap is
                // needed. Relaxed order is enough because the number does not announce any other
                // data.
                if (n > mLargestRead.load(std::memory_order_relaxed))
                    mLargestRead.store(n, std::memory_order_relaxed);
                // Handed over, not shared, so the engine can lend its bytes to lwIP as they are.
                mTunnel->write(std::exchange(packet, QByteArray()));
            }
        }
    });
}

// Can be called repeatedly or without start(): a thread that is not joinable makes it return at
// once, so the destructor may call it again after a test did.
void TunPump::stop() {
    if (!mThread.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(mStop, &one, sizeof one);
    mThread.join();
}

// Returns the bytes that /bytes/<size> sends, repeating the pattern as needed. For 70000000 it
// appends the full 67108864 bytes and then the first 2891136 again.
QByteArray HttpTestServer::body(qsizetype size) {
    const QByteArray &pattern = httpPattern();
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out.append(pattern.constData(), std::min(pattern.size(), size - out.size()));
    return out;
}

HttpTestServer::HttpTestServer(const QString &ns, const std::vector<IpEndpoint> &listen) {
    // Builds the pattern before the thread starts, so that the work does not count towards the ten
    // seconds allowed for listening.
    httpPattern();
    mStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<bool> ready;
    std::future<bool> listening = ready.get_future();
    mThread = threadInNamespace(ns, [this, listen, &ready] { loop(listen, &ready); });
    // If the namespace cannot be entered, loop() does not run and the promise stays unset; the
    // timeout turns that into mListening being false instead of a wait without end.
    mListening = listening.wait_for(std::chrono::seconds(10)) == std::future_status::ready && listening.get();
}

HttpTestServer::~HttpTestServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(mStop, &one, sizeof one);
    if (mThread.joinable())
        mThread.join();
    ::close(mStop);
}

// Serves all connections on one thread with level-triggered epoll, so a socket left half read or
// half written is simply reported again. It returns only once mStop becomes readable.
void HttpTestServer::loop(const std::vector<IpEndpoint> &listen, std::promise<bool> *ready) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> listeners;
    for (const IpEndpoint &at : listen) {
        sockaddr_storage address;
        const socklen_t length = harnessSockaddr(at, &address);
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 1024) != 0) {
            ::close(fd);
            continue;
        }
        listeners.push_back(fd);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    // An endpoint that could not be bound was skipped above, so the counts differ and the
    // constructor reports failure, though the others are still served.
    ready->set_value(listeners.size() == listen.size());
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;
    stopEvent.data.fd = mStop;
    epoll_ctl(epoll, EPOLL_CTL_ADD, mStop, &stopEvent);

    // Progress of one connection between events. A bodySize of -1 means no answer is chosen yet,
    // so input is still expected: body bytes while uploadLeft is above 0, otherwise the request
    // header. From 0 upwards, the connection only writes.
    struct Connection {
        QByteArray request;
        qint64 uploadLeft = 0; // body bytes of a PUT still to be read
        std::unique_ptr<QCryptographicHash> uploadHash; // PUT /digest only
        QByteArray header;
        qsizetype headerSent = 0;
        qint64 bodySize = -1;
        qint64 bodySent = 0;
        QByteArray smallBody;
    };
    std::map<int, Connection> connections;
    const QByteArray &pattern = httpPattern();
    // Erases the map entry too, so any reference to the connection is dead afterwards and callers
    // have to move on to the next event.
    const auto close = [&](int fd) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        connections.erase(fd);
    };
    epoll_event events[128];
    for (;;) {
        const int n = epoll_wait(epoll, events, 128, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == mStop) {
                for (auto &[open, connection] : connections)
                    ::close(open);
                for (int listener : listeners)
                    ::close(listener);
                ::close(epoll);
                return;
            }
            if (std::find(listeners.begin(), listeners.end(), fd) != listeners.end()) {
                // Takes every waiting connection; the listener is non-blocking, so accept4() fails
                // once none is left and ends the loop.
                for (;;) {
                    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (accepted < 0)
                        break;
                    connections[accepted] = Connection{};
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.fd = accepted;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &event);
                }
                continue;
            }
            auto it = connections.find(fd);
            if (it == connections.end())
                continue;
            Connection &connection = it->second;
            // The answer to an upload whose body is all in: its SHA-256 for /digest, else "small\n".
            const auto answerUpload = [&epoll, fd](Connection &upload) {
                upload.smallBody = upload.uploadHash ? upload.uploadHash->result().toHex() : QByteArray("small\n");
                upload.bodySize = upload.smallBody.size();
                upload.header = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(upload.bodySize) +
                                "\r\nConnection: close\r\n\r\n";
                epoll_event event{};
                event.events = EPOLLOUT;
                event.data.fd = fd;
                epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
            };
            if (connection.uploadLeft > 0) {
                static char sink[256 * 1024];
                // Reads no more than the declared body, so uploadLeft cannot go below zero here.
                const ssize_t got = ::recv(fd, sink, size_t(std::min<qint64>(sizeof sink, connection.uploadLeft)), 0);
                if (got <= 0) {
                    if (got == 0 || (errno != EAGAIN && errno != EINTR))
                        close(fd);
                    continue;
                }
                if (connection.uploadHash)
                    connection.uploadHash->addData(QByteArrayView(sink, got));
                connection.uploadLeft -= got;
                if (connection.uploadLeft > 0)
                    continue;
                // Goes on to the writing part below without waiting for an event, since the answer
                // will usually fit into the socket's buffer.
                answerUpload(connection);
            } else if (connection.bodySize < 0) {
                char buffer[4096];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    close(fd);
                    continue;
                }
                connection.request.append(buffer, got);
                // The header may arrive in pieces, so it is collected in request until the blank
                // line is there.
                const qsizetype headerEnd = connection.request.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    continue;
                const QList<QByteArray> words = connection.request.left(connection.request.indexOf('\r')).split(' ');
                const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
                if (words.value(0) == "PUT") {
                    const QByteArray lower = connection.request.left(headerEnd).toLower();
                    const qsizetype at = lower.indexOf("\r\ncontent-length:");
                    // The header's name is matched in lower case, and 17 is the length of the
                    // searched text with its leading line break. A missing header counts as length
                    // 0, which is answered at once.
                    const qint64 length =
                        at < 0 ? 0 : lower.mid(at + 17, lower.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
                    // Body bytes that came in the same reads as the header. With a length of 10
                    // and 4 bytes already here, uploadLeft becomes 6; the early bytes have to
                    // enter the hash first to keep the order.
                    const QByteArray early = connection.request.mid(headerEnd + 4, length);
                    if (path == "/digest") {
                        connection.uploadHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
                        connection.uploadHash->addData(early);
                    }
                    connection.uploadLeft = length - early.size();
                    if (connection.uploadLeft <= 0) {
                        connection.uploadLeft = 0;
                        answerUpload(connection);
                    }
                    continue;
                }
                if (path.startsWith("/bytes/")) {
                    // smallBody stays empty here, which is what makes the writing part take its
                    // bytes from the pattern. A path of /bytes/0 sends only the header.
                    connection.bodySize = path.mid(7).toLongLong();
                } else {
                    connection.smallBody = "small\n";
                    connection.bodySize = connection.smallBody.size();
                }
                connection.header = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(connection.bodySize) +
                                    "\r\nConnection: close\r\n\r\n";
                // From now on only room for writing is of interest; waiting for input as well
                // would wake the loop again and again for bytes nobody reads.
                epoll_event event{};
                event.events = EPOLLOUT;
                event.data.fd = fd;
                epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
            }
            // Writing: the header, then the body from the cyclic pattern.
            bool blocked = false;
            while (!blocked && connection.headerSent < connection.header.size()) {
                const ssize_t sent = ::send(fd, connection.header.constData() + connection.headerSent,
                                            size_t(connection.header.size() - connection.headerSent), MSG_NOSIGNAL);
                if (sent > 0)
                    connection.headerSent += sent;
                else
                    blocked = true;
            }
            while (!blocked && connection.bodySent < connection.bodySize) {
                const char *from;
                size_t length;
                if (!connection.smallBody.isEmpty()) {
                    from = connection.smallBody.constData() + connection.bodySent;
                    length = size_t(connection.bodySize - connection.bodySent);
                } else {
                    // The position in the pattern follows from the bytes sent so far, so a partial
                    // send resumes at the right place. After 67108864 bytes the offset is 0 again,
                    // as in body().
                    const qint64 offset = connection.bodySent % pattern.size();
                    from = pattern.constData() + offset;
                    length = size_t(std::min<qint64>(pattern.size() - offset, connection.bodySize - connection.bodySent));
                }
                const ssize_t sent = ::send(fd, from, length, MSG_NOSIGNAL);
                if (sent > 0)
                    connection.bodySent += sent;
                else
                    blocked = !(sent < 0 && errno == EINTR);
            }
            // A full socket buffer or an interrupted call keeps the connection, and the next
            // EPOLLOUT resumes from headerSent and bodySent. Other errors mean the peer is gone.
            if (blocked && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                close(fd);
                continue;
            }
            // Everything has been sent, and closing ends the answer, as its Connection: close
            // header announced.
            if (!blocked)
                close(fd);
        }
    }
}

// Answers datagrams on one thread, either with the same bytes or through dnsAnswer(). The
// constructor waits for the result of bind(), so a test that finds mListening true can send at
// once.
UdpTestResponder::UdpTestResponder(const QString &ns, const IpEndpoint &at, Kind kind) {
    mStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<bool> ready;
    std::future<bool> bound = ready.get_future();
    mThread = threadInNamespace(ns, [this, at, kind, &ready] {
        sockaddr_storage address;
        const socklen_t length = harnessSockaddr(at, &address);
        const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        ready.set_value(ok);
        char buffer[65536];
        // When bind() failed the loop is skipped, and the thread only closes its socket and ends.
        while (ok) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {mStop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                break;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0)
                continue;
            const QByteArray reply = kind == Kind::Echo ? QByteArray(buffer, n) : dnsAnswer(buffer, n);
            // Replies leave from the bound socket, so their source is the address the client sent
            // to. An empty reply is not sent: unreadable DNS queries and empty echo datagrams get
            // no answer.
            if (!reply.isEmpty())
                ::sendto(fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
        ::close(fd);
    });
    mListening = bound.wait_for(std::chrono::seconds(10)) == std::future_status::ready && bound.get();
}

// The eventfd is closed only after the join, as the thread polls it until then. A thread that
// failed to enter its namespace has already ended and is joined the same way.
UdpTestResponder::~UdpTestResponder() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(mStop, &one, sizeof one);
    if (mThread.joinable())
        mThread.join();
    ::close(mStop);
}

} // namespace t2snet
