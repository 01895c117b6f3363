#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// Firebase Remote Config as the App uses it: string values with defaults, fetched and
// activated on demand.
class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;

    virtual void setConfigSettings(std::chrono::milliseconds fetchTimeout,
                                   std::chrono::milliseconds minimumFetchInterval) = 0;
    virtual QCoro::Task<> setDefaults(const QHash<QString, QString> &defaults) = 0;
    // Fetches and activates; true when new values were activated. Throws on failure
    // (time-out, network, service error, unreadable answer).
    virtual QCoro::Task<bool> fetchAndActivate() = 0;
    // The active value, else the default, else empty text.
    virtual QString getString(const QString &key) const = 0;

    // The registered implementation; the REST one when nothing was registered.
    static RemoteConfig &instance();
    static void setInstance(std::shared_ptr<RemoteConfig> config);
};
