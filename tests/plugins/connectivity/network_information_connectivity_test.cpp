#include "test_support.h"

#include "connectivity/network_information_connectivity.h"

// Only a reachability of "disconnected" is offline: a network the backend cannot judge, or one
// without the internet, must not hold auto-connect back.
TEST(NetworkInformationConnectivity, ReportsFromReachabilityAndMedium) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    const struct {
        R reachability;
        M medium;
        const char *expected;
    } rows[] = {
        {R::Disconnected, M::WiFi, "none"},
        {R::Disconnected, M::Unknown, "none"},
        {R::Online, M::WiFi, "wifi"},
        {R::Site, M::Ethernet, "ethernet"},
        {R::Local, M::Cellular, "mobile"},
        {R::Online, M::Bluetooth, "bluetooth"},
        {R::Unknown, M::Unknown, "other"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(NetworkInformationConnectivity::kindsOf(row.reachability, row.medium),
                  QStringList{QString::fromLatin1(row.expected)})
            << row.expected;
    }
}
