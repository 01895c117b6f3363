/*
 * Brings a node's Xray configuration into the form the client runs, and judges whether it can run
 * at all. The path depends on whether the document is Happ-style, meaning it has a SOCKS inbound
 * on kHappSocksPort and an outbound with a server address. Other documents get fixed DNS and a
 * proxy-everything routing; for connecting, a Happ-style one starts from its own routing and has
 * its balancers aligned. The text overloads decode, run the same steps and encode again.
 * prepareForConnect chains the connect normalisation, the routing profile, the TLS fragmentation
 * and the server's rules, in that order.
 */
#include "vpn/config/vpn_xray_config_normalizer.h"

#include "vpn/config/vpn_connectivity_check.h"
#include "vpn/config/vpn_direct_rules.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/config/vpn_xray_json.h"
#include "utils/app_log.h"

#include "imported_config_filter.h"
#include "node_json_reader.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include <QtCore/QRegularExpression>

using namespace vpnxray;

namespace {

Json normalizerDefaultLog() {
    return Json{{"access", ""}, {"error", ""}, {"loglevel", "warning"}, {"dnsLog", false}};
}

// Takes the place of the whole "dns" section, so servers named by a document that is not
// Happ-style are lost.
Json normalizerFixedDns() {
    return Json{{"servers", Json::array({"1.1.1.1", "8.8.8.8"})}, {"queryStrategy", "UseIP"}};
}

Json normalizerLocalSocksInbound() {
    return Json{{"tag", "socks-in"},
                {"port", VpnXrayConfigNormalizer::kHappSocksPort},
                {"listen", "127.0.0.1"},
                {"protocol", "socks"},
                {"settings", Json{{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}}},
                {"sniffing", Json{{"enabled", true}, {"destOverride", Json::array({"http", "tls"})}}}};
}

Json normalizerFullProxyRouting(const QString &tag) {
    return Json{{"domainStrategy", "AsIs"}, {"rules", Json::array({proxyAllRule(tag)})}};
}

Json normalizerDefaultPingSettings() {
    return Json{{"destination", std::string(VpnConnectivityCheck::kUrls[0])},
                {"interval", "30s"},
                {"connectivity", "http"},
                {"timeout", "5s"}};
}

// The core reads only numeric ports, so a quoted 10808 is no clash.
bool isHappSocksPort(const Json *port) {
    if (!port)
        return false;
    // is_number_integer is true for signed and unsigned values alike, so each is read in its own
    // type. Reading a negative number as unsigned would wrap it, and a huge unsigned one could
    // turn negative.
    if (port->is_number_integer())
        return port->is_number_unsigned() ? port->get<quint64>() == quint64(VpnXrayConfigNormalizer::kHappSocksPort)
                                          : port->get<qint64>() == VpnXrayConfigNormalizer::kHappSocksPort;
    // The fraction is cut off before comparing, so 10808.0 and 10808.7 both count as port 10808.
    if (port->is_number_float())
        return std::trunc(port->get<double>()) == double(VpnXrayConfigNormalizer::kHappSocksPort);
    return false;
}

// Both halves are needed: a matching SOCKS inbound without a remote server is not Happ-style, nor
// is a server behind a SOCKS inbound on another port. The answer decides whether a node's routing
// is kept or rebuilt, so changing this test changes how traffic flows.
bool isHappStyleObject(const Json &config) {
    const Json *inbounds = json::find(config, "inbounds");
    const Json *outbounds = json::find(config, "outbounds");
    if (!inbounds || !inbounds->is_array() || !outbounds || !outbounds->is_array())
        return false;
    bool socksOnHappPort = false;
    for (const Json &inbound : *inbounds)
        if (isSocksInbound(inbound) && isHappSocksPort(json::find(inbound, "port")))
            socksOnHappPort = true;
    if (!socksOnHappPort)
        return false;
    // An empty protocol still counts here, unlike for a proxy outbound.
    for (const Json &outbound : *outbounds)
        if (outbound.is_object() && serverAddress(outbound) && !isLocalProtocol(protocolOf(outbound)))
            return true;
    return false;
}

// An empty "balancers" list counts as none, so such a node still gets the default proxy rule.
bool hasBalancers(const Json &config) {
    const Json *routing = json::find(config, "routing");
    if (!routing || !routing->is_object())
        return false;
    const Json *balancers = json::find(*routing, "balancers");
    return balancers && balancers->is_array() && !balancers->empty();
}

// The tunnel feeds the core through SOCKS only: inbounds of the kinds that would open a device
// or another local listener are dropped, as are elements that are no objects.
void keepUsableInbounds(Json &config) {
    // contains is asked first because operator[] would add a null "inbounds" to a document that
    // has none.
    Json *inbounds = config.is_object() && config.contains("inbounds") ? &config["inbounds"] : nullptr;
    if (!inbounds || !inbounds->is_array())
        return;
    Json kept = Json::array();
    for (const Json &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const QString protocol = protocolOf(inbound);
        // This is a list of what goes, not of what stays: an inbound of a kind not named here is
        // kept. The result may be an empty list, which is why ensureSocksInbound has to run
        // afterwards.
        if (protocol == QLatin1String("tun") || protocol == QLatin1String("mixed") ||
            protocol == QLatin1String("wireguard") || protocol == QLatin1String("http"))
            continue;
        kept.push_back(inbound);
    }
    *inbounds = std::move(kept);
}

// Puts the local inbound ahead of those already there. A missing "inbounds", or one that is no
// list, is replaced by a new list.
void ensureSocksInbound(Json &config) {
    if (hasSocksInbound(config))
        return;
    const Json *existing = json::find(config, "inbounds");
    Json inbounds = existing && existing->is_array() ? *existing : Json::array();
    inbounds.insert(inbounds.begin(), normalizerLocalSocksInbound());
    put(config, "inbounds", std::move(inbounds));
}

// Xray uses the first outbound for traffic no rule matches, so a proxy must lead. Only the first
// proxy moves and the others keep their order: direct, A, B becomes A, direct, B. When no proxy is
// found the list stays as it was.
void moveProxyOutboundFirst(Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array() || outbounds->size() < 2)
        return;
    Json objects = Json::array();
    for (const Json &outbound : *outbounds)
        if (outbound.is_object())
            objects.push_back(outbound);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!isProxyOutbound(objects[i]))
            continue;
        if (i == 0)
            return;
        // Copied before the erase, which shifts the later elements and would leave a reference to
        // this one pointing at another outbound.
        Json proxy = objects[i];
        objects.erase(objects.begin() + std::ptrdiff_t(i));
        objects.insert(objects.begin(), std::move(proxy));
        put(config, "outbounds", std::move(objects));
        return;
    }
}

