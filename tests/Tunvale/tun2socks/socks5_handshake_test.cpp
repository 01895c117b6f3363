/*
 * Checks the client side of SOCKS5 as a state machine, with byte strings standing in for the
 * server, so no socket is opened. A helper feeds a scripted answer in chunks of a chosen size and
 * records the final state, error, bound address, bytes to send and unread bytes. One table of
 * answers runs through it at every chunk size from one byte to the whole. The fixed encodings and
 * the UDP header functions are checked directly.
 */
#include "socks5_handshake.h"

#include "tunnel_test_kit.h"

#include <gtest/gtest.h>

using Tun2socks::IpEndpoint;
using Tun2socks::Socks5Handshake;
using t2stest::endpoint;

namespace {

using State = Socks5Handshake::State;

// What one run leaves behind. `request` gathers everything the handshake asked to send, and
// `leftover` stays empty unless the run reaches Done or Failed.
struct HandshakeOutcome {
    State state;
    QString error;
    IpEndpoint bound;
    QByteArray request;
    QByteArray leftover;
};

// Feeds the server's bytes in chunks of `step` (every split point matters on a socket).
HandshakeOutcome runHandshake(Socks5Handshake::Command command, const IpEndpoint &target, const QByteArray &server,
                              int step) {
    Socks5Handshake handshake(command, target);
    HandshakeOutcome outcome;
    // `step` must be at least 1: a chunk of zero bytes would never advance `at`. An answer that
    // runs out first leaves the loop with the handshake still waiting, which is how the cut-short
    // case ends in AwaitingReply.
    for (qsizetype at = 0; at < server.size();) {
        const qsizetype chunk = std::min<qsizetype>(step, server.size() - at);
        const size_t used = handshake.feed(server.constData() + at, size_t(chunk), &outcome.request);
        if (handshake.state() == State::Done || handshake.state() == State::Failed) {
            // Bytes not consumed from this chunk and bytes not yet fed both belong to the stream
            // behind the handshake. In the SSH case with step 1, Done comes at `at` = 11 with one
            // byte used, so the leftover starts at 12; in a single chunk it is 0 + 12.
            outcome.leftover = server.mid(at + qsizetype(used));
            break;
        }
        // Until the handshake ends it has to take the whole chunk and keep partial messages
        // itself, because the loop never offers a byte twice.
        EXPECT_EQ(used, size_t(chunk));
        at += chunk;
    }
    outcome.state = handshake.state();
    outcome.error = handshake.error();
    outcome.bound = handshake.bound();
    return outcome;
}

} // namespace

TEST(Socks5Handshake, RequestsNameTheTargetByAddressFamily) {
    EXPECT_EQ(Socks5Handshake::greeting(), QByteArray("\x05\x01\x00", 3));
    // Four fixed bytes, then the address and the port in network order: 443 is 01 bb. That makes 4
    // + 4 + 2 = 10 bytes for IPv4 and 4 + 16 + 2 = 22 for IPv6.
    EXPECT_EQ(Socks5Handshake::request(Socks5Handshake::Command::Connect, endpoint("203.0.113.7", 443)),
              QByteArray("\x05\x01\x00\x01\xcb\x00\x71\x07\x01\xbb", 10));
    EXPECT_EQ(Socks5Handshake::request(Socks5Handshake::Command::UdpAssociate, endpoint("2001:db8::1", 53)),
              QByteArray("\x05\x03\x00\x04\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01\x00\x35", 22));
}

