#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// What the main shell calls of services that later areas own: the support unread count. Each is
// its area's service; tests set their own to watch the calls. The reset registry brings back the
// product's hooks after every test.
struct ShellServiceHooks {
    // SupportUnreadService.refresh: when the main shell is created.
    std::function<QCoro::Task<>()> refreshSupportUnread;

    static ShellServiceHooks &instance();
};
