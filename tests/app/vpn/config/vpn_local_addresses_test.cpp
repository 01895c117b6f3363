/*
 * Feeds the subscription import with nodes that point at this computer, its links or a local
 * network, and compares what is kept or the reason given for a drop. A case is a JSON patch that
 * nodeWith() lays over one plain node; imported() parses the result and reduces the outcome to
 * "kept" or the bare reason. The origin picks the rule: a provider's node may name no such
 * address, while the user's own may name a server on the LAN and nothing else local. Cases of user
 * origin also go through the editor's check, and the last test reads whole refusal sentences.
 */
#include "test_support.h"
#include "app/vpn/vpn_test_support.h"

#include "vpn/config/vpn_config_editor_check.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

namespace {

using Origin = VpnNodeOrigin;

// A node that connects as it is: a VLESS server at a documentation address, public DNS, a rule
// that keeps private ranges off the proxy, and a proxy password that reads like an address.
const char *const kPlainNode = R"({"remarks":"n",
  "inbounds":[{"tag":"socks-in","port":10808,"listen":"127.0.0.1","protocol":"socks"}],
  "outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,
    "users":[{"id":"5783a3e7-e373-51cd-8642-c83782b807c5","encryption":"none"}]}]}},
   {"tag":"t","protocol":"trojan","settings":{"servers":[{"address":"198.51.100.7","port":443,"password":"127.0.0.1"}]}},
   {"tag":"direct","protocol":"freedom"}],
  "dns":{"servers":["1.1.1.1",{"address":"8.8.8.8","domains":["localhost"],"expectIPs":["10.0.0.0/8"]}]},
  "routing":{"rules":[{"type":"field","ip":["geoip:private","192.168.0.0/16","127.0.0.1"],"outboundTag":"direct"},
    {"type":"field","network":"tcp,udp","outboundTag":"proxy"}]}})";

// Objects merge member by member and lists item by item (items past the end are added); any
// other value replaces.
void mergeInto(Json &base, const Json &patch) {
    if (patch.is_object() && base.is_object()) {
        // A key the base lacks springs up as null at base[key], and the recursion then puts the
        // patch's value in its place.
        for (auto it = patch.begin(); it != patch.end(); ++it)
            mergeInto(base[it.key()], it.value());
    } else if (patch.is_array() && base.is_array()) {
        for (std::size_t i = 0; i < patch.size(); ++i) {
            // Items pair up by position, so an empty object in a patch leaves its counterpart
            // alone. The plain node has three outbounds; the link-local case lists four, and its
            // WireGuard outbound is therefore appended.
            if (i < base.size())
                mergeInto(base[i], patch[i]);
            else
                base.push_back(patch[i]);
        }
    } else {
        base = patch;
    }
}

// Parses the plain node afresh for each call, so no case sees the patch of another.
Json nodeWith(const char *patch) {
    Json node = Json::parse(kPlainNode);
    mergeInto(node, Json::parse(patch));
    return node;
}

// The second outbound sent to the server given, as the issue's nodes do.
std::string toServer(const char *address) {
    return std::string(R"({"outbounds":[{},{"settings":{"servers":[{"address":")") + address + R"("}]}}]})";
}

// Opens the summary when exactly one node was dropped. Together with the ending checked in
// imported() it frames a single reason.
const QString kDroppedLead = QStringLiteral("Пропущено узлов, которые обращаются к этому компьютеру или к локальной сети: 1 (");

// What the import keeps of one node: "kept", or why it was dropped.
QString imported(const QString &body, Origin origin) {
    VpnDroppedNodes dropped;
    const QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(body, &dropped, origin);
    // "kept" needs an empty drop list as well. If something was dropped beside the kept node, the
    // summary is returned, which fails the comparison and shows what went.
    if (!nodes.isEmpty()) {
        EXPECT_EQ(nodes.front().origin, origin);
        return dropped.isEmpty() ? QStringLiteral("kept") : dropped.summary();
    }
    // A summary of another shape, say two dropped nodes or two reasons, comes back whole, and an
    // empty one as a fixed remark, so a failed comparison tells what happened.
    const QString summary = dropped.summary();
    if (!summary.startsWith(kDroppedLead) || !summary.endsWith(QStringLiteral(" — 1)")))
        return summary.isEmpty() ? QStringLiteral("(nothing imported, nothing said)") : summary;
    return summary.mid(kDroppedLead.size()).chopped(5);
}

} // namespace

