#include "shell/shell_service_hooks.h"

#include "reset_registry.h"

namespace {

QCoro::Task<> noShellWork() { co_return; }

// The services of later areas join here as they are built.
ShellServiceHooks doNothingHooks() {
    ShellServiceHooks h;
    h.refreshSupportUnread = noShellWork;
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = doNothingHooks();
    PELORA_REGISTER_RESET("ShellServiceHooks", [] { hooks = doNothingHooks(); });
    return hooks;
}