// Routing rules can only name an outbound by tag, so the leading one needs a tag that is not
// blank. It has to run after moveProxyOutboundFirst, or the name "proxy" could land on an outbound
// that is then moved back.
void tagFirstOutbound(Json &config) {
    Json *outbounds = config.contains("outbounds") ? &config["outbounds"] : nullptr;
    if (!outbounds || !outbounds->is_array() || outbounds->empty() || !outbounds->front().is_object())
        return;
    Json &first = outbounds->front();
    if (textOf(first, "tag").trimmed().isEmpty())
        first["tag"] = "proxy";
}

void removeBroadDirectRules(Json &config) {
    const Json *routing = json::find(config, "routing");
    // Without a usable "routing" there is nothing to prune, so the node gets the proxy-everything
    // routing instead.
    if (!routing || !routing->is_object()) {
        put(config, "routing", normalizerFullProxyRouting(proxyTagOrDefault(config)));
        return;
    }
    // "rules" is made a list before removeBroad goes through the configuration.
    if (const Json *rules = json::find(*routing, "rules"); !rules || !rules->is_array())
        put(config["routing"], "rules", Json::array());
    if (const QStringList removed = VpnDirectRules::removeBroad(config); !removed.isEmpty())
        qCInfo(lcVpn).noquote() << "configuration: removed direct rules" << removed.join(QStringLiteral(", "));
}

// An imported document keeps only what a node is known to need (the tunnel filters again,
// whoever wrote its configuration). A document the filter refuses is left as it was: the
// validation refuses it too.
void keepKnownFields(Json &config) {
    const ImportedConfigFilter::Outcome outcome = ImportedConfigFilter::keepKnown(config);
    // Throwing is how a step gives up: rewriteObject then keeps the configuration as it was, and
    // in rewriteConfig the flag stays false, so the caller gets the original text back.
    if (outcome.refusal)
        throw std::runtime_error(outcome.refusalDetail.toStdString());
    if (!outcome.removed.isEmpty())
        qCInfo(lcVpn).noquote() << "configuration: removed" << outcome.removed.join(QStringLiteral(", "));
}

