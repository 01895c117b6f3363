/*
 * Turns a subscription body into runnable nodes. JSON configurations are tried first; only when
 * they give no node is the body searched for share links, through Base64 if needed. Each candidate
 * is converted or filtered, then judged by the normaliser, by the core's rules for ids and REALITY
 * keys, and for local addresses; a failure costs that node alone. Link nodes are checked through
 * sinks that see the converter's values, and their configuration is built again from the link on
 * demand. VpnDroppedNodes gathers the core and local-address refusals and words them for the user.
 */
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include "utils/app_log.h"
#include "utils/json_reader.h"
#include "utils/worker_run.h"
#include "vpn/links/vpn_protocol.h"
#include "vpn/config/vpn_direct_rules.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/links/vpn_share_link_converter.h"
#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/config/vpn_xray_json.h"

#include "imported_config_filter.h"
#include "node_json_reader.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

namespace {

// Positions count from 0, names from 1: position 0 is "Узел 1".
QString parserNodeName(qsizetype position) { return QStringLiteral("Узел ") + QString::number(position + 1); }

// "node_<position>", built in one allocation: every node of a subscription gets one.
QString parserNodeId(qsizetype position) {
    // Five characters of prefix and at most 19 digits fit; to_chars writes no end mark, so the
    // length is passed on explicitly.
    char text[32] = "node_";
    const char *end = std::to_chars(text + 5, text + sizeof(text), position).ptr;
    return QString::fromLatin1(text, end - text);
}

QString parserLinkScheme(const QString &link) {
    const qsizetype end = link.indexOf(QLatin1String("://"));
    // Log lines use this instead of the link, whose remainder can hold credentials. Text without a
    // separator within its first 12 characters gives "?".
    return end > 0 && end <= 12 ? link.left(end).toLower() : QStringLiteral("?");
}

bool parserTakesOwnConverter(const QString &link) {
    // As written: a scheme in capitals goes to the share-link converter, which refuses it.
    return link.startsWith(QLatin1String("hysteria2://")) || link.startsWith(QLatin1String("hy2://")) ||
           link.startsWith(QLatin1String("wireguard://")) || link.startsWith(QLatin1String("wg://"));
}

// text.contains("://"), for whole bodies: a search for the colon alone runs much faster, and
// Base64 holds none.
bool parserHasSchemeSeparator(QStringView text) {
    for (qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0; colon = text.indexOf(QLatin1Char(':'), colon + 1)) {
        if (text.mid(colon + 1, 2) == QLatin1String("//"))
            return true;
    }
    return false;
}

// A link of the kinds VpnProtocol converts itself (Hysteria2, WireGuard): its configuration as
// text (into a sink of the caller's when one is given, the text then empty), with its protocol;
// none (and why in *why) when it does not convert.
std::optional<std::pair<VpnProtocolConversion, QString>> parserOwnConversion(const QString &link, QString *why,
                                                                             VpnConfigSink *sink = nullptr) {
    // The label picks the converter. With any other label no conversion takes place, and the link
    // ends as "unreadable" below.
    const auto label = VpnProtocol::fromShareLink(link);
    const bool hysteria2 = label == QLatin1String("Hysteria2");
    std::optional<VpnProtocolConversion> conversion;
    if (hysteria2)
        conversion = sink ? VpnProtocol::hysteria2Into(link, *sink) : VpnProtocol::hysteria2Conversion(link);
    else if (label == QLatin1String("WireGuard"))
        conversion = sink ? VpnProtocol::wireguardInto(link, *sink) : VpnProtocol::wireguardConversion(link);
    if (!conversion) {
        *why = QStringLiteral("unreadable");
        return std::nullopt;
    }
    return std::make_pair(std::move(*conversion), hysteria2 ? QStringLiteral("hysteria2") : QStringLiteral("wireguard"));
}

// Decides the route for the import check and for both ways of building a configuration later. All
// three must ask here: with different routes, a node could be checked by one converter and
// connected with the result of another.
bool parserTakesOwnConversion(const QString &link) {
    return VpnProtocol::isShareLinkSupported(link) && parserTakesOwnConverter(link);
}

// A node the core would refuse: logged and counted, never imported.
bool parserCoreRefuses(const std::optional<QString> &why, const char *kind, qsizetype position, VpnDroppedNodes *dropped) {
    if (!why)
        return false;
    qCInfo(lcVpn).noquote() << "subscription:" << kind << position << "dropped, the core would refuse it:" << *why;
    if (dropped)
        dropped->add(*why);
    return true;
}

// What an import needs of a link: its name, the normaliser's verdict, the core's refusal and
// a local address it names (each none when the node can run).
struct ParserCheckedLink {
    QString name;
    std::optional<QString> verdict;
    std::optional<QString> rejection;
    std::optional<VpnLocalAddresses::Finding> local;
};

// Feeds a converted link's values to the local-address judge, with where each stands.
class ParserAddressSink final : public VpnConfigSink {
public:
    void key(std::string_view name) override { mKey = name; }
    void beginObject() override { open(true); }
    void endObject() override { close(); }
    void beginArray() override { open(false); }
    void endArray() override { close(); }
    void text(QStringView value) override {
        const bool entered = enter();
        mCollector.text(value);
        if (entered)
            leave();
    }
    // Numbers, booleans and nulls never reach the collector; as they enter no place, they have
    // none to leave.
    void number(qint64) override {}
    void boolean(bool) override {}
    void null() override {}
    bool wantsFrame() const override { return false; }

