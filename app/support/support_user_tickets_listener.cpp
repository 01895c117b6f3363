/*
 * Holds what the ticket listeners share: awaiting tickets are put in a fixed order before they
 * reach the observable, and the closed check compares a normalised status. The base hook for
 * backend statuses and the idle listener's answer do nothing.
 */
#include "support/support_user_tickets_listener.h"

#include "service_slot.h"

#include <algorithm>

PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(SupportUserTicketsListener)

void SupportUserTicketsListener::publishAwaitingConfirm(SupportTicketsAwaitingConfirm tickets) {
    std::stable_sort(tickets.begin(), tickets.end(),
                     [](const SupportTicketAwaitingConfirm &a, const SupportTicketAwaitingConfirm &b) {
                         return a.providerId < b.providerId;
                     });
    mAwaitingConfirm.setValue(std::move(tickets));
}

QString SupportUserTicketsListener::normalizeTicketStatus(const std::optional<QString> &status) {
    // " Closed " gives "closed"; a missing status and one of blanks both give an empty string.
    return status ? status->trimmed().toLower() : QString();
}

bool SupportUserTicketsListener::isClosedStatus(const std::optional<QString> &status) {
    return normalizeTicketStatus(status) == QLatin1String("closed");
}

void SupportUserTicketsListener::applyApiTicketStatus(const QString &, const QString &) {}

QCoro::Task<> IdleSupportUserTicketsListener::submitConfirmChoice(bool, QString) { co_return; }
