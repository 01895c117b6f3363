/*
 * Holds the one set of callbacks through which the shell reaches support's unread count and
 * message notifier. The first call to instance() fills it, and later calls return the same object,
 * so replacing a callback there affects every later user.
 */
#include "support/shell_service_hooks.h"

#include "reset_registry.h"
#include "support/support_unread_service.h"

namespace {

// Support's own services, as the shell calls them.
ShellServiceHooks productHooks() {
    ShellServiceHooks h;
    h.refreshSupportUnread = [] {
        SupportUnreadService::instance().followSignInChanges();
        return SupportUnreadService::instance().refresh();
    };
    h.followSupportMessages = [](SupportMessageNotifier::Hooks hooks) {
        SupportMessageNotifier::instance().start(std::move(hooks));
    };
    h.unfollowSupportMessages = [] { SupportMessageNotifier::instance().stop(); };
    return h;
}

} // namespace

ShellServiceHooks &ShellServiceHooks::instance() {
    static ShellServiceHooks hooks = productHooks();
    // Assigns into the same static object, so references already handed out stay valid.
    PELORA_REGISTER_RESET("ShellServiceHooks", [] { hooks = productHooks(); });
    return hooks;
}
