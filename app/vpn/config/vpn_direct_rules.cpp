/*
 * Measures how much each direct routing rule covers, and moves a server outbound ahead of a
 * leading freedom one. removeBroad gathers the direct tags, turns a rule's domains into a set of
 * matched sample names and its addresses into numeric ranges, and compares both with the shares in
 * the header. It also totals what the kept rules cover, so the result depends on rule order:
 * earlier rules use up the allowance of later ones. putServerOutboundFirst works independently and
 * touches only the outbound list.
 */
#include "vpn/config/vpn_direct_rules.h"

#include "vpn/config/vpn_xray_json.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QHostAddress>

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

using namespace vpnxray;

namespace VpnDirectRules {

namespace {

using U128 = unsigned __int128;

// Names of many kinds and top-level domains, in about the shares people visit them: .com about
// half, a country's domain an eighth at most.
constexpr std::array<const char *, 32> kSampleNames{
    "google.com",      "www.youtube.com",      "yandex.ru",          "vk.com",
    "github.com",      "cdn.jsdelivr.net",     "en.wikipedia.org",   "api.telegram.org",
    "t.me",            "x.com",                "habr.com",           "mail.ru",
    "www.spiegel.de",  "www.bbc.co.uk",        "xn--80aswg.xn--p1ai", "ok.ru",
    "s3.amazonaws.com", "discord.gg",          "zoom.us",            "www.gosuslugi.ru",
    "login.microsoftonline.com", "music.apple.com", "store.steampowered.com", "www.netflix.com",
    "www.instagram.com", "chatgpt.com",        "www.reddit.com",     "www.twitch.tv",
    "medium.com",      "nic.io",               "www.lemonde.fr",     "www.baidu.cn"};
using NameSet = std::bitset<kSampleNames.size()>;

// With 32 samples and a share of 0.25, eight matched names are enough to be broad and seven are
// not. Changing the sample list shifts this limit.
bool enoughNames(const NameSet &names) { return double(names.count()) >= kBroadNameShare * double(names.size()); }

// Items of a matcher: a list of texts, or one text of comma-separated items as the core reads it.
QStringList itemsOf(const Json *value) {
    QStringList items;
    if (!value)
        return items;
    // Splitting keeps empty parts, so an empty text still yields one empty item and hasItems
    // reports true for it; an empty array yields none.
    if (value->is_string()) {
        for (const QString &item : textOfValue(*value).split(u','))
            items << item.trimmed();
    } else if (value->is_array()) {
        for (const Json &item : *value)
            if (item.is_string())
                items << textOfValue(item).trimmed();
    }
    return items;
}

bool hasItems(const Json *value) { return !itemsOf(value).isEmpty(); }

// The sample names one domain pattern matches; all of them for a pattern the core may read
// otherwise (a negated category, a regular expression this side cannot read).
NameSet namesOf(const QString &item) {
    NameSet names;
    const QString lower = item.toLower();
    const auto each = [&names](auto &&matches) {
        for (std::size_t i = 0; i < kSampleNames.size(); ++i)
            if (matches(QLatin1StringView(kSampleNames[i])))
                names.set(i);
    };
    if (lower.startsWith(QLatin1StringView("geosite:")) || lower.startsWith(QLatin1StringView("ext:"))) {
        if (lower.contains(u'!'))
            names.set();
        return names; // a category of sites
    }
    if (lower.startsWith(QLatin1StringView("full:")) || lower.startsWith(QLatin1StringView("dotless:")))
        return names; // one name, or names without a dot
    if (lower.startsWith(QLatin1StringView("regexp:"))) {
        // The pattern comes from the original item, not the lowercased one, because case carries
        // meaning in a regular expression: \S and \s are opposites.
        const QRegularExpression pattern(item.mid(7));
        if (!pattern.isValid()) {
            names.set();
            return names;
        }
        each([&pattern](QLatin1StringView name) { return pattern.match(QString(name)).hasMatch(); });
        return names;
    }
    if (lower.startsWith(QLatin1StringView("domain:"))) {
        const QString domain = lower.mid(7);
        each([&domain](QLatin1StringView name) {
            return domain.isEmpty() || name == domain ||
                   (name.endsWith(domain) && name.size() > domain.size() && name[name.size() - domain.size() - 1] == u'.');
        });
        return names;
    }
    // Text without a known prefix is treated as a keyword, matched anywhere in the name. An empty
    // keyword is contained in every name, which makes the rule broad.
    const QString keyword = lower.startsWith(QLatin1StringView("keyword:")) ? lower.mid(8) : lower;
    each([&keyword](QLatin1StringView name) { return QString(name).contains(keyword); });
    return names;
}

struct Range {
    U128 first;
    U128 last;
};

// Sizes are held in 128 bits because 2^32 does not fit in a 32-bit integer. For IPv6 the block
// 2000::/3 both starts at 2^125 and holds 2^125 addresses, hence two equal constants.
constexpr U128 kV4Size = U128(1) << 32;
constexpr U128 kV6Unicast = U128(1) << 125; // 2000::/3
constexpr U128 kV6UnicastFirst = U128(1) << 125;

U128 v6Value(const Q_IPV6ADDR &b) {
    U128 value = 0;
    for (int i = 0; i < 16; ++i)
        value = value << 8 | b[i];
    return value;
}

// The address ranges of an ip matcher; negated: it holds a negation (which covers nearly all).
struct AddressRanges {
    std::vector<Range> v4;
    std::vector<Range> v6;
    bool negated = false;
};

// Converts items to inclusive ranges, IPv4 and IPv6 apart. Items that do not parse and plain geoip
// or ext lists add nothing, so a rule made only of them counts as narrow.
AddressRanges rangesOf(const QStringList &items) {
    AddressRanges out;
    for (const QString &item : items) {
        const QString lower = item.toLower();
        if (lower.startsWith(u'!') || ((lower.startsWith(QLatin1StringView("geoip:")) || lower.startsWith(QLatin1StringView("ext:"))) &&
                                       lower.contains(u'!'))) {
            out.negated = true;
            continue;
        }
        if (lower.startsWith(QLatin1StringView("geoip:")) || lower.startsWith(QLatin1StringView("ext:")))
            continue; // a country's addresses, or a list of a file's
        const bool hasPrefix = lower.contains(u'/');
        const QString full = hasPrefix ? lower : lower + (lower.contains(u':') ? QStringLiteral("/128") : QStringLiteral("/32"));
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(full);
        if (subnet.first.isNull() || subnet.second < 0)
            continue;
        const int prefix = subnet.second;
        if (subnet.first.protocol() == QAbstractSocket::IPv4Protocol) {
            if (prefix > 32)
                continue;
            const U128 size = U128(1) << (32 - prefix);
            const U128 first = subnet.first.toIPv4Address() & ~quint32(size - 1);
            out.v4.push_back({first, first + size - 1});
            continue;
        }
        if (prefix > 128)
            continue;
        // Prefix 0 is handled apart because shifting a 128-bit value by 128 is undefined.
        const U128 hostBits = prefix == 0 ? ~U128(0) : (U128(1) << (128 - prefix)) - 1;
        const U128 first = v6Value(subnet.first.toIPv6Address()) & ~hostBits;
        const U128 last = first | hostBits;
        // IPv4-mapped ranges are IPv4 ranges.
        const U128 mappedFirst = U128(0xffff) << 32;
        // A /104 inside the mapped block leaves 24 host bits, so it is stored as an IPv4 /8 and
        // counts against the IPv4 share.
        if (first >= mappedFirst && last <= mappedFirst + kV4Size - 1) {
            out.v4.push_back({first - mappedFirst, last - mappedFirst});
            continue;
        }
        // A wider range such as ::/0 encloses the whole mapped block, so it counts as all of IPv4
        // as well as an IPv6 range.
        if (first <= mappedFirst && last >= mappedFirst + kV4Size - 1)
            out.v4.push_back({0, kV4Size - 1});
        out.v6.push_back({first, last});
    }
    return out;
}

// How much of [lo, hi] the union of the ranges covers.
U128 coverage(std::vector<Range> ranges, U128 lo, U128 hi) {
    // Sorting by start lets one pass merge overlaps, so an address listed twice is counted once.
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
    U128 total = 0;
    bool open = false;
    Range current{0, 0};
    const auto close = [&] {
        if (!open)
            return;
        const U128 first = std::max(current.first, lo);
        const U128 last = std::min(current.last, hi);
        if (first <= last)
            total += last - first + 1;
    };
    for (const Range &range : ranges) {
        if (open && range.first <= current.last + 1 && current.last != ~U128(0)) {
            current.last = std::max(current.last, range.last);
            continue;
        }
        // The current range already reaches the highest value, and later ones start no earlier, so
        // they cannot add anything.
        if (open && current.last == ~U128(0))
            break;
        close();
        current = range;
        open = true;
    }
    close();
    return total;
}

// Either family alone is enough. The IPv4 limit is 2^32 >> 4 = 2^28 addresses, the size of a /4;
// the IPv6 limit is 2^121, the size of a /7.
bool enoughAddresses(const AddressRanges &ranges) {
    if (ranges.negated)
        return true;
    if (coverage(ranges.v4, 0, kV4Size - 1) >= (kV4Size >> kBroadShareLog2))
        return true;
    return coverage(ranges.v6, kV6UnicastFirst, kV6UnicastFirst + kV6Unicast - 1) >= (kV6Unicast >> kBroadShareLog2);
}

} // namespace

QSet<QString> directTags(const Json &config) {
    QSet<QString> tags{QStringLiteral("direct")};
    if (const Json *outbounds = json::find(config, "outbounds"); outbounds && outbounds->is_array())
        for (const Json &outbound : *outbounds)
            if (outbound.is_object() && protocolOf(outbound).trimmed() == QLatin1StringView("freedom"))
                tags.insert(textOf(outbound, "tag"));
    return tags;
}

namespace {

bool bittorrentOnly(const Json &rule) {
    const QStringList protocols = itemsOf(json::find(rule, "protocol"));
    return protocols.size() == 1 && protocols.front().toLower() == QLatin1StringView("bittorrent");
}

} // namespace

QStringList removeBroad(Json &config) {
    QStringList removed;
    // Presence is checked before indexing, because operator[] on a missing key would insert a null
    // member into the configuration.
    if (!config.is_object() || !config.contains("routing") || !config["routing"].is_object())
        return removed;
    Json &routing = config["routing"];
    const Json *rules = json::find(routing, "rules");
    if (!rules || !rules->is_array())
        return removed;
    const QSet<QString> direct = directTags(config);
    // What the direct rules kept so far send past the tunnel.
    AddressRanges keptAddresses;
    NameSet keptNames;
    Json kept = Json::array();
    for (std::size_t i = 0; i < rules->size(); ++i) {
        const Json &rule = (*rules)[i];
        const bool toDirect = rule.is_object() && json::find(rule, "outboundTag") &&
                              direct.contains(textOf(rule, "outboundTag"));
        if (!toDirect || bittorrentOnly(rule)) {
            kept.push_back(rule);
            continue;
        }
        const Json *domain = json::find(rule, "domain");
        const Json *ip = json::find(rule, "ip");
        // Starts as broad, so a direct rule with neither domain nor ip items is removed whatever
        // other conditions it has.
        bool narrow = false;
        NameSet names;
        AddressRanges addresses;
        if (hasItems(domain)) {
            for (const QString &item : itemsOf(domain))
                names |= namesOf(item);
            narrow = !enoughNames(names);
        }
        if (hasItems(ip)) {
            addresses = rangesOf(itemsOf(ip));
            // When a rule has both matchers, one narrow side is sufficient, since traffic has to
            // satisfy both.
            narrow = narrow || !enoughAddresses(addresses);
        }
        // Both at once match only where both do: such a rule adds to neither sum.
        if (narrow && hasItems(domain) != hasItems(ip)) {
            if (hasItems(domain)) {
                // The union is tested, so repeated names cost nothing. After "domain:ru" (4
                // samples) is kept, a rule adding four new samples reaches 8 and is removed; its
                // names then stay out of the total.
                narrow = !enoughNames(keptNames | names);
                if (narrow)
                    keptNames |= names;
            } else {
                AddressRanges together = keptAddresses;
                together.v4.insert(together.v4.end(), addresses.v4.begin(), addresses.v4.end());
                together.v6.insert(together.v6.end(), addresses.v6.begin(), addresses.v6.end());
                narrow = !enoughAddresses(together);
                if (narrow)
                    keptAddresses = std::move(together);
            }
        }
        if (narrow)
            kept.push_back(rule);
        else
            removed << QStringLiteral("routing.rules[%1]").arg(i);
    }
    // The replacement waits until the loop is over, because rules and rule refer into the array
    // being replaced.
    if (!removed.isEmpty())
        routing["rules"] = std::move(kept);
    return removed;
}

bool putServerOutboundFirst(Json &config) {
    if (!config.is_object() || !config.contains("outbounds") || !config["outbounds"].is_array())
        return false;
    Json &outbounds = config["outbounds"];
    if (outbounds.empty() || !outbounds.front().is_object() ||
        protocolOf(outbounds.front()).trimmed() != QLatin1StringView("freedom"))
        return false;
    for (std::size_t i = 1; i < outbounds.size(); ++i) {
        const Json &outbound = outbounds[i];
        if (!outbound.is_object() || isLocalProtocol(protocolOf(outbound).trimmed()) ||
            !(serverAddress(outbound) || peerEndpoint(outbound)))
            continue;
        // The copy must be made before erase, which invalidates the outbound reference. The
        // remaining outbounds keep their relative order.
        Json moved = outbound;
        outbounds.erase(outbounds.begin() + std::ptrdiff_t(i));
        outbounds.insert(outbounds.begin(), std::move(moved));
        return true;
    }
    return false;
}

QString removedLabel(const QString &place) { return place + QStringLiteral(" (трафик мимо VPN)"); }

} // namespace VpnDirectRules
