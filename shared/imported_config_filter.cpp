/*
 * Rebuilds a JSON configuration from an allow-list, so that a key the schema does not name is left
 * out and its place reported. keepKnown first refuses a non-object and keys that differ only in
 * case, then walks the top level: outbounds and inbounds go through filters of their own, the rest
 * through filterValue. That recursion follows the document and a tree of Shape nodes side by side,
 * carrying the path so far and one Removals collector. The clash check has to come first, because
 * filtered keys are written in the schema's spelling and two variants of one key would overwrite
 * each other. hasUsableOutbound looks for that same spelling.
 */
#include "imported_config_filter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ImportedConfigFilter {

// Folds ASCII letters and the two other characters whose Unicode case folding is an ASCII letter,
// so "ſettings" and "SETTINGS" both become "settings". Other bytes are copied unchanged: a capital
// Cyrillic letter stays a capital.
std::string foldedKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The comparisons with 0xC5 and 0xE2 need an unsigned value; where char is signed, those
        // bytes would be negative and never match.
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c == 0xC5 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0xBF) {
            out += 's'; // U+017F LATIN SMALL LETTER LONG S
            // Steps over the second byte of the sequence. The length tests above let a sequence
            // cut short at the end of the key fall through and be copied as it is.
            ++i;
        } else if (c == 0xE2 && i + 2 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(key[i + 2]) == 0xAA) {
            out += 'k'; // U+212A KELVIN SIGN
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

namespace {

// What a value may be. A plain value is a string, number or boolean, or a list of them; an
// object is a fixed set of fields; a map has free keys (HTTP headers, DNS hosts) and values of
// one shape.
enum class Kind { plain, list, object, map };

struct Shape;

struct Field {
    std::string name;   // as the core documents it, and as it is written out
    std::string folded; // as keys are compared
    // Not owned: it points at a node held by the one Schema instance.
    const Shape *shape;
};

// A plain value the client knows by its value as well: the kept value, or none.
using ValueCheck = std::optional<Json> (*)(const Json &value);

// One node of the schema, with kind saying which of the other members count. A list or map must
// have item set, since filterValue dereferences it without a test. The defaults already describe a
// plain value without a check.
struct Shape {
    Kind kind = Kind::plain;
    std::vector<Field> fields;    // object
    const Shape *item = nullptr;  // list items, map values
    ValueCheck check = nullptr;   // plain
};

// A null is no scalar here; the callers decide about it themselves.
bool isScalar(const Json &value) { return value.is_string() || value.is_number() || value.is_boolean(); }

// One of the texts, compared as the core compares them (lower-cased); kept as written.
template <std::size_t N>
std::optional<Json> oneOf(const Json &value, const std::array<std::string_view, N> &known) {
    if (!value.is_string())
        return std::nullopt;
    // Only the value is folded, so the names in the known lists must be written in lower case.
    // "VLESS" matches "vless" and is returned as "VLESS".
    const std::string folded = foldedKey(value.get_ref<const std::string &>());
    for (const std::string_view name : known)
        if (folded == name)
            return value;
    return std::nullopt;
}

// An empty protocol runs nothing (the core refuses it), so it may stay.
constexpr std::array<std::string_view, 12> kOutboundProtocols{
    "vless", "vmess", "trojan", "shadowsocks", "socks", "hysteria2", "hysteria", "wireguard", "freedom", "blackhole", "dns", ""};
// Every transport but the unix socket one ("domainsocket", "ds").
constexpr std::array<std::string_view, 15> kNetworks{"tcp",   "raw",   "ws",       "websocket",   "grpc",
                                                     "gun",   "http",  "h2",       "httpupgrade", "xhttp",
                                                     "splithttp", "kcp", "mkcp", "quic", "hysteria"};
constexpr std::array<std::string_view, 5> kSecurities{"none", "", "tls", "reality", "xtls"};
constexpr std::array<std::string_view, 5> kLogLevels{"debug", "info", "warning", "error", "none"};

// These wrappers fit the ValueCheck pointer type, and outboundKnown calls the same ones, so the
// schema and the decision to drop a whole outbound cannot drift apart.
std::optional<Json> outboundProtocol(const Json &v) { return oneOf(v, kOutboundProtocols); }
std::optional<Json> streamNetwork(const Json &v) { return oneOf(v, kNetworks); }
std::optional<Json> streamSecurity(const Json &v) { return oneOf(v, kSecurities); }
// Debug and info make the core write every name it looks up and every connection into the
// tunnel's output: the level goes no further than warning.
std::optional<Json> logLevel(const Json &v) {
    // "Debug" becomes "warning", "Error" stays "Error", and an unknown level gives none, so the
    // key goes. Lowering the level is not reported as a removal, because filterPlain reports only
    // a missing result.
    auto kept = oneOf(v, kLogLevels);
    if (kept && (foldedKey(kept->get_ref<const std::string &>()) == "debug" ||
                 foldedKey(kept->get_ref<const std::string &>()) == "info"))
        return Json("warning");
    return kept;
}
// The same for the DNS log, whatever the node asks.
std::optional<Json> dnsLogOff(const Json &) { return Json(false); }
// The core's own output ("") or none ("none", compared exactly as the core does); any other
// text names a file.
std::optional<Json> logTarget(const Json &v) {
    if (v.is_string() && (v.get_ref<const std::string &>().empty() || v.get_ref<const std::string &>() == "none"))
        return v;
    return std::nullopt;
}
std::optional<Json> socksOnly(const Json &v) { return oneOf(v, std::array<std::string_view, 1>{"socks"}); }

// The allow-list as a tree of shapes, built once and only read afterwards. Its nodes point at each
// other and at the plain member by raw address, so a copy would still point into the original: use
// the instance that schema() returns.
class Schema {
public:
    // Builds from the leaves up, so each shape points only at shapes already made and the tree has
    // no cycles. To let a new field through, add it here in the spelling the output should have.
    // An unlisted key goes with all it holds: "certificates" under the TLS settings is dropped and
    // reported as "outbounds[0].streamSettings.tlsSettings.certificates".
    Schema() {
        const Shape *p = &plain;
        // Header names are free, and each value may be one scalar or a list of scalars.
        const Shape *headers = map(p);

        log = object({{"loglevel", check(logLevel)}, {"access", check(logTarget)}, {"error", check(logTarget)},
                      {"dnsLog", check(dnsLogOff)}});

        const Shape *sniffing = object({{"enabled", p}, {"destOverride", p}, {"routeOnly", p}, {"metadataOnly", p},
                                        {"domainsExcluded", p}});
        // The settings take only these three fields, so an "accounts" list, for example, is
        // dropped.
        inbound = object({{"tag", p},
                          {"port", p},
                          {"listen", p},
                          {"protocol", check(socksOnly)},
                          {"settings", object({{"auth", p}, {"udp", p}, {"userLevel", p}})},
                          {"sniffing", sniffing}});

        // Serves the users under both vnext and servers, which is why id and flow stand beside
        // user and pass.
        const Shape *user = object({{"id", p}, {"encryption", p}, {"flow", p}, {"level", p}, {"alterId", p},
                                    {"security", p}, {"user", p}, {"pass", p}});
        const Shape *vnext = object({{"address", p}, {"port", p}, {"users", list(user)}});
        const Shape *server = object({{"address", p}, {"port", p}, {"password", p}, {"method", p}, {"level", p},
                                      {"flow", p}, {"uot", p}, {"users", list(user)}});
        const Shape *peer = object({{"publicKey", p}, {"preSharedKey", p}, {"endpoint", p}, {"keepAlive", p},
                                    {"allowedIPs", p}});
        const Shape *fragment = object({{"packets", p}, {"length", p}, {"interval", p}});
        // One shape for every protocol's settings: each field is harmless to any other protocol.
        const Shape *settings = object({{"vnext", list(vnext)},
                                        {"servers", list(server)},
                                        {"secretKey", p},
                                        {"address", p},
                                        {"port", p},
                                        {"network", p},
                                        {"peers", list(peer)},
                                        {"mtu", p},
                                        {"reserved", p},
                                        {"noKernelTun", p},
                                        {"domainStrategy", p},
                                        {"fragment", fragment},
                                        {"response", object({{"type", p}})}});

        // Shared by tlsSettings and xtlsSettings; a field added here is let through in both.
        const Shape *tls = object({{"serverName", p}, {"allowInsecure", p}, {"alpn", p}, {"fingerprint", p}});
        const Shape *reality = object(
            {{"serverName", p}, {"fingerprint", p}, {"publicKey", p}, {"shortId", p}, {"spiderX", p}});
        const Shape *httpHeader = object({{"type", p},
                                          {"request", object({{"version", p}, {"method", p}, {"path", p},
                                                              {"headers", headers}})},
                                          {"response", object({{"version", p}, {"status", p}, {"reason", p},
                                                               {"headers", headers}})}});
        const Shape *tcp = object({{"header", httpHeader}});
        const Shape *pathHost = object({{"path", p}, {"host", p}, {"headers", headers}});
        const Shape *xhttp = object({{"path", p}, {"host", p}, {"mode", p}, {"headers", headers}});
        const Shape *typeOnly = object({{"type", p}});
        const Shape *stream = object({{"network", check(streamNetwork)},
                                      {"security", check(streamSecurity)},
                                      {"tlsSettings", tls},
                                      {"xtlsSettings", tls},
                                      {"realitySettings", reality},
                                      {"tcpSettings", tcp},
                                      {"rawSettings", tcp},
                                      {"wsSettings", pathHost},
                                      {"httpupgradeSettings", pathHost},
                                      {"httpSettings", object({{"path", p}, {"host", p}})},
                                      {"grpcSettings", object({{"serviceName", p}, {"multiMode", p}, {"authority", p}})},
                                      {"xhttpSettings", xhttp},
                                      {"splithttpSettings", xhttp},
                                      {"kcpSettings", object({{"header", typeOnly}, {"seed", p}})},
                                      {"quicSettings", object({{"security", p}, {"key", p}, {"header", typeOnly}})},
                                      {"hysteriaSettings", object({{"version", p}, {"auth", p}})},
                                      // The fragment's dialer; the tunnel adds its own mark after this.
                                      {"sockopt", object({{"dialerProxy", p}})}});
        // filterOutbounds starts from this shape. Keys such as "sendThrough" or "proxySettings"
        // are not in it and are dropped.
        outbound = object({{"tag", p},
                           {"protocol", check(outboundProtocol)},
                           {"settings", settings},
                           {"streamSettings", stream},
                           {"targetStrategy", p},
                           {"mux", object({{"enabled", p}, {"concurrency", p}, {"xudpConcurrency", p},
                                           {"xudpProxyUDP443", p}})}});

        // A server given as bare text, such as "localhost", also survives, because filterValue
        // passes a scalar through where an object belongs.
        const Shape *dnsServer = object({{"address", p}, {"port", p}, {"domains", p}, {"expectIPs", p}, {"skipFallback", p},
                                   {"queryStrategy", p}, {"clientIP", p}});
        const Shape *dns = object({{"servers", list(dnsServer)},
                                   {"hosts", map(p)},
                                   {"queryStrategy", p},
                                   {"disableCache", p},
                                   {"disableFallback", p},
                                   {"disableFallbackIfMatch", p},
                                   {"clientIp", p},
                                   {"tag", p}});
        const Shape *attrs = map(p);
        const Shape *rule = object({{"type", p},          {"domain", p},         {"ip", p},
                                    {"port", p},          {"sourcePort", p},     {"network", p},
                                    {"source", p},        {"protocol", p},       {"attrs", attrs},
                                    {"inboundTag", p},    {"user", p},           {"domainMatcher", p},
                                    {"outboundTag", p},   {"balancerTag", p},    {"ruleTag", p}});
        const Shape *cost = object({{"regexp", p}, {"match", p}, {"value", p}});
        const Shape *strategy = object(
            {{"type", p},
             {"settings", object({{"expected", p}, {"maxRTT", p}, {"tolerance", p}, {"baselines", p},
                                  {"costs", list(cost)}})}});
        const Shape *balancer = object({{"tag", p}, {"selector", p}, {"fallbackTag", p}, {"strategy", strategy}});
        const Shape *routing = object({{"domainStrategy", p},
                                       {"domainMatcher", p},
                                       {"rules", list(rule)},
                                       {"balancers", list(balancer)}});
        const Shape *burst = object({{"subjectSelector", p},
                                     {"pingConfig", object({{"destination", p}, {"connectivity", p}, {"interval", p},
                                                            {"sampling", p}, {"timeout", p}})}});
        const Shape *observatory = object(
            {{"subjectSelector", p}, {"probeURL", p}, {"probeInterval", p}, {"enableConcurrency", p}});

        // keepKnown looks top-level keys up here. For inbounds and outbounds it uses only the name
        // and then calls their own filters, so a change to the list shapes in these two entries
        // has no effect there.
        root = object({{"remarks", p},
                       {"log", log},
                       {"inbounds", list(inbound)},
                       {"outbounds", list(outbound)},
                       {"dns", dns},
                       {"routing", routing},
                       {"burstObservatory", burst},
                       {"observatory", observatory}});
    }

    // The one leaf shared by the fields without a check. It is a member so that its address lasts
    // as long as the shapes that point at it.
    Shape plain;
    const Shape *root = nullptr;
    const Shape *log = nullptr;
    const Shape *inbound = nullptr;
    const Shape *outbound = nullptr;

private:
    // A deque keeps references to its elements valid when one is added at the end; a vector could
    // move them and leave the pointers between shapes dangling.
    Shape *make() { return &mShapes.emplace_back(); }
    // The folded name is computed once here, so a lookup folds only the document's key. Two fields
    // of one object must not fold to the same text, or fieldFor would find only the first.
    Shape *object(std::initializer_list<std::pair<const char *, const Shape *>> fields) {
        Shape *shape = make();
        shape->kind = Kind::object;
        for (const auto &[name, inner] : fields)
            shape->fields.push_back({name, foldedKey(name), inner});
        return shape;
    }
    Shape *list(const Shape *item) {
        Shape *shape = make();
        shape->kind = Kind::list;
        shape->item = item;
        return shape;
    }
    Shape *map(const Shape *value) {
        Shape *shape = make();
        shape->kind = Kind::map;
        shape->item = value;
        return shape;
    }
    // The kind stays plain, and filterPlain then leaves the whole decision to the check, for lists
    // and objects as well as scalars.
    Shape *check(ValueCheck check) {
        Shape *shape = make();
        shape->check = check;
        return shape;
    }

    std::deque<Shape> mShapes; // stable addresses
};

// A function-local static is built on first use, with thread-safe initialization, and lives until
// the program ends, so pointers to its shapes stay valid during filtering.
const Schema &schema() {
    static const Schema instance;
    return instance;
}

// Removed places, for a log line: a hostile document may hold a hundred thousand of them.
class Removals {
public:
    static constexpr qsizetype kListed = 40;

    // The count grows even when the path is not stored; take needs it for the remainder.
    void add(const std::string &path) {
        if (mList.size() < kListed)
            mList << QString::fromStdString(path);
        ++mCount;
    }
    // Call it once, at the end: the list is moved out and the count is not reset. After 100
    // removals it holds 40 paths and "… (60 more)", 41 entries in all.
    QStringList take() {
        if (mCount > mList.size())
            mList << QStringLiteral("… (%1 more)").arg(mCount - mList.size());
        return std::move(mList);
    }

private:
    QStringList mList;
    qsizetype mCount = 0;
};

// Joins a path for messages, "routing" and "rules" giving "routing.rules". Dots inside a key are
// not escaped, so the text cannot be split back into keys reliably.
std::string memberPath(const std::string &at, std::string_view key) {
    return at.empty() ? std::string(key) : at + '.' + std::string(key);
}

std::string itemPath(const std::string &at, std::size_t index) { return at + '[' + std::to_string(index) + ']'; }

std::optional<Json> filterValue(const Json &value, const Shape &shape, const std::string &at, Removals &removed);

// A plain value: a scalar, or a list of scalars (other items go).
std::optional<Json> filterPlain(const Json &value, const Shape &shape, const std::string &at, Removals &removed) {
    if (shape.check) {
        auto kept = shape.check(value);
        if (!kept)
            removed.add(at);
        return kept;
    }
    // Without a check, scalars pass whatever their type: a number where the core wants text is
    // left for the core to judge.
    if (isScalar(value))
        return value;
    if (!value.is_array()) {
        removed.add(at);
        return std::nullopt;
    }
    // The list is kept even if nothing in it survives. At "x", ["a", {"b": 1}, "c"] becomes ["a",
    // "c"] and "x[1]" is reported; the index counts places in the input, not in the result.
    Json items = Json::array();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (isScalar(value[i]) || value[i].is_null())
            items.push_back(value[i]);
        else
            removed.add(itemPath(at, i));
    }
    return items;
}

// Expects a key that has already been through foldedKey.
const Field *fieldFor(const Shape &shape, const std::string &folded) {
    for (const Field &field : shape.fields)
        if (field.folded == folded)
            return &field;
    return nullptr;
}

// The caller must pass an object. A key is written in the schema's spelling, "OUTBOUNDTAG" as
// "outboundTag", while the reported path keeps the document's own spelling.
Json filterObject(const Json &value, const Shape &shape, const std::string &at, Removals &removed) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string here = memberPath(at, it.key());
        const Field *field = fieldFor(shape, foldedKey(it.key()));
        if (!field) {
            removed.add(here);
            continue;
        }
        if (auto kept = filterValue(it.value(), *field->shape, here, removed))
            out[field->name] = std::move(*kept);
    }
    return out;
}

