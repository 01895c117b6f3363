#pragma once

// One UDP flow: every datagram a client endpoint of the system sends, whatever its destination,
// goes through one SOCKS UDP association (so a reply from any remote finds its way back, as
// QUIC and STUN expect). The association lives while its control connection does and ends after
// a quiet spell.

#include "lwip_engine.h"
#include "socks5_dialer.h"
#include "tunnel_core.h"

#include <deque>

namespace Tun2socks::detail {

class UdpRelay final : public FdHandler, public Retired {
public:
    UdpRelay(TunnelCore &core, const IpEndpoint &client);
    ~UdpRelay() override;

    const IpEndpoint &client() const { return mClient; }
    EngineClock::time_point lastActivity() const { return mLastActivity; }

    // Opens the sockets and starts the handshake; false when the system is out of sockets.
    bool start();
    void send(const IpEndpoint &destination, const char *payload, size_t size);
    void sweep();
    // Teardown and eviction: the tunnel drops the flow itself.
    void closeQuietly();
    void onFdEvents(int tag, uint32_t events) override;

private:
    enum class Phase { Dialing, Open, Closed };
    enum Tag { ControlSocket = 0, DataSocket = 1 };

    void touch() { mLastActivity = mCore.engine().now(); }
    void open();
    void readControl();
    void readRelay();
    void fail(const QString &why);
    void finish();
    void updateWatch();

    TunnelCore &mCore;
    const IpEndpoint mClient;
    Phase mPhase = Phase::Dialing;
    FdWatch mControl;
    FdWatch mData;
    Socks5Dialer mDialer{mControl};
    // Datagrams that arrived before the association was ready (bounded; UDP may lose them).
    std::deque<QByteArray> mPending;
    size_t mPendingBytes = 0;
    bool mDnsOnly = true;
    EngineClock::time_point mCreated;
    EngineClock::time_point mLastActivity;
};

} // namespace Tun2socks::detail
