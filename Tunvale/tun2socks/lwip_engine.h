#pragma once

// The engine's one thread: lwIP (built without an OS layer, third_party/lwip, so it runs
// single-threaded on this loop), every socket of every tunnel in one epoll set, lwIP's timers,
// and the packets the tunnels queue from other threads.

#include "ip_packet.h"
#include "lwip_bridge.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

Q_DECLARE_LOGGING_CATEGORY(lcTun2socks)

namespace Tun2socks::detail {

using EngineClock = std::chrono::steady_clock;

class TunnelCore;

socklen_t toSockaddr(const IpEndpoint &endpoint, sockaddr_storage *address);
IpEndpoint fromSockaddr(const sockaddr_storage &address);

class FdHandler {
public:
    virtual ~FdHandler() = default;
    virtual void onFdEvents(int tag, uint32_t events) = 0;
};

// One descriptor in the engine's epoll set; tag tells its owner which of its sockets fired.
struct FdWatch {
    FdHandler *handler = nullptr;
    int fd = -1;
    int tag = 0;
    uint32_t events = 0;
    bool registered = false;
};

// Something the engine deletes once the current loop iteration is over, so that events already
// fetched for it find it still there (closed).
class Retired {
public:
    virtual ~Retired() = default;
};

class LwipEngine {
public:
    static LwipEngine &instance();

    // Any thread. Runs job on the engine thread (starting it when needed) and waits; on the
    // engine thread itself it runs at once.
    void call(const std::function<void()> &job);
    // Any thread: runs job on the engine thread later.
    void post(std::function<void()> job);
    // Any thread: hands a packet to a tunnel.
    void enqueue(uint64_t tunnelId, QByteArray packet);
    bool isEngineThread() const;
    LwipEngineStats stats();

    // Engine thread only.
    void addTunnel(TunnelCore *core);
    void removeTunnel(TunnelCore *core);
    // Sets the events the watch wants (0 takes it out of the set).
    void setWatch(FdWatch &watch, uint32_t events);
    void closeWatched(FdWatch &watch, bool reset);
    void retire(std::unique_ptr<Retired> object);
    // Work that must wait until lwIP's current input or timer has returned (freeing a pcb its
    // own callback saw enter TIME-WAIT, for one).
    void afterLwip(std::function<void()> work);
    void runAfterLwip();
    // Every tunnel hands on what it held back for merging.
    void flushTunnels();
    EngineClock::time_point now() const { return mNow; }
    // A buffer for one read, reused by every socket; a few of lwIP's largest segments, so a
    // busy stream is read in fewer calls.
    char *scratch() { return mScratch.data(); }
    static constexpr size_t kScratchSize = 256 * 1024;
    static constexpr const char *kEngineThreadName = "tun2socks";

    // Sockets, counted for the statistics.
    int openSocket(int family, int type);
    void closeSocket(int fd, bool reset);

private:
    LwipEngine();
    void ensureRunning(); // mMutex held
    void loop();
    void wake();
    int nextTimeoutMs();
    void sweep();

    struct QueuedPacket {
        uint64_t tunnelId;
        QByteArray packet;
    };

    mutable std::mutex mMutex;
    std::thread mThread;
    bool mRunning = false;
    std::vector<std::function<void()>> mJobs;
    std::vector<QueuedPacket> mPackets;
    bool mWakePending = false;
    int mEpoll = -1;
    int mWakeFd = -1;

    // Engine thread.
    std::unordered_map<uint64_t, TunnelCore *> mTunnels;
    std::vector<QueuedPacket> mTakenPackets;
    std::vector<std::function<void()>> mTakenJobs;
    std::vector<std::unique_ptr<Retired>> mRetired;
    std::vector<std::function<void()>> mAfterLwip;
    std::vector<char> mScratch;
    EngineClock::time_point mNow;
    EngineClock::time_point mLastSweep;
    int mSockets = 0;
};

} // namespace Tun2socks::detail
