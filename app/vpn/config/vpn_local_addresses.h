#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <optional>
#include <string>
#include <string_view>

// Where a node came from. A provider's node (a subscription, an order) is written by someone the
// user does not control; a node the user typed, pasted or edited may name a server of their own
// network.
enum class VpnNodeOrigin { provider, user };

// Addresses on this machine, on its links and on the user's local networks, wherever a node's
// configuration names them. The core reaches whatever it is told to, and the tunnel marks all
// of it as the core's: a node must not point it at the user's own services. Every text of the
// configuration is judged, whatever its key, except the places that only match traffic (routing
// rules, a DNS server's domains), the tunnel's own inbound, and credentials: a key nobody listed
// cannot carry an address past this.
namespace VpnLocalAddresses {

enum class Place { thisMachine, linkLocal, localNetwork };

struct Finding {
    QString written;   // the host as written, shortened
    QString canonical; // "127.0.0.1", "::1", a name in lower case
    Place place = Place::thisMachine;

    bool operator==(const Finding &) const = default;
};

// The host alone: IPv4 in every spelling the system resolver reads (0x7f.1, 2130706433, 0177.0.0.1),
// IPv6 (with a zone, IPv4-mapped, NAT64), names that are local by definition (localhost and
// *.localhost, *.local, *.home.arpa, *.internal, this machine's own name). None for anything else.
std::optional<Finding> ofHost(QStringView host);
// The hosts a text may name: a URL's authority (any scheme: https+local://, tcp://, quic+local://),
// host:port, [v6]:port, a range's base address, each part of a comma-separated list.
std::optional<Finding> ofText(QStringView text);

// Judges texts by where they stand in a configuration, fed member by member (the JSON walk of
// find() and the share-link sink below both feed it).
class Collector {
public:
    // Into a member of the open object, or into the next item of the open list.
    void enterMember(std::string_view key);
    void enterItem();
    void leave();
    // The protocol of the outbound being fed, lower case: some of its places mean something else.
    void setOutboundProtocol(QString lowerProtocol) { mProtocol = std::move(lowerProtocol); }
    void text(QStringView value);

    // The first address a node of this origin may not name; none when there is none.
    std::optional<Finding> verdict(VpnNodeOrigin origin) const;

private:
    bool at(std::initializer_list<std::string_view> path) const;
    bool exempt() const;
    bool serverPlace() const;

    // Keys as the caller holds them (they outlive their place), "[]" for a list's item: a
    // subscription feeds thousands of nodes through here, and only a found address reads them.
    QVarLengthArray<std::string_view, 12> mPath;
    QString mProtocol;
    std::optional<Finding> mForEveryone;        // this machine or a link: refused for every origin
    std::optional<Finding> mFirstLocal;         // the first local-network address anywhere
    QList<Finding> mLocalElsewhere;             // local-network addresses outside a server's place
    QSet<QString> mSeenElsewhere;               // their canonical forms
    QSet<QString> mLocalServers;                // canonical forms of local-network servers
};

// The first address of the configuration a node of this origin may not name.
std::optional<Finding> find(const Json &config, VpnNodeOrigin origin);

// "адрес 127.0.0.1 на этом компьютере": a dropped node's reason.
QString reason(const Finding &finding);
// The sentence for the user: what the node names, and why that is refused.
QString refusal(const Finding &finding, VpnNodeOrigin origin);

// Tests whose sample servers stand on a closed loopback port (a ping is refused at once and
// never leaves the machine) let 127.0.0.0/8 pass; reset after each test.
void allowLoopbackForTesting(bool allowed);

} // namespace VpnLocalAddresses
