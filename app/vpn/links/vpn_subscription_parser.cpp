/*
 * Turns the text of a subscription into profiles that can be connected. parseProfiles first reads
 * the body as JSON configurations; when none of them survives, it gathers share links from the
 * same body and converts them one by one. Both paths put a node's configuration to the normaliser
 * and drop the node when a verdict comes back. Positions are counted before anything is dropped,
 * and they feed the ids and the fallback names. The helpers keep no state between calls apart from
 * the compiled link pattern.
 */
#include "vpn/links/vpn_subscription_parser.h"

#include "utils/app_log.h"
#include "utils/json_reader.h"
#include "vpn/links/vpn_protocol.h"
#include "vpn/links/vpn_share_link_converter.h"
#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace {

// Counts from one for the reader, while ids count from zero: position 0 gives "Узел 1" next to
// "node_0".
QString parserNodeName(qsizetype position) { return QStringLiteral("Узел ") + QString::number(position + 1); }

// "node_<position>", built in one allocation: every node of a subscription gets one.
QString parserNodeId(qsizetype position) {
    char text[32] = "node_";
    // The prefix fills five characters, so the digits start at text + 5, and the 27 left hold any
    // 64-bit number. to_chars writes no terminator, so the length comes from the returned pointer:
    // position 12 ends at offset 7, "node_12".
    const char *end = std::to_chars(text + 5, text + sizeof(text), position).ptr;
    return QString::fromLatin1(text, end - text);
}