    std::optional<VpnLocalAddresses::Finding> verdict(VpnNodeOrigin origin) const { return mCollector.verdict(origin); }

private:
    // Into the next value's place: a member of the open object or an item of the open list.
    bool enter() {
        // The outermost value has no parent and so no place; open records that as false, and close
        // then skips the leave.
        if (mObjects.isEmpty())
            return false;
        if (mObjects.back())
            mCollector.enterMember(mKey);
        else
            mCollector.enterItem();
        return true;
    }
    void leave() { mCollector.leave(); }
    void open(bool object) {
        // enter looks at the parent, so it must run before the new container is pushed; the other
        // way round the container would be taken for its own parent.
        mEntered.append(enter());
        mObjects.append(object);
    }
    void close() {
        mObjects.pop_back();
        if (mEntered.back())
            leave();
        mEntered.pop_back();
    }

    VpnLocalAddresses::Collector mCollector;
    QVarLengthArray<bool, 12> mObjects; // the open containers: object or list
    QVarLengthArray<bool, 12> mEntered; // whether opening each entered a place
    std::string_view mKey;              // the converter's names are literals
};

// Both checks from one conversion.
class ParserLinkSink final : public VpnConfigSink {
public:
    void key(std::string_view name) override { both([&](auto &s) { s.key(name); }); }
    void beginObject() override { both([](auto &s) { s.beginObject(); }); }
    void endObject() override { both([](auto &s) { s.endObject(); }); }
    void beginArray() override { both([](auto &s) { s.beginArray(); }); }
    void endArray() override { both([](auto &s) { s.endArray(); }); }
    void text(QStringView value) override { both([&](auto &s) { s.text(value); }); }
    void number(qint64 value) override { both([&](auto &s) { s.number(value); }); }
    void boolean(bool value) override { both([&](auto &s) { s.boolean(value); }); }
    void null() override { both([](auto &s) { s.null(); }); }
    bool wantsFrame() const override { return false; }

