/*
 * Computes dates, ordering, sections and provider labels for the support hub from data the caller
 * passes in; no function here keeps state. Sorting goes through the same creation-time conversion
 * that callers can use, and the provider labels share one lookup by exact id. Labels fall back
 * step by step: a ticket's tariff, then the provider's tier tag, then empty text.
 */
#include "support/support_hub_labels.h"

#include "support/support_user_tickets_listener.h"
#include "utils/iso_instant.h"

#include <algorithm>

QString formatSupportHubDate(const std::optional<QString> &iso) {
    const std::optional<IsoInstant> instant = iso && !iso->isEmpty() ? IsoInstant::parse(*iso) : std::nullopt;
    if (!instant)
        return QStringLiteral("—");
    // The day is the reader's, not the one in the text: 2024-01-31T22:30:00Z shows as 01.02.2024
    // at UTC+3.
    return instant->dateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

qint64 supportHubCreatedMs(const std::optional<QString> &iso) {
    const std::optional<IsoInstant> instant = iso && !iso->isEmpty() ? IsoInstant::parse(*iso) : std::nullopt;
    if (!instant)
        return 0;
    // Floor division: instants before 1970 stay ordered.
    const qint64 micros = instant->microsSinceEpoch();
    // C++ division rounds towards zero, so negatives are rounded down by hand: -1 µs gives -((1 +
    // 999) / 1000) = -1 ms, and -1001 µs gives -2 ms.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

void sortSupportTicketsNewestFirst(SupportTicketSummaryList &tickets) {
    // The strict comparison makes equal times equivalent, which lets the stable sort keep their
    // order.
    std::stable_sort(tickets.begin(), tickets.end(), [](const SupportTicketSummary &a, const SupportTicketSummary &b) {
        return supportHubCreatedMs(a.createdAt) > supportHubCreatedMs(b.createdAt);
    });
}

SupportHubSections splitSupportHubSections(const SupportTicketSummaryList &tickets) {
    SupportHubSections sections;
    for (const SupportTicketSummary &ticket : tickets) {
        if (SupportUserTicketsListener::isClosedStatus(ticket.status))
            sections.archived.append(ticket);
        else
            sections.open.append(ticket);
    }
    return sections;
}

namespace {

// The result points into the caller's list, so it holds only while that list is unchanged.
const CatalogProvider *supportFindProvider(const CatalogProviderList *providers, const QString &providerId) {
    if (!providers)
        return nullptr;
    for (const auto &provider : *providers) {
        if (provider.id == providerId)
            return &provider;
    }
    return nullptr;
}

} // namespace

QString supportProviderDisplayName(const CatalogProviderList *providers, const QString &providerId) {
    const CatalogProvider *provider = supportFindProvider(providers, providerId);
    return provider ? provider->name : providerId;
}

QString supportProviderProductTag(const CatalogProviderList *providers, const QString &providerId) {
    const CatalogProvider *provider = supportFindProvider(providers, providerId);
    if (!provider)
        return {};
    switch (provider->catalogTier) {
    case ProviderCatalogTier::alwaysOnline:
        return QStringLiteral("LTE");
    case ProviderCatalogTier::standard:
        return QStringLiteral("Wi-Fi");
    }
    return {};
}

QString supportProviderSubscriptionLabel(const CatalogProviderList *providers, const SupportTicketSummaryList &tickets,
                                         const QString &providerId) {
    for (const SupportTicketSummary &ticket : tickets) {
        // The first usable label in list order wins, so with tickets sorted newest first the
        // newest labelled ticket decides.
        if (ticket.providerId != providerId || !ticket.tariffLabel)
            continue;
        const QString label = ticket.tariffLabel->trimmed();
        if (!label.isEmpty())
            return label;
    }
    return supportProviderProductTag(providers, providerId);
}
