#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include "tcp_segment_run.h"

#include <functional>

// The system's side of the tunnel: packets the system sends into the tunnel are read in batches,
// packets for the system are written back. Linux: the TUN device; tests: a fake.
class PacketFlow {
public:
    // Protocol numbers that come with packets (the address families of the packets).
    static constexpr int protocolIPv4 = 2;
    static constexpr int protocolIPv6 = 30;

    using ReadHandler = std::function<void(QList<QByteArray> packets, QList<int> protocols)>;

    virtual ~PacketFlow() = default;
    // Arms one read: handler is called once, on a thread of the flow, with the next batch. A flow
    // closed meanwhile never calls it.
    virtual void readPackets(ReadHandler handler) = 0;
    // Hands packets to the system, each with its protocol number. Returns false when any packet
    // was dropped. Safe from any thread.
    virtual bool writePackets(const QList<QByteArray> &packets, const QList<int> &protocols) = 0;

    // A flow whose device takes runs of merged TCP segments (tcp_segment_run.h) says so; the
    // others only ever get plain packets.
    virtual bool acceptsSegmentRuns() const { return false; }
    // One run, handed to the system as the segments it stands for. Safe from any thread.
    virtual bool writeSegmentRun(const Tun2socks::TcpSegmentRun &run) {
        Q_UNUSED(run);
        return false;
    }
};
