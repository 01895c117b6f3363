/*
 * Binds the geo steps to TunnelGeoSupport through lambdas that capture nothing, so a caller can
 * replace any one of them in the returned struct.
 */
#include "tunnel_geo_calls.h"

#include "tunnel_geo_support.h"

TunnelGeoCalls TunnelGeoCalls::standard() {
    return TunnelGeoCalls{
        [](const QString &geoDir) { return TunnelGeoSupport::geoReady(geoDir); },
        [](QString geoDir, quint64 timeoutSeconds) {
            return TunnelGeoSupport::ensureGeoFiles(std::move(geoDir), timeoutSeconds);
        },
        [](const TunvaleJson::Json &config, const QString &geoDir) {
            return TunnelGeoSupport::sanitizeConfigForGeo(config, geoDir);
        }};
}
