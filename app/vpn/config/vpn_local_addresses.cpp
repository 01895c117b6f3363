#include "vpn/config/vpn_local_addresses.h"

#include "imported_config_filter.h"
#include "reset_registry.h"

#include <QtCore/QSysInfo>
#include <QtNetwork/QHostAddress>

#include <array>
#include <string_view>

namespace VpnLocalAddresses {

namespace {

constexpr qsizetype kShownChars = 60;

// One part of an IPv4 address as inet_aton reads it: 0x.. hexadecimal, 0.. octal, else decimal.
std::optional<quint64> ipv4Part(QStringView part) {
    if (part.isEmpty())
        return std::nullopt;
    int base = 10;
    if (part.size() > 1 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        part = part.mid(2);
    } else if (part.size() > 1 && part[0] == u'0') {
        base = 8;
        part = part.mid(1);
    }
    quint64 value = 0;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        const int digit = (u >= u'0' && u <= u'9')   ? u - u'0'
                          : (u >= u'a' && u <= u'f') ? u - u'a' + 10
                          : (u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                     : -1;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xffffffffULL)
            return std::nullopt;
    }
    return value;
}

// Every IPv4 spelling the system resolver accepts: one to four parts, the last filling the
// bytes that are left (127.1, 0x7f000001, 2130706433, 0177.0.0.01).
std::optional<quint32> ipv4Value(QStringView host) {
    quint64 value = 0;
    int index = 0;
    for (qsizetype start = 0;; ++index) {
        const qsizetype dot = host.indexOf(u'.', start);
        const QStringView text = dot < 0 ? host.mid(start) : host.mid(start, dot - start);
        const auto part = ipv4Part(text);
        if (!part || index > 3)
            return std::nullopt;
        if (dot < 0) {
            const int bitsLeft = 32 - index * 8;
            if (*part >= (quint64(1) << bitsLeft))
                return std::nullopt;
            return quint32(value | *part);
        }
        if (*part > 255)
            return std::nullopt;
        value |= *part << (24 - index * 8);
        start = dot + 1;
    }
}

QString ipv4Text(quint32 a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

bool inRange(quint32 a, quint32 base, int prefix) {
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (a & mask) == (base & mask);
}

std::optional<Place> ipv4Place(quint32 a) {
    if (a == 0 || inRange(a, 0x7f000000, 8))
        return Place::thisMachine;
    if (inRange(a, 0xa9fe0000, 16))
        return Place::linkLocal;
    // Private ranges, shared address space (the provider's side of a carrier NAT, and tailnets),
    // multicast and the broadcast address.
    if (inRange(a, 0x0a000000, 8) || inRange(a, 0xac100000, 12) || inRange(a, 0xc0a80000, 16) ||
        inRange(a, 0x64400000, 10) || inRange(a, 0xe0000000, 4) || a == 0xffffffff)
        return Place::localNetwork;
    return std::nullopt;
}

std::optional<Place> ipv6Place(const Q_IPV6ADDR &b, QString *embedded) {
    const auto zeroUpTo = [&b](int n) {
        for (int i = 0; i < n; ++i)
            if (b[i] != 0)
                return false;
        return true;
    };
    const quint32 low = quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 | quint32(b[15]);
    if (zeroUpTo(15) && (b[15] == 0 || b[15] == 1))
        return Place::thisMachine; // :: and ::1
    // IPv4-mapped and IPv4-compatible forms reach the IPv4 address they carry.
    if (zeroUpTo(10) && ((b[10] == 0xff && b[11] == 0xff) || (b[10] == 0 && b[11] == 0))) {
        *embedded = ipv4Text(low);
        return ipv4Place(low);
    }
    // NAT64: the translator (often the user's own router) reaches the IPv4 address on its side.
    const bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b;
    bool wellKnownNat64 = nat64;
    for (int i = 4; i < 12; ++i)
        wellKnownNat64 = wellKnownNat64 && b[i] == 0;
    if (wellKnownNat64) {
        if (!ipv4Place(low))
            return std::nullopt;
        *embedded = ipv4Text(low);
        return Place::localNetwork;
    }
    if (nat64 && b[4] == 0x00 && b[5] == 0x01)
        return Place::localNetwork; // 64:ff9b:1::/48, for local use
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
        return Place::linkLocal;
    if ((b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) || b[0] == 0xff)
        return Place::localNetwork; // unique local, site-local, multicast
    return std::nullopt;
}

// ASCII letter case only: names reach the resolver as ASCII (IDNA), and a plain loop keeps the
// look at every node's every name cheap.
bool endsWithLower(QStringView name, std::string_view lower) {
    if (name.size() < qsizetype(lower.size()))
        return false;
    const char16_t *d = name.utf16() + (name.size() - qsizetype(lower.size()));
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char16_t c = d[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(lower[i]))
            return false;
    }
    return true;
}

bool isOrUnder(QStringView name, std::string_view domain) {
    if (!endsWithLower(name, domain))
        return false;
    return name.size() == qsizetype(domain.size()) || name[name.size() - qsizetype(domain.size()) - 1] == u'.';
}

bool sameName(QStringView name, std::string_view other) {
    return name.size() == qsizetype(other.size()) && endsWithLower(name, other);
}

// Names the system resolves on this machine or its network by definition, whatever DNS says.
std::optional<Place> namePlace(QStringView name) {
    static const QString self = QSysInfo::machineHostName();
    // Most texts are none of these: one look at the last letter sends them away.
    char16_t last = name.back().unicode();
    if (last >= u'A' && last <= u'Z')
        last = char16_t(last - u'A' + u'a');
    const bool maybe = last == u't' || last == u'n' || last == u'l' || last == u'a' || last == u'k' || last == u's';
    if (!maybe && (self.isEmpty() || name.size() != self.size()))
        return std::nullopt;
    if (isOrUnder(name, "localhost") || sameName(name, "localhost.localdomain") ||
        sameName(name, "ip6-localhost") || sameName(name, "ip6-loopback"))
        return Place::thisMachine;
    // Debian maps the machine's own name to 127.0.1.1 (a name under it may be anyone's).
    if (!self.isEmpty() && name.size() == self.size() && name.compare(self, Qt::CaseInsensitive) == 0)
        return Place::thisMachine;
    if (isOrUnder(name, "local") || isOrUnder(name, "home.arpa") ||
        isOrUnder(name, "internal") || sameName(name, "ip6-allnodes") ||
        sameName(name, "ip6-allrouters"))
        return Place::localNetwork;
    return std::nullopt;
}

int hexValue(char c) {
    return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Escapes of two hexadecimal digits decoded; any other "%" (an IPv6 zone) stays.
QString percentDecoded(QStringView text) {
    const QByteArray in = text.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.append(in[i]);
    }
    return QString::fromUtf8(bytes);
}

QString shown(QStringView text) {
    return text.size() > kShownChars ? text.left(kShownChars).toString() + QStringLiteral("…") : text.toString();
}

// Where c stands in text from `from`, or -1. A plain loop: every text of every node of a
// subscription comes through here, and Qt's search costs a call and a dispatch per use.
qsizetype charAt(QStringView text, char16_t c, qsizetype from = 0) {
    const char16_t *d = text.utf16();
    for (qsizetype i = from; i < text.size(); ++i)
        if (d[i] == c)
            return i;
    return -1;
}

// The host of one part of a text, as a URL, host:port or address would give it to the core.
QStringView hostOf(QStringView text) {
    text = text.trimmed();
    const char16_t *d = text.utf16();
    qsizetype scheme = -1;
    for (qsizetype i = 0; i + 2 < text.size(); ++i)
        if (d[i] == u':' && d[i + 1] == u'/' && d[i + 2] == u'/') {
            scheme = i;
            break;
        }
    if (scheme > 0) {
        text = text.mid(scheme + 3);
        d = text.utf16();
        qsizetype end = 0;
        while (end < text.size() && d[end] != u'/' && d[end] != u'?' && d[end] != u'#')
            ++end;
        text = text.left(end);
        for (qsizetype at = text.size() - 1; at >= 0; --at)
            if (d[at] == u'@') {
                text = text.mid(at + 1);
                break;
            }
    } else if (const qsizetype slash = charAt(text, u'/'); slash >= 0) {
        text = text.left(slash); // a range's base address; a path gives nothing
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = charAt(text, u']');
        return close > 0 ? text.mid(1, close - 1) : text.mid(1);
    }
    const qsizetype colon = charAt(text, u':');
    if (colon >= 0 && charAt(text, u':', colon + 1) < 0)
        return text.left(colon);
    return text;
}

} // namespace