    VpnCoreRefusalSink refusal;
    ParserAddressSink addresses;

private:
    template <typename Call>
    void both(Call &&call) {
        call(refusal);
        call(addresses);
    }
};

// None (and why in *why) when the link does not convert. A link is checked on the members the
// core's refusal reads and on the addresses it names, without writing its configuration: the
// node keeps none, and a subscription has thousands of them.
std::optional<ParserCheckedLink> parserCheckLink(const QString &link, qsizetype position, QString *why,
                                                 VpnNodeOrigin origin) {
    // Filled while the link converts and read only after success; when conversion fails, what it
    // gathered so far is thrown away with it.
    ParserLinkSink sink;
    if (parserTakesOwnConversion(link)) {
        auto own = parserOwnConversion(link, why, &sink);
        if (!own)
            return std::nullopt;
        auto &[conversion, protocol] = *own;
        // An unnamed node is called by its position among the extracted links, so its name depends
        // on the links before it, dropped ones included.
        return ParserCheckedLink{conversion.remarks.isEmpty() ? parserNodeName(position) : std::move(conversion.remarks),
                                 VpnXrayConfigNormalizer::connectVerdictOfProxy(protocol, conversion.server),
                                 sink.refusal.rejection(), sink.addresses.verdict(origin)};
    }
    auto summary = VpnShareLinkConverter::convertInto(link, sink, why);
    if (!summary)
        return std::nullopt;
    return ParserCheckedLink{summary->remark.isEmpty() ? parserNodeName(position) : std::move(summary->remark),
                             VpnXrayConfigNormalizer::connectVerdictOfProxy(summary->protocol, summary->server),
                             sink.refusal.rejection(), sink.addresses.verdict(origin)};
}

// A node that names this machine or the user's networks: logged and counted, never imported.
bool parserNamesLocal(const std::optional<VpnLocalAddresses::Finding> &local, const char *kind, qsizetype position,
                      VpnDroppedNodes *dropped) {
    if (!local)
        return false;
    qCInfo(lcVpn).noquote() << "subscription:" << kind << position << "dropped, it names a local address";
    if (dropped)
        dropped->addLocal(VpnLocalAddresses::reason(*local));
    return true;
}

std::optional<VpnProfile> profileFromLink(const QString &rawLink, qsizetype position, VpnDroppedNodes *dropped,
                                          VpnNodeOrigin origin) {
    const QString link = rawLink.trimmed();
    QString why;
    // Of the four ways to fail below, only the last two reach dropped. A link that does not
    // convert or that the normaliser rejects shows up in the debug log alone.
    auto checked = parserCheckLink(link, position, &why, origin);
    if (!checked) {
        qCDebug(lcVpn).noquote() << "subscription: link" << position << parserLinkScheme(link) << "dropped:" << why;
        return std::nullopt;
    }
    // The normaliser's verdict on the node as it will be connected.
    if (const auto &message = checked->verdict) {
        qCDebug(lcVpn).noquote() << "subscription: link" << position << parserLinkScheme(link) << "dropped:" << *message;
        return std::nullopt;
    }
    // The core's rules come before the address test, so a link failing both is counted once, as a
    // core refusal.
    if (parserCoreRefuses(checked->rejection, "link", position, dropped))
        return std::nullopt;
    if (parserNamesLocal(checked->local, "link", position, dropped))
        return std::nullopt;
    // The configuration is not kept: configForLink builds it from the link when it is needed.
    return VpnProfile{.id = parserNodeId(position),
                      .remarks = std::move(checked->name),
                      .link = link,
                      .protocolLabel = VpnProtocol::fromShareLink(link),
                      .origin = origin};
}

std::optional<QString> parserTrimmedText(const Json *value) {
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = json::toQString(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Tries "remarks", then the title in "meta", then the first outbound's tag, and last the numbered
// name.
QString remarkFromConfigMap(const Json &config, qsizetype position) {
    if (auto remarks = parserTrimmedText(json::find(config, "remarks")))
        return *remarks;
    if (const Json *meta = json::find(config, "meta"); meta && meta->is_object()) {
        const Json *title = json::find(*meta, "title");
        // "remark" stands in only for a missing or null title. A blank title does not lead to it:
        // the search goes on with the outbound's tag.
        if (!title || title->is_null())
            title = json::find(*meta, "remark");
        if (auto text = parserTrimmedText(title))
            return *text;
    }
    if (const Json *outbounds = json::find(config, "outbounds"); outbounds && outbounds->is_array()) {
        if (!outbounds->empty()) {
            if (auto tag = parserTrimmedText(json::find(outbounds->front(), "tag")))
                return *tag;
        }
    }
    return parserNodeName(position);
}

// Names the first outbound that carries traffic on to a protocol: for "freedom" followed by
// "VLESS" the answer is "vless". Serves as the label when VpnProtocol::fromConfig finds none.
std::optional<QString> protocolFromConfigMap(const Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return std::nullopt;
    for (const Json &outbound : *outbounds) {
        const auto protocol = parserTrimmedText(json::find(outbound, "protocol"));
        if (!protocol)
            continue;
        const QString lower = protocol->toLower();
        if (lower != QLatin1String("freedom") && lower != QLatin1String("blackhole"))
            return lower;
    }
    return std::nullopt;
}

std::optional<VpnProfile> profileFromConfig(const Json &config, qsizetype position, VpnDroppedNodes *dropped,
                                            VpnNodeOrigin origin) {
    const Json *outbounds = json::find(config, "outbounds");
    // Without outbounds the object is no node at all, so it is passed over without a log line or a
    // count.
    if (!outbounds || !outbounds->is_array() || outbounds->empty())
        return std::nullopt;
    // Name and label are read from the original document, so they do not depend on which keys the
    // filter below keeps.
    const QString name = remarkFromConfigMap(config, position);
    auto label = VpnProtocol::fromConfig(config);
    if (!label)
        label = protocolFromConfigMap(config);
    // The node keeps only what it is known to need; a document the core could read two ways is
    // not imported at all.
    Json known = config;
    const ImportedConfigFilter::Outcome outcome = ImportedConfigFilter::keepKnown(known);
    if (outcome.refusal) {
        qCInfo(lcVpn).noquote() << "subscription: configuration" << position << "dropped:" << outcome.refusalDetail;
        if (dropped)
            dropped->add(QStringLiteral("ключи различаются только регистром букв"));
        return std::nullopt;
    }
    QStringList removed = outcome.removed;
    // Runs on what keepKnown left and edits it further. The address test has to follow, so that
    // rules already removed cannot cost the node.
    removed << VpnDirectRules::removeBroad(known);
    if (!removed.isEmpty())
        qCInfo(lcVpn).noquote() << "subscription: configuration" << position << "removed"
                                << removed.join(QStringLiteral(", "));
    if (parserNamesLocal(VpnLocalAddresses::find(known, origin), "configuration", position, dropped))
        return std::nullopt;
    // Written only after the last edit: this text is what the node holds, so it must match the
    // value the checks judge. A later change to known would not reach it.
    QString compact = json::dumpQ(known);
    if (const auto message = VpnXrayConfigNormalizer::connectVerdict(compact, known)) {
        qCDebug(lcVpn).noquote() << "subscription: configuration" << position << "dropped:" << *message;
        return std::nullopt;
    }
    // Here the address test has already run, the reverse of the order for links: a configuration
    // failing both counts as local.
    if (parserCoreRefuses(VpnSubscriptionParser::coreRejection(known), "configuration", position, dropped))
        return std::nullopt;
    // The same number goes into the id and the pseudo-link; no converter reads that link, it only
    // marks a node that holds its configuration.
    const QString index = QString::number(position);
    return VpnProfile{.id = QStringLiteral("json_") + index,
                      .remarks = name,
                      .link = QStringLiteral("xray-json://") + index,
                      .configJson = std::move(compact),
                      .protocolLabel = std::move(label),
                      .origin = origin};
}

void parserCollectLinksFromJson(const Json &value, QStringList &links) {
    if (value.is_string()) {
        const QString text = json::toQString(value);
        // A plain substring test spares the regular expression for the many strings that are no
        // links.
        if (!text.contains(QLatin1String("://")))
            return;
        // Takes one link per string, the first; further links in the same string are not collected
        // on this path. Object keys are not searched either, only values.
        const QRegularExpressionMatch match = VpnSubscriptionParser::shareLinkPattern().match(text);
        if (match.hasMatch())
            links << match.captured(0);
    } else if (value.is_object() || value.is_array()) {
        for (const Json &item : value)
            parserCollectLinksFromJson(item, links);
    }
}

} // namespace

const QRegularExpression &VpnSubscriptionParser::shareLinkPattern() {
    // Built once, on first use, and shared by all callers; C++ guarantees that one thread
    // initialises it while others wait.
    static const QRegularExpression pattern = [] {
        // A link runs up to the next blank, so two links glued together come out as one, and
        // punctuation right after a link belongs to it. With Unicode properties on, a no-break
        // space ends a link as well.
        QRegularExpression re(QStringLiteral("(vmess|vless|trojan|ss|socks|hysteria2|hy2|wireguard|wg)://\\S+"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

// Takes the same route as the import check, starting from the same trimmed link, so an imported
// link converts here as it did there. The reason for a failure is not passed on.
std::optional<QString> VpnSubscriptionParser::configForLink(const QString &rawLink) {
    const QString link = rawLink.trimmed();
    QString why;
    if (parserTakesOwnConversion(link)) {
        auto own = parserOwnConversion(link, &why);
        return own ? std::optional<QString>(std::move(own->first.configJson)) : std::nullopt;
    }
    auto conversion = VpnShareLinkConverter::convertToText(link, &why);
    return conversion ? std::optional<QString>(std::move(conversion->configJson)) : std::nullopt;
}

// Builds the value directly through a sink, without writing text and parsing it again.
std::optional<Json> VpnSubscriptionParser::configValueForLink(const QString &rawLink) {
    const QString link = rawLink.trimmed();
    QString why;
    VpnConfigJsonSink sink;
    const bool converted = parserTakesOwnConversion(link) ? parserOwnConversion(link, &why, &sink).has_value()
                                                          : VpnShareLinkConverter::convertInto(link, sink, &why).has_value();
    if (!converted)
        return std::nullopt;
    // What the text of configForLink leaves out.
    Json config = sink.take();
    // Keeps this value equal to the parsed text of configForLink, which holds no null members.
    removeJsonNullEntries(config);
    return config;
}

namespace {
// Besides nodes with a stored text, this covers nodes without a link and those with a pseudo-link:
// neither can be converted, so their configJson is the answer even when it is empty.
bool holdsItsConfiguration(const VpnProfile &node) {
    return !node.configJson.isEmpty() || node.link.isEmpty() || node.link.startsWith(QLatin1String("xray-json://"));
}
} // namespace

// An empty string means that no configuration could be had; configurationValueOf says the same
// with a null value.
QString VpnSubscriptionParser::configurationOf(const VpnProfile &node) {
    if (holdsItsConfiguration(node))
        return node.configJson;
    return configForLink(node.link).value_or(QString());
}

Json VpnSubscriptionParser::configurationValueOf(const VpnProfile &node) {
    if (holdsItsConfiguration(node))
        return vpnxray::parseConfig(node.configJson).value_or(Json());
    return configValueForLink(node.link).value_or(Json());
}

QList<VpnProfile> VpnSubscriptionParser::parseProfiles(const QString &body, VpnDroppedNodes *dropped,
                                                       VpnNodeOrigin origin) {
    // Refused configurations are counted apart, because they matter only if the body turns out to
    // hold no links. When links are found, these counts are discarded and the user reads about the
    // links.
    VpnDroppedNodes droppedConfigs;
    QList<VpnProfile> profiles = parseJsonConfigProfiles(body, &droppedConfigs, origin);
    if (!profiles.isEmpty()) {
        if (dropped)
            *dropped = droppedConfigs;
        return profiles;
    }
    // Reached by JSON bodies too when no configuration in them could run: links inside their
    // strings are then imported.
    const QStringList links = extractShareLinks(body);
    if (links.isEmpty() && dropped)
        *dropped = droppedConfigs;
    profiles.reserve(links.size());
    for (qsizetype k = 0; k < links.size(); ++k) {
        // Caught per link, so one that throws costs only itself; it is logged but not counted in
        // dropped.
        try {
            if (auto profile = profileFromLink(links[k], k, dropped, origin))
                profiles << std::move(*profile);
        } catch (const std::exception &error) {
            qCWarning(lcVpn).noquote() << "subscription: link" << k << "dropped:" << error.what();
        }
    }
    return profiles;
}

QCoro::Task<VpnParsedNodes> VpnSubscriptionParser::parseProfilesOnWorker(QString body, VpnNodeOrigin origin) {
    // The body is moved into the task, so the worker owns its text and does not depend on this
    // coroutine's frame.
    const QFuture<VpnParsedNodes> parsing = runOnWorker([body = std::move(body), origin] {
        VpnParsedNodes parsed;
        parsed.nodes = parseProfiles(body, &parsed.dropped, origin);
        return parsed;
    });
    co_return co_await parsing;
}

QList<VpnProfile> VpnSubscriptionParser::parseJsonConfigProfiles(const QString &body, VpnDroppedNodes *dropped,
                                                                 VpnNodeOrigin origin) {
    // Only a list or an object can hold configurations: a body of links is not decoded at all.
    const auto start = std::find_if(body.cbegin(), body.cend(), [](QChar c) { return !c.isSpace(); });
    // A Base64 body ends here as well, since neither bracket belongs to that alphabet.
    if (start == body.cend() || (*start != QLatin1Char('[') && *start != QLatin1Char('{')))
        return {};
    // Each node within what a node may hold, so that no body costs more than its nodes could.
    const QByteArray bytes = body.trimmed().toUtf8();
    const auto document =
        NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())), nullptr,
                              NodeJsonReader::nodeLimits, true);
    // Text that does not parse gives no nodes instead of an error; parseProfiles then looks for
    // links in the same body.
    if (!document || !(document->is_array() || document->is_object()))
        return {};
    const auto handle = [dropped, origin](const Json &element, qsizetype position, QList<VpnProfile> &profiles) {
        if (!element.is_object())
            return;
        // An exception in one element is logged and leaves the nodes gathered before it in place.
        try {
            if (auto profile = profileFromConfig(element, position, dropped, origin))
                profiles << std::move(*profile);
        } catch (const std::exception &error) {
            qCWarning(lcVpn).noquote() << "subscription: configuration" << position << "skipped:" << error.what();
        }
    };
    QList<VpnProfile> profiles;
    if (document->is_object()) {
        handle(*document, 0, profiles);
        return profiles;
    }
    qsizetype position = 0;
    for (const Json &element : *document)
        handle(element, position++, profiles);
    return profiles;
}

QStringList VpnSubscriptionParser::extractShareLinks(const QString &body) {
    const QString text = body.trimmed();
    if (text.isEmpty())
        return {};
    // Text with a scheme in it is never tried as Base64. Decoded text goes through the whole
    // function again, so a Base64 wrapper may hold JSON, plain links or another wrapper.
    if (!parserHasSchemeSeparator(text)) {
        if (const auto bytes = shareLinkBase64Decoded(text)) {
            const QString decoded = QString::fromUtf8(*bytes);
            // Without this test, text that decodes to itself would recurse for ever.
            if (decoded != text)
                return extractShareLinks(decoded);
        }
    }
    if (text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))) {
        QStringList links;
        const QByteArray bytes = text.toUtf8();
        if (const auto document = NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())),
                                                        nullptr, NodeJsonReader::nodeLimits, true))
            parserCollectLinksFromJson(*document, links);
        // A JSON document without links in its strings, or text that only begins with a bracket,
        // falls through to the plain search.
        if (!links.isEmpty())
            return links;
    }
    QStringList links;
    // Links come in order of appearance and duplicates stay; their places become the node ids.
    QRegularExpressionMatchIterator it = shareLinkPattern().globalMatch(text);
    while (it.hasNext())
        links << it.next().captured(0);
    return links;
}