TEST(Socks5Handshake, ServerAnswersWhateverTheirSplit) {
    struct Case {
        const char *name;
        QByteArray server;
        State state;
        QString error;
        QString bound;
        QByteArray leftover;
    };
    const QByteArray method("\x05\x00", 2);
    // A bound host name is skipped by its length byte, so only its port survives, as ":80". The
    // lengths are explicit because the strings contain zero bytes.
    const Case cases[] = {
        {"IPv4 bound address", method + QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38", 10), State::Done, {},
         "127.0.0.1:1080", {}},
        {"IPv6 bound address", method + QByteArray("\x05\x00\x00\x04", 4) + QByteArray(15, '\0') + QByteArray("\x01\x00\x50", 3),
         State::Done, {}, "[::1]:80", {}},
        {"host name bound address", method + QByteArray("\x05\x00\x00\x03\x09localhost\x00\x50", 16), State::Done,
         {}, ":80", {}},
        {"data right after the reply", method + QByteArray("\x05\x00\x00\x01\0\0\0\0\0\0", 10) + "SSH-2.0-x\r\n",
         State::Done, {}, "0.0.0.0:0", "SSH-2.0-x\r\n"},
        {"refused", method + QByteArray("\x05\x05\x00\x01\0\0\0\0\0\0", 10), State::Failed, "connection refused", {}, {}},
        {"no acceptable method", QByteArray("\x05\xff", 2), State::Failed,
         "the SOCKS server accepts no method without authentication", {}, {}},
        {"asks for a password", QByteArray("\x05\x02", 2), State::Failed,
         "the SOCKS server chose method 2, which was not offered", {}, {}},
        {"SOCKS4 answer", QByteArray("\x00\x5a", 2), State::Failed, "not a SOCKS5 server (version 0)", {}, {}},
        {"HTTP answer", QByteArray("HTTP/1.1 400"), State::Failed, "not a SOCKS5 server (version 72)", {}, {}},
        {"bad reply version", method + QByteArray("\x04\x00\x00\x01", 4), State::Failed,
         "not a SOCKS5 reply (version 4)", {}, {}},
        {"unknown address type", method + QByteArray("\x05\x00\x00\x07\x00", 5), State::Failed,
         "the SOCKS server answered an unknown address type", {}, {}},
        {"reply cut short", method + QByteArray("\x05\x00\x00\x01\x7f\x00", 6), State::AwaitingReply, {}, {}, {}},
    };
    for (const Case &c : cases) {
        for (int step = 1; step <= c.server.size(); ++step) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << step);
            const HandshakeOutcome outcome =
                runHandshake(Socks5Handshake::Command::Connect, endpoint("198.51.100.1", 443), c.server, step);
            EXPECT_EQ(outcome.state, c.state);
            EXPECT_EQ(outcome.error, c.error);
            // Leftover, bound address and request are compared only after success; the failing and
            // unfinished cases are judged by state and error.
            if (c.state == State::Done) {
                EXPECT_EQ(outcome.leftover, c.leftover);
                EXPECT_EQ(outcome.bound.toString(), c.bound);
                EXPECT_EQ(outcome.request, Socks5Handshake::request(Socks5Handshake::Command::Connect,
                                                                    endpoint("198.51.100.1", 443)));
            }
        }
    }
}

TEST(Socks5Handshake, UdpHeadersRoundTripAndRejectWhatCannotBeMapped) {
    for (const IpEndpoint &destination : {endpoint("8.8.8.8", 53), endpoint("2001:4860:4860::8888", 443)}) {
        QByteArray datagram = Tun2socks::socks5UdpHeader(destination) + "payload";
        IpEndpoint source;
        const int offset = Tun2socks::parseSocks5UdpHeader(datagram.constData(), size_t(datagram.size()), &source);
        // The remaining checks need a valid offset, so a failure here ends the test. The payload
        // comparison then proves that the offset is exactly the header's length.
        ASSERT_GT(offset, 0);
        EXPECT_EQ(source, destination);
        EXPECT_EQ(datagram.mid(offset), "payload");
    }
    const QByteArray rejected[] = {
        QByteArray("\x00\x00\x01\x01\x08\x08\x08\x08\x00\x35x", 11), // a fragment
        QByteArray("\x00\x00\x00\x03\x03\x61\x62\x63\x00\x35x", 11), // a host name
        QByteArray("\x00\x00\x00\x01\x08\x08", 6),                   // cut short
        QByteArray("\x00\x00\x00\x09\x08\x08\x08\x08\x00\x35", 10),  // unknown type
        QByteArray("\x01\x00\x00\x01\x08\x08\x08\x08\x00\x35", 10),  // reserved bits set
    };
    for (const QByteArray &datagram : rejected)
        EXPECT_EQ(Tun2socks::parseSocks5UdpHeader(datagram.constData(), size_t(datagram.size()), nullptr), -1)
            << datagram.toHex().constData();
}
