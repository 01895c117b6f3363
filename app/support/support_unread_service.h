#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

// Feeds AppShellService::supportUnreadCount, so the shell's dot needs no support code of its own.
class SupportUnreadService {
public:
    static SupportUnreadService &instance();

    // GET "/api/v1/me/support/unread-count": "unreadCount" as an integer (another number
    // truncated towards zero, anything else 0). Without a session the count becomes 0; a failed
    // request leaves it. Never throws.
    QCoro::Task<> refresh();
    // refresh, answering what came of it: the count it set, or why it set none (without a
    // session it set 0).
    struct Reading {
        enum class Outcome { Read, Failed, Superseded, SignedOut };
        Outcome outcome = Outcome::Failed;
        int count = 0;
    };
    QCoro::Task<Reading> refreshCount();

    // From now on every sign-in change refreshes the count too, so another account's count never
    // stays on the tab. Later calls do nothing; the reset registry forgets it after every test.
    void followSignInChanges();

private:
    SupportUnreadService() = default;
};
