#pragma once

#include "tunvale_json.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The geo steps of a start, as the provider calls them; standard() is TunnelGeoSupport's. Tests
// put their own download in place, so no start of theirs reaches the network.
struct TunnelGeoCalls {
    std::function<bool(const QString &geoDir)> geoReady;
    std::function<QCoro::Task<void>(QString geoDir, quint64 timeoutSeconds)> ensureGeoFiles;
    std::function<TunvaleJson::Json(const TunvaleJson::Json &config, const QString &geoDir)> sanitizeConfigForGeo;

    static TunnelGeoCalls standard();
};
