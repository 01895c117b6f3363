/*
 * Keeps one shared set of shell hooks that starts with callable no-ops.
 */
#include "services/shell_service_hooks.h"

namespace {

QCoro::Task<> nothing() { co_return; }

ShellServiceHooks doNothingHooks() {
    ShellServiceHooks h;
    h.bindAuthState = [] {};
    h.bindActiveSubscriptionsLifecycle = [] {};
    h.unbindActiveSubscriptionsLifecycle = [] {};
    h.refreshActiveSubscriptions = nothing;
    h.refreshSupportUnread = nothing;
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = doNothingHooks();
    return hooks;
}

// Assigns into the same object, so references taken earlier from instance() stay valid and see the
// reset hooks.
void ShellServiceHooks::resetForTesting() { instance() = doNothingHooks(); }