// ---- what the core refuses -------------------------------------------------------------------

namespace {

// The core's reading of an id: 32 hex digits (dashes aside) within 32 to 36 bytes is a UUID; a
// shorter name of 1 to 30 bytes is mapped to one; anything else is refused.
bool parserCoreAcceptsId(const QString &id) {
    // Both branches apply the same rule and must change together; this one only avoids a UTF-8
    // copy for each id.
    if (std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        // ASCII, as ids are: its UTF-8 is itself, read where it stands.
        const qsizetype length = id.size();
        // Length 31 is refused along with 0 and anything above 36, as it fits neither form.
        if (length < 32 || length > 36)
            return length >= 1 && length <= 30;
        qsizetype digits = 0;
        for (QChar c : id) {
            if (c == QLatin1Char('-'))
                continue;
            if (!std::isxdigit(int(c.unicode())))
                return false;
            ++digits;
        }
        // The usual form has 36 characters, 4 of them dashes, leaving 32. Dashes may stand
        // anywhere: only the number of digits is checked.
        return digits == 32;
    }
    const QByteArray bytes = id.toUtf8();
    // Length counts bytes, not characters: 15 Cyrillic letters take 30 bytes and pass as a name,
    // while 16 take 32 and fail as a UUID.
    const qsizetype length = bytes.size();
    if (length < 32 || length > 36)
        return length >= 1 && length <= 30;
    QByteArray digits = bytes;
    digits.replace('-', QByteArray());
    if (digits.size() != 32)
        return false;
    return std::all_of(digits.cbegin(), digits.cend(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// URL-safe Base64 without padding, as the core decodes a REALITY key, of exactly 32 bytes.
bool parserIsRealityKey(const QString &key) {
    // Tested by hand so that "=", "+" and "/" are refused, and so that no character outside
    // Latin-1 gets as far as toLatin1.
    const bool alphabet = std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
    });
    // A remainder of 1 leaves 6 bits, too few for a byte. A proper key has 43 characters: 258
    // bits, of which 256 make the 32 bytes.
    if (!alphabet || key.size() % 4 == 1)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                            QByteArray::OmitTrailingEquals |
                                                                            QByteArray::AbortOnBase64DecodingErrors);
    // The size test also refuses an empty key, which passes the alphabet test and decodes without
    // error to nothing.
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == 32;
}

const QString kParserBadId = QStringLiteral("id не UUID");
const QString kParserBadRealityKey = QStringLiteral("ключ REALITY не 32 байта");

} // namespace

