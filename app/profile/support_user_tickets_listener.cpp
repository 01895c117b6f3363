/*
 * Defines the listener's service slot, with the idle listener as its default, and sorts the
 * waiting tickets before they are published.
 */
#include "profile/support_user_tickets_listener.h"

#include "service_slot.h"

#include <algorithm>

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(SupportUserTicketsListener, IdleSupportUserTicketsListener)

void SupportUserTicketsListener::publishAwaitingConfirm(SupportTicketsAwaitingConfirm tickets) {
    // Provider B's ticket 1, A's 1 and B's 2 are published as A1, B1, B2.
    std::stable_sort(tickets.begin(), tickets.end(),
                     [](const SupportTicketAwaitingConfirm &a, const SupportTicketAwaitingConfirm &b) {
                         return a.providerId < b.providerId;
                     });
    mAwaitingConfirm.setValue(std::move(tickets));
}

QCoro::Task<> IdleSupportUserTicketsListener::submitConfirmChoice(bool, QString) { co_return; }