// The filter runs first, so the later steps work on known fields only and what they add is not
// filtered here. The order of the rest matters too: the proxy is moved to the front and tagged
// before the routing that names its tag is built.
void normalizeObject(Json &config) {
    keepKnownFields(config);
    if (!config.contains("log"))
        config["log"] = normalizerDefaultLog();
    keepUsableInbounds(config);
    if (!isHappStyleObject(config))
        put(config, "dns", normalizerFixedDns());
    moveProxyOutboundFirst(config);
    tagFirstOutbound(config);
    if (isHappStyleObject(config))
        removeBroadDirectRules(config);
    else
        put(config, "routing", normalizerFullProxyRouting(proxyTagOrDefault(config)));
    // Must stay behind both isHappStyleObject tests. The inbound added here listens on
    // kHappSocksPort, so adding it earlier would make a document with a server address look
    // Happ-style and keep its own DNS and routing.
    ensureSocksInbound(config);
}

// Balancers pick among every proxy outbound, and their observatory probes the same set.
void alignBalancers(Json &config) {
    if (!hasBalancers(config))
        return;
    // Only tagged proxies can be listed, since a selector picks outbounds by tag. With none tagged
    // the list becomes just "proxy", so it is never empty and tags.front() below is valid.
    Json tags = Json::array();
    if (const Json *outbounds = json::find(config, "outbounds"); outbounds && outbounds->is_array())
        for (const Json &outbound : *outbounds)
            if (isProxyOutbound(outbound))
                if (const QString tag = textOf(outbound, "tag").trimmed(); !tag.isEmpty())
                    tags.push_back(tag.toStdString());
    if (tags.empty())
        tags.push_back("proxy");
    const size_t tagCount = tags.size();
    // Holds the tags of outbounds that leave directly, for checking each balancer's fallback
    // below.
    const QSet<QString> direct = VpnDirectRules::directTags(config);

    // hasBalancers has already shown that "routing" is an object with a list of balancers, so
    // operator[] inserts nothing here.
    Json &routing = config["routing"];
    Json balancers = Json::array();
    for (const Json &element : routing["balancers"]) {
        if (!element.is_object()) {
            balancers.push_back(element);
            continue;
        }
        Json balancer = element;
        // Overwrites the node's own choice, even one that named only some of its proxies.
        balancer["selector"] = tags;
        // Whatever it is called, a fallback that leaves directly would carry everything past the tunnel.
        if (direct.contains(textOf(balancer, "fallbackTag")))
            balancer["fallbackTag"] = tags.front();
        if (const Json *strategy = json::find(balancer, "strategy"); strategy && strategy->is_object()) {
            Json strategyCopy = *strategy;
            const Json *settings = json::find(strategyCopy, "settings");
            // "expected" is how many nodes leastLoad should pick, and it cannot usefully exceed
            // the number there are. With 3 tags an expected 5 becomes 3, while 2 stays 2; a
            // missing or non-numeric value is left alone.
            if (textOf(strategyCopy, "type") == QLatin1String("leastLoad") && settings && settings->is_object()) {
                Json settingsCopy = *settings;
                const Json *expected = json::find(settingsCopy, "expected");
                if (expected && expected->is_number() && expected->get<double>() > double(tagCount))
                    settingsCopy["expected"] = tagCount;
                strategyCopy["settings"] = std::move(settingsCopy);
            }
            balancer["strategy"] = std::move(strategyCopy);
        }
        balancers.push_back(std::move(balancer));
    }
    routing["balancers"] = std::move(balancers);

    // Only an observatory the node already has is aligned; none is added.
    if (const Json *observatory = json::find(config, "burstObservatory"); observatory && observatory->is_object()) {
        Json copy = *observatory;
        copy["subjectSelector"] = tags;
        const Json *ping = json::find(copy, "pingConfig");
        // An existing ping configuration keeps its own destination and timeout: the interval is
        // always set to 30s and "connectivity" is filled in only when missing or null. Anything
        // that is no object is replaced by the full defaults.
        if (ping && ping->is_object()) {
            Json pingCopy = *ping;
            pingCopy["interval"] = "30s";
            if (const Json *connectivity = json::find(pingCopy, "connectivity"); !connectivity || connectivity->is_null())
                pingCopy["connectivity"] = "http";
            copy["pingConfig"] = std::move(pingCopy);
        } else {
            copy["pingConfig"] = normalizerDefaultPingSettings();
        }
        config["burstObservatory"] = std::move(copy);
    }
}