// The single place where the verdict is made; the JSON overload and VpnCoreRefusalSink only gather
// the facts for it. An id is judged before a key, so a node with both wrong reports the id.
std::optional<QString> VpnSubscriptionParser::coreRejection(const VpnCoreOutboundFacts &outbound) {
    if (outbound.protocol == QLatin1String("vless") || outbound.protocol == QLatin1String("vmess")) {
        for (const auto &id : outbound.ids) {
            // A missing value in the list is an id that was no text. An outbound with no id at all
            // has an empty list and is not refused here.
            if (!id || !parserCoreAcceptsId(*id))
                return kParserBadId;
        }
    }
    if (outbound.security != QLatin1String("reality"))
        return std::nullopt;
    // "password" stands in for the key only when "publicKey" is empty. If both are empty, the
    // empty key is refused below.
    const QString &key = outbound.publicKey.isEmpty() && outbound.hasReality ? outbound.password : outbound.publicKey;
    if (!parserIsRealityKey(key))
        return kParserBadRealityKey;
    return std::nullopt;
}

// Reads the same places as VpnCoreRefusalSink does for links. A path added to one must be added to
// the other, or the same node would be judged differently as a link and as a configuration.
std::optional<QString> VpnSubscriptionParser::coreRejection(const Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return std::nullopt;
    const auto idOf = [](const Json &holder, VpnCoreOutboundFacts &facts) {
        // An absent id adds nothing, whereas a number or null adds an empty optional, which counts
        // as a bad id for vless and vmess.
        if (const Json *id = json::find(holder, "id"))
            facts.ids.append(id->is_string() ? std::optional<QString>(json::toQString(*id)) : std::nullopt);
    };
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        VpnCoreOutboundFacts facts;
        facts.protocol = json::stringOr(outbound, "protocol").trimmed().toLower();
        if (const Json *settings = json::find(outbound, "settings"); settings && settings->is_object()) {
            // An id may stand directly in the settings or with each user under "vnext"; all of
            // them are gathered, and one bad id is enough.
            idOf(*settings, facts);
            if (const Json *vnext = json::find(*settings, "vnext"); vnext && vnext->is_array()) {
                for (const Json &server : *vnext) {
                    const Json *users = json::find(server, "users");
                    if (!users || !users->is_array())
                        continue;
                    for (const Json &user : *users)
                        idOf(user, facts);
                }
            }
        }
        if (const Json *stream = json::find(outbound, "streamSettings")) {
            facts.security = json::stringOr(*stream, "security").trimmed().toLower();
            if (const Json *reality = json::find(*stream, "realitySettings")) {
                facts.hasReality = true;
                facts.publicKey = json::stringOr(*reality, "publicKey");
                facts.password = json::stringOr(*reality, "password");
            }
        }
        // The first refused outbound condemns the whole configuration, even if its other outbounds
        // are fine.
        if (auto why = coreRejection(facts))
            return why;
    }
    return std::nullopt;
}

