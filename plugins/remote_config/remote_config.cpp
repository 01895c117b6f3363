#include "remote_config/remote_config.h"

#include "remote_config/rest_remote_config.h"

namespace {

std::shared_ptr<RemoteConfig> &registered() {
    static std::shared_ptr<RemoteConfig> config;
    return config;
}

} // namespace

RemoteConfig &RemoteConfig::instance() {
    auto &c = registered();
    if (!c)
        c = std::make_shared<RestRemoteConfig>();
    return *c;
}

void RemoteConfig::setInstance(std::shared_ptr<RemoteConfig> config) { registered() = std::move(config); }
