#include "shell/shell_service_hooks.h"

#include "accounts/auth_state_notifier.h"

namespace {

QCoro::Task<> noShellWork() { co_return; }

ShellServiceHooks doNothingHooks() {
    ShellServiceHooks h;
    h.bindAuthState = [] {};
    h.bindActiveSubscriptionsLifecycle = [] {};
    h.unbindActiveSubscriptionsLifecycle = [] {};
    h.refreshActiveSubscriptions = noShellWork;
    h.refreshSupportUnread = noShellWork;
    return h;
}

// The services of later areas join here as they are built.
ShellServiceHooks appHooks() {
    ShellServiceHooks h = doNothingHooks();
    h.bindAuthState = [] { AuthStateNotifier::instance().bind(); };
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = appHooks();
    return hooks;
}

void ShellServiceHooks::resetForTesting() { instance() = doNothingHooks(); }
