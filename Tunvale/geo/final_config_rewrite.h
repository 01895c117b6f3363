#pragma once

#include "sniffing_configuration.h"
#include "tunnel_error.h"

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The last rewrite of a configuration before the tunnel hands it to the Xray core. Both steps
// return a new object and leave their input unchanged.
namespace FinalConfigRewrite {

using Json = nlohmann::ordered_json;

// Drops JSON nulls (nulls inside nested arrays stay), every "sendThrough" holding a single value
// and every empty "targetStrategy" text, at every depth.
Json removingNullValues(const Json &config);

// Keeps only the known fields (ImportedConfigFilter::keepKnown), replaces every inbound with the
// one local SOCKS inbound the tun2socks bridge feeds (port socks5Port, tag "in_proxy", with the
// sniffing block when given), adds a DNS block of defaultNameServers when the configuration has
// no "dns" object and sets the tunnel's own "log" (the document's level only). Throws a
// TunnelError (configRefused) for a document the filter refuses, or noUsableOutbound for one with no
// usable outbound left: nothing runs half-filtered.
Json patchConfig(const Json &config, int socks5Port, const QStringList &defaultNameServers,
                 const std::optional<SniffingConfiguration> &sniffing);

} // namespace FinalConfigRewrite
