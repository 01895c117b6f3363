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
    mReader = std::thread([this] { readLoop(); });
}

TunPacketFlow::~TunPacketFlow() {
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
        mHandler = std::move(handler);
    }
    mArmed.notify_all();
}

bool TunPacketFlow::writePackets(const QList<QByteArray> &packets, const QList<int> &) {
    bool all = true;
    for (const QByteArray &packet : packets) {
        if (mVnetHeader) {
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
    QByteArray buffer(maxPacketBytes, Qt::Uninitialized);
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
        if (fds[1].revents)
            return; // closed
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            qCWarning(lcTunvale) << "TUN device gone; the packet pump ends";
            return;
        }
        QList<QByteArray> packets;
        QList<int> protocols;
        while (packets.size() < maxBatch) {
            const ssize_t n = mVnetHeader ? Tun2socks::TunVnet::readPacket(mFd, buffer.data(), size_t(buffer.size()))
                                          : ::read(mFd, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // EAGAIN: the batch is what was ready
            packets.append(QByteArray(buffer.constData(), n));
            protocols.append((quint8(buffer.at(0)) >> 4) == 6 ? protocolIPv6 : protocolIPv4);
        }
        if (packets.isEmpty())
            continue;
        ReadHandler handler;
        {
            std::lock_guard lock(mMutex);
            if (mClosed)
                return;
            handler = std::exchange(mHandler, nullptr);
        }
        if (handler)
            handler(std::move(packets), std::move(protocols));
    }
}
