#include "tcp_relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
}

namespace Tun2socks::detail {

namespace {

// Reads per readiness event, so one busy flow cannot starve the others.
constexpr int kRelayReadsPerEvent = 4;
constexpr int kRelayMaxIov = 32;
// IPv6 and TCP headers with every option, in front of a large segment.
constexpr int kRelayLargestHeaders = 40 + 60;
// m_toRemote's consumed front is dropped once it grows past this.
constexpr size_t kRelayCompactAfter = 64 * 1024;

err_t relayReceived(void *arg, tcp_pcb *, pbuf *p, err_t) {
    return static_cast<TcpRelay *>(arg)->onReceived(p);
}

err_t relaySent(void *arg, tcp_pcb *, u16_t) {
    return static_cast<TcpRelay *>(arg)->onSent();
}

void relayError(void *arg, err_t err) {
    if (arg)
        static_cast<TcpRelay *>(arg)->onLwipError(err);
}

} // namespace

TcpRelay::TcpRelay(TunnelCore &core, const TcpFlowKey &flow, const IpEndpoint &privateEndpoint)
    : m_core(core), m_flow(flow), m_private(privateEndpoint),
      m_handshake(Socks5Handshake::Command::Connect, flow.destination) {
    m_watch.handler = this;
    m_created = m_lastActivity = core.engine().now();
}

TcpRelay::~TcpRelay() {
    if (m_pcb) {
        detachPcb();
        tcp_abort(m_pcb);
        m_pcb = nullptr;
    }
    // The tunnel may be gone already (teardown): only the engine is used here.
    LwipEngine::instance().closeWatched(m_watch, true);
}

void TcpRelay::detachPcb() {
    if (!m_pcb)
        return;
    tcp_arg(m_pcb, nullptr);
    tcp_recv(m_pcb, nullptr);
    tcp_sent(m_pcb, nullptr);
    tcp_err(m_pcb, nullptr);
}

void TcpRelay::accept(tcp_pcb *pcb) {
    m_pcb = pcb;
    tcp_arg(pcb, this);
    tcp_recv(pcb, relayReceived);
    tcp_sent(pcb, relaySent);
    tcp_err(pcb, relayError);
    // Segments go out as the core hands them over; batching is the core's business.
    tcp_nagle_disable(pcb);
    m_phase = Phase::Connecting;
    touch();
    startSocks();
}

void TcpRelay::startSocks() {
    sockaddr_storage address;
    const socklen_t length = toSockaddr(m_core.socksServer(), &address);
    LwipEngine &engine = m_core.engine();
    const int fd = engine.openSocket(address.ss_family, SOCK_STREAM);
    if (fd < 0) {
        const QString why = QStringLiteral("no socket for the SOCKS server: ") + socketErrorText(errno);
        // Still inside lwIP's accept: the pcb may only go once lwIP has returned.
        engine.afterLwip([this, why] {
            if (m_phase == Phase::Connecting)
                failSocks(why);
        });
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (const int bytes = m_core.options().socketBufferBytes; bytes > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    m_watch.fd = fd;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 && errno != EINPROGRESS) {
        const QString why = QStringLiteral("cannot reach the SOCKS server: ") + socketErrorText(errno);
        engine.afterLwip([this, why] {
            if (m_phase == Phase::Connecting)
                failSocks(why);
        });
        return;
    }
    updateWatch();
}

void TcpRelay::onFdEvents(int, uint32_t events) {
    switch (m_phase) {
    case Phase::Connecting: {
        if (const auto why = socks5ConnectFailure(m_watch.fd, events)) {
            failSocks(*why);
            return;
        }
        if (!(events & EPOLLOUT))
            return;
        m_phase = Phase::Handshaking;
        m_handshakeOut = Socks5Handshake::greeting();
        sendHandshake();
        break;
    }
    case Phase::Handshaking:
        if (events & EPOLLOUT)
            sendHandshake();
        if (m_phase == Phase::Handshaking && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
            readHandshake();
        break;
    case Phase::Open:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            pumpToSystem();
        if (m_phase == Phase::Open && (events & EPOLLOUT))
            flushToRemote();
        break;
    case Phase::AwaitingAccept:
    case Phase::Closed:
        return;
    }
    updateWatch();
}

void TcpRelay::sendHandshake() {
    if (const auto why = socks5SendPending(m_watch.fd, &m_handshakeOut))
        failSocks(*why);
}

void TcpRelay::readHandshake() {
    char *buffer = m_core.engine().scratch();
    QByteArray request;
    const Socks5Read reply = socks5ReadReply(m_watch.fd, buffer, LwipEngine::kScratchSize, m_handshake, &request);
    if (reply.failure) {
        failSocks(*reply.failure);
        return;
    }
    if (reply.received == 0)
        return;
    if (!request.isEmpty()) {
        m_handshakeOut += request;
        sendHandshake();
        if (m_phase != Phase::Handshaking)
            return;
    }
    if (m_handshake.state() == Socks5Handshake::State::Done) {
        // Whatever followed the reply is the destination's first data.
        if (reply.used < reply.received)
            m_toSystem.assign(buffer + reply.used, reply.received - reply.used);
        open();
    }
}

void TcpRelay::open() {
    m_phase = Phase::Open;
    touch();
    if (m_pcb) {
        // Between lwIP and the system's stack lies a TUN device on this machine, not a path
        // whose queues need probing: open the congestion window to the whole send buffer
        // instead of growing it by two segments per ACK (the system acknowledges a merged
        // 64 KB packet at once, which would make slow start crawl).
        m_pcb->cwnd = std::max(m_pcb->cwnd, tcpwnd_size_t(TCP_SND_BUF));
        if (m_core.takesLargeSegments() && m_pcb->mss > 0) {
            // The writer hands runs of segments to a device that splits them at the system's
            // segment size, so lwIP may as well build segments of up to 64 KB: its work (a
            // buffer, a header, an output, a mapping) is per segment, not per byte.
            m_systemSegmentSize = m_pcb->mss;
            const int perRun = std::max(1, (kMaxTcpSegmentRunBytes - kRelayLargestHeaders) / m_systemSegmentSize);
            m_pcb->mss = u16_t(perRun * m_systemSegmentSize);
        }
    }
    flushToRemote();
    if (m_phase == Phase::Open)
        pumpToSystem();
}

void TcpRelay::failSocks(const QString &why) {
    m_core.logFlowFailure(QStringLiteral("TCP to %1: %2").arg(m_flow.destination.toString(), why));
    resetBoth();
}

size_t TcpRelay::lwipRoom() const {
    if (!m_pcb || tcp_sndqueuelen(m_pcb) >= TCP_SND_QUEUELEN)
        return 0;
    // Each segment takes a pbuf of the queue; do not offer more than the queue can hold.
    const size_t segments = size_t(TCP_SND_QUEUELEN - tcp_sndqueuelen(m_pcb));
    return std::min(size_t(tcp_sndbuf(m_pcb)), segments * tcp_mss(m_pcb));
}

long TcpRelay::queueToLwip(const char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t room = lwipRoom();
        if (room == 0)
            break;
        const auto chunk = u16_t(std::min({room, size - done, size_t(0xffff)}));
        const err_t err = tcp_write(m_pcb, data + done, chunk, TCP_WRITE_FLAG_COPY);
        if (err == ERR_MEM)
            break;
        if (err != ERR_OK) {
            resetBoth();
            return -1;
        }
        done += chunk;
    }
    return long(done);
}

void TcpRelay::pumpToSystem() {
    if (m_phase != Phase::Open || !m_pcb)
        return;
    if (!m_toSystem.empty()) {
        const long took = queueToLwip(m_toSystem.data(), m_toSystem.size());
        if (took < 0)
            return;
        m_toSystem.erase(0, size_t(took));
    }
    char *buffer = m_core.engine().scratch();
    for (int round = 0; m_toSystem.empty() && !m_remoteClosed && round < kRelayReadsPerEvent; ++round) {
        const size_t room = lwipRoom();
        if (room == 0)
            break;
        const ssize_t n = ::recv(m_watch.fd, buffer, std::min(room, LwipEngine::kScratchSize), 0);
        if (n > 0) {
            touch();
            const long took = queueToLwip(buffer, size_t(n));
            if (took < 0)
                return;
            if (took < n)
                m_toSystem.assign(buffer + took, size_t(n - took));
        } else if (n == 0) {
            m_remoteClosed = true;
        } else if (socketWouldBlock(errno)) {
            break;
        } else {
            // ECONNRESET and the like: the destination is gone, the system learns it by a RST.
            resetBoth();
            return;
        }
    }
    if (m_remoteClosed && m_toSystem.empty() && !m_systemShut) {
        tcp_shutdown(m_pcb, 0, 1);
        m_systemShut = true;
    }
    tcp_output(m_pcb);
    checkFinished();
}

void TcpRelay::acknowledgeToLwip(size_t bytes) {
    if (!m_pcb)
        return;
    while (bytes > 0) {
        const auto chunk = u16_t(std::min(bytes, size_t(0xffff)));
        tcp_recved(m_pcb, chunk);
        bytes -= chunk;
    }
}

void TcpRelay::flushToRemote() {
    if (m_phase != Phase::Open)
        return;
    if (m_watch.fd < 0) {
        // The socket is closed (both ways done, or the core reset it): nowhere to deliver.
        m_toRemote.clear();
        m_toRemoteOffset = 0;
        return;
    }
    while (m_toRemoteOffset < m_toRemote.size()) {
        const ssize_t n = ::send(m_watch.fd, m_toRemote.data() + m_toRemoteOffset, m_toRemote.size() - m_toRemoteOffset,
                                 MSG_NOSIGNAL);
        if (n > 0) {
            m_toRemoteOffset += size_t(n);
            acknowledgeToLwip(size_t(n));
            touch();
        } else if (n < 0 && socketWouldBlock(errno)) {
            break;
        } else {
            resetBoth();
            return;
        }
    }
    if (m_toRemoteOffset == m_toRemote.size()) {
        m_toRemote.clear();
        m_toRemoteOffset = 0;
    } else if (m_toRemoteOffset > kRelayCompactAfter) {
        m_toRemote.erase(0, m_toRemoteOffset);
        m_toRemoteOffset = 0;
    }
    if (m_systemClosed && m_toRemote.empty() && !m_remoteShut) {
        ::shutdown(m_watch.fd, SHUT_WR);
        m_remoteShut = true;
    }
    checkFinished();
}

signed char TcpRelay::onReceived(pbuf *p) {
    m_inLwipCallback = true;
    m_abortedInCallback = false;
    if (!p) {
        m_systemClosed = true;
        flushToRemote();
    } else {
        touch();
        const size_t total = p->tot_len;
        size_t sent = 0;
        if (m_phase == Phase::Open && m_toRemote.empty() && m_watch.fd >= 0) {
            // Straight from lwIP's buffers to the socket; what the socket refuses waits.
            iovec iov[kRelayMaxIov];
            int count = 0;
            for (pbuf *q = p; q && count < kRelayMaxIov; q = q->next)
                iov[count++] = iovec{q->payload, q->len};
            msghdr message{};
            message.msg_iov = iov;
            message.msg_iovlen = size_t(count);
            const ssize_t n = ::sendmsg(m_watch.fd, &message, MSG_NOSIGNAL);
            if (n < 0 && !socketWouldBlock(errno)) {
                pbuf_free(p);
                resetBoth();
                m_inLwipCallback = false;
                return ERR_ABRT;
            }
            sent = n > 0 ? size_t(n) : 0;
            acknowledgeToLwip(sent);
        }
        if (sent < total) {
            const size_t old = m_toRemote.size();
            m_toRemote.resize(old + total - sent);
            pbuf_copy_partial(p, m_toRemote.data() + old, u16_t(total - sent), u16_t(sent));
        }
        pbuf_free(p);
    }
    if (m_phase != Phase::Closed)
        updateWatch();
    m_inLwipCallback = false;
    return m_abortedInCallback ? ERR_ABRT : ERR_OK;
}

signed char TcpRelay::onSent() {
    touch();
    // Room opened in lwIP's send buffer. Refill it once the whole batch of the system's
    // packets is in: one read for many ACKs.
    if (!m_pumpQueued) {
        m_pumpQueued = true;
        m_core.engine().afterLwip([this] {
            m_pumpQueued = false;
            if (m_phase != Phase::Open)
                return;
            pumpToSystem();
            if (m_phase != Phase::Closed)
                updateWatch();
        });
    }
    return ERR_OK;
}

void TcpRelay::onLwipError(signed char err) {
    // lwIP has already freed the pcb.
    m_pcb = nullptr;
    if (m_phase == Phase::Closed)
        return;
    if (err == ERR_CLSD && m_phase == Phase::Open) {
        // Our FIN was the last word: the system has everything and has closed its side. What
        // it sent may still be on its way to the core.
        m_systemClosed = true;
        flushToRemote();
        checkFinished();
        if (m_phase != Phase::Closed)
            updateWatch();
        return;
    }
    m_core.engine().closeWatched(m_watch, true);
    finish();
}

void TcpRelay::checkFinished() {
    if (m_phase != Phase::Open)
        return;
    if (!m_pcb) {
        // lwIP is done with the system's side; finish once the core has what the system sent.
        if (m_toRemote.empty()) {
            m_core.engine().closeWatched(m_watch, !m_remoteShut);
            finish();
        }
        return;
    }
    const bool upDone = m_systemClosed && m_remoteShut;
    const bool downDone = m_remoteClosed && m_systemShut;
    if (!upDone || !downDone)
        return;
    m_core.engine().closeWatched(m_watch, false);
    if (m_pcb->state == TIME_WAIT) {
        // TIME-WAIT protects nothing on a lossless link but would keep the pcb and its mapping
        // for two minutes; free it once lwIP has sent its last ACK.
        if (m_inLwipCallback) {
            if (!m_releaseQueued) {
                m_releaseQueued = true;
                m_core.engine().afterLwip([this] { releaseTimeWait(); });
            }
        } else {
            releaseTimeWait();
        }
    }
    // Otherwise lwIP still waits for the system's last ACK: its error callback (ERR_CLSD) or
    // the sweep finishes the flow.
}

void TcpRelay::releaseTimeWait() {
    m_releaseQueued = false;
    if (m_phase == Phase::Closed || !m_pcb || m_pcb->state != TIME_WAIT)
        return;
    detachPcb();
    tcp_abort(m_pcb); // quiet in TIME-WAIT: no RST, the pcb is just freed
    m_pcb = nullptr;
    finish();
}

void TcpRelay::resetBoth() {
    if (m_pcb) {
        detachPcb();
        tcp_abort(m_pcb);
        m_pcb = nullptr;
        if (m_inLwipCallback)
            m_abortedInCallback = true;
    }
    m_core.engine().closeWatched(m_watch, true);
    finish();
}

void TcpRelay::abortQuietly() {
    resetBothWithoutFinish();
}

void TcpRelay::resetBothWithoutFinish() {
    if (m_pcb) {
        detachPcb();
        tcp_abort(m_pcb);
        m_pcb = nullptr;
    }
    m_core.engine().closeWatched(m_watch, true);
    m_phase = Phase::Closed;
}

void TcpRelay::finish() {
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    if (m_pcb) {
        detachPcb();
        tcp_abort(m_pcb);
        m_pcb = nullptr;
    }
    m_core.engine().closeWatched(m_watch, false);
    m_core.finishTcp(this);
}

void TcpRelay::sweep() {
    const auto now = m_core.engine().now();
    const LwipOptions &options = m_core.options();
    switch (m_phase) {
    case Phase::AwaitingAccept:
        if (now - m_created > options.handshakeTimeout)
            finish();
        return;
    case Phase::Connecting:
    case Phase::Handshaking:
        if (now - m_created > options.handshakeTimeout)
            failSocks(QStringLiteral("the SOCKS handshake timed out"));
        return;
    case Phase::Open: {
        if (m_pcb && m_pcb->state == TIME_WAIT && m_watch.fd < 0) {
            releaseTimeWait();
            return;
        }
        const auto idle = now - m_lastActivity;
        const bool halfClosed = m_systemClosed || m_remoteClosed;
        if (idle > options.tcpIdleTimeout || (halfClosed && idle > options.tcpHalfClosedTimeout)) {
            m_core.logFlowFailure(QStringLiteral("TCP to %1: closed after %2 ms idle")
                                      .arg(m_flow.destination.toString())
                                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(idle).count()));
            resetBoth();
        }
        return;
    }
    case Phase::Closed:
        return;
    }
}

void TcpRelay::updateWatch() {
    if (m_phase == Phase::Closed || m_watch.fd < 0)
        return;
    uint32_t events = 0;
    switch (m_phase) {
    case Phase::Connecting:
        events = EPOLLOUT;
        break;
    case Phase::Handshaking:
        events = EPOLLIN | (m_handshakeOut.isEmpty() ? 0u : uint32_t(EPOLLOUT));
        break;
    case Phase::Open:
        if (!m_remoteClosed && m_toSystem.empty() && lwipRoom() > 0)
            events |= EPOLLIN;
        if (m_toRemoteOffset < m_toRemote.size())
            events |= EPOLLOUT;
        break;
    default:
        break;
    }
    m_core.engine().setWatch(m_watch, events);
}

} // namespace Tun2socks::detail
