/*
 * Drives a non-blocking connect and SOCKS5 handshake as a small state machine fed by epoll events.
 * After start(), the socket is to be watched for what events() returns, and what fires goes to
 * onEvents(). The first writable event completes the connect and sends the greeting; later events
 * flush unsent bytes and feed replies to the handshake until it is done or a step reports a
 * failure.
 */
#include "socks5_dialer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

namespace Tun2socks::detail {

std::optional<QString> Socks5Dialer::start(LwipEngine &engine, const IpEndpoint &server,
                                           Socks5Handshake::Command command, const IpEndpoint &target,
                                           const StreamTuning &tuning) {
    mHandshake = Socks5Handshake(command, target);
    sockaddr_storage address;
    const socklen_t length = toSockaddr(server, &address);
    const int fd = engine.openSocket(address.ss_family, SOCK_STREAM);
    if (fd < 0)
        return QStringLiteral("no socket for the SOCKS server: ") + socketErrorText(errno);
    if (tuning.carriesData) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set before connect(), because the receive buffer's size bears on the window scale TCP
        // announces in its SYN.
        if (tuning.bufferBytes > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tuning.bufferBytes, sizeof tuning.bufferBytes);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &tuning.bufferBytes, sizeof tuning.bufferBytes);
        }
    }
    // Stored before connect(), so that after a failed connect the open socket can still be reached
    // through mWatch.
    mWatch.fd = fd;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 && errno != EINPROGRESS)
        return QStringLiteral("cannot reach the SOCKS server: ") + socketErrorText(errno);
    return std::nullopt;
}

uint32_t Socks5Dialer::events() const {
    if (!mConnected)
        return EPOLLOUT;
    // Write interest lasts only while bytes are unsent: an idle socket is nearly always writable,
    // and level-triggered epoll would keep waking the loop for it.
    return EPOLLIN | (mOut.isEmpty() ? 0u : uint32_t(EPOLLOUT));
}

std::optional<QString> Socks5Dialer::sendPending() {
    return socks5SendPending(mWatch.fd, &mOut);
}

Socks5Dialer::Step Socks5Dialer::onEvents(LwipEngine &engine, uint32_t events) {
    Step step;
    if (!mConnected) {
        step.failure = socks5ConnectFailure(mWatch.fd, events);
        if (step.failure || !(events & EPOLLOUT))
            return step;
        mConnected = true;
        mOut = Socks5Handshake::greeting();
        step.failure = sendPending();
        return step;
    }
    if (events & EPOLLOUT) {
        step.failure = sendPending();
        if (step.failure)
            return step;
    }
    if (!(events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
        return step;
    char *buffer = engine.scratch();
    QByteArray request;
    const Socks5Read reply = socks5ReadReply(mWatch.fd, buffer, LwipEngine::kScratchSize, mHandshake, &request);
    if (reply.failure || reply.received == 0) {
        step.failure = reply.failure;
        return step;
    }
    if (!request.isEmpty()) {
        // Appended, so the request follows any bytes of an earlier message that are still unsent.
        mOut += request;
        step.failure = sendPending();
        if (step.failure)
            return step;
    }
    if (mHandshake.state() == Socks5Handshake::State::Done) {
        step.done = true;
        // Bytes past the handshake already belong to the stream: with 1210 received and 10 used,
        // early starts at offset 10 and earlySize is 1200. It points into the engine's shared
        // scratch buffer, so it must be consumed before the next read reuses that.
        step.early = buffer + reply.used;
        step.earlySize = reply.received - reply.used;
    }
    return step;
}

} // namespace Tun2socks::detail