// For log lines, which name a link by its scheme and keep the rest of it out. A separator that is
// absent, at the very start or past offset 12 gives "?".
QString parserLinkScheme(const QString &link) {
    const qsizetype end = link.indexOf(QLatin1String("://"));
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

// One shape for the results of both converter routes, so profileFromLink need not know which of
// them ran.
struct ParserConvertedLink {
    QString config;
    QString name;
    std::optional<QString> verdict; // the normaliser's, none when the node can run
};

std::optional<ParserConvertedLink> parserConvertLink(const QString &link, qsizetype position) {
    if (VpnProtocol::isShareLinkSupported(link) && parserTakesOwnConverter(link)) {
        const auto label = VpnProtocol::fromShareLink(link);
        std::optional<VpnProtocolConversion> conversion;
        // The label picks the converter. One that is neither of the two leaves the conversion
        // empty, and the link is dropped just as an unreadable one is.
        if (label == QLatin1String("Hysteria2"))
            conversion = VpnProtocol::hysteria2Conversion(link);
        else if (label == QLatin1String("WireGuard"))
            conversion = VpnProtocol::wireguardConversion(link);
        if (!conversion) {
            qCDebug(lcVpn).noquote() << "subscription: link" << position << parserLinkScheme(link) << "dropped: unreadable";
            return std::nullopt;
        }
        const QString protocol = label == QLatin1String("Hysteria2") ? QStringLiteral("hysteria2") : QStringLiteral("wireguard");
        // Judged from the converted server, before the return below moves the other parts of the
        // conversion out.
        auto verdict = VpnXrayConfigNormalizer::connectVerdictOfProxy(protocol, conversion->server);
        return ParserConvertedLink{std::move(conversion->configJson),
                                   conversion->remarks.isEmpty() ? parserNodeName(position) : std::move(conversion->remarks),
                                   std::move(verdict)};
    }
    QString why;
    auto conversion = VpnShareLinkConverter::convertToText(link, &why);
    if (!conversion) {
        qCDebug(lcVpn).noquote() << "subscription: link" << position << parserLinkScheme(link) << "dropped:" << why;
        return std::nullopt;
    }
    auto verdict = VpnXrayConfigNormalizer::connectVerdictOfProxy(conversion->protocol, conversion->server);
    return ParserConvertedLink{std::move(conversion->configJson),
                               conversion->remark.isEmpty() ? parserNodeName(position) : std::move(conversion->remark),
                               std::move(verdict)};
}

std::optional<VpnProfile> profileFromLink(const QString &rawLink, qsizetype position) {
    // The trimmed text is used from here on, so it is also what the profile stores as its link.
    const QString link = rawLink.trimmed();
    auto converted = parserConvertLink(link, position);
    if (!converted)
        return std::nullopt;
    // The normaliser's verdict on the node as it will be connected.
    if (const auto &message = converted->verdict) {
        qCDebug(lcVpn).noquote() << "subscription: link" << position << parserLinkScheme(link) << "dropped:" << *message;
        return std::nullopt;
    }
    // The position is that of the extracted link, not of the kept node: when link 1 of three is
    // dropped, the ids are "node_0" and "node_2", still unique within the body.
    return VpnProfile{.id = parserNodeId(position),
                      .remarks = std::move(converted->name),
                      .link = link,
                      .configJson = std::move(converted->config),
                      .protocolLabel = VpnProtocol::fromShareLink(link)};
}

// A missing value, a value that is not text and a blank text all give none, so callers can chain
// their fallbacks on one test.
std::optional<QString> parserTrimmedText(const Json *value) {
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = json::toQString(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The first usable text wins: "remarks", then the title or remark in "meta", then the tag of the
// first outbound, then a numbered name. It therefore always has something to return.
QString remarkFromConfigMap(const Json &config, qsizetype position) {
    if (auto remarks = parserTrimmedText(json::find(config, "remarks")))
        return *remarks;
    if (const Json *meta = json::find(config, "meta"); meta && meta->is_object()) {
        const Json *title = json::find(*meta, "title");
        // "remark" is read only when "title" is absent or null. A title that is blank or a number
        // does not lead here; the search goes on to the outbound tag.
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

std::optional<QString> protocolFromConfigMap(const Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return std::nullopt;
    // The first outbound with a protocol other than these two names the node: "freedom" followed
    // by "VLESS" gives "vless". Outbounds without a usable protocol are passed over.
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

std::optional<VpnProfile> profileFromConfig(const Json &config, qsizetype position) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array() || outbounds->empty())
        return std::nullopt;
    const QString name = remarkFromConfigMap(config, position);
    auto label = VpnProtocol::fromConfig(config);
    if (!label)
        label = protocolFromConfigMap(config);
    // The verdict gets this text together with the parsed form, and the same text is then stored,
    // so what was checked is what the profile keeps.
    QString compact = json::dumpQ(config);
    if (const auto message = VpnXrayConfigNormalizer::connectVerdict(compact, config)) {
        qCDebug(lcVpn).noquote() << "subscription: configuration" << position << "dropped:" << *message;
        return std::nullopt;
    }
    const QString index = QString::number(position);
    return VpnProfile{.id = QStringLiteral("json_") + index,
                      .remarks = name,
                      .link = QStringLiteral("xray-json://") + index,
                      .configJson = std::move(compact),
                      .protocolLabel = std::move(label)};
}

// Walks nested lists and objects in depth, looking at values and not at keys. Numbers, booleans
// and nulls match neither branch and add nothing.
void parserCollectLinksFromJson(const Json &value, QStringList &links) {
    if (value.is_string()) {
        const QString text = json::toQString(value);
        if (!text.contains(QLatin1String("://")))
            return;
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
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QStringLiteral("(vmess|vless|trojan|ss|socks|hysteria2|hy2|wireguard|wg)://\\S+"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
        // Compiles the pattern now, inside the one-time initialisation, rather than during a later
        // match.
        re.optimize();
        return re;
    }();
    return pattern;
}

QList<VpnProfile> VpnSubscriptionParser::parseProfiles(const QString &body) {
    QList<VpnProfile> profiles = parseJsonConfigProfiles(body);
    if (!profiles.isEmpty())
        return profiles;
    const QStringList links = extractShareLinks(body);
    profiles.reserve(links.size());
    for (qsizetype k = 0; k < links.size(); ++k) {
        // The try block sits inside the loop, so a link whose conversion throws costs that one
        // node and the rest still come through.
        try {
            if (auto profile = profileFromLink(links[k], k))
                profiles << std::move(*profile);
        } catch (const std::exception &error) {
            qCWarning(lcVpn).noquote() << "subscription: link" << k << "dropped:" << error.what();
        }
    }
    return profiles;
}

QList<VpnProfile> VpnSubscriptionParser::parseJsonConfigProfiles(const QString &body) {
    // Only a list or an object can hold configurations: a body of links is not decoded at all.
    const auto start = std::find_if(body.cbegin(), body.cend(), [](QChar c) { return !c.isSpace(); });
    // The end is tested first, because an empty or blank body has no character to look at.
    if (start == body.cend() || (*start != QLatin1Char('[') && *start != QLatin1Char('{')))
        return {};
    const auto document = json::tryParse(body.trimmed());
    if (!document || !(document->is_array() || document->is_object()))
        return {};
    const auto handle = [](const Json &element, qsizetype position, QList<VpnProfile> &profiles) {
        if (!element.is_object())
            return;
        try {
            if (auto profile = profileFromConfig(element, position))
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
    // The position advances for skipped elements too: a configuration, a number and another
    // configuration give "json_0" and "json_2".
    for (const Json &element : *document)
        handle(element, position++, profiles);
    return profiles;
}

QStringList VpnSubscriptionParser::extractShareLinks(const QString &body) {
    const QString text = body.trimmed();
    if (text.isEmpty())
        return {};
    if (!parserHasSchemeSeparator(text)) {
        if (const auto bytes = shareLinkBase64Decoded(text)) {
            const QString decoded = QString::fromUtf8(*bytes);
            // Layers of Base64 are peeled by calling itself on the decoded text. Text that decodes
            // to itself must not go round again, or the recursion would not end.
            if (decoded != text)
                return extractShareLinks(decoded);
        }
    }
    if (text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))) {
        QStringList links;
        if (const auto document = json::tryParse(text))
            parserCollectLinksFromJson(*document, links);
        if (!links.isEmpty())
            return links;
    }
    // Reached by plain text, and also by text that only looks like JSON or holds no link in its
    // values. A match runs to the next whitespace, so links may be separated by spaces or line
    // breaks.
    QStringList links;
    QRegularExpressionMatchIterator it = shareLinkPattern().globalMatch(text);
    while (it.hasNext())
        links << it.next().captured(0);
    return links;
}
