#pragma once

#include <QtCore/QStringList>
#include <QtNetwork/QTcpServer>

// A SOCKS5 server on 127.0.0.1 standing in for the core's local inbound: no authentication,
// CONNECT only, every destination sent to 127.0.0.1 (so a host name works without any DNS).
// It relays with back-pressure, as a real proxy does: no more than a small window is read from
// the destination ahead of what the client took, so a destination sees a client that stops
// reading, or leaves, as it would without the proxy. It can also answer garbage or nothing.
class Socks5TestServer {
public:
    enum class Mode { relay, garbage, silent };

    static constexpr qint64 kRelayWindow = 64 * 1024;

    explicit Socks5TestServer(Mode mode = Mode::relay);
    Socks5TestServer(const Socks5TestServer &) = delete;
    Socks5TestServer &operator=(const Socks5TestServer &) = delete;

    quint16 port() const { return mServer.serverPort(); }
    // The destinations' hosts as the clients named them, in order.
    QStringList requestedHosts;

private:
    void serve(class QTcpSocket *client);

    QTcpServer mServer;
    Mode mMode;
};