// Picks the filter by the shape's kind; none tells the caller to leave the key or item out. The
// depth of the recursion is bounded by the schema, not by how deeply the document is nested.
std::optional<Json> filterValue(const Json &value, const Shape &shape, const std::string &at, Removals &removed) {
    // A scalar hides no field: where an object or list belongs, the core refuses it (or, for a
    // null, reads nothing), so it stays as written.
    if (shape.kind != Kind::plain && !value.is_object() && !value.is_array())
        return value;
    // Only a plain shape still gets here with a null, which is kept without asking the shape's
    // check.
    if (value.is_null())
        return value;
    switch (shape.kind) {
    case Kind::plain:
        return filterPlain(value, shape, at, removed);
    case Kind::object:
        if (value.is_object())
            return filterObject(value, shape, at, removed);
        break;
    case Kind::map:
        // Map keys are the document's own data, so they are neither looked up nor respelled; only
        // the values are filtered.
        if (value.is_object()) {
            Json out = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it)
                if (auto kept = filterValue(it.value(), *shape.item, memberPath(at, it.key()), removed))
                    out[it.key()] = std::move(*kept);
            return out;
        }
        break;
    case Kind::list:
        // The lists in the schema hold objects, and for an object shape filterValue always returns
        // something, so the items keep their positions.
        if (value.is_array()) {
            Json out = Json::array();
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto kept = filterValue(value[i], *shape.item, itemPath(at, i), removed))
                    out.push_back(std::move(*kept));
            return out;
        }
        break;
    }
    // A list where an object belongs, or the other way round: the core refuses the type, so an
    // empty one of the same type keeps the key (and its place) without anything it held.
    removed.add(at);
    // For example, "routing": [1, 2] becomes "routing": [], with "routing" reported once.
    return value.is_array() ? Json::array() : Json::object();
}

