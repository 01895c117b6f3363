#include "tcp_relay.h"

#include <netinet/in.h>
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
// mToRemote's consumed front is dropped once it grows past this.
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
    : mCore(core), mFlow(flow), mPrivate(privateEndpoint) {
    mWatch.handler = this;
    mCreated = mLastActivity = core.engine().now();
}

TcpRelay::~TcpRelay() {
    dropHeld();
    if (mPcb) {
        detachPcb();
        tcp_abort(mPcb);
        mPcb = nullptr;
    }
    // The tunnel may be gone already (teardown): only the engine is used here.
    LwipEngine::instance().closeWatched(mWatch, true);
}

void TcpRelay::detachPcb() {
    if (!mPcb)
        return;
    tcp_arg(mPcb, nullptr);
    tcp_recv(mPcb, nullptr);
    tcp_sent(mPcb, nullptr);
    tcp_err(mPcb, nullptr);
}

void TcpRelay::accept(tcp_pcb *pcb) {
    mPcb = pcb;
    tcp_arg(pcb, this);
    tcp_recv(pcb, relayReceived);
    tcp_sent(pcb, relaySent);
    tcp_err(pcb, relayError);
    // Segments go out as the core hands them over; batching is the core's business.
    tcp_nagle_disable(pcb);
    mPhase = Phase::Dialing;
    touch();
    startSocks();
}

void TcpRelay::startSocks() {
    const auto failure = mDialer.start(mCore.engine(), mCore.socksServer(), Socks5Handshake::Command::Connect,
                                       mFlow.destination, {true, mCore.options().socketBufferBytes});
    if (failure) {
        // Still inside lwIP's accept: the pcb may only go once lwIP has returned.
        mCore.engine().afterLwip([this, why = *failure] {
            if (mPhase == Phase::Dialing)
                failSocks(why);
        });
        return;
    }
    updateWatch();
}

void TcpRelay::onFdEvents(int, uint32_t events) {
    switch (mPhase) {
    case Phase::Dialing: {
        const Socks5Dialer::Step step = mDialer.onEvents(mCore.engine(), events);
        if (step.failure) {
            failSocks(*step.failure);
            return;
        }
        if (step.done) {
            // Whatever followed the reply is the destination's first data.
            if (step.earlySize > 0)
                mToSystem.assign(step.early, step.earlySize);
            open();
        }
        break;
    }
    case Phase::Open:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            pumpToSystem();
        if (mPhase == Phase::Open && (events & EPOLLOUT))
            flushToRemote();
        break;
    case Phase::AwaitingAccept:
    case Phase::Closed:
        return;
    }
    updateWatch();
}

void TcpRelay::open() {
    mPhase = Phase::Open;
    touch();
    if (mPcb) {
        // Between lwIP and the system's stack lies a TUN device on this machine, not a path
        // whose queues need probing: open the congestion window to the whole send buffer
        // instead of growing it by two segments per ACK (the system acknowledges a merged
        // 64 KB packet at once, which would make slow start crawl).
        mPcb->cwnd = std::max(mPcb->cwnd, tcpwnd_size_t(TCP_SND_BUF));
        if (mCore.takesLargeSegments() && mPcb->mss > 0) {
            // The writer hands runs of segments to a device that splits them at the system's
            // segment size, so lwIP may as well build segments of up to 64 KB: its work (a
            // buffer, a header, an output, a mapping) is per segment, not per byte.
            mSystemSegmentSize = mPcb->mss;
            const int perRun = std::max(1, (kMaxTcpSegmentRunBytes - kRelayLargestHeaders) / mSystemSegmentSize);
            mPcb->mss = u16_t(perRun * mSystemSegmentSize);
        }
    }
    flushToRemote();
    if (mPhase == Phase::Open)
        pumpToSystem();
}

void TcpRelay::failSocks(const QString &why) {
    mCore.logFlowFailure(QStringLiteral("TCP to %1: %2").arg(mFlow.destination.toString(), why));
    resetBoth();
}

