#pragma once

#include "geo_site_proto.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

// The geo files of the tunnel: whether geoip.dat and geosite.dat in the geo folder are usable,
// fetching them before a start when they are not, and rewriting a configuration so that it uses
// only what those files hold. Stateless; the log lines go to the tunnel log.
namespace TunnelGeoSupport {

using Json = nlohmann::ordered_json;
using DomainMap = GeoSiteProto::DomainMap;

inline constexpr qint64 minGeoFileBytes = 1000;
inline constexpr qint64 maxGeoSiteBytes = 500000;
// The largest time-out whose nanoseconds fit in 64 bits; callers stay at or below it.
inline constexpr quint64 maxTimeoutSeconds = 18446744073ULL;

// By existence and size alone: geoip.dat of at least 1000 bytes, geosite.dat of 1000 to 500000
// bytes. A size that cannot be read counts as fitting. Never fails.
bool geoReady(const QString &geoDir);

// Returns at once when geoReady holds; otherwise downloads both files (default sources), racing
// the download against timeoutSeconds. Throws TunnelError 30 when the time-out comes first (the
// transfers are aborted then, keeping whatever the folder held), 31 when the download ended but
// the files are still not ready, or the download's own error.
QCoro::Task<void> ensureGeoFiles(QString geoDir, quint64 timeoutSeconds);

// Rewrites the configuration for the geo files present in geoDir: geosite references become the
// categories' explicit rules (or go), "ext:"/"ext-ip:" references go, "geoip:" references of
// routing rules stay only when the files are ready, rules left without a matcher are dropped.
// Writes two summary lines to the tunnel log. Never fails.
Json sanitizeConfigForGeo(const Json &config, const QString &geoDir);

// The steps of the rewrite, exposed for tests.
Json filterRouting(const Json &config, const DomainMap &domainMap, bool geoipOk);
Json filterDns(const Json &config, const DomainMap &domainMap);
Json expandDomainTokens(const Json &tokens, const DomainMap &domainMap);
Json expandIpTokens(const Json &tokens);
std::optional<std::string> proxyTag(const Json &config);
Json deepExpandGeosite(const Json &value, const DomainMap &domainMap);
qint64 countGeositeReferences(const Json &value);
Json deepRemoveGeosite(const Json &value);

} // namespace TunnelGeoSupport