// Reads the document before filtering, when keys may still have odd case. The name passed in must
// already be folded, hence "streamsettings" at the call. Once caseClash has passed, at most one
// key can match.
const Json *member(const Json &object, std::string_view folded) {
    if (!object.is_object())
        return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (foldedKey(it.key()) == folded)
            return &it.value();
    return nullptr;
}

// An outbound whose protocol, transport or security is given but not known goes whole: without
// them it would run as something else than the node says.
bool outboundKnown(const Json &outbound) {
    // A missing protocol passes, but a null one does not, whereas a null network or security
    // further down counts as not given.
    if (const Json *protocol = member(outbound, "protocol"); protocol && !outboundProtocol(*protocol))
        return false;
    if (const Json *stream = member(outbound, "streamsettings"); stream && stream->is_object()) {
        if (const Json *network = member(*stream, "network"); network && !network->is_null() && !streamNetwork(*network))
            return false;
        if (const Json *security = member(*stream, "security"); security && !security->is_null() && !streamSecurity(*security))
            return false;
    }
    return true;
}

// Each item of a list through keep (none drops it, and says where); a value that is no list
// becomes an empty one.
template <typename Keep>
Json filterItems(const Json &value, const std::string &at, Removals &removed, Keep &&keep) {
    // The paths given to keep and to the report use the item's index in the input, so they still
    // fit the original document after earlier items have gone.
    Json out = Json::array();
    if (!value.is_array()) {
        removed.add(at);
        return out;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string here = itemPath(at, i);
        if (std::optional<Json> kept = keep(value[i], here))
            out.push_back(std::move(*kept));
        else
            removed.add(here);
    }
    return out;
}

