#include "shell/shell_service_hooks.h"

#include "reset_registry.h"
#include "support/support_unread_service.h"

namespace {

QCoro::Task<> noShellWork() { co_return; }

// The services of later areas join here as they are built; the rest do nothing yet.
ShellServiceHooks doNothingHooks() {
    ShellServiceHooks h;
    h.bindActiveSubscriptionsLifecycle = [] {};
    h.unbindActiveSubscriptionsLifecycle = [] {};
    h.refreshActiveSubscriptions = noShellWork;
    h.refreshSupportUnread = [] {
        SupportUnreadService::instance().followSignInChanges();
        return SupportUnreadService::instance().refresh();
    };
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = doNothingHooks();
    PELORA_REGISTER_RESET("ShellServiceHooks", [] { hooks = doNothingHooks(); });
    return hooks;
}
