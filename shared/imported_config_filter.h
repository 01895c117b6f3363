#pragma once

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

// An Xray configuration comes from a subscription or a paste: nobody the user trusts wrote it.
// What would make the core write or read a file of the document's choosing, or open a control
// port, goes; inline certificates and everything else stay.
namespace ImportedConfigFilter {

// Removes "api", "stats" and "metrics", the file names of "log" ("access", "error"; "none" stays)
// and every file path field (certificateFile, keyFile, masterKeyLog, ...) at any depth. Returns
// where each removed value was, e.g. "api", "log.access",
// "outbounds[0].streamSettings.tlsSettings.certificates[0].keyFile".
QStringList strip(nlohmann::ordered_json &config);

} // namespace ImportedConfigFilter
