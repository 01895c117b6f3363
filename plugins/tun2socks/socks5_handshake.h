#pragma once

// The client side of a SOCKS5 handshake without authentication (RFC 1928), fed the server's
// bytes as they arrive so it works on non-blocking sockets, plus the UDP relay's datagram header.

#include "ip_packet.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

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

    State state() const { return m_state; }
    QString error() const { return m_error; }
    // The server's bound address from its reply (for UDP: the relay); unspecified when the
    // server named a host.
    IpEndpoint bound() const { return m_bound; }

private:
    size_t fail(const QString &error, size_t consumed);

    Command m_command;
    IpEndpoint m_target;
    State m_state = State::AwaitingMethod;
    QByteArray m_buffer;
    QString m_error;
    IpEndpoint m_bound;
};

// The header that precedes every datagram to and from the UDP relay.
QByteArray socks5UdpHeader(const IpEndpoint &destination);
// The payload's offset in a datagram from the relay, or -1 for a malformed, fragmented or
// host-named one; *source is the remote the payload came from.
int parseSocks5UdpHeader(const char *data, size_t size, IpEndpoint *source);

} // namespace Tun2socks
