/*
 * Drives the library in the two steps a caller takes: newClient turns config text into a client
 * with a host and port, and connectOutlineTunnel joins a client and a writer into a tunnel. The
 * first test settles which text is accepted, the second which pairs connect. Failures come back
 * inside the result, so the result pointer itself must be set either way.
 */
#include "lwip_library.h"

#include "tunnel_test_kit.h"

#include <gtest/gtest.h>

using namespace Tun2socks;

namespace {

// Reports whatever host and port it was given, unchecked, so that connectOutlineTunnel can be
// handed values newClient refuses, such as localhost or port 0.
class NamedClient final : public OutlineClient {
public:
    NamedClient(QString host, quint16 port) : mHost(std::move(host)), mPort(port) {}
    QString host() const override { return mHost; }
    quint16 port() const override { return mPort; }

private:
    QString mHost;
    quint16 mPort;
};

} // namespace

TEST(LwipLibrary, TransportClientsComeOnlyFromAnAddressAndPort) {
    struct Case {
        const char *config;
        const char *host; // nullptr: an error result
        quint16 port;
    };
    // The text must match exactly: the lower-case key, a colon, a space, an address, a colon and a
    // decimal port from 1 to 65535 without sign or leading zero. IPv6 needs its brackets, since
    // ::1:1080 is itself a valid IPv6 address, and IPv4 must not have them.
    const Case cases[] = {
        {"endpoint: 127.0.0.1:1080", "127.0.0.1", 1080},
        {"endpoint: 127.0.0.1:65535", "127.0.0.1", 65535},
        {"endpoint: [::1]:10808", "::1", 10808},
        {"endpoint: 127.0.0.1:0", nullptr, 0},
        {"endpoint: 127.0.0.1:65536", nullptr, 0},
        {"endpoint: 127.0.0.1:01080", nullptr, 0},
        {"endpoint: 127.0.0.1:+1080", nullptr, 0},
        {"endpoint: 127.0.0.1", nullptr, 0},
        {"endpoint: localhost:1080", nullptr, 0},
        {"endpoint: 127.1:1080", nullptr, 0},
        {"endpoint: 256.0.0.1:1080", nullptr, 0},
        {"endpoint: ::1:1080", nullptr, 0},
        {"endpoint: [127.0.0.1]:1080", nullptr, 0},
        {"endpoint:127.0.0.1:1080", nullptr, 0},
        {"Endpoint: 127.0.0.1:1080", nullptr, 0},
        {"endpoint: 127.0.0.1:1080\n", nullptr, 0},
        {" endpoint: 127.0.0.1:1080", nullptr, 0},
        {"endpoint: 127.0.0.1:1080 # core", nullptr, 0},
        {"transport: 127.0.0.1:1080", nullptr, 0},
        {"", nullptr, 0},
    };
    const auto library = createLwipLibrary();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        const auto result = library->newClient(QString::fromLatin1(c.config));
        ASSERT_TRUE(result);
        if (c.host) {
            EXPECT_FALSE(result->error);
            // ASSERT and not EXPECT, because the next lines dereference the client.
            ASSERT_TRUE(result->client);
            EXPECT_EQ(result->client->host(), c.host);
            EXPECT_EQ(result->client->port(), c.port);
        } else {
            EXPECT_FALSE(result->client);
            ASSERT_TRUE(result->error);
            EXPECT_FALSE(result->error->isEmpty());
        }
    }
}

// Every answer carries a tunnel or an error, never neither.
TEST(LwipLibrary, ConnectAnswersATunnelOrAnError) {
    const auto library = createLwipLibrary();
    const auto writer = std::make_shared<t2stest::PacketSink>();
    const auto client = library->newClient("endpoint: 127.0.0.1:1080")->client;
    struct Case {
        const char *name;
        std::shared_ptr<TunWriter> writer;
        std::shared_ptr<OutlineClient> client;
        bool connects;
    };
    // The last row shows that the values decide and not the class: a NamedClient holding ::1
    // connects as the library's own client does.
    const Case cases[] = {
        {"writer and client", writer, client, true},
        {"no writer", nullptr, client, false},
        {"no client", writer, nullptr, false},
        {"a client naming a host", writer, std::make_shared<NamedClient>("localhost", 1080), false},
        {"a client without a port", writer, std::make_shared<NamedClient>("127.0.0.1", 0), false},
        {"someone else's client with an address", writer, std::make_shared<NamedClient>("::1", 1080), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = library->connectOutlineTunnel(c.writer, c.client, true);
        ASSERT_TRUE(result);
        // As booleans the two differ only when exactly one is set; both or neither would compare
        // equal and fail.
        EXPECT_NE(bool(result->tunnel), bool(result->error));
        EXPECT_EQ(bool(result->tunnel), c.connects);
        if (result->tunnel) {
            EXPECT_TRUE(result->tunnel->isConnected());
            result->tunnel->disconnect();
            EXPECT_FALSE(result->tunnel->isConnected());
            result->tunnel->disconnect(); // twice is harmless
        }
    }
    const LwipEngineStats stats = lwipEngineStats();
    EXPECT_EQ(stats.tunnels, 0);
    EXPECT_EQ(stats.lwipPcbs, 0);
}