namespace {

bool &loopbackAllowedForTesting() {
    static bool allowed = false;
    PELORA_REGISTER_RESET("VpnLocalAddresses.loopback", [] { loopbackAllowedForTesting() = false; });
    return allowed;
}

} // namespace

void allowLoopbackForTesting(bool allowed) { loopbackAllowedForTesting() = allowed; }

namespace {

// Trimmed, without a call where the ends are visible ASCII (nearly every text).
QStringView trimmedText(QStringView text) {
    if (!text.isEmpty() && text.front() > u' ' && text.front() < u'\x7f' && text.back() > u' ' && text.back() < u'\x7f')
        return text;
    return text.trimmed();
}

// The host as written (trimmed), whether it holds an escape and a colon.
std::optional<Finding> judgeHost(QStringView written, bool escaped, bool colon) {
    QStringView host = written;
    // The core's URL reader takes escapes in a host, as in 127%2e0%2e0%2e1.
    QString decoded;
    if (escaped) {
        decoded = percentDecoded(host);
        host = decoded;
        colon = charAt(host, u':') >= 0;
    }
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return std::nullopt;
    if (colon) {
        const qsizetype zone = charAt(host, u'%');
        QHostAddress parsed;
        if (!parsed.setAddress((zone < 0 ? host : host.left(zone)).toString()) ||
            parsed.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        QString embedded;
        const auto place = ipv6Place(parsed.toIPv6Address(), &embedded);
        if (!place)
            return std::nullopt;
        return Finding{shown(written), embedded.isEmpty() ? parsed.toString() : embedded, *place};
    }
    // Every IPv4 spelling starts with a digit; anything else is a name.
    if (host.front().isDigit()) {
        if (const auto value = ipv4Value(host)) {
            if ((*value >> 24) == 127 && loopbackAllowedForTesting())
                return std::nullopt;
            const auto place = ipv4Place(*value);
            if (!place)
                return std::nullopt;
            return Finding{shown(written), ipv4Text(*value), *place};
        }
    }
    if (const auto place = namePlace(host))
        return Finding{shown(written), host.toString().toLower(), *place};
    return std::nullopt;
}

} // namespace

std::optional<Finding> ofHost(QStringView written) {
    written = trimmedText(written);
    bool escaped = false;
    bool colon = false;
    for (const QChar c : written) {
        escaped = escaped || c == u'%';
        colon = colon || c == u':';
    }
    return judgeHost(written, escaped, colon);
}

std::optional<Finding> ofText(QStringView text) {
    // Most texts are one plain word or name: their host is themselves, and one pass shows it.
    const char16_t *d = text.utf16();
    bool plain = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = d[i];
        if (c > u'[') // lower-case letters and beyond: none of the marks below
            continue;
        if (c == u':' || c == u'%' || c == u',' || c == u'/' || c == u'[') {
            plain = false;
            break;
        }
    }
    if (plain)
        return judgeHost(trimmedText(text), false, false);
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype comma = charAt(text, u',', start);
        const QStringView part = comma < 0 ? text.mid(start) : text.mid(start, comma - start);
        if (auto found = ofHost(hostOf(part)))
            return found;
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view kItem = "[]";

// A key against a name in lower case, without regard to the key's letter case.
bool keyIs(std::string_view key, std::string_view lower) {
    if (key.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

} // namespace

void Collector::enterMember(std::string_view key) { mPath.append(key); }

void Collector::enterItem() {
    if (at({"outbounds"}))
        mProtocol.clear();
    mPath.append(kItem);
}

void Collector::leave() {
    if (!mPath.isEmpty())
        mPath.removeLast();
}

bool Collector::at(std::initializer_list<std::string_view> path) const {
    if (qsizetype(path.size()) != mPath.size())
        return false;
    qsizetype i = 0;
    for (const std::string_view key : path)
        if (!keyIs(mPath[i++], key))
            return false;
    return true;
}

bool Collector::exempt() const {
    if (mPath.isEmpty())
        return false;
    // The tunnel's own listener (the filter puts it on the loopback) and what is only shown.
    if (keyIs(mPath[0], "inbounds") || keyIs(mPath[0], "remarks"))
        return true;
    // Credentials never name a host, and must not be quoted in a message; tags name outbounds.
    static constexpr std::array<std::string_view, 17> secrets{
        "id",          "password",   "pass",        "publickey",       "privatekey", "secretkey",
        "presharedkey", "shortid",   "seed",        "key",             "tag",        "outboundtag",
        "balancertag", "fallbacktag", "selector",   "subjectselector", "dialerproxy"};
    qsizetype last = mPath.size() - 1;
    while (last > 0 && keyIs(mPath[last], "[]"))
        --last;
    for (const std::string_view secret : secrets)
        if (keyIs(mPath[last], secret))
            return true;
    // Places that match traffic rather than send it anywhere.
    if (mPath.size() >= 4 && keyIs(mPath[0], "routing") && keyIs(mPath[1], "rules") && keyIs(mPath[2], "[]")) {
        static constexpr std::array<std::string_view, 11> matchers{
            "domain", "ip", "port", "sourceport", "network", "source", "protocol", "attrs", "inboundtag", "user",
            "domainmatcher"};
        for (const std::string_view matcher : matchers)
            if (keyIs(mPath[3], matcher))
                return true;
    }
    if (mPath.size() >= 4 && keyIs(mPath[0], "dns") && keyIs(mPath[1], "servers") && keyIs(mPath[2], "[]") &&
        (keyIs(mPath[3], "domains") || keyIs(mPath[3], "expectips") || keyIs(mPath[3], "expectedips") || keyIs(mPath[3], "unexpectedips")))
        return true;
    // A WireGuard interface's own addresses, and what its peers carry.
    if (mPath.size() >= 4 && keyIs(mPath[0], "outbounds") && keyIs(mPath[1], "[]") && keyIs(mPath[2], "settings")) {
        if (keyIs(mPath[3], "address") && mProtocol == QLatin1StringView("wireguard"))
            return true;
        if (mPath.size() >= 6 && keyIs(mPath[3], "peers") && keyIs(mPath[4], "[]") && keyIs(mPath[5], "allowedips"))
            return true;
    }
    return false;
}

bool Collector::serverPlace() const {
    if (mProtocol == QLatin1StringView("freedom") || mProtocol == QLatin1StringView("blackhole") ||
        mProtocol == QLatin1StringView("dns"))
        return false;
    return at({"outbounds", "[]", "settings", "vnext", "[]", "address"}) ||
           at({"outbounds", "[]", "settings", "servers", "[]", "address"}) ||
           at({"outbounds", "[]", "settings", "peers", "[]", "endpoint"});
}

void Collector::text(QStringView value) {
    if (at({"outbounds", "[]", "protocol"}))
        mProtocol = value.trimmed().toString().toLower();
    const auto found = ofText(value);
    if (!found || exempt())
        return;
    if (found->place != Place::localNetwork) {
        if (!mForEveryone)
            mForEveryone = found;
        return;
    }
    if (!mFirstLocal)
        mFirstLocal = found;
    if (serverPlace())
        mLocalServers.insert(found->canonical);
    else if (!mSeenElsewhere.contains(found->canonical)) {
        mSeenElsewhere.insert(found->canonical);
        mLocalElsewhere.append(*found);
    }
}

std::optional<Finding> Collector::verdict(VpnNodeOrigin origin) const {
    if (mForEveryone)
        return mForEveryone;
    if (origin == VpnNodeOrigin::provider)
        return mFirstLocal;
    // The user's own server on their network, and only it, wherever the node names it.
    for (const Finding &found : mLocalElsewhere)
        if (!mLocalServers.contains(found.canonical))
            return found;
    return std::nullopt;
}

namespace {

void walk(const Json &value, Collector &collector) {
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        collector.text(QString::fromUtf8(text.data(), qsizetype(text.size())));
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            collector.enterMember(it.key());
            walk(it.value(), collector);
            collector.leave();
        }
    } else if (value.is_array()) {
        for (const Json &item : value) {
            collector.enterItem();
            walk(item, collector);
            collector.leave();
        }
    }
}

} // namespace