// Keeps one level per open container, so the last one tells where the next value stands. The path
// outbounds, item, streamSettings, realitySettings gives Outbounds, Outbound, Stream, Reality.
// Anything off the known paths becomes Other, and so does everything inside it, because no branch
// has Other as parent.
void VpnCoreRefusalSink::open(bool object) {
    const Level parent = mLevels.isEmpty() ? Level::Other : mLevels.back();
    const auto is = [this](std::string_view name) { return mKey == name; };
    Level level = Level::Other;
    if (mLevels.isEmpty())
        level = object ? Level::Root : Level::Other;
    else if (parent == Level::Root && !object && is("outbounds"))
        level = Level::Outbounds;
    else if (parent == Level::Outbounds && object)
        level = Level::Outbound;
    else if (parent == Level::Outbound && object && is("settings"))
        level = Level::Settings;
    else if (parent == Level::Outbound && object && is("streamSettings"))
        level = Level::Stream;
    else if (parent == Level::Settings && !object && is("vnext"))
        level = Level::Vnext;
    else if (parent == Level::Vnext && object)
        level = Level::Server;
    else if (parent == Level::Server && !object && is("users"))
        level = Level::Users;
    else if (parent == Level::Users && object)
        level = Level::User;
    else if (parent == Level::Stream && object && is("realitySettings"))
        level = Level::Reality;
    // A new record starts with each outbound. Known outbounds never nest, so mOutbounds.back() is
    // the current one wherever text and nonText use it.
    if (level == Level::Outbound)
        mOutbounds.append({});
    else if (level == Level::Reality)
        mOutbounds.back().hasReality = true;
    mLevels.append(level);
}

