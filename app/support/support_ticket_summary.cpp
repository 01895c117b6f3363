/*
 * Turns one JSON row of the ticket list into a summary, tolerating missing or mistyped fields, and
 * leaves the closed test to the tickets listener so that one rule serves all callers here.
 */
#include "support/support_ticket_summary.h"

#include "support/support_user_tickets_listener.h"

namespace {

QString supportRowText(const Json &object, const char *key) {
    const Json *value = json::find(object, key);
    return value && value->is_string() ? json::toQString(*value).trimmed() : QString();
}

} // namespace

SupportTicketSummary SupportTicketSummary::fromJson(const Json &object) {
    SupportTicketSummary row;
    row.ticketId = supportRowText(object, "ticketId");
    row.providerId = supportRowText(object, "providerId");
    row.status = supportRowText(object, "status");
    // Kept untrimmed, even when empty; readers of the date handle unreadable text themselves.
    if (const Json *created = json::find(object, "createdAt"); created && created->is_string())
        row.createdAt = json::toQString(*created);
    // Blank text leaves the label unset.
    if (const QString label = supportRowText(object, "tariffLabel"); !label.isEmpty())
        row.tariffLabel = label;
    return row;
}

bool SupportTicketSummary::isClosed() const { return SupportUserTicketsListener::isClosedStatus(status); }