// Hostile nodes name this machine, its links and the user's networks in every spelling and under
// every key; the import drops each with the address it names. A node the user typed may name a
// server on their own network, and only that.
TEST(VpnLocalAddresses, ImportRefusesNodesThatReachThisMachineOrItsNetworks) {
    const std::string v6Server = toServer("::ffff:127.0.0.1");
    const struct {
        const char *name;
        std::string patch;
        Origin origin;
        const char *expected; // "kept" or the reason
    } cases[] = {
        {"a public node, a password and matchers that read like addresses", "{}", Origin::provider, "kept"},
        {"an outbound to the loopback", toServer("127.0.0.1"), Origin::provider, "адрес 127.0.0.1 на этом компьютере"},
        {"anywhere in 127/8", toServer("127.254.0.9"), Origin::provider, "адрес 127.254.0.9 на этом компьютере"},
        {"a hexadecimal number", toServer("0x7f000001"), Origin::provider, "адрес 0x7f000001 (127.0.0.1) на этом компьютере"},
        {"a decimal number", toServer("2130706433"), Origin::provider, "адрес 2130706433 (127.0.0.1) на этом компьютере"},
        {"octal parts", toServer("0177.0.0.01"), Origin::provider, "адрес 0177.0.0.01 (127.0.0.1) на этом компьютере"},
        {"a short form", toServer("127.1"), Origin::provider, "адрес 127.1 (127.0.0.1) на этом компьютере"},
        {"the unspecified address", toServer("0.0.0.0"), Origin::provider, "адрес 0.0.0.0 на этом компьютере"},
        {"IPv6 loopback", toServer("0:0::1"), Origin::provider, "адрес 0:0::1 (::1) на этом компьютере"},
        {"IPv4-mapped IPv6", v6Server, Origin::provider, "адрес ::ffff:127.0.0.1 (127.0.0.1) на этом компьютере"},
        {"a name in capitals with a dot", toServer("LocalHost."), Origin::provider, "адрес LocalHost. (localhost) на этом компьютере"},
        {"a name under localhost", toServer("admin.localhost"), Origin::provider, "адрес admin.localhost на этом компьютере"},
        {"the metadata address", toServer("169.254.169.254"), Origin::provider, "адрес 169.254.169.254 локального канала"},
        {"IPv6 link-local with a zone", R"({"outbounds":[{},{},{"tag":"direct","protocol":"freedom"},)"
                                        R"({"protocol":"wireguard","settings":{"address":["10.0.0.2/32"],)"
                                        R"("peers":[{"endpoint":"[fe80::1%eth0]:51820","allowedIPs":["0.0.0.0/0"]}]}}]})",
         Origin::provider, "адрес fe80::1%eth0 (fe80::1) локального канала"},
        {"a router on the LAN", toServer("192.168.1.1"), Origin::provider, "адрес 192.168.1.1 в локальной сети"},
        {"the shared address space", toServer("100.64.0.7"), Origin::provider, "адрес 100.64.0.7 в локальной сети"},
        {"172.16/12 ends where it ends", toServer("172.31.255.254"), Origin::provider, "адрес 172.31.255.254 в локальной сети"},
        {"an address past it is public", toServer("172.32.0.1"), Origin::provider, "kept"},
        {"a unique local address", toServer("fd12::5"), Origin::provider, "адрес fd12::5 в локальной сети"},
        {"a DNS server at the loopback over DoH", R"({"dns":{"servers":["https+local://127.0.0.1/dns-query"]}})",
         Origin::provider, "адрес 127.0.0.1 на этом компьютере"},
        {"a DNS server by TCP with a port", R"({"dns":{"servers":["tcp://10.1.2.3:53"]}})", Origin::provider,
         "адрес 10.1.2.3 в локальной сети"},
        {"a DNS server over QUIC in brackets", R"({"dns":{"servers":[{"address":"quic+local://[fd00::53]:853"}]}})",
         Origin::provider, "адрес fd00::53 в локальной сети"},
        {"the system resolver", R"({"dns":{"servers":["localhost"]}})", Origin::provider, "адрес localhost на этом компьютере"},
        {"an escaped host", R"({"dns":{"servers":["https://127%2e0%2e0%2e1/dns-query"]}})", Origin::provider,
         "адрес 127%2e0%2e0%2e1 (127.0.0.1) на этом компьютере"},
        {"a static host entry", R"({"dns":{"hosts":{"vpn.example.com":"192.168.0.10"}}})", Origin::provider,
         "адрес 192.168.0.10 в локальной сети"},
        {"an observatory probe", R"({"observatory":{"probeURL":"http://127.0.0.1:9090/admin"}})", Origin::provider,
         "адрес 127.0.0.1 на этом компьютере"},
        {"a burst observatory probe", R"({"burstObservatory":{"pingConfig":{"destination":"http://169.254.169.254/latest"}}})",
         Origin::provider, "адрес 169.254.169.254 локального канала"},
        {"a WebSocket Host header", R"({"outbounds":[{"streamSettings":{"network":"ws","wsSettings":{"headers":{"Host":"10.0.0.1"}}}}]})",
         Origin::provider, "адрес 10.0.0.1 в локальной сети"},
        {"an HTTP header request's Host", R"({"outbounds":[{"streamSettings":{"tcpSettings":{"header":{"type":"http",)"
                                          R"("request":{"headers":{"Host":["router.local"]}}}}}}]})",
         Origin::provider, "адрес router.local в локальной сети"},
        {"the user's own server on their network, named again as its host", R"({"outbounds":[{"settings":{"vnext":[{"address":)"
                                                                             R"("192.168.1.10"}]},"streamSettings":{"network":"ws",)"
                                                                             R"("wsSettings":{"host":"192.168.1.10"}}}]})",
         Origin::user, "kept"},
        {"the user's server by a local name", R"({"outbounds":[{"settings":{"vnext":[{"address":"nas.local"}]}}]})", Origin::user, "kept"},
        {"the same server from a provider", R"({"outbounds":[{"settings":{"vnext":[{"address":"192.168.1.10"}]}}]})",
         Origin::provider, "адрес 192.168.1.10 в локальной сети"},
        {"the user's node: only its server", R"({"outbounds":[{"settings":{"vnext":[{"address":"192.168.1.10"}]}}],)"
                                             R"("dns":{"servers":["192.168.1.1"]}})",
         Origin::user, "адрес 192.168.1.1 в локальной сети"},
        {"the user's node: never the loopback", toServer("127.0.0.1"), Origin::user, "адрес 127.0.0.1 на этом компьютере"},
        {"the user's node: never a link", R"({"dns":{"servers":["169.254.1.1"]}})", Origin::user, "адрес 169.254.1.1 локального канала"},
    };
    for (const auto &c : cases) {
        // The patched node goes to the import as JSON text, the way a subscription body would, so
        // parsing is part of what is checked.
        const Json node = nodeWith(c.patch.c_str());
        EXPECT_EQ(imported(json::dumpQ(node), c.origin), QString::fromUtf8(c.expected)) << c.name;
        // The editor judges what it imports as typed by the user.
        if (c.origin == Origin::user) {
            const auto verdict = VpnConfigEditorCheck::validate(json::dumpQ(node));
            // Both paths must agree: the editor has a complaint exactly when the import drops the
            // node. A LAN server kept for the user must therefore pass the editor too.
            EXPECT_EQ(verdict.has_value(), QString::fromUtf8(c.expected) != QLatin1String("kept")) << c.name;
            // mid(6) cuts "адрес " off the expected reason. The address and its place are sought
            // alone, because the sentence may put that word in another case, as refusal() does
            // with "адресу".
            if (verdict)
                EXPECT_TRUE(verdict->contains(QString::fromUtf8(c.expected).mid(6))) << c.name << ": " << verdict->toStdString();
        }
    }

    // Share links: the server and every host a link carries.
    const struct {
        const char *link;
        Origin origin;
        const char *expected;
    } links[] = {
        {"vless://5783a3e7-e373-51cd-8642-c83782b807c5@a.example:443?type=ws&host=127.0.0.1&security=tls#A", Origin::provider,
         "адрес 127.0.0.1 на этом компьютере"},
        {"vless://5783a3e7-e373-51cd-8642-c83782b807c5@[::ffff:a00:1]:443?type=tcp&security=tls#B", Origin::provider,
         "адрес ::ffff:a00:1 (10.0.0.1) в локальной сети"},
        {"trojan://p@192.168.1.10:443?security=tls#C", Origin::provider, "адрес 192.168.1.10 в локальной сети"},
        {"trojan://p@192.168.1.10:443?security=tls#C", Origin::user, "kept"},
        {"hy2://p@169.254.169.254:443#D", Origin::user, "адрес 169.254.169.254 локального канала"},
        {"wg://c2VjcmV0@10.8.0.1:51820?publickey=cHVibGlj#W", Origin::provider, "адрес 10.8.0.1 в локальной сети"},
        {"wg://c2VjcmV0@10.8.0.1:51820?publickey=cHVibGlj#W", Origin::user, "kept"},
        {"wg://c2VjcmV0@w.example:51820?publickey=cHVibGlj#W", Origin::provider, "kept"},
    };
    for (const auto &c : links)
        EXPECT_EQ(imported(QString::fromUtf8(c.link), c.origin), QString::fromUtf8(c.expected)) << c.link;
}

