#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// What the main shell calls of services that later areas own: the active-subscriptions counter
// and the support unread count. Each is its area's service (or nothing until the area is built);
// tests set their own to watch the calls. The reset registry brings back the do-nothing hooks after every test.
struct ShellServiceHooks {
    // ActiveSubscriptionsNotifier: periodic refresh while the main shell exists.
    std::function<void()> bindActiveSubscriptionsLifecycle;
    std::function<void()> unbindActiveSubscriptionsLifecycle;
    // ActiveSubscriptionsNotifier.refresh: when the application returns to the foreground.
    std::function<QCoro::Task<>()> refreshActiveSubscriptions;
    // SupportUnreadService.refresh: when the main shell is created.
    std::function<QCoro::Task<>()> refreshSupportUnread;

    static ShellServiceHooks &instance();
};
