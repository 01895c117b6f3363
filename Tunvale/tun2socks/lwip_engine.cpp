#include "lwip_engine.h"

#include "tunnel_core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

extern "C" {
#include "lwip/init.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
}

Q_LOGGING_CATEGORY(lcTun2socks, "tun2socks")

namespace Tun2socks::detail {

namespace {

constexpr int kMaxEventsPerWait = 256;
constexpr size_t kKeptQueueCapacity = 4096;
constexpr int kMallocTrimThreshold = 32 << 20;
constexpr auto kLongestSweepInterval = std::chrono::milliseconds(1000);
constexpr auto kShortestSweepInterval = std::chrono::milliseconds(10);

// Every flow holds one or two sockets: take the hard limit, not the 1024 of a login shell.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            qCWarning(lcTun2socks) << "could not raise the descriptor limit:" << std::strerror(errno);
    }
}

int countPcbs(tcp_pcb *list) {
    int n = 0;
    for (tcp_pcb *pcb = list; pcb; pcb = pcb->next)
        ++n;
    return n;
}

int countLwipPcbs() {
    int n = countPcbs(tcp_active_pcbs) + countPcbs(tcp_tw_pcbs) + countPcbs(tcp_bound_pcbs);
    for (tcp_pcb_listen *pcb = tcp_listen_pcbs.listen_pcbs; pcb; pcb = pcb->next)
        ++n;
    return n;
}

} // namespace