void VpnCoreRefusalSink::text(QStringView value) {
    if (mLevels.isEmpty())
        return;
    const auto is = [this](std::string_view name) { return mKey == name; };
    switch (mLevels.back()) {
    // Protocol and security are trimmed and lowered as in the JSON overload, since coreRejection
    // compares them with lower-case names exactly.
    case Level::Outbound:
        if (is("protocol"))
            mOutbounds.back().protocol = value.trimmed().toString().toLower();
        break;
    case Level::Settings:
    case Level::User:
        if (is("id"))
            mOutbounds.back().ids.append(VpnConfigTextSink::readBack(value.toString()));
        break;
    case Level::Stream:
        if (is("security"))
            mOutbounds.back().security = value.trimmed().toString().toLower();
        break;
    case Level::Reality:
        if (is("publicKey"))
            mOutbounds.back().publicKey = VpnConfigTextSink::readBack(value.toString());
        else if (is("password"))
            mOutbounds.back().password = VpnConfigTextSink::readBack(value.toString());
        break;
    default:
        break;
    }
}

// A member that is not text where the core reads an id.
void VpnCoreRefusalSink::nonText() {
    // Records the id as present but unusable; leaving it out would let the outbound pass as one
    // without ids.
    if (!mLevels.isEmpty() && (mLevels.back() == Level::Settings || mLevels.back() == Level::User) && mKey == "id")
        mOutbounds.back().ids.append(std::nullopt);
}

