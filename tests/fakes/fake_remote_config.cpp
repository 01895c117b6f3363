/*
 * Keeps fetched values apart from the defaults: a successful fetch copies the remote values into
 * the active set, and a lookup falls back to the defaults.
 */
#include "fakes/fake_remote_config.h"

#include <stdexcept>

void FakeRemoteConfig::setConfigSettings(std::chrono::milliseconds timeout, std::chrono::milliseconds minInterval) {
    calls << QStringLiteral("settings");
    fetchTimeout = timeout;
    minimumFetchInterval = minInterval;
}

QCoro::Task<> FakeRemoteConfig::setDefaults(const QHash<QString, QString> &d) {
    calls << QStringLiteral("defaults");
    defaults = d;
    co_return;
}

QCoro::Task<bool> FakeRemoteConfig::fetchAndActivate() {
    calls << QStringLiteral("fetch");
    ++fetchCount;
    if (beforeFetch)
        co_await beforeFetch();
    // Checked after the wait, and the active values stay as they were. With failFetches at 2, two
    // fetches throw and the third activates.
    if (failFetches > 0) {
        --failFetches;
        throw std::runtime_error("remote config fetch failed");
    }
    // Compared before the copy, since afterwards the two would always be equal.
    const bool changed = mActive != remoteValues;
    mActive = remoteValues;
    co_return changed;
}

QString FakeRemoteConfig::getString(const QString &key) const {
    if (mActive.contains(key))
        return mActive.value(key);
    return defaults.value(key);
}
