#pragma once

// One TCP flow: the lwIP connection that stands in for the destination on the system's side and
// a SOCKS CONNECT to that destination on the core's side. Neither side buffers more than the
// other has room for: data from the system is acknowledged to lwIP (opening its window) only once
// the socket took it, and the socket is read only while lwIP's send buffer has room.

#include "lwip_engine.h"
#include "socks5_dialer.h"
#include "tunnel_core.h"

#include <string>
#include <vector>

namespace Tun2socks::detail {

class TcpRelay final : public FdHandler, public Retired {
public:
    TcpRelay(TunnelCore &core, const TcpFlowKey &flow, const IpEndpoint &privateEndpoint);
    ~TcpRelay() override;

    const TcpFlowKey &flow() const { return mFlow; }
    const IpEndpoint &privateEndpoint() const { return mPrivate; }
    // lwIP has handed over the connection (the handshake with the system is complete).
    bool accepted() const { return mPhase != Phase::AwaitingAccept; }
    // The largest segment the system takes, when lwIP sends it larger ones; else 0.
    int systemSegmentSize() const { return mSystemSegmentSize; }

    void accept(tcp_pcb *pcb);
    void touch() { mLastActivity = mCore.engine().now(); }
    void sweep();
    // Teardown and replacement: no RST to the system, a reset towards the core.
    void abortQuietly();
    void onFdEvents(int tag, uint32_t events) override;

    // lwIP's callbacks.
    signed char onReceived(pbuf *p);
    signed char onSent();
    void onLwipError(signed char err);

private:
    enum class Phase { AwaitingAccept, Dialing, Open, Closed };

    void startSocks();
    void open();
    void failSocks(const QString &why);
    void pumpToSystem();
    // The bytes lwIP took, or -1 after a reset.
    long queueToLwip(const char *data, size_t size);
    size_t lwipRoom() const;
    void flushToRemote();
    // Sends what lwIP handed over during this batch of the system's packets in one call; what
    // the socket refuses is copied to mToRemote.
    void sendHeld();
    void dropHeld();
    void acknowledgeToLwip(size_t bytes);
    void checkFinished();
    void releaseTimeWait();
    void resetBoth();
    void resetBothWithoutFinish();
    void finish();
    void updateWatch();
    void detachPcb();

    TunnelCore &mCore;
    const TcpFlowKey mFlow;
    const IpEndpoint mPrivate;
    Phase mPhase = Phase::AwaitingAccept;
    tcp_pcb *mPcb = nullptr;
    FdWatch mWatch;
    Socks5Dialer mDialer{mWatch};

    // System to core: taken from lwIP, not yet written to the socket (and not yet acknowledged
    // to lwIP, so lwIP's window bounds it).
    std::string mToRemote;
    size_t mToRemoteOffset = 0;
    bool mSystemClosed = false; // the system's FIN arrived
    bool mRemoteShut = false;   // and was passed on (shutdown(SHUT_WR))

    // System to core, ahead of mToRemote's turn: lwIP's own buffers, held (unacknowledged) until
    // the batch they came in is over. Only while mToRemote is empty.
    std::vector<pbuf *> mHeld;
    size_t mHeldOffset = 0; // bytes of mHeld.front() already sent
    bool mSendQueued = false;

    // Core to system: read from the socket, not yet accepted by lwIP (at most one read's worth).
    std::string mToSystem;
    bool mRemoteClosed = false; // the socket reached its end
    bool mSystemShut = false;   // and lwIP sent our FIN

    int mSystemSegmentSize = 0;
    bool mInLwipCallback = false;
    bool mAbortedInCallback = false;
    bool mReleaseQueued = false;
    bool mPumpQueued = false;
    EngineClock::time_point mCreated;
    EngineClock::time_point mLastActivity;
};

} // namespace Tun2socks::detail