// The judgement waits for the end of the conversion, because the protocol or security of an
// outbound may arrive after its ids and keys.
std::optional<QString> VpnCoreRefusalSink::rejection() const {
    for (const VpnCoreOutboundFacts &outbound : mOutbounds) {
        if (auto why = VpnSubscriptionParser::coreRejection(outbound))
            return why;
    }
    return std::nullopt;
}

void VpnDroppedNodes::count(Reasons &reasons, const QString &reason) {
    // A linear search keeps reasons in the order they first came up. Equal text is what merges two
    // drops into one entry, so a reason carrying a node's own details would get a line for each
    // node.
    for (auto &[text, count] : reasons) {
        if (text == reason) {
            ++count;
            return;
        }
    }
    reasons.append({reason, 1});
}

void VpnDroppedNodes::add(const QString &reason) { count(mReasons, reason); }

void VpnDroppedNodes::addLocal(const QString &reason) { count(mLocalReasons, reason); }

int VpnDroppedNodes::total() const {
    int sum = 0;
    for (const Reasons *reasons : {&mReasons, &mLocalReasons})
        for (const auto &entry : *reasons)
            sum += entry.second;
    return sum;
}

// Two bad ids and one bad key read "Пропущено узлов, которые ядро не примет: 3 (id не UUID — 2,
// ключ REALITY не 32 байта — 1)". Each group appears only if it has entries, so nothing dropped
// gives an empty string.
QString VpnDroppedNodes::summary() const {
    const auto part = [](const QString &lead, const Reasons &reasons) {
        int sum = 0;
        QStringList parts;
        for (const auto &[text, count] : reasons) {
            parts << text + QStringLiteral(" — ") + QString::number(count);
            sum += count;
        }
        return lead + QString::number(sum) + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    QStringList parts;
    if (!mReasons.isEmpty())
        parts << part(QStringLiteral("Пропущено узлов, которые ядро не примет: "), mReasons);
    if (!mLocalReasons.isEmpty())
        parts << part(QStringLiteral("Пропущено узлов, которые обращаются к этому компьютеру или к локальной сети: "),
                      mLocalReasons);
    return parts.join(QStringLiteral(". "));
}

// Meant for when at least one node was dropped; otherwise summary is empty and a lone full stop
// follows the lead.
QString VpnDroppedNodes::allRefusedMessage() const {
    // Once a local address is among the reasons, the text no longer blames the core alone.
    if (mLocalReasons.isEmpty())
        return QStringLiteral("Нет узлов, которые ядро VPN примет. ") + summary() + QLatin1Char('.');
    return QStringLiteral("Нет узлов, которые можно подключить. ") + summary() + QLatin1Char('.');
}
