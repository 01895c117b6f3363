#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <optional>

class VpnConfigSink;

// A converted Hysteria2 or WireGuard link: the compact configuration, its "remarks" as they read
// back from it, and the server it connects to (the address, or the WireGuard peer's endpoint
// trimmed).
struct VpnProtocolConversion {
    QString configJson;
    QString remarks;
    QString server;
};

// Protocol labels of share links and configurations, and our converters of the two link kinds
// the share-link converter does not read: Hysteria2 and WireGuard.
class VpnProtocol {
public:
    // The label of the link's scheme (the text before the first "://", lower-cased), or none.
    static std::optional<QString> fromShareLink(const QString &link);
    // The link starts, in any case, with one of the nine supported schemes and "://".
    static bool isShareLinkSupported(const QString &link);
    // The label of the first outbound that is not freedom, blackhole or dns; an unknown protocol
    // gives its own name in upper case. None for text that is no configuration.
    static std::optional<QString> fromConfigJson(const QString &configJson);
    // The same for a decoded configuration.
    static std::optional<QString> fromConfig(const Json &config);

    // Compact Xray JSON of a hysteria2:// or hy2:// link, or none (a link that does not parse, no
    // host, a port list). The password is the whole user-info, percent-decoded: the link carries
    // "user:pass" as one authentication string.
    static std::optional<QString> hysteria2FromUri(const QString &link);
    // Compact Xray JSON of a wireguard:// or wg:// link, or none (a link that does not parse, no
    // host). The secret key is the user-info, percent-decoded; the server is peers[0].endpoint
    // "host:port".
    static std::optional<QString> wireguardFromUri(const QString &link);
    // The same conversions with what the subscription parser reads from them.
    static std::optional<VpnProtocolConversion> hysteria2Conversion(const QString &link);
    static std::optional<VpnProtocolConversion> wireguardConversion(const QString &link);
    // The same, the configuration fed into a sink of the caller's (configJson stays empty): an
    // import judges thousands of links without writing their text.
    static std::optional<VpnProtocolConversion> hysteria2Into(const QString &link, VpnConfigSink &out);
    static std::optional<VpnProtocolConversion> wireguardInto(const QString &link, VpnConfigSink &out);
};
