#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class VpnRoutingProfileId;

// The server's own routing rules, put ahead of a configuration's on connect. They are stored with
// the subscriptions, above this layer, which implement this (VpnAutoroutingRules) and the connect
// pipeline hands it down.
class VpnServerRoutingRules {
public:
    virtual ~VpnServerRoutingRules() = default;
    // The configuration with the rules ahead of its own; unchanged without rules.
    virtual QCoro::Task<Json> mergeIntoConfig(Json config) = 0;
};

// Rewrites a node's Xray configuration so that the engine and the tunnel can run it: one local
// SOCKS inbound, a tagged proxy outbound first, fixed DNS and logging, routing through the
// proxy; and says whether a configuration can run at all. Static, synchronous, never throws:
// a value or text it cannot work on comes back unchanged. Keys keep their original order (keys
// it adds go last); texts come out as compact JSON.
class VpnXrayConfigNormalizer {
public:
    VpnXrayConfigNormalizer() = delete;

    static constexpr int kHappSocksPort = 10808;

    // The full normalisation, for any configuration.
    static QString normalize(const QString &config);
    // A configuration laid out like Happ's (see isHappStyle) keeps its DNS, outbounds and most
    // of its routing and only gets what connecting needs; any other gets normalize().
    static void normalizeForConnect(Json &config);
    static QString normalizeForConnect(const QString &config);
    // None when the configuration can be run, else the message for the user.
    static std::optional<QString> validateForEngine(const Json &config);
    // The same for a text; a text that is no JSON is told where the parser stopped.
    static std::optional<QString> validateForEngine(const QString &config);
    // Why text is no JSON, in the user's words: where the parser stopped, or the nesting limit.
    static QString parseProblem(const QString &text);
    // validateForEngine(normalizeForConnect(config)), worked out from the decoded
    // configuration without writing the normalised one (decoded must be what config decodes
    // to). The subscription parser asks it of every node.
    static std::optional<QString> connectVerdict(const QString &config, const Json &decoded);
    // connectVerdict for a configuration whose outbounds are one of this protocol to this server
    // and local ones: what the link converters write, judged without reading their text back.
    // The server is the address as written, or a WireGuard peer's endpoint trimmed.
    static std::optional<QString> connectVerdictOfProxy(const QString &protocol, const QString &server);
    // "routing"."balancers" is a non-empty list. False for anything that is no JSON object.
    static bool subscriptionHasBalancers(const QString &config);
    // A SOCKS inbound on port 10808 and an outbound to a server: the node brings its own
    // routing and DNS, which connecting keeps. False for anything that is no JSON object.
    static bool isHappStyle(const Json &config);
    static bool isHappStyle(const QString &config);

    // normalizeForConnect, then the user's routing profile and TLS fragmentation, then the
    // server's routing rules. A failing step leaves the configuration as far as it got.
    static QCoro::Task<Json> prepareForConnect(Json config, VpnServerRoutingRules &serverRules);
    // The same with the user's choices already read.
    static QCoro::Task<Json> prepareForConnect(Json config, VpnRoutingProfileId profile, bool tlsFragmentation,
                                               VpnServerRoutingRules &serverRules);
};