size_t TcpRelay::lwipRoom() const {
    if (!mPcb || tcp_sndqueuelen(mPcb) >= TCP_SND_QUEUELEN)
        return 0;
    // Each segment takes a pbuf of the queue; do not offer more than the queue can hold.
    const size_t segments = size_t(TCP_SND_QUEUELEN - tcp_sndqueuelen(mPcb));
    return std::min(size_t(tcp_sndbuf(mPcb)), segments * tcp_mss(mPcb));
}

long TcpRelay::queueToLwip(const char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t room = lwipRoom();
        if (room == 0)
            break;
        // Whole segments per call where there is room for them: lwIP then builds each segment
        // in one go instead of topping up a part-filled one from the next call.
        size_t largest = 0xffff;
        if (const size_t mss = tcp_mss(mPcb); mss > 0 && mss <= largest)
            largest -= largest % mss;
        const auto chunk = u16_t(std::min({room, size - done, largest}));
        const err_t err = tcp_write(mPcb, data + done, chunk, TCP_WRITE_FLAG_COPY);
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
    if (mPhase != Phase::Open || !mPcb)
        return;
    if (!mToSystem.empty()) {
        const long took = queueToLwip(mToSystem.data(), mToSystem.size());
        if (took < 0)
            return;
        mToSystem.erase(0, size_t(took));
    }
    char *buffer = mCore.engine().scratch();
    for (int round = 0; mToSystem.empty() && !mRemoteClosed && round < kRelayReadsPerEvent; ++round) {
        const size_t room = lwipRoom();
        if (room == 0)
            break;
        const size_t want = std::min(room, LwipEngine::kScratchSize);
        const ssize_t n = ::recv(mWatch.fd, buffer, want, 0);
        if (n > 0) {
            touch();
            const long took = queueToLwip(buffer, size_t(n));
            if (took < 0)
                return;
            if (took < n)
                mToSystem.assign(buffer + took, size_t(n - took));
            // A short read emptied the socket: another would only say so (epoll reports more).
            if (size_t(n) < want)
                break;
        } else if (n == 0) {
            mRemoteClosed = true;
        } else if (socketWouldBlock(errno)) {
            break;
        } else {
            // ECONNRESET and the like: the destination is gone, the system learns it by a RST.
            resetBoth();
            return;
        }
    }
    if (mRemoteClosed && mToSystem.empty() && !mSystemShut) {
        tcp_shutdown(mPcb, 0, 1);
        mSystemShut = true;
    }
    tcp_output(mPcb);
    checkFinished();
}

void TcpRelay::acknowledgeToLwip(size_t bytes) {
    if (!mPcb)
        return;
    while (bytes > 0) {
        const auto chunk = u16_t(std::min(bytes, size_t(0xffff)));
        tcp_recved(mPcb, chunk);
        bytes -= chunk;
    }
}

void TcpRelay::flushToRemote() {
    if (mPhase != Phase::Open)
        return;
    if (mWatch.fd < 0) {
        // The socket is closed (both ways done, or the core reset it): nowhere to deliver.
        dropHeld();
        mToRemote.clear();
        mToRemoteOffset = 0;
        return;
    }
    // What lwIP handed over comes first: mToRemote only fills once it could not be sent.
    sendHeld();
    if (mPhase != Phase::Open)
        return;
    while (mToRemoteOffset < mToRemote.size()) {
        const ssize_t n = ::send(mWatch.fd, mToRemote.data() + mToRemoteOffset, mToRemote.size() - mToRemoteOffset,
                                 MSG_NOSIGNAL);
        if (n > 0) {
            mToRemoteOffset += size_t(n);
            acknowledgeToLwip(size_t(n));
            touch();
        } else if (n < 0 && socketWouldBlock(errno)) {
            break;
        } else {
            resetBoth();
            return;
        }
    }
    if (mToRemoteOffset == mToRemote.size()) {
        mToRemote.clear();
        mToRemoteOffset = 0;
    } else if (mToRemoteOffset > kRelayCompactAfter) {
        mToRemote.erase(0, mToRemoteOffset);
        mToRemoteOffset = 0;
    }
    if (mSystemClosed && mToRemote.empty() && !mRemoteShut) {
        ::shutdown(mWatch.fd, SHUT_WR);
        mRemoteShut = true;
    }
    checkFinished();
}

