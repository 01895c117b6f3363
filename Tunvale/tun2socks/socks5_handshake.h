#pragma once

// The client side of a SOCKS5 handshake without authentication (RFC 1928), fed the server's
// bytes as they arrive so it works on non-blocking sockets, plus the UDP relay's datagram header.

#include "ip_packet.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace Tun2socks {

class Socks5Handshake {
public:
    enum class Command : uint8_t { Connect = 1, UdpAssociate = 3 };
    enum class State { AwaitingMethod, AwaitingReply, Done, Failed };

    // target: the destination of a CONNECT, or the address the client will send UDP from.
    Socks5Handshake(Command command, const IpEndpoint &target);

    // What the client sends first: version 5, one method, "no authentication".
    static QByteArray greeting();
    static QByteArray request(Command command, const IpEndpoint &target);

    // Takes server bytes and returns how many belong to the handshake; bytes after the final
    // reply are the stream's own. When the server accepts the method, the request is appended
    // to *send.
    size_t feed(const char *data, size_t size, QByteArray *send);

    State state() const { return mState; }
    QString error() const { return mError; }
    // The server's bound address from its reply (for UDP: the relay); unspecified when the
    // server named a host.
    IpEndpoint bound() const { return mBound; }

private:
    size_t fail(const QString &error, size_t consumed);

    Command mCommand;
    IpEndpoint mTarget;
    State mState = State::AwaitingMethod;
    QByteArray mBuffer;
    QString mError;
    IpEndpoint mBound;
};

// The header that precedes every datagram to and from the UDP relay.
QByteArray socks5UdpHeader(const IpEndpoint &destination);
// The payload's offset in a datagram from the relay, or -1 for a malformed, fragmented or
// host-named one; *source is the remote the payload came from.
int parseSocks5UdpHeader(const char *data, size_t size, IpEndpoint *source);

// Driving the handshake over a non-blocking stream socket to the server.
bool socketWouldBlock(int error);
QString socketErrorText(int error);
// After readiness events on a socket whose connect is under way: the failure's text if it failed.
std::optional<QString> socks5ConnectFailure(int fd, uint32_t events);
// Sends as much of *pending as the socket takes now; the failure's text on a socket error.
std::optional<QString> socks5SendPending(int fd, QByteArray *pending);

struct Socks5Read {
    size_t received = 0; // 0: nothing was waiting
    size_t used = 0;     // how many of the received bytes were the handshake's
    std::optional<QString> failure;
};
// Reads the server's next bytes into buffer and feeds them to handshake; a request to send
// next is appended to *send.
Socks5Read socks5ReadReply(int fd, char *buffer, size_t size, Socks5Handshake &handshake, QByteArray *send);

} // namespace Tun2socks