// The sentence the user reads names the address and says why.
TEST(VpnLocalAddresses, TheRefusalNamesTheAddress) {
    // Calls the finder directly on the parsed node, without the import. In 0x7f.1 the first part
    // is 127 and the 1 fills the other three bytes, giving 127.0.0.1.
    const auto finding = VpnLocalAddresses::find(nodeWith(toServer("0x7f.1").c_str()), Origin::provider);
    ASSERT_TRUE(finding);
    EXPECT_EQ(VpnLocalAddresses::refusal(*finding, Origin::provider),
              QStringLiteral("Узел обращается к адресу 0x7f.1 (127.0.0.1) на этом компьютере. Узлы VPN не могут "
                             "обращаться к самому компьютеру."));
    // The user's node may have a LAN server, but this address belongs to DNS, so it is still
    // found.
    const auto lan = VpnLocalAddresses::find(nodeWith(R"({"dns":{"servers":["10.0.0.1"]}})"), Origin::user);
    ASSERT_TRUE(lan);
    // The second sentence depends on the finding: for the loopback it rules out the computer
    // itself, while here it tells the user that the node's own server is the one exception.
    EXPECT_EQ(VpnLocalAddresses::refusal(*lan, Origin::user),
              QStringLiteral("Узел обращается к адресу 10.0.0.1 в локальной сети. В локальной сети узел может обращаться "
                             "только к своему серверу."));
}
