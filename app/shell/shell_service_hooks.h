#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// What the app root and the main shell call of services that other areas own: the sign-in
// state, the active-subscriptions counter and the support unread count. Each does nothing until
// its area sets it; tests set their own to watch the calls.
struct ShellServiceHooks {
    // AuthStateNotifier: start following the sign-in state (the home gate, once).
    std::function<void()> bindAuthState;
    // ActiveSubscriptionsNotifier: periodic refresh while the main shell exists.
    std::function<void()> bindActiveSubscriptionsLifecycle;
    std::function<void()> unbindActiveSubscriptionsLifecycle;
    // ActiveSubscriptionsNotifier.refresh: when the application returns to the foreground.
    std::function<QCoro::Task<>()> refreshActiveSubscriptions;
    // SupportUnreadService.refresh: when the main shell is created.
    std::function<QCoro::Task<>()> refreshSupportUnread;

    static ShellServiceHooks &instance();
    // Back to the do-nothing hooks.
    static void resetForTesting();
};
