#pragma once

#include "packet_flow.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The packet flow of a TUN device (IFF_TUN | IFF_NO_PI, non-blocking fd): a reader thread of its
// own waits for the armed read and hands over a batch of whatever packets are ready; writes go
// straight to the fd from the caller's thread. Owns the fd: closing it removes the device.
// A device opened with IFF_VNET_HDR (vnetHeader) takes runs of TCP segments in one write, and
// with read offloads on hands the system's runs over whole (tun_vnet.h).
class TunPacketFlow : public PacketFlow {
public:
    static constexpr int maxBatch = 64;

    explicit TunPacketFlow(int tunFd, bool vnetHeader = false);
    ~TunPacketFlow() override;
    TunPacketFlow(const TunPacketFlow &) = delete;
    TunPacketFlow &operator=(const TunPacketFlow &) = delete;

    void readPackets(ReadHandler handler) override;
    bool writePackets(const QList<QByteArray> &packets, const QList<int> &protocols) override;
    bool acceptsSegmentRuns() const override { return mVnetHeader; }
    bool writeSegmentRun(const Tun2socks::TcpSegmentRun &run) override;

    // Ends the reader; an armed read is never answered.
    void close();

private:
    void readLoop();

    int mFd;
    const bool mVnetHeader;
    int mWakeFd;
    std::mutex mMutex;
    std::condition_variable mArmed;
    ReadHandler mHandler;
    bool mClosed = false;
    std::thread mReader;
};