// Without balancers, traffic that no rule of the node catches still has to reach the proxy.
void ensureDefaultProxyRule(Json &config) {
    const QString tag = proxyTagOrDefault(config);
    const Json *routingValue = json::find(config, "routing");
    if (!routingValue || !routingValue->is_object()) {
        put(config, "routing", normalizerFullProxyRouting(tag));
        return;
    }
    // With balancers the node's rules hand traffic to a group, and a catch-all naming one proxy
    // would take it away from them.
    if (hasBalancers(config))
        return;
    Json &routing = config["routing"];
    const Json *rulesValue = json::find(routing, "rules");
    // A missing "rules", or one that is no list, counts as empty, so the catch-all becomes its
    // only rule.
    Json rules = rulesValue && rulesValue->is_array() ? *rulesValue : Json::array();
    for (const Json &rule : rules)
        if (isCatchAllProxyRule(rule, tag))
            return;
    rules.insert(rules.begin(), proxyAllRule(tag));
    routing["rules"] = std::move(rules);
}

// Documents that are not Happ-style go through the same steps as normalize. A Happ-style one keeps
// its "dns" and "log" as the filter leaves them, and the order of its outbounds, and goes on with
// the steps below.
void normalizeObjectForConnect(Json &config) {
    if (!isHappStyleObject(config)) {
        normalizeObject(config);
        return;
    }
    keepKnownFields(config);
    keepUsableInbounds(config);
    ensureSocksInbound(config);
    // The node's own routing is kept: what it sends past the tunnel is judged at every connect.
    if (const QStringList removed = VpnDirectRules::removeBroad(config); !removed.isEmpty())
        qCInfo(lcVpn).noquote() << "configuration: removed direct rules" << removed.join(QStringLiteral(", "));
    // alignBalancers leaves the list of balancers in place, so ensureDefaultProxyRule still sees
    // it and stands back.
    alignBalancers(config);
    ensureDefaultProxyRule(config);
}

// Text that does not decode to an object comes back unchanged. The flag is set only after the step
// has returned, so a failed step also gives back the very same text instead of a re-encoded copy
// with other spacing.
QString rewriteConfig(const QString &text, void (*step)(Json &)) {
    auto config = decodeObject(text);
    if (!config)
        return text;
    bool rewritten = false;
    rewriteObject(*config, [&](Json &work) {
        step(work);
        rewritten = true;
    });
    return rewritten ? encode(*config) : text;
}

// Where the parser stopped, in the user's words ("строка 1, позиция 6"); the library's English
// message goes nowhere near the screen.
QString normalizerParseErrorText(const QString &text) {
    // The parser gets a view into these bytes, so they must live until it returns.
    const QByteArray bytes = text.toUtf8();
    NodeJsonReader::Failure failure;
    // Text that does parse has no failure to describe, so it gets the wording of a default
    // Failure.
    if (NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())), &failure))
        return NodeJsonReader::Failure{}.russian();
    if (failure.kind == NodeJsonReader::Failure::Kind::syntax) {
        static const QRegularExpression where(QStringLiteral(R"(line (\d+), column (\d+))"));
        const QRegularExpressionMatch at = where.match(QString::fromStdString(failure.parserMessage));
        if (at.hasMatch())
            return QStringLiteral("ошибка в строке %1, позиция %2").arg(at.captured(1), at.captured(2));
    }
    return failure.russian();
}

// The JSON type of a value in the user's words.
QString normalizerTypeName(const Json &value) {
    // Meant for values that are not objects: an object would fall through to "null". Its caller
    // checks is_object first.
    if (value.is_array())
        return QStringLiteral("массив");
    if (value.is_string())
        return QStringLiteral("строка");
    if (value.is_number())
        return QStringLiteral("число");
    if (value.is_boolean())
        return QStringLiteral("логическое значение");
    return QStringLiteral("null");
}

QString normalizerNoServerMessage() { return QStringLiteral("Не найден адрес VPN-сервера в outbounds"); }

// None when an outbound names a server to connect to.
std::optional<QString> serverVerdict(const Json &config) {
    // One usable outbound is enough. A peer endpoint counts here as well as a server address,
    // which is wider than the test in isHappStyleObject.
    if (const Json *outbounds = json::find(config, "outbounds"); outbounds && outbounds->is_array())
        for (const Json &outbound : *outbounds)
            if (outbound.is_object() && (serverAddress(outbound) || peerEndpoint(outbound)) &&
                !isLocalProtocol(protocolOf(outbound)))
                return std::nullopt;
    return normalizerNoServerMessage();
}

// The verdict on a configuration that is normalised and decoded to an object.
std::optional<QString> runnableVerdict(const Json &config) {
    if (!hasSocksInbound(config))
        return QStringLiteral("В конфиге нет SOCKS inbound (нужен для VPN-клиента)");
    return serverVerdict(config);
}

} // namespace

