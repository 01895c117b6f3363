#pragma once

#include "support/support_message_notifier.h"

#include <qcoro/qcorotask.h>

#include <functional>

// What the main shell calls of the support area (the unread count, the message notifier): support
// registers its own services here, and tests set their own to watch the calls. The reset registry
// brings back the product's hooks after every test.
struct ShellServiceHooks {
    // SupportUnreadService.refresh: when the main shell is created.
    std::function<QCoro::Task<>()> refreshSupportUnread;
    // SupportMessageNotifier.start with the shell's hooks: when the main shell is created;
    // unfollow (stop) when it goes.
    std::function<void(SupportMessageNotifier::Hooks)> followSupportMessages;
    std::function<void()> unfollowSupportMessages;

    static ShellServiceHooks &instance();
};
