#pragma once

#include "remote_config/remote_config.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <stdexcept>

// A failed fetch: time-out, network error, service error or an answer that cannot be read.
class RemoteConfigException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Remote Config over the Firebase REST API (POST {remoteConfigBase}/v1/projects/{project}/
// namespaces/firebase:fetch?key={apiKey}), with host, key, project and app id from
// FirebaseCore::options(). Activated values are kept in a file so that a later start has them;
// a fetch within the minimum fetch interval of the last successful one (against the same host
// and project) makes no request and keeps the active values.
class RestRemoteConfig : public RemoteConfig {
public:
    static constexpr std::chrono::milliseconds defaultFetchTimeout{60'000};
    static constexpr std::chrono::milliseconds defaultMinimumFetchInterval{12 * 3600 * 1000};

    // storagePath: the file of activated values; empty = "remote_config.json" in the App's data folder.
    explicit RestRemoteConfig(QString storagePath = {});
    ~RestRemoteConfig() override;

    void setConfigSettings(std::chrono::milliseconds fetchTimeout,
                           std::chrono::milliseconds minimumFetchInterval) override;
    QCoro::Task<> setDefaults(const QHash<QString, QString> &defaults) override;
    QCoro::Task<bool> fetchAndActivate() override;
    QString getString(const QString &key) const override;

    // The values a fetch answer activates (the active ones for "NO_CHANGE"), for any text a proxy
    // or the service may send; throws RemoteConfigException (nothing else) when it holds none.
    static QHash<QString, QString> fetchedValuesOf(int httpStatus, const QByteArray &body,
                                                   const QHash<QString, QString> &active);

    QString storagePath() const;
    // Wall-clock milliseconds that the minimum fetch interval is measured on.
    void setClock(std::function<qint64()> nowMs);

private:
    struct State;
    std::shared_ptr<State> mState; // shared with fetches in flight, which may outlive this object
};