QString VpnXrayConfigNormalizer::normalize(const QString &config) { return rewriteConfig(config, normalizeObject); }

void VpnXrayConfigNormalizer::normalizeForConnect(Json &config) { rewriteObject(config, normalizeObjectForConnect); }

QString VpnXrayConfigNormalizer::normalizeForConnect(const QString &config) {
    return rewriteConfig(config, normalizeObjectForConnect);
}

std::optional<QString> VpnXrayConfigNormalizer::validateForEngine(const Json &config) {
    if (!config.is_object())
        return QStringLiteral("Некорректный JSON конфига: ожидается объект, а не ") + normalizerTypeName(config);
    // Looked for in the document as given, before normalisation changes anything.
    if (auto clash = ImportedConfigFilter::caseClash(config))
        return clash;
    // Works on a copy, so the caller's configuration is untouched while the verdict is on the
    // normalised form. ensureSocksInbound has run by then, so a missing SOCKS inbound alone does
    // not fail a document that normalises.
    Json normalized = config;
    rewriteObject(normalized, normalizeObject);
    return runnableVerdict(normalized);
}

std::optional<QString> VpnXrayConfigNormalizer::validateForEngine(const QString &config) {
    // Parsed without asking for an object, so that a list or a number is reported by its type and
    // only broken text as a parse error.
    const auto value = parseConfig(config);
    if (!value)
        return QStringLiteral("Некорректный JSON конфига: ") + normalizerParseErrorText(config);
    return validateForEngine(*value);
}

QString VpnXrayConfigNormalizer::parseProblem(const QString &text) { return normalizerParseErrorText(text); }

// decoded must be the decoded form of config: the text is read only when decoded is no object.
std::optional<QString> VpnXrayConfigNormalizer::connectVerdict(const QString &config, const Json &decoded) {
    // Both normalisations keep every known outbound as the filter leaves it (they only reorder the
    // outbounds and tag the first) and always leave a SOCKS inbound, so only those outbounds decide.
    if (!decoded.is_object())
        return validateForEngine(normalizeForConnect(config));
    // keepKnown edits what it is given, and decoded belongs to the caller.
    Json known = decoded;
    const ImportedConfigFilter::Outcome outcome = ImportedConfigFilter::keepKnown(known);
    if (outcome.refusal)
        return outcome.refusal;
    return serverVerdict(known);
}

// The same verdict as serverVerdict for callers that hold just the two fields. The protocol is
// lowered first, so "Freedom" is treated as freedom.
std::optional<QString> VpnXrayConfigNormalizer::connectVerdictOfProxy(const QString &protocol, const QString &server) {
    if (!server.isEmpty() && !isLocalProtocol(protocol.toLower()))
        return std::nullopt;
    return normalizerNoServerMessage();
}

// Text that does not decode to an object has no balancers.
bool VpnXrayConfigNormalizer::subscriptionHasBalancers(const QString &config) {
    const auto value = decodeObject(config);
    return value && hasBalancers(*value);
}

bool VpnXrayConfigNormalizer::isHappStyle(const Json &config) { return config.is_object() && isHappStyleObject(config); }

bool VpnXrayConfigNormalizer::isHappStyle(const QString &config) {
    const auto value = decodeObject(config);
    return value && isHappStyleObject(*value);
}

// The settings are read from the store at each call, so a changed profile or fragmentation switch
// takes effect at the next connect. serverRules is held by reference across the suspensions, so it
// must outlive the task; config is taken by value and belongs to the coroutine.
QCoro::Task<Json> VpnXrayConfigNormalizer::prepareForConnect(Json config, VpnServerRoutingRules &serverRules) {
    const VpnRoutingProfileId profile = co_await VpnPreferencesStore::routingProfile();
    const bool tlsFragmentation = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    co_return co_await prepareForConnect(std::move(config), profile, tlsFragmentation, serverRules);
}

QCoro::Task<Json> VpnXrayConfigNormalizer::prepareForConnect(Json config, VpnRoutingProfileId profile,
                                                             bool tlsFragmentation, VpnServerRoutingRules &serverRules) {
    // Normalising comes first, so the profile finds the proxy outbound in its final place and with
    // its tag.
    normalizeForConnect(config);
    VpnRoutingProfileApplier::applyTo(config, profile);
    VpnRoutingProfileApplier::applyTlsFragmentation(config, tlsFragmentation);
    // The server's rules are merged last because a profile other than subscription replaces the
    // whole "routing" object; rules merged before it could be lost.
    co_return co_await serverRules.mergeIntoConfig(std::move(config));
}
