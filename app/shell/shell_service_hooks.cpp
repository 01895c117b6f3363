/*
 * Gives the main shell its service calls as replaceable functions, with a reset to the defaults.
 */
#include "shell/shell_service_hooks.h"

#include "reset_registry.h"
#include "support/support_unread_service.h"

namespace {

ShellServiceHooks defaultHooks() {
    ShellServiceHooks h;
    h.refreshSupportUnread = [] {
        SupportUnreadService::instance().followSignInChanges();
        // The refresh task goes back to the caller, which decides whether to await it.
        return SupportUnreadService::instance().refresh();
    };
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = defaultHooks();
    PELORA_REGISTER_RESET("ShellServiceHooks", [] { hooks = defaultHooks(); });
    return hooks;
}
