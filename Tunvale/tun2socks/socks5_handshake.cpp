/*
 * Turns the server's bytes into handshake progress. Once the greeting has gone out, feed() first
 * takes the two-byte method answer, queues the request for sending, then collects the reply and
 * keeps the address it carries. The state and a small buffer persist between calls, so input may
 * be split at any byte. The address encoding and decoding helpers also serve the header on relayed
 * UDP datagrams. The last functions connect all this to a non-blocking socket and report failures
 * as text, with an empty optional meaning that nothing has failed so far.
 */
#include "socks5_handshake.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace Tun2socks {

namespace {

constexpr uint8_t kSocksVersion = 5;
constexpr uint8_t kMethodNoAuthentication = 0;
constexpr uint8_t kMethodNoneAcceptable = 0xff;
constexpr uint8_t kAddressIpv4 = 1;
constexpr uint8_t kAddressDomain = 3;
constexpr uint8_t kAddressIpv6 = 4;

// Codes outside the table keep their number in the text, so 9 becomes "SOCKS reply code 9".
QString socksReplyText(uint8_t code) {
    switch (code) {
    case 1: return QStringLiteral("general SOCKS server failure");
    case 2: return QStringLiteral("connection not allowed by ruleset");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    default: return QStringLiteral("SOCKS reply code %1").arg(code);
    }
}

// Writes type, address and port, high byte first: port 443 goes out as 0x01 0xBB. Any family other
// than 6 is written as a four-byte IPv4 address.
void appendEndpoint(QByteArray *out, const IpEndpoint &endpoint) {
    out->append(char(endpoint.address.family == 6 ? kAddressIpv6 : kAddressIpv4));
    const int length = endpoint.address.family == 6 ? 16 : 4;
    out->append(reinterpret_cast<const char *>(endpoint.address.bytes.data()), length);
    out->append(char(endpoint.port >> 8));
    out->append(char(endpoint.port & 0xff));
}

// The length of an address block (type, address, port) at data, 0 when more bytes are needed,
// -1 for an unknown type.
int socksAddressLength(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    switch (data[0]) {
    case kAddressIpv4: return 1 + 4 + 2;
    case kAddressIpv6: return 1 + 16 + 2;
    // A host name carries its own length in the second byte, so that byte must be there first. An
    // 11-character name makes a block of 1 + 1 + 11 + 2 = 15 bytes.
    case kAddressDomain: return size < 2 ? 0 : 1 + 1 + data[1] + 2;
    default: return -1;
    }
}

// Needs a complete block whose length came from socksAddressLength. The port is read from the end,
// so it is right for a host name too, while the address then keeps its default value.
IpEndpoint socksAddress(const uint8_t *data, int length) {
    IpEndpoint endpoint;
    if (data[0] == kAddressIpv4)
        endpoint.address = IpAddress::v4(uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4]);
    else if (data[0] == kAddressIpv6)
        endpoint.address = IpAddress::v6(data + 1);
    endpoint.port = uint16_t(data[length - 2] << 8 | data[length - 1]);
    return endpoint;
}

} // namespace

Socks5Handshake::Socks5Handshake(Command command, const IpEndpoint &target) : mCommand(command), mTarget(target) {}

QByteArray Socks5Handshake::greeting() {
    // The explicit size is needed because the last byte is zero, and a plain C string would end
    // before it.
    return QByteArray("\x05\x01\x00", 3);
}

QByteArray Socks5Handshake::request(Command command, const IpEndpoint &target) {
    QByteArray out;
    out.append(char(kSocksVersion));
    out.append(char(command));
    out.append('\0');
    appendEndpoint(&out, target);
    return out;
}

// Hands consumed back so that feed() can fail in a single return statement. The Failed state makes
// later feed() calls take nothing.
size_t Socks5Handshake::fail(const QString &error, size_t consumed) {
    mState = State::Failed;
    mError = error;
    mBuffer.clear();
    return consumed;
}

