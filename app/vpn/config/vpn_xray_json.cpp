/*
 * Reduces the parts of an Xray configuration to plain strings and answers questions about its
 * outbounds, inbounds and rules by comparing them. The text and protocol helpers feed the
 * predicates, and a member of the wrong shape gives none or false instead of an error. Texts come
 * in through parseConfig, which decodeObject narrows to objects, and encode writes a value back.
 * Apart from the parse counter nothing is kept between calls.
 */
#include "vpn/config/vpn_xray_json.h"

#include "node_json_reader.h"

#include <atomic>

namespace vpnxray {

QString textOfValue(const Json &value) {
    if (value.is_null())
        return {};
    // Taken without JSON quotes: dumping the string tcp would give "tcp" with its quotes, and the
    // comparisons below would fail.
    if (value.is_string())
        return json::toQString(value);
    return json::dumpQ(value);
}

QString textOf(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    return value ? textOfValue(*value) : QString();
}

QString protocolOf(const Json &obj) { return textOf(obj, "protocol").toLower(); }

// Compares exactly, so the caller lower-cases first, as protocolOf does; "Freedom" would pass for
// a protocol with a server.
bool isLocalProtocol(const QString &lowerProtocol) {
    return lowerProtocol == QLatin1String("freedom") || lowerProtocol == QLatin1String("blackhole") ||
           lowerProtocol == QLatin1String("dns");
}

namespace {

std::optional<QString> firstServerAddressIn(const Json &settings, std::string_view listKey) {
    const Json *list = json::find(settings, listKey);
    if (!list || !list->is_array() || list->empty())
        return std::nullopt;
    // Just the first entry is read: an empty address there gives none even when a second entry has
    // one.
    const QString address = textOf(list->front(), "address");
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

} // namespace

std::optional<QString> serverAddress(const Json &outbound) {
    const Json *settings = json::find(outbound, "settings");
    if (!settings || !settings->is_object())
        return std::nullopt;
    // An empty vnext address does not end the search; "servers" is still tried.
    if (auto address = firstServerAddressIn(*settings, "vnext"))
        return address;
    return firstServerAddressIn(*settings, "servers");
}

std::optional<QString> peerEndpoint(const Json &outbound) {
    const Json *settings = json::find(outbound, "settings");
    if (!settings || !settings->is_object())
        return std::nullopt;
    const Json *peers = json::find(*settings, "peers");
    if (!peers || !peers->is_array() || peers->empty())
        return std::nullopt;
    // Trimmed, unlike serverAddress: an endpoint of blanks gives none.
    const QString endpoint = textOf(peers->front(), "endpoint").trimmed();
    if (endpoint.isEmpty())
        return std::nullopt;
    return endpoint;
}

bool isProxyOutbound(const Json &outbound) {
    if (!outbound.is_object())
        return false;
    const QString protocol = protocolOf(outbound);
    return !protocol.isEmpty() && !isLocalProtocol(protocol) && serverAddress(outbound).has_value();
}

std::optional<QString> firstOutboundTag(const Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array() || outbounds->empty())
        return std::nullopt;
    const QString tag = textOf(outbounds->front(), "tag").trimmed();
    return tag.isEmpty() ? QStringLiteral("proxy") : tag;
}

bool isSocksInbound(const Json &inbound) {
    return inbound.is_object() && protocolOf(inbound) == QLatin1String("socks");
}

bool hasSocksInbound(const Json &config) {
    const Json *inbounds = json::find(config, "inbounds");
    if (!inbounds || !inbounds->is_array())
        return false;
    for (const Json &inbound : *inbounds)
        if (isSocksInbound(inbound))
            return true;
    return false;
}

bool isCatchAllProxyRule(const Json &rule, const QString &proxyTag) {
    // The rule's tag is compared untrimmed, while firstOutboundTag trims: " proxy " does not match
    // "proxy".
    if (!rule.is_object() || textOf(rule, "outboundTag") != proxyTag)
        return false;
    const QString network = textOf(rule, "network").toLower();
    return network.contains(QLatin1String("tcp")) && network.contains(QLatin1String("udp"));
}

Json proxyAllRule(const QString &tag) {
    return Json{{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", tag.toStdString()}};
}

namespace {

std::atomic<quint64> configParses{0};

} // namespace

std::optional<Json> parseConfig(const QString &text) {
    // Counted before parsing, so a text that fails counts too. Relaxed order is enough, as no
    // other data depends on the number.
    configParses.fetch_add(1, std::memory_order_relaxed);
    // The view passed to the parser borrows these bytes, so they need a name that lives through
    // the call.
    const QByteArray bytes = text.toUtf8();
    return NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

quint64 configParseCount() { return configParses.load(std::memory_order_relaxed); }

std::optional<Json> decodeObject(const QString &text) {
    auto value = parseConfig(text);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

QString encode(const Json &value) { return json::dumpQ(value); }

} // namespace vpnxray