socklen_t toSockaddr(const IpEndpoint &endpoint, sockaddr_storage *address) {
    std::memset(address, 0, sizeof *address);
    if (endpoint.address.family == 6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(endpoint.port);
        std::memcpy(&in6->sin6_addr, endpoint.address.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto *in4 = reinterpret_cast<sockaddr_in *>(address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(endpoint.port);
    std::memcpy(&in4->sin_addr, endpoint.address.bytes.data(), 4);
    return sizeof(sockaddr_in);
}

IpEndpoint fromSockaddr(const sockaddr_storage &address) {
    IpEndpoint endpoint;
    if (address.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        endpoint.address = IpAddress::v6(reinterpret_cast<const uint8_t *>(&in6->sin6_addr));
        endpoint.port = ntohs(in6->sin6_port);
    } else if (address.ss_family == AF_INET) {
        const auto *in4 = reinterpret_cast<const sockaddr_in *>(&address);
        endpoint.address = IpAddress::v4(ntohl(in4->sin_addr.s_addr));
        endpoint.port = ntohs(in4->sin_port);
    }
    return endpoint;
}

LwipEngine &LwipEngine::instance() {
    // Never destroyed: lwIP's state is the process's, and a tunnel left up at exit must not find
    // its engine gone.
    static LwipEngine *engine = new LwipEngine;
    return *engine;
}

LwipEngine::LwipEngine() : mScratch(kScratchSize) {
    // A bulk download allocates and frees lwIP's segments in waves of megabytes (a window
    // acknowledged at once). With glibc's default 128 KB trim threshold every wave hands the
    // pages back to the kernel and faults them in again, which cost a quarter of the engine's
    // time; keep up to this much free memory instead. Peak memory is unchanged.
    mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mEpoll < 0 || mWakeFd < 0)
        qFatal("tun2socks: cannot create the engine's epoll set: %s", std::strerror(errno));
    // Edge-triggered: every write to the eventfd reports once, whatever its counter, so the loop
    // never reads it (a system call per wake-up saved; the counter cannot fill in 2^64 writes).
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;
    event.data.ptr = nullptr; // the wake-up descriptor
    epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeFd, &event);
    raiseDescriptorLimit();
}

namespace {
thread_local bool tlOnEngineThread = false;
}

bool LwipEngine::isEngineThread() const {
    return tlOnEngineThread;
}

void LwipEngine::ensureRunning() {
    if (mRunning)
        return;
    // The previous thread has left its loop for good (it cleared mRunning under the mutex).
    if (mThread.joinable())
        mThread.join();
    mRunning = true;
    mThread = std::thread([this] {
        tlOnEngineThread = true;
        // Named, so the bridge's share of the CPU shows in top -H and in the benchmark.
        pthread_setname_np(pthread_self(), kEngineThreadName);
        loop();
    });
}

void LwipEngine::wake() {
    const uint64_t one = 1;
    if (write(mWakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        qCWarning(lcTun2socks) << "engine wake-up failed:" << std::strerror(errno);
}

void LwipEngine::call(const std::function<void()> &job) {
    if (isEngineThread()) {
        job();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lock(mMutex);
        mJobs.push_back([&job, &done] {
            job();
            done.set_value();
        });
        ensureRunning();
        if (!mWakePending) {
            mWakePending = true;
            wake();
        }
    }
    finished.wait();
}

void LwipEngine::post(std::function<void()> job) {
    std::lock_guard lock(mMutex);
    mJobs.push_back(std::move(job));
    ensureRunning();
    if (!mWakePending) {
        mWakePending = true;
        wake();
    }
}

void LwipEngine::enqueue(uint64_t tunnelId, QByteArray packet) {
    std::lock_guard lock(mMutex);
    mPackets.push_back({tunnelId, std::move(packet)});
    ensureRunning();
    if (!mWakePending) {
        mWakePending = true;
        wake();
    }
}

LwipEngineStats LwipEngine::stats() {
    LwipEngineStats result;
    const auto count = [this, &result] {
        result.tunnels = int(mTunnels.size());
        for (const auto &[id, core] : mTunnels) {
            result.tcpConnections += core->tcpConnectionCount();
            result.udpFlows += core->udpFlowCount();
        }
        result.sockets = mSockets;
        result.lwipPcbs = countLwipPcbs();
    };
    {
        std::unique_lock lock(mMutex);
        if (!mRunning) {
            // Nothing else touches lwIP while the loop is down, and the lock keeps it down.
            count();
            return result;
        }
    }
    call(count);
    return result;
}

void LwipEngine::addTunnel(TunnelCore *core) {
    mTunnels[core->id()] = core;
}

void LwipEngine::removeTunnel(TunnelCore *core) {
    mTunnels.erase(core->id());
}

void LwipEngine::setWatch(FdWatch &watch, uint32_t events) {
    if (watch.fd < 0)
        return;
    if (events == 0) {
        if (watch.registered) {
            epoll_ctl(mEpoll, EPOLL_CTL_DEL, watch.fd, nullptr);
            watch.registered = false;
        }
        watch.events = 0;
        return;
    }
    if (watch.registered && watch.events == events)
        return;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &watch;
    if (epoll_ctl(mEpoll, watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, watch.fd, &event) == 0) {
        watch.registered = true;
        watch.events = events;
    } else {
        qCWarning(lcTun2socks) << "epoll_ctl failed:" << std::strerror(errno);
    }
}

void LwipEngine::closeWatched(FdWatch &watch, bool reset) {
    if (watch.fd < 0)
        return;
    setWatch(watch, 0);
    closeSocket(watch.fd, reset);
    watch.fd = -1;
}

int LwipEngine::openSocket(int family, int type) {
    const int fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0)
        ++mSockets;
    return fd;
}

void LwipEngine::closeSocket(int fd, bool reset) {
    if (fd < 0)
        return;
    if (reset) {
        // A zero linger turns the close into a RST, so the far side learns the flow died.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
    --mSockets;
}

void LwipEngine::retire(std::unique_ptr<Retired> object) {
    mRetired.push_back(std::move(object));
}

void LwipEngine::afterLwip(std::function<void()> work) {
    mAfterLwip.push_back(std::move(work));
}

void LwipEngine::runAfterLwip() {
    while (!mAfterLwip.empty()) {
        auto work = std::move(mAfterLwip);
        mAfterLwip.clear();
        for (auto &item : work)
            item();
    }
}

void LwipEngine::flushTunnels() {
    for (const auto &[id, core] : mTunnels)
        core->flushToSystem();
}

int LwipEngine::nextTimeoutMs() {
    auto interval = kLongestSweepInterval;
    for (const auto &[id, core] : mTunnels)
        interval = std::min(interval, core->sweepInterval());
    interval = std::max(interval, std::chrono::milliseconds(kShortestSweepInterval));
    const auto untilSweep = std::chrono::duration_cast<std::chrono::milliseconds>(mLastSweep + interval - EngineClock::now());
    long long timeout = std::max<long long>(0, untilSweep.count() + 1);
    const u32_t lwipSleep = sys_timeouts_sleeptime();
    if (lwipSleep != SYS_TIMEOUTS_SLEEPTIME_INFINITE)
        timeout = std::min<long long>(timeout, lwipSleep);
    return int(timeout);
}

void LwipEngine::sweep() {
    auto interval = kLongestSweepInterval;
    for (const auto &[id, core] : mTunnels)
        interval = std::min(interval, core->sweepInterval());
    if (mNow - mLastSweep < interval)
        return;
    mLastSweep = mNow;
    std::vector<TunnelCore *> cores;
    cores.reserve(mTunnels.size());
    for (const auto &[id, core] : mTunnels)
        cores.push_back(core);
    for (TunnelCore *core : cores)
        core->sweep();
    runAfterLwip();
}

void LwipEngine::loop() {
    static std::once_flag lwipStarted;
    std::call_once(lwipStarted, [] { lwip_init(); });
    mNow = EngineClock::now();
    mLastSweep = mNow;
    epoll_event events[kMaxEventsPerWait];
    for (;;) {
        const int timeout = nextTimeoutMs();
        const int n = epoll_wait(mEpoll, events, kMaxEventsPerWait, timeout);
        if (n < 0 && errno != EINTR)
            qCWarning(lcTun2socks) << "epoll_wait failed:" << std::strerror(errno);
        mNow = EngineClock::now();
        for (int i = 0; i < n; ++i) {
            auto *watch = static_cast<FdWatch *>(events[i].data.ptr);
            if (!watch)
                continue; // the wake-up: what it announced is picked up below

            if (watch->fd >= 0 && watch->handler)
                watch->handler->onFdEvents(watch->tag, events[i].events);
        }
        runAfterLwip();
        flushTunnels();

        // Swapped with vectors that keep their capacity, so queueing (under the lock the
        // reader's thread takes per packet) does not allocate.
        std::vector<QueuedPacket> &packets = mTakenPackets;
        std::vector<std::function<void()>> &jobs = mTakenJobs;
        {
            std::lock_guard lock(mMutex);
            packets.swap(mPackets);
            jobs.swap(mJobs);
            mWakePending = false;
        }
        for (QueuedPacket &queued : packets) {
            const auto it = mTunnels.find(queued.tunnelId);
            if (it == mTunnels.end())
                continue;
            it->second->input(queued.packet);
        }
        runAfterLwip();
        flushTunnels();
        packets.clear();
        if (packets.capacity() > kKeptQueueCapacity)
            packets = {}; // a burst's queue is not kept for good
        for (auto &job : jobs) {
            job();
            runAfterLwip();
        }
        jobs.clear();

        sys_check_timeouts();
        runAfterLwip();
        sweep();
        flushTunnels();
        mRetired.clear();

        std::lock_guard lock(mMutex);
        if (mTunnels.empty() && mJobs.empty() && mPackets.empty()) {
            mRunning = false;
            return;
        }
    }
}

} // namespace Tun2socks::detail