size_t Socks5Handshake::feed(const char *data, size_t size, QByteArray *send) {
    size_t consumed = 0;
    while (consumed < size && (mState == State::AwaitingMethod || mState == State::AwaitingReply)) {
        if (mState == State::AwaitingMethod) {
            // Takes no more than the two-byte answer. The buffer is cleared as soon as it holds
            // two, so the subtraction stays positive.
            const size_t take = std::min(size - consumed, size_t(2 - mBuffer.size()));
            mBuffer.append(data + consumed, qsizetype(take));
            consumed += take;
            if (mBuffer.size() < 2)
                break;
            const auto version = uint8_t(mBuffer[0]);
            const auto method = uint8_t(mBuffer[1]);
            mBuffer.clear();
            if (version != kSocksVersion)
                return fail(QStringLiteral("not a SOCKS5 server (version %1)").arg(version), consumed);
            if (method == kMethodNoneAcceptable)
                return fail(QStringLiteral("the SOCKS server accepts no method without authentication"), consumed);
            if (method != kMethodNoAuthentication)
                return fail(QStringLiteral("the SOCKS server chose method %1, which was not offered").arg(method),
                            consumed);
            mState = State::AwaitingReply;
            if (send)
                send->append(request(mCommand, mTarget));
            continue;
        }
        // AwaitingReply: version, reply, reserved, then an address block. Take one byte at a
        // time until the block's length is known, then exactly what is missing.
        size_t want = 1;
        // For an IPv4 reply, four single bytes reveal a block of 7, so want becomes 3 + 7 - 4 = 6
        // and the reply ends at 10 bytes. A host name needs a fifth byte, its length, before the
        // block's size is known. Reading past the reply would swallow the start of the stream's
        // data.
        if (mBuffer.size() >= 4) {
            const int block = socksAddressLength(reinterpret_cast<const uint8_t *>(mBuffer.constData()) + 3,
                                                 size_t(mBuffer.size() - 3));
            if (block < 0)
                return fail(QStringLiteral("the SOCKS server answered an unknown address type"), consumed);
            if (block > 0)
                want = size_t(3 + block - mBuffer.size());
        }
        const size_t take = std::min(size - consumed, want);
        mBuffer.append(data + consumed, qsizetype(take));
        consumed += take;
        // Checked as soon as two bytes are in, so a refusal is reported even if the server sends
        // nothing after the code.
        if (mBuffer.size() >= 2) {
            if (uint8_t(mBuffer[0]) != kSocksVersion)
                return fail(QStringLiteral("not a SOCKS5 reply (version %1)").arg(uint8_t(mBuffer[0])), consumed);
            if (mBuffer[1] != 0)
                return fail(socksReplyText(uint8_t(mBuffer[1])), consumed);
        }
        if (mBuffer.size() < 4)
            continue;
        const auto *reply = reinterpret_cast<const uint8_t *>(mBuffer.constData());
        const int block = socksAddressLength(reply + 3, size_t(mBuffer.size() - 3));
        // Leaving the loop through Done keeps any remaining input out of the returned count.
        if (block > 0 && mBuffer.size() == 3 + block) {
            mBound = socksAddress(reply + 3, block);
            mBuffer.clear();
            mState = State::Done;
        }
    }
    return consumed;
}

// Ten bytes for an IPv4 destination, 22 for IPv6.
QByteArray socks5UdpHeader(const IpEndpoint &destination) {
    QByteArray out("\x00\x00\x00", 3);
    appendEndpoint(&out, destination);
    return out;
}

int parseSocks5UdpHeader(const char *data, size_t size, IpEndpoint *source) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    // Four bytes are the least that make the address type at index 3 readable. A nonzero third
    // byte marks a fragment.
    if (size < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0)
        return -1;
    const int block = socksAddressLength(bytes + 3, size - 3);
    // Also refuses a header cut short: nine bytes with an IPv4 type fail, since 3 + 7 = 10.
    // Exactly ten pass, as an empty payload. *source is left untouched on failure.
    if (block <= 0 || bytes[3] == kAddressDomain || size_t(3 + block) > size)
        return -1;
    if (source)
        *source = socksAddress(bytes + 3, block);
    return 3 + block;
}

bool socketWouldBlock(int error) {
    // EINTR is included so that a call interrupted by a signal counts as "nothing now" and does
    // not end the connection.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

QString socketErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> socks5ConnectFailure(int fd, uint32_t events) {
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    // An error or hang-up event without a stored socket error still counts as a failure and is
    // worded as a refused connection.
    if (error != 0 || (events & (EPOLLERR | EPOLLHUP)))
        return QStringLiteral("cannot reach the SOCKS server: ") + socketErrorText(error ? error : ECONNREFUSED);
    return std::nullopt;
}

std::optional<QString> socks5SendPending(int fd, QByteArray *pending) {
    while (!pending->isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(fd, pending->constData(), size_t(pending->size()), MSG_NOSIGNAL);
        // What was sent leaves the front, so after a partial send the next call resumes at the
        // first unsent byte.
        if (n > 0)
            pending->remove(0, qsizetype(n));
        else if (n < 0 && socketWouldBlock(errno))
            break;
        else
            return QStringLiteral("SOCKS handshake: ") + socketErrorText(errno);
    }
    return std::nullopt;
}

Socks5Read socks5ReadReply(int fd, char *buffer, size_t size, Socks5Handshake &handshake, QByteArray *send) {
    Socks5Read result;
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n == 0) {
        result.failure = QStringLiteral("the SOCKS server closed the connection during the handshake");
        return result;
    }
    if (n < 0) {
        // With nothing waiting, the result stays empty: zero received and no failure, which tells
        // the caller to wait.
        if (!socketWouldBlock(errno))
            result.failure = QStringLiteral("SOCKS handshake: ") + socketErrorText(errno);
        return result;
    }
    result.received = size_t(n);
    // When used is smaller than received, the bytes from buffer + used onward belong to the
    // stream, and the caller must take them before reusing the buffer.
    result.used = handshake.feed(buffer, result.received, send);
    if (handshake.state() == Socks5Handshake::State::Failed)
        result.failure = handshake.error();
    return result;
}

} // namespace Tun2socks
