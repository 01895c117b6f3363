#pragma once

#include "utils/json_reader.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Routing rules that send traffic past the tunnel, with the user's own address, judged by what
// they cover rather than how they are spelled. A rule to a direct outbound (the tag "direct", or
// any freedom outbound) is narrow only when its domains or its addresses narrow it: a few names
// or a country's sites, private ranges, a country's addresses. Everything else is broad: networks
// and ports alone, an inbound's tag, a negated country (geoip:!ru, geolocation-!cn), patterns that
// match most names (regexp:., keyword:), address ranges that together cover a large share of the
// address space (0.0.0.0/1 + 128.0.0.0/1). Rules only ever add up: once the direct rules kept so
// far cover that share, the rule that would pass it is broad too, so splitting a range does not
// help. A rule for BitTorrent alone stays: it keeps torrents off the proxy.
namespace VpnDirectRules {

// The share of the address space (IPv4; IPv6 within its global unicast range 2000::/3) that
// makes direct ranges broad: 1/16. A whole country, the largest range providers send direct on
// purpose, is about 1 % (private ranges together are less); 1/16 is as much as all of the
// largest /4, and no narrow rule list comes near it.
inline constexpr int kBroadShareLog2 = 4;
// The share of sample names (of many kinds and top-level domains) that makes a domain list
// broad: a country's sites (.ru is an eighth of them) stay below it, all of .com (a third) does not.
inline constexpr double kBroadNameShare = 0.25;

// Tags that send traffic out as it is: "direct" (what the routing profiles add) and every freedom
// outbound's.
QSet<QString> directTags(const Json &config);

// Removes the broad direct rules of "routing"."rules"; their places ("routing.rules[2]"), for the
// log and the editor's note. A configuration without such rules is left as it is.
QStringList removeBroad(Json &config);

// The core sends what no rule catches to the first outbound: when that one sends it out directly
// (freedom), the first outbound that carries traffic to a server (a proxy, a WireGuard peer) goes
// first. True when the order changed.
bool putServerOutboundFirst(Json &config);

// How the editor names a removed rule's place for the user.
QString removedLabel(const QString &place);

} // namespace VpnDirectRules
