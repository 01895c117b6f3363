#pragma once

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

// An Xray configuration comes from a subscription or a paste: nobody the user trusts wrote it.
// What would make the core write or read a file of the document's choosing, open a control
// port or use the machine's network rights, goes; inline certificates and everything else stay.
namespace ImportedConfigFilter {

// Removes "api", "stats" and "metrics", the file names of "log" ("access", "error"; "none" stays),
// every file path field (certificateFile, keyFile, masterKeyLog, ...), "sockopt.tproxy",
// "sockopt.customSockopt" (raw setsockopt calls of any level and option) and the domain socket
// settings ("dsSettings") at any depth, then every certificate entry left without a certificate
// (and a certificate list left empty). Returns where each removed value was, e.g.
// "api", "log.access", "outbounds[0].streamSettings.tlsSettings.certificates[0].keyFile".
QStringList strip(nlohmann::ordered_json &config);

} // namespace ImportedConfigFilter
