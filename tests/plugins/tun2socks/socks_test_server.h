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

    uint16_t port() const { return m_port; }
    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    // Bytes the server sends right after a successful CONNECT reply, in the same write.
    void setGreetingData(const QByteArray &data);

    std::vector<Request> requests() const;
    // The destination's end of the next accepted CONNECT (owned by the caller), or -1.
    int takeConnection(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int associationsOpened() const { return m_associationsOpened; }
    int associationsClosed() const { return m_associationsClosed; }
    std::vector<Tun2socks::IpEndpoint> datagramDestinations() const;

private:
    void acceptLoop();
    void serve(int fd);
    void serveAssociation(int control);
    void track(int fd);
    void untrack(int fd);

    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<Behaviour> m_behaviour{Behaviour::Accept};
    std::atomic<int> m_associationsOpened{0};
    std::atomic<int> m_associationsClosed{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_connectionReady;
    std::vector<std::thread> m_workers;
    std::set<int> m_open;
    std::deque<int> m_accepted;
    std::vector<Request> m_requests;
    std::vector<Tun2socks::IpEndpoint> m_datagramDestinations;
    QByteArray m_greetingData;
    bool m_stopping = false;
};

} // namespace t2stest
