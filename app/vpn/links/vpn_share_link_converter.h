#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <optional>

// A converted share link: the Xray configuration and the link's own name (possibly empty).
struct VpnShareLinkConversion {
    Json config;
    QString remark;
};

// Converts vless, vmess, trojan, ss (SIP002 and the legacy all-Base64 form) and socks share links
// into an Xray configuration, the kind chosen by the lower-cased scheme. The configuration has
// the sections "log", "inbounds" (one SOCKS inbound "in_proxy" on 127.0.0.1:1080), "outbounds"
// (the proxy tagged "proxy", then "direct" freedom and "blackhole"), "dns" and "routing". Fields a
// link leaves out are null: the caller strips them.
//
// The link's query is read the way the Xray share-link format writes it: type (tcp, raw, kcp, ws,
// http/h2, grpc, quic, httpupgrade, xhttp/splithttp), security (none, tls, reality), sni, fp,
// alpn, allowInsecure, pbk, sid, spx, flow, encryption, path, host, serviceName, mode, authority,
// headerType, seed, key, quicSecurity.
// Drops null entries of objects at every depth (lists keep their items): what the converter
// leaves out of a configuration.
void removeJsonNullEntries(Json &value);

// The same conversion as the subscription parser stores it: the configuration's text without its
// null entries, indented by two (json::dumpQ(config, 2) after removeJsonNullEntries), written
// without building the tree; with the proxy outbound's protocol and server address.
struct VpnShareLinkText {
    QString configJson;
    QString remark;
    QString protocol;
    QString server;
};

// What a conversion tells of a link besides its configuration.
struct VpnShareLinkSummary {
    QString remark;
    QString protocol;
    QString server;
};

class VpnConfigSink;

class VpnShareLinkConverter {
public:
    // None for a link of another kind or one that cannot be read; why (when given) then says
    // which part failed, without any of the link's secrets.
    static std::optional<VpnShareLinkConversion> convert(const QString &link, QString *why = nullptr);
    // As convert(), the configuration as text.
    static std::optional<VpnShareLinkText> convertToText(const QString &link, QString *why = nullptr);
    // As convert(), the configuration fed into a sink of the caller's; what the sink holds after
    // a refusal is to be dropped.
    static std::optional<VpnShareLinkSummary> convertInto(const QString &link, VpnConfigSink &sink, QString *why = nullptr);
};
