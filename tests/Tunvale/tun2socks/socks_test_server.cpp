/*
 * A SOCKS5 server on a loopback port that plays a chosen behaviour and records what clients ask
 * for. One thread accepts connections and gives each a worker, which reads the greeting and
 * request and then answers, misbehaves or refuses. A successful connect is not relayed: its socket
 * is queued for the test to take and act as the remote end. A UDP association echoes datagrams
 * until its control connection ends. The mutex guards the records, the queue and the set of
 * sockets that shutdown must wake.
 */
#include "socks_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace t2stest {

namespace {

// Loops because a stream socket may return fewer bytes than asked for. End of stream, an error and
// a shutdown from the destructor all give false; a size of zero succeeds at once.
bool readExactly(int fd, void *buffer, size_t size) {
    auto *out = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void writeAll(int fd, const void *data, size_t size) {
    const auto *in = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        // With MSG_NOSIGNAL a client that has already gone makes the send fail instead of killing
        // the test process with SIGPIPE. The rest of the data is then dropped without telling the
        // caller.
        const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Reads the address and port that follow the type byte. Host names (type 3) give false, on which
// the caller drops the connection without a reply. On false the endpoint may be partly filled.
bool readAddress(int fd, uint8_t type, Tun2socks::IpEndpoint *endpoint) {
    uint8_t bytes[16];
    if (type == 1) {
        if (!readExactly(fd, bytes, 4))
            return false;
        endpoint->address = Tun2socks::IpAddress::v4(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                                     uint32_t(bytes[2]) << 8 | bytes[3]);
    } else if (type == 4) {
        if (!readExactly(fd, bytes, 16))
            return false;
        endpoint->address = Tun2socks::IpAddress::v6(bytes);
    } else {
        return false;
    }
    uint8_t port[2];
    if (!readExactly(fd, port, 2))
        return false;
    endpoint->port = uint16_t(port[0] << 8 | port[1]);
    return true;
}

QByteArray replyWith(uint8_t code, const sockaddr_in &bound) {
    QByteArray reply("\x05", 1);
    reply.append(char(code));
    reply.append('\0');
    reply.append('\x01');
    reply.append(reinterpret_cast<const char *>(&bound.sin_addr), 4);
    reply.append(reinterpret_cast<const char *>(&bound.sin_port), 2);
    return reply;
}

} // namespace

SocksTestServer::SocksTestServer(int receiveBuffer) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listening so that accepted sockets inherit it and the window offered in the TCP
    // handshake already reflects it.
    if (receiveBuffer > 0)
        setsockopt(mListen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(mListen, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(mListen, 512);
    // The bind asked for port 0, so the port the system picked has to be read back.
    socklen_t length = sizeof address;
    getsockname(mListen, reinterpret_cast<sockaddr *>(&address), &length);
    mPort = ntohs(address.sin_port);
    if (pipe2(mStopPipe, O_CLOEXEC) != 0)
        mStopPipe[0] = mStopPipe[1] = -1;
    // Started last, because the loop uses the listening socket and the pipe straight away.
    mAcceptor = std::thread([this] { acceptLoop(); });
}

SocksTestServer::~SocksTestServer() {
    {
        // Workers may be blocked in recv, and the shutdown wakes them. The lock is released before
        // the joins because workers need it to finish.
        std::lock_guard lock(mMutex);
        mStopping = true;
        for (int fd : mOpen)
            ::shutdown(fd, SHUT_RDWR);
    }
    const char stop = 's';
    [[maybe_unused]] const ssize_t n = ::write(mStopPipe[1], &stop, 1);
    // The acceptor goes first: once it has ended no worker can be added, so the list can be walked
    // without the lock. After the workers, nothing adds to the queue either, and the connections
    // no test took are closed.
    mAcceptor.join();
    for (std::thread &worker : mWorkers)
        worker.join();
    for (int fd : mAccepted)
        ::close(fd);
    ::close(mListen);
    ::close(mStopPipe[0]);
    ::close(mStopPipe[1]);
}

void SocksTestServer::setGreetingData(const QByteArray &data) {
    std::lock_guard lock(mMutex);
    mGreetingData = data;
}

std::vector<SocksTestServer::Request> SocksTestServer::requests() const {
    std::lock_guard lock(mMutex);
    return mRequests;
}

std::vector<Tun2socks::IpEndpoint> SocksTestServer::datagramDestinations() const {
    std::lock_guard lock(mMutex);
    return mDatagramDestinations;
}

// Hands over the oldest finished connection, or -1 on timeout. The caller then owns the
// descriptor, as the destructor closes only those still queued.
int SocksTestServer::takeConnection(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    if (!mConnectionReady.wait_for(lock, timeout, [this] { return !mAccepted.empty(); }))
        return -1;
    const int fd = mAccepted.front();
    mAccepted.pop_front();
    return fd;
}

void SocksTestServer::track(int fd) {
    std::lock_guard lock(mMutex);
    mOpen.insert(fd);
    // A socket registered after the destructor has walked the set would otherwise be missed, and
    // its worker could block the join forever.
    if (mStopping)
        ::shutdown(fd, SHUT_RDWR);
}

void SocksTestServer::untrack(int fd) {
    std::lock_guard lock(mMutex);
    mOpen.erase(fd);
}

void SocksTestServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{mListen, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop pipe is looked at before accepting, so a waiting connection cannot delay the
        // end.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        track(fd);
        std::lock_guard lock(mMutex);
        mWorkers.emplace_back([this, fd] { serve(fd); });
    }
}

void SocksTestServer::serve(int fd) {
    // Untracked before closing: the system may reuse the number at once, and the destructor could
    // then shut down an unrelated descriptor.
    const auto finish = [this, fd] {
        untrack(fd);
        ::close(fd);
    };
    uint8_t head[2];
    if (!readExactly(fd, head, 2) || head[0] != 5) {
        finish();
        return;
    }
    // The offered methods must be read to reach the request behind them, but their values are not
    // checked.
    std::vector<uint8_t> methods(head[1]);
    if (!readExactly(fd, methods.data(), methods.size())) {
        finish();
        return;
    }
    switch (mBehaviour.load()) {
    case Behaviour::Silent: {
        char sink[64];
        // Discards input without answering until the client closes or the destructor shuts the
        // socket down.
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        finish();
        return;
    }
    case Behaviour::Garbage:
        writeAll(fd, "HTTP/1.1 400 Bad Request\r\n\r\n", 28);
        finish();
        return;
    case Behaviour::AuthenticationOnly:
        writeAll(fd, "\x05\x02", 2);
        finish();
        return;
    case Behaviour::CloseAfterGreeting:
        finish();
        return;
    default:
        break;
    }
    writeAll(fd, "\x05\x00", 2);
    uint8_t request[4];
    Request recorded;
    if (!readExactly(fd, request, 4) || request[0] != 5 || !readAddress(fd, request[3], &recorded.destination)) {
        finish();
        return;
    }
    recorded.command = request[1];
    {
        // Recorded before any reply, so a client that has seen its answer, even a refusal, can
        // already be found in requests().
        std::lock_guard lock(mMutex);
        mRequests.push_back(recorded);
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mBehaviour.load() == Behaviour::Refuse) {
        const QByteArray reply = replyWith(5, bound);
        writeAll(fd, reply.constData(), size_t(reply.size()));
        finish();
        return;
    }
    if (recorded.command == 3) {
        serveAssociation(fd);
        finish();
        return;
    }
    // The greeting data goes out in the same write as the reply, so the client may receive both in
    // one read. The lock covers only the copy, not a send that could block.
    QByteArray reply = replyWith(0, bound);
    {
        std::lock_guard lock(mMutex);
        reply += mGreetingData;
    }
    writeAll(fd, reply.constData(), size_t(reply.size()));
    // From here the socket belongs to the queue and then to the test, so the destructor must no
    // longer shut it down through the set.
    untrack(fd);
    std::lock_guard lock(mMutex);
    if (mStopping) {
        ::close(fd);
        return;
    }
    mAccepted.push_back(fd);
    mConnectionReady.notify_all();
}

void SocksTestServer::serveAssociation(int control) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(udp, reinterpret_cast<sockaddr *>(&bound), sizeof bound);
    socklen_t length = sizeof bound;
    getsockname(udp, reinterpret_cast<sockaddr *>(&bound), &length);
    track(udp);
    ++mAssociationsOpened;
    // Like most servers: the relay's address in the reply is left for the client to infer.
    sockaddr_in unspecified = bound;
    unspecified.sin_addr.s_addr = 0;
    const QByteArray reply = replyWith(0, unspecified);
    writeAll(control, reply.constData(), size_t(reply.size()));
    // Larger than any UDP datagram, so none is truncated.
    std::vector<char> buffer(70000);
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {udp, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents) {
            char sink[64];
            // Bytes on the control connection mean nothing here and are discarded; its end or an
            // error ends the association.
            if (::recv(control, sink, sizeof sink, 0) <= 0)
                break;
        }
        if (fds[1].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from),
                                         &fromLength);
            // The shortest header, for IPv4, is 4 + 4 + 2 = 10 bytes. This also skips a failed
            // receive, where n is -1.
            if (n < 10)
                continue;
            Tun2socks::IpEndpoint destination;
            const int offset = Tun2socks::parseSocks5UdpHeader(buffer.data(), size_t(n), &destination);
            if (offset < 0)
                continue;
            {
                std::lock_guard lock(mMutex);
                mDatagramDestinations.push_back(destination);
            }
            // The same header back: the datagram seems to come from where it was sent.
            ::sendto(udp, buffer.data(), size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    }
    untrack(udp);
    ::close(udp);
    {
        // Counted after the relay socket is closed, and under the lock so that a waiter cannot
        // miss the change between its check and its sleep.
        std::lock_guard lock(mMutex);
        ++mAssociationsClosed;
    }
    mAssociationClosed.notify_all();
}

// `n` is a total since the server started, not a number of further closings, so a count already
// reached returns true at once.
bool SocksTestServer::waitAssociationsClosed(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    return mAssociationClosed.wait_for(lock, timeout, [this, n] { return mAssociationsClosed >= n; });
}

} // namespace t2stest
