#pragma once

#include "remote_config/remote_config.h"

#include <QtCore/QStringList>

#include <functional>

// Remote Config for tests: serves `remoteValues` on fetch, or fails while `failFetches` > 0.
class FakeRemoteConfig : public RemoteConfig {
public:
    void setConfigSettings(std::chrono::milliseconds fetchTimeout,
                           std::chrono::milliseconds minimumFetchInterval) override;
    QCoro::Task<> setDefaults(const QHash<QString, QString> &defaults) override;
    QCoro::Task<bool> fetchAndActivate() override;
    QString getString(const QString &key) const override;

    QHash<QString, QString> remoteValues;
    QHash<QString, QString> defaults;
    int failFetches = 0;       // the next N fetches fail
    // Awaited at the start of every fetch (tests make fetches slow on their clock).
    std::function<QCoro::Task<>()> beforeFetch;
    int fetchCount = 0;
    std::chrono::milliseconds fetchTimeout{0};
    std::chrono::milliseconds minimumFetchInterval{0};
    QStringList calls;         // "settings", "defaults", "fetch"

private:
    QHash<QString, QString> mActive;
};