Json filterOutbounds(const Json &value, const std::string &at, Removals &removed) {
    return filterItems(value, at, removed, [&removed](const Json &item, const std::string &here) -> std::optional<Json> {
        if (!item.is_object() && !item.is_array())
            return item; // the core refuses it
        // A dropped outbound is reported once, as "outbounds[1]" for example, and not field by
        // field, because its fields are never visited.
        if (!item.is_object() || !outboundKnown(item))
            return std::nullopt;
        // From here on, exact lookups such as "protocol" work, since filterObject has written the
        // schema's spelling.
        Json outbound = filterObject(item, *schema().outbound, here, removed);
        // The core would otherwise open a network device of the machine for WireGuard.
        if (const auto protocol = outbound.find("protocol"); protocol != outbound.end() && protocol->is_string() &&
                                                             foldedKey(protocol->get_ref<const std::string &>()) == "wireguard") {
            // The index operator creates a null member when settings are missing, and the test
            // below turns that or any other non-object into an empty object. So {"protocol":
            // "WireGuard"} gains settings with noKernelTun set, and a false given by the document
            // is overwritten.
            Json &settings = outbound["settings"];
            if (!settings.is_object())
                settings = Json::object();
            settings["noKernelTun"] = true;
        }
        return outbound;
    });
}

