#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// One row of the user's ticket list.
struct SupportTicketSummary {
    QString ticketId;                   // trimmed
    QString providerId;                 // trimmed
    QString status;                     // trimmed, letter case as sent
    std::optional<QString> createdAt;   // as sent
    std::optional<QString> tariffLabel; // trimmed; none when empty

    bool operator==(const SupportTicketSummary &) const = default;

    // "ticketId", "providerId" and "status" as trimmed text (missing, null or another type: empty);
    // "createdAt" when it is text; "tariffLabel" when it is text that is not blank. The list's
    // "unreadCount" and "lastMessagePreview" are not kept. Never throws.
    static SupportTicketSummary fromJson(const Json &object);
    // The status, trimmed and lower-cased, is "closed".
    bool isClosed() const;
};

using SupportTicketSummaryList = QList<SupportTicketSummary>;
