#pragma once

// A SOCKS5 server on 127.0.0.1 for the bridge's tests. A CONNECT it accepts is not forwarded:
// the accepted socket itself becomes the destination's end and is handed to the test, which
// then plays the destination (reads, writes, half-closes, resets). A UDP association echoes
// every datagram back as if its destination had answered.

#include "ip_packet.h"
#include "socks5_handshake.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace t2stest {

class SocksTestServer {
public:
    enum class Behaviour {
        Accept,
        Refuse,         // reply "connection refused"
        Silent,         // read the greeting, never answer
        Garbage,        // answer with something that is not SOCKS5
        AuthenticationOnly, // accept only username/password
        CloseAfterGreeting,
    };

    struct Request {
        uint8_t command = 0;
        Tun2socks::IpEndpoint destination;
    };

    explicit SocksTestServer(int receiveBuffer = 0);
    ~SocksTestServer();

    uint16_t port() const { return mPort; }
    void setBehaviour(Behaviour behaviour) { mBehaviour = behaviour; }
    // Bytes the server sends right after a successful CONNECT reply, in the same write.
    void setGreetingData(const QByteArray &data);

    std::vector<Request> requests() const;
    // The destination's end of the next accepted CONNECT (owned by the caller), or -1.
    int takeConnection(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int associationsOpened() const { return mAssociationsOpened; }
    int associationsClosed() const { return mAssociationsClosed; }
    // Waits until at least n associations have closed.
    bool waitAssociationsClosed(int n, std::chrono::milliseconds timeout);
    std::vector<Tun2socks::IpEndpoint> datagramDestinations() const;

private:
    void acceptLoop();
    void serve(int fd);
    void serveAssociation(int control);
    void track(int fd);
    void untrack(int fd);

    int mListen = -1;
    int mStopPipe[2] = {-1, -1};
    uint16_t mPort = 0;
    std::atomic<Behaviour> mBehaviour{Behaviour::Accept};
    std::atomic<int> mAssociationsOpened{0};
    std::atomic<int> mAssociationsClosed{0};
    std::thread mAcceptor;
    mutable std::mutex mMutex;
    std::condition_variable mConnectionReady;
    std::condition_variable mAssociationClosed;
    std::vector<std::thread> mWorkers;
    std::set<int> mOpen;
    std::deque<int> mAccepted;
    std::vector<Request> mRequests;
    std::vector<Tun2socks::IpEndpoint> mDatagramDestinations;
    QByteArray mGreetingData;
    bool mStopping = false;
};

} // namespace t2stest
