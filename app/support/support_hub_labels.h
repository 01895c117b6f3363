#pragma once

#include "catalog/catalog_models.h"
#include "support/support_ticket_summary.h"

#include <QtCore/QString>

#include <optional>

// What the support hub computes for its lists and labels, apart from its widgets.

// The hub card's date: "—" for none, empty or unreadable text; otherwise the local date as
// day.month.year (two-digit day and month, the full year).
QString formatSupportHubDate(const std::optional<QString> &iso);

// Milliseconds since 1970 (UTC) of a ticket's creation time; 0 for none, empty or unreadable
// text, so such tickets sort last.
qint64 supportHubCreatedMs(const std::optional<QString> &iso);

// Newest first by creation time; tickets without a readable time last (their order kept).
void sortSupportTicketsNewestFirst(SupportTicketSummaryList &tickets);

// The hub's two sections, each in the list's order. A ticket is archived when its status,
// trimmed and lower-cased, is "closed" (as the card's pill and the composer read it), so a
// "Closed" ticket never sits among the open ones.
struct SupportHubSections {
    SupportTicketSummaryList open;
    SupportTicketSummaryList archived;
};
SupportHubSections splitSupportHubSections(const SupportTicketSummaryList &tickets);

// Provider labels over the catalogue's providers (null: no catalogue): the name of the first
// provider with exactly that id, else the id; "LTE" for an always-online provider, "Wi-Fi" for a
// standard one, "" when unknown; the first non-blank tariff label (trimmed) among the provider's
// tickets, else the tag.
QString supportProviderDisplayName(const CatalogProviderList *providers, const QString &providerId);
QString supportProviderProductTag(const CatalogProviderList *providers, const QString &providerId);
QString supportProviderSubscriptionLabel(const CatalogProviderList *providers, const SupportTicketSummaryList &tickets,
                                         const QString &providerId);
