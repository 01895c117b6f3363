/*
 * Runs a table of writer and server pairs through a fresh bridge each, compares whether it starts,
 * and then reads the engine's counters, which are asked for without naming a bridge.
 */
#include "lwip_bridge.h"

#include "tunnel_test_kit.h"

#include <gtest/gtest.h>

using namespace Tun2socks;

// A bridge starts only towards an IP address literal and a port, and only with a writer; one that
// started stops once, and a stopped bridge takes no packet and leaves nothing behind.
TEST(LwipBridge, StartsOnlyTowardsAnAddressAndPort) {
    const auto writer = std::make_shared<t2stest::PacketSink>();
    struct Case {
        const char *name;
        std::shared_ptr<TunWriter> writer;
        SocksServer server;
        bool starts;
    };
    // The address goes in bare and the port apart from it, so brackets, a leading space or a port
    // inside the text make a row fail even where the address itself would do.
    const Case cases[] = {
        {"IPv4 and port", writer, {"127.0.0.1", 1080}, true},
        {"the highest port", writer, {"127.0.0.1", 65535}, true},
        {"IPv6 and port", writer, {"::1", 10808}, true},
        {"no writer", nullptr, {"127.0.0.1", 1080}, false},
        {"no port", writer, {"127.0.0.1", 0}, false},
        {"a host name", writer, {"localhost", 1080}, false},
        {"a short IPv4 form", writer, {"127.1", 1080}, false},
        {"an octet out of range", writer, {"256.0.0.1", 1080}, false},
        {"a bracketed IPv6 address", writer, {"[::1]", 1080}, false},
        {"spaces around", writer, {" 127.0.0.1", 1080}, false},
        {"an address with a port", writer, {"127.0.0.1:1080", 1080}, false},
        {"no address", writer, {"", 1080}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = createLwipBridge();
        // start hands back an error, so an empty result means success.
        const auto error = bridge->start(c.writer, c.server, true);
        EXPECT_EQ(!error, c.starts);
        if (error)
            EXPECT_FALSE(error->isEmpty());
        EXPECT_EQ(bridge->isRunning(), c.starts);
        if (c.starts) {
            EXPECT_TRUE(bridge->start(c.writer, c.server, true)) << "a bridge starts once";
            bridge->stop();
            EXPECT_FALSE(bridge->isRunning());
            bridge->stop(); // twice is harmless
        }
        // Runs for each row: an accepted bridge is stopped by now and a refused one never ran, and
        // both must refuse the packet and say why.
        QString why;
        EXPECT_FALSE(bridge->write(QByteArray(20, '\0'), &why));
        EXPECT_FALSE(why.isEmpty());
    }
    // A running tunnel keeps two listening pcbs of its own, so zero shows that those went too.
    const LwipEngineStats stats = lwipEngineStats();
    EXPECT_EQ(stats.tunnels, 0);
    EXPECT_EQ(stats.lwipPcbs, 0);
}