// Only a SOCKS inbound on the loopback: the place of the tunnel's own.
Json filterInbounds(const Json &value, const std::string &at, Removals &removed) {
    return filterItems(value, at, removed, [&removed](const Json &item, const std::string &here) -> std::optional<Json> {
        // For an item that is no object, member finds nothing, so unlike in filterOutbounds a bare
        // scalar is dropped here too.
        const Json *protocol = member(item, "protocol");
        if (!protocol || !socksOnly(*protocol))
            return std::nullopt;
        Json inbound = filterObject(item, *schema().inbound, here, removed);
        // Any other address (or a null, read as every address) becomes the loopback. The tunnel
        // puts its own inbound in place of all of them.
        if (const auto listen = inbound.find("listen"); listen != inbound.end() && *listen != "127.0.0.1") {
            removed.add(memberPath(here, "listen"));
            *listen = "127.0.0.1";
        }
        return inbound;
    });
}

// A key shortened for a message: a hostile one may be long.
QString shownKey(const std::string &key) {
    // Counts UTF-16 units: a key of 50 is shown as its first 40 and the ellipsis.
    QString text = QString::fromStdString(key);
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return text;
}

// Searches depth first and stops at the first clash, setting both texts only when it returns true.
// It covers the whole document, including parts the filter would drop later, and its recursion
// follows the document's own nesting.
bool findClash(const Json &value, const std::string &at, QString &russian, QString &english) {
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (findClash(value[i], itemPath(at, i), russian, english))
                return true;
        return false;
    }
    if (!value.is_object())
        return false;
    // The set keeps the check about linear for an object with very many keys. The second scan
    // below runs only once, after a clash is found, to recover the earlier key as it was spelled.
    std::unordered_set<std::string> seen;
    seen.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string folded = foldedKey(it.key());
        // With "Tag" and then "tag", the second folds to a text already in the set, and the scan
        // finds "Tag" as the other key.
        if (!seen.insert(folded).second) {
            std::string other;
            for (auto before = value.begin(); before != it; ++before)
                if (foldedKey(before.key()) == folded) {
                    other = before.key();
                    break;
                }
            russian = QStringLiteral("В конфиге ключи «%1» и «%2» различаются только регистром букв: "
                                     "неясно, какой из них возьмёт ядро. Исправьте конфиг.")
                          .arg(shownKey(other), shownKey(it.key()));
            english = QStringLiteral("the keys \"%1\" and \"%2\" at %3 differ only in letter case")
                          .arg(shownKey(other), shownKey(it.key()),
                               at.empty() ? QStringLiteral("the top level") : QString::fromStdString(at));
            return true;
        }
    }
    // Values are searched only after this object's own keys have proved distinct, so a clash at an
    // outer level is named before one inside it.
    for (auto it = value.begin(); it != value.end(); ++it)
        if (findClash(it.value(), memberPath(at, it.key()), russian, english))
            return true;
    return false;
}

} // namespace

