#pragma once

// The connection to the SOCKS server up to its final reply, for TCP and UDP relays alike: a
// non-blocking connect, the greeting, the request, and the server's bytes fed to the handshake
// as they arrive. The relay keeps the socket afterwards (its stream, or the UDP association's
// control connection).

#include "lwip_engine.h"
#include "socks5_handshake.h"

#include <optional>

namespace Tun2socks::detail {

class Socks5Dialer {
public:
    // A stream socket carries the flow's data: no Nagle delay, and the tunnel's buffer sizes.
    struct StreamTuning {
        bool carriesData = false;
        int bufferBytes = 0; // 0: the kernel's autotuning
    };

    struct Step {
        bool done = false; // the server granted the request
        std::optional<QString> failure;
        // Bytes that followed the final reply in the same read (the stream's own); valid until
        // the engine's scratch buffer is used again.
        const char *early = nullptr;
        size_t earlySize = 0;
    };

    explicit Socks5Dialer(FdWatch &watch) : mWatch(watch) {}

    // Opens the socket into the watch and starts connecting; the failure's text otherwise.
    std::optional<QString> start(LwipEngine &engine, const IpEndpoint &server, Socks5Handshake::Command command,
                                 const IpEndpoint &target, const StreamTuning &tuning);
    // Readiness events on the watch while dialing.
    Step onEvents(LwipEngine &engine, uint32_t events);
    // What the watch waits for while dialing.
    uint32_t events() const;
    // The server's bound address (for UDP: the relay), once done.
    IpEndpoint bound() const { return mHandshake.bound(); }

private:
    std::optional<QString> sendPending();

    FdWatch &mWatch;
    Socks5Handshake mHandshake{Socks5Handshake::Command::Connect, IpEndpoint{}};
    QByteArray mOut;
    bool mConnected = false;
};

} // namespace Tun2socks::detail