std::optional<Finding> find(const Json &config, VpnNodeOrigin origin) {
    if (!config.is_object())
        return std::nullopt;
    Collector collector;
    for (auto it = config.begin(); it != config.end(); ++it) {
        collector.enterMember(it.key());
        const bool outbounds = ImportedConfigFilter::foldedKey(it.key()) == "outbounds" && it.value().is_array();
        if (!outbounds) {
            walk(it.value(), collector);
        } else {
            // An outbound's protocol decides what its places mean, wherever it is written.
            for (const Json &outbound : it.value()) {
                collector.enterItem();
                if (outbound.is_object())
                    for (auto member = outbound.begin(); member != outbound.end(); ++member)
                        if (ImportedConfigFilter::foldedKey(member.key()) == "protocol" && member.value().is_string())
                            collector.setOutboundProtocol(
                                QString::fromStdString(member.value().get<std::string>()).trimmed().toLower());
                walk(outbound, collector);
                collector.leave();
            }
        }
        collector.leave();
    }
    return collector.verdict(origin);
}

namespace {

QString named(const Finding &finding) {
    const bool sameText = finding.written.compare(finding.canonical, Qt::CaseInsensitive) == 0;
    return sameText ? finding.written : finding.written + QStringLiteral(" (") + finding.canonical + u')';
}

} // namespace

