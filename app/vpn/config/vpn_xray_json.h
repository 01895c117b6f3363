#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <exception>
#include <optional>
#include <string_view>

// Reading Xray configurations as the VPN client compares them: values by their text form,
// protocols lower-cased, tags trimmed. Shared by the normaliser and the connect-time pipeline.
namespace vpnxray {

// The text form of a member: missing or null gives "", a string itself, anything else its
// compact JSON (5, 5.0, true, ["a"]).
QString textOf(const Json &obj, std::string_view key);
QString textOfValue(const Json &value);

// The lower-cased text form of "protocol" ("" when missing).
QString protocolOf(const Json &obj);

// freedom, blackhole and dns carry no traffic of their own to a server.
bool isLocalProtocol(const QString &lowerProtocol);

// The server of an outbound: settings.vnext[0].address, else settings.servers[0].address, when
// its text is not empty. A server named only under "peers" does not count.
std::optional<QString> serverAddress(const Json &outbound);

// The server of a WireGuard outbound: settings.peers[0].endpoint ("host:port") when its text is
// not empty. Only the validation reads it, so such a node is runnable without counting as a
// proxy outbound anywhere else.
std::optional<QString> peerEndpoint(const Json &outbound);

// An object with a non-empty protocol other than freedom, blackhole and dns, and a server address.
bool isProxyOutbound(const Json &outbound);

// The trimmed tag of the first outbound: "proxy" when that is no object or its tag is blank;
// none when "outbounds" is missing, no list or empty.
std::optional<QString> firstOutboundTag(const Json &config);
inline QString proxyTagOrDefault(const Json &config) {
    return firstOutboundTag(config).value_or(QStringLiteral("proxy"));
}

bool isSocksInbound(const Json &inbound);
bool hasSocksInbound(const Json &config);

// A rule to the proxy tag for both tcp and udp ("network" holding both, in any case).
bool isCatchAllProxyRule(const Json &rule, const QString &proxyTag);

// {"type": "field", "network": "tcp,udp", "outboundTag": tag}
Json proxyAllRule(const QString &tag);

// Sets obj[key]: in place when present, appended when missing.
inline void put(Json &obj, std::string_view key, Json value) { obj[std::string(key)] = std::move(value); }

// Reads a configuration text: the one parse every node configuration goes through, counted so
// that a test can tell how often a connect reads one. None when the text is no JSON or holds
// more than a node may (NodeJsonReader::nodeLimits).
std::optional<Json> parseConfig(const QString &text);
// Configuration texts parsed by this process so far.
quint64 configParseCount();
// parseConfig, for a text that must hold one JSON object.
std::optional<Json> decodeObject(const QString &text);
QString encode(const Json &value);

// Runs step on a copy of an object and keeps what it made: a value that is no object, or a step
// that throws, leaves config as it was.
template <typename Step>
void rewriteObject(Json &config, Step &&step) {
    if (!config.is_object())
        return;
    try {
        Json work = config;
        step(work);
        config = std::move(work);
    } catch (const std::exception &) {
    }
}

} // namespace vpnxray
