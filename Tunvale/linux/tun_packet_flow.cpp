/*
 * Moves IP packets between a TUN descriptor and the program, reading on a thread of its own and
 * writing on the caller's. Reads are one-shot: a handler is armed, the reader collects a batch,
 * takes the handler out and calls it once, and nothing more is read until another is armed. The
 * mutex guards the handler and the closed flag, which both sides share. An eventfd interrupts the
 * reader while it polls.
 */
#include "linux/tun_packet_flow.h"

#include "tun_vnet.h"
#include "tunvale_log.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TunPacketFlow::TunPacketFlow(int tunFd, bool vnetHeader)
    : mFd(tunFd), mVnetHeader(vnetHeader), mWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, once the descriptors and the members the loop uses are initialised.
    mReader = std::thread([this] { readLoop(); });
}

TunPacketFlow::~TunPacketFlow() {
    // The reader must be joined before the descriptors are closed; otherwise it could poll a
    // number already reused for another file.
    close();
    if (mFd >= 0)
        ::close(mFd);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

void TunPacketFlow::close() {
    {
        std::lock_guard lock(mMutex);
        if (mClosed)
            return;
        mClosed = true;
        mHandler = nullptr;
    }
    // The reader may be waiting for a handler or sitting in poll, so both wake-ups are needed: the
    // condition variable ends the first wait and the eventfd the second.
    mArmed.notify_all();
    if (mWakeFd >= 0) {
        const quint64 one = 1;
        (void)!::write(mWakeFd, &one, sizeof one);
    }
    if (mReader.joinable())
        mReader.join();
}

void TunPacketFlow::readPackets(ReadHandler handler) {
    {
        std::lock_guard lock(mMutex);
        if (mClosed)
            return;
        // Replaces a handler that is armed but not yet taken; the earlier one is then not called.
        mHandler = std::move(handler);
    }
    mArmed.notify_all();
}

bool TunPacketFlow::writePackets(const QList<QByteArray> &packets, const QList<int> &) {
    bool all = true;
    for (const QByteArray &packet : packets) {
        if (mVnetHeader) {
            // The write stands left of && so that it still happens after an earlier packet has
            // failed. One failure makes the result false but doesn't stop the rest.
            all = Tun2socks::TunVnet::writePacket(mFd, packet.constData(), size_t(packet.size())) && all;
            continue;
        }
        ssize_t n;
        do {
            n = ::write(mFd, packet.constData(), size_t(packet.size()));
        } while (n < 0 && errno == EINTR);
        all = all && n == packet.size();
    }
    return all;
}

bool TunPacketFlow::writeSegmentRun(const Tun2socks::TcpSegmentRun &run) {
    if (mVnetHeader)
        return Tun2socks::TunVnet::writeRun(mFd, run);
    bool all = true;
    for (const QByteArray &segment : Tun2socks::splitTcpSegmentRun(run))
        all = writePackets({segment}, {}) && all;
    return all;
}

void TunPacketFlow::readLoop() {
    // Large packets (the system's runs of segments) are handed over in the buffer they were read
    // into, not copied.
    Tun2socks::TunVnet::PacketReader reader(mVnetHeader);
    for (;;) {
        {
            std::unique_lock lock(mMutex);
            mArmed.wait(lock, [this] { return mClosed || mHandler; });
            if (mClosed)
                return;
        }
        pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcTunvale) << "TUN read:" << std::strerror(errno);
            return;
        }
        // The eventfd is not drained, so it stays readable once close has written to it.
        if (fds[1].revents)
            return; // closed
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            qCWarning(lcTunvale) << "TUN device gone; the packet pump ends";
            return;
        }
        QList<QByteArray> packets;
        QList<int> protocols;
        QByteArray packet;
        while (packets.size() < maxBatch) {
            if (reader.read(mFd, &packet) <= 0)
                break; // EAGAIN: the batch is what was ready
            // The high four bits of the first byte are the IP version: 0x45 gives 4 and 0x60 gives
            // 6.
            protocols.append((quint8(packet.at(0)) >> 4) == 6 ? protocolIPv6 : protocolIPv4);
            packets.append(std::exchange(packet, QByteArray()));
        }
        if (packets.isEmpty())
            continue;
        ReadHandler handler;
        {
            std::lock_guard lock(mMutex);
            if (mClosed)
                return;
            // Taken under the lock but called after its release, so the handler can arm the next
            // read from inside its own call.
            handler = std::exchange(mHandler, nullptr);
        }
        if (handler)
            handler(std::move(packets), std::move(protocols));
    }
}