// Returns the text for the user; the English one, which also names the place, goes to detail. The
// detail pointer may be null and is written only on a clash.
std::optional<QString> caseClash(const Json &config, QString *detail) {
    QString russian;
    QString english;
    if (!findClash(config, std::string(), russian, english))
        return std::nullopt;
    if (detail)
        *detail = english;
    return russian;
}

// Changes config only on success: after a refusal it is as it was passed in, and the list of
// removals is empty.
Outcome keepKnown(Json &config) {
    Outcome outcome;
    if (!config.is_object()) {
        outcome.refusal = QStringLiteral("Конфиг узла должен быть JSON-объектом");
        outcome.refusalDetail = QStringLiteral("the configuration is no JSON object");
        return outcome;
    }
    if (auto clash = caseClash(config, &outcome.refusalDetail)) {
        outcome.refusal = std::move(clash);
        return outcome;
    }
    const Schema &known = schema();
    Removals removed;
    Json out = Json::object();
    for (auto it = config.begin(); it != config.end(); ++it) {
        const std::string &key = it.key();
        const Field *field = fieldFor(*known.root, foldedKey(key));
        if (!field) {
            removed.add(key);
            continue;
        }
        // The comparison uses the schema's name, so "Outbounds" takes this branch too. Both
        // special filters always return a list, so a value of the wrong type leaves an empty one
        // behind.
        if (field->name == "outbounds")
            out["outbounds"] = filterOutbounds(it.value(), key, removed);
        else if (field->name == "inbounds")
            out["inbounds"] = filterInbounds(it.value(), key, removed);
        else if (auto kept = filterValue(it.value(), *field->shape, key, removed))
            out[field->name] = std::move(*kept);
    }
    // Replaced only after the loop, whose iterator and key refer into the old document.
    config = std::move(out);
    outcome.removed = removed.take();
    return outcome;
}

// Tells whether at least one outbound names a protocol other than the three excluded below. Keys
// are matched exactly, so run it on a configuration that keepKnown has already respelled.
bool hasUsableOutbound(const Json &config) {
    // A non-object gives end() here and so the same early false as a missing key.
    const auto outbounds = config.is_object() ? config.find("outbounds") : config.end();
    if (outbounds == config.end() || !outbounds->is_array())
        return false;
    return std::any_of(outbounds->begin(), outbounds->end(), [](const Json &outbound) {
        if (!outbound.is_object())
            return false;
        const auto protocol = outbound.find("protocol");
        if (protocol == outbound.end() || !protocol->is_string())
            return false;
        const std::string name = foldedKey(protocol->get_ref<const std::string &>());
        // A lone "Freedom" outbound gives false, and adding a "vless" one gives true. A name
        // outside kOutboundProtocols would count as usable too; dropping those is keepKnown's
        // part.
        return !name.empty() && name != "freedom" && name != "blackhole" && name != "dns";
    });
}

} // namespace ImportedConfigFilter