QString reason(const Finding &finding) {
    switch (finding.place) {
    case Place::thisMachine:
        return QStringLiteral("адрес %1 на этом компьютере").arg(named(finding));
    case Place::linkLocal:
        return QStringLiteral("адрес %1 локального канала").arg(named(finding));
    case Place::localNetwork:
        break;
    }
    return QStringLiteral("адрес %1 в локальной сети").arg(named(finding));
}

QString refusal(const Finding &finding, VpnNodeOrigin origin) {
    switch (finding.place) {
    case Place::thisMachine:
        return QStringLiteral("Узел обращается к адресу %1 на этом компьютере. Узлы VPN не могут обращаться "
                              "к самому компьютеру.")
            .arg(named(finding));
    case Place::linkLocal:
        return QStringLiteral("Узел обращается к адресу %1 локального канала. Узлы VPN не могут обращаться к таким "
                              "адресам.")
            .arg(named(finding));
    case Place::localNetwork:
        break;
    }
    if (origin == VpnNodeOrigin::provider)
        return QStringLiteral("Узел обращается к адресу %1 в локальной сети. Узлы из подписок не могут обращаться "
                              "к локальной сети.")
            .arg(named(finding));
    return QStringLiteral("Узел обращается к адресу %1 в локальной сети. В локальной сети узел может обращаться "
                          "только к своему серверу.")
        .arg(named(finding));
}

} // namespace VpnLocalAddresses
