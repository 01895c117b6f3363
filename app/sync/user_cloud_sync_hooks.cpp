/*
 * Keeps one process-wide UserCloudSyncHooks whose base methods do nothing, so callers of
 * instance() need no null check.
 */
#include "sync/user_cloud_sync_hooks.h"

namespace {

std::shared_ptr<UserCloudSyncHooks> &registered() {
    static std::shared_ptr<UserCloudSyncHooks> hooks;
    return hooks;
}

} // namespace

QCoro::Task<> UserCloudSyncHooks::bumpSettingsSyncAppliedClock() { co_return; }

void UserCloudSyncHooks::scheduleUserCloudPush() {}

std::shared_ptr<UserCloudSyncHooks> UserCloudSyncHooks::instance() {
    auto &hooks = registered();
    if (!hooks)
        hooks = std::make_shared<UserCloudSyncHooks>();
    return hooks;
}

// Callers still holding the previous hooks keep them alive through their own shared pointer.
void UserCloudSyncHooks::setInstance(std::shared_ptr<UserCloudSyncHooks> hooks) { registered() = std::move(hooks); }