signed char TcpRelay::onReceived(pbuf *p) {
    mInLwipCallback = true;
    mAbortedInCallback = false;
    if (!p) {
        mSystemClosed = true;
        flushToRemote();
    } else {
        touch();
        if (p->tot_len == 0) {
            pbuf_free(p);
        } else if (mPhase == Phase::Open && mToRemote.empty() && mWatch.fd >= 0) {
            // Straight from lwIP's buffers to the socket, once per batch: the reader hands over
            // several of the system's packets at a time, and one send (and one window update
            // to the system) for all of them costs less than one each.
            mHeld.push_back(p);
            if (!mSendQueued) {
                mSendQueued = true;
                mCore.engine().afterLwip([this] {
                    mSendQueued = false;
                    sendHeld();
                    if (mPhase != Phase::Closed)
                        updateWatch();
                });
            }
        } else {
            const size_t old = mToRemote.size();
            mToRemote.resize(old + p->tot_len);
            pbuf_copy_partial(p, mToRemote.data() + old, p->tot_len, 0);
            pbuf_free(p);
        }
    }
    if (mPhase != Phase::Closed)
        updateWatch();
    mInLwipCallback = false;
    return mAbortedInCallback ? ERR_ABRT : ERR_OK;
}

void TcpRelay::sendHeld() {
    if (mHeld.empty())
        return;
    if (mPhase != Phase::Open || mWatch.fd < 0) {
        dropHeld();
        return;
    }
    while (!mHeld.empty()) {
        iovec iov[kRelayMaxIov];
        int count = 0;
        size_t skip = mHeldOffset;
        for (size_t i = 0; i < mHeld.size() && count < kRelayMaxIov; ++i) {
            for (pbuf *q = mHeld[i]; q && count < kRelayMaxIov; q = q->next) {
                if (skip >= q->len) {
                    skip -= q->len;
                    continue;
                }
                iov[count++] = iovec{static_cast<char *>(q->payload) + skip, size_t(q->len) - skip};
                skip = 0;
            }
        }
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(mWatch.fd, &message, MSG_NOSIGNAL);
        if (n < 0 && socketWouldBlock(errno))
            break;
        if (n <= 0) {
            resetBoth();
            return;
        }
        acknowledgeToLwip(size_t(n));
        touch();
        size_t sent = mHeldOffset + size_t(n);
        while (!mHeld.empty() && sent >= mHeld.front()->tot_len) {
            sent -= mHeld.front()->tot_len;
            pbuf_free(mHeld.front());
            mHeld.erase(mHeld.begin());
        }
        mHeldOffset = sent;
    }
    // The socket is full: the rest waits in mToRemote for EPOLLOUT, still unacknowledged.
    for (pbuf *p : mHeld) {
        const size_t old = mToRemote.size();
        const size_t rest = p->tot_len - mHeldOffset;
        mToRemote.resize(old + rest);
        pbuf_copy_partial(p, mToRemote.data() + old, u16_t(rest), u16_t(mHeldOffset));
        pbuf_free(p);
        mHeldOffset = 0;
    }
    mHeld.clear();
    mHeldOffset = 0;
}

void TcpRelay::dropHeld() {
    for (pbuf *p : mHeld)
        pbuf_free(p);
    mHeld.clear();
    mHeldOffset = 0;
}

signed char TcpRelay::onSent() {
    touch();
    // Room opened in lwIP's send buffer. Refill it once the whole batch of the system's
    // packets is in: one read for many ACKs.
    if (!mPumpQueued) {
        mPumpQueued = true;
        mCore.engine().afterLwip([this] {
            mPumpQueued = false;
            if (mPhase != Phase::Open)
                return;
            pumpToSystem();
            if (mPhase != Phase::Closed)
                updateWatch();
        });
    }
    return ERR_OK;
}

void TcpRelay::onLwipError(signed char err) {
    // lwIP has already freed the pcb.
    mPcb = nullptr;
    if (mPhase == Phase::Closed)
        return;
    if (err == ERR_CLSD && mPhase == Phase::Open) {
        // Our FIN was the last word: the system has everything and has closed its side. What
        // it sent may still be on its way to the core.
        mSystemClosed = true;
        flushToRemote();
        checkFinished();
        if (mPhase != Phase::Closed)
            updateWatch();
        return;
    }
    mCore.engine().closeWatched(mWatch, true);
    finish();
}

void TcpRelay::checkFinished() {
    if (mPhase != Phase::Open)
        return;
    if (!mPcb) {
        // lwIP is done with the system's side; finish once the core has what the system sent.
        if (mToRemote.empty() && mHeld.empty()) {
            mCore.engine().closeWatched(mWatch, !mRemoteShut);
            finish();
        }
        return;
    }
    const bool upDone = mSystemClosed && mRemoteShut;
    const bool downDone = mRemoteClosed && mSystemShut;
    if (!upDone || !downDone)
        return;
    mCore.engine().closeWatched(mWatch, false);
    if (mPcb->state == TIME_WAIT) {
        // TIME-WAIT protects nothing on a lossless link but would keep the pcb and its mapping
        // for two minutes; free it once lwIP has sent its last ACK.
        if (mInLwipCallback) {
            if (!mReleaseQueued) {
                mReleaseQueued = true;
                mCore.engine().afterLwip([this] { releaseTimeWait(); });
            }
        } else {
            releaseTimeWait();
        }
    }
    // Otherwise lwIP still waits for the system's last ACK: its error callback (ERR_CLSD) or
    // the sweep finishes the flow.
}

void TcpRelay::releaseTimeWait() {
    mReleaseQueued = false;
    if (mPhase == Phase::Closed || !mPcb || mPcb->state != TIME_WAIT)
        return;
    detachPcb();
    tcp_abort(mPcb); // quiet in TIME-WAIT: no RST, the pcb is just freed
    mPcb = nullptr;
    finish();
}

void TcpRelay::resetBoth() {
    dropHeld();
    if (mPcb) {
        detachPcb();
        tcp_abort(mPcb);
        mPcb = nullptr;
        if (mInLwipCallback)
            mAbortedInCallback = true;
    }
    mCore.engine().closeWatched(mWatch, true);
    finish();
}

void TcpRelay::abortQuietly() {
    resetBothWithoutFinish();
}

void TcpRelay::resetBothWithoutFinish() {
    dropHeld();
    if (mPcb) {
        detachPcb();
        tcp_abort(mPcb);
        mPcb = nullptr;
    }
    mCore.engine().closeWatched(mWatch, true);
    mPhase = Phase::Closed;
}

void TcpRelay::finish() {
    if (mPhase == Phase::Closed)
        return;
    mPhase = Phase::Closed;
    dropHeld();
    if (mPcb) {
        detachPcb();
        tcp_abort(mPcb);
        mPcb = nullptr;
    }
    mCore.engine().closeWatched(mWatch, false);
    mCore.finishTcp(this);
}

void TcpRelay::sweep() {
    const auto now = mCore.engine().now();
    const LwipOptions &options = mCore.options();
    switch (mPhase) {
    case Phase::AwaitingAccept:
        if (now - mCreated > options.handshakeTimeout)
            finish();
        return;
    case Phase::Dialing:
        if (now - mCreated > options.handshakeTimeout)
            failSocks(QStringLiteral("the SOCKS handshake timed out"));
        return;
    case Phase::Open: {
        if (mPcb && mPcb->state == TIME_WAIT && mWatch.fd < 0) {
            releaseTimeWait();
            return;
        }
        const auto idle = now - mLastActivity;
        const bool halfClosed = mSystemClosed || mRemoteClosed;
        if (idle > options.tcpIdleTimeout || (halfClosed && idle > options.tcpHalfClosedTimeout)) {
            mCore.logFlowFailure(QStringLiteral("TCP to %1: closed after %2 ms idle")
                                      .arg(mFlow.destination.toString())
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
    if (mPhase == Phase::Closed || mWatch.fd < 0)
        return;
    uint32_t events = 0;
    switch (mPhase) {
    case Phase::Dialing:
        events = mDialer.events();
        break;
    case Phase::Open:
        if (!mRemoteClosed && mToSystem.empty() && lwipRoom() > 0)
            events |= EPOLLIN;
        if (mToRemoteOffset < mToRemote.size())
            events |= EPOLLOUT;
        break;
    default:
        break;
    }
    mCore.engine().setWatch(mWatch, events);
}

} // namespace Tun2socks::detail
