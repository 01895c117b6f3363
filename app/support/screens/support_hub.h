#pragma once

#include "support/reports_service.h"
#include "support/support_chat_service.h"
#include "support/support_hub_actions.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;
class SupportHubHost;

// The support screen's hub: what the tab shows while no conversation is open (hub and signed-out
// bodies), the hub actions and the new-ticket sheet, the ticket list's reload and order, the
// status prefetch, the provider labels, and opening the report conversation from the report
// card or a request. The support screen owns one and passes itself as the host; the hub must not
// outlive the host's screen widget (every flow stops quietly once that widget is gone).
class SupportHub {
public:
    explicit SupportHub(SupportHubHost &host);

    // Bodies for the screen to show (it takes ownership). Both are built from the host's state
    // of the moment; build again after the state changed.
    QWidget *buildHubBody();
    QWidget *buildSignedOutBody();

    // A tapped hub action: the account gate (not for "catalog_faq"), then the new-ticket sheet,
    // the purchases page or the help.
    QCoro::Task<> handleHubAction(SupportHubAction action);
    // The new-ticket sheet over the given entries; a pick creates a ticket and opens it.
    QCoro::Task<> showNewTicketSheet(SupportOrderProviderList entries);
    // One entry (no order time) per provider of the catalogue above the screen, in its order;
    // empty without a catalogue.
    SupportOrderProviderList catalogProviderEntries() const;

    // Reloads the tickets and hands them to the host newest first. Does nothing while signed
    // out; failures of the ticket call reach the caller.
    QCoro::Task<> refreshSupportTicketsList();
    // Asks for the ticket status of every order provider at once and waits for all; reports
    // nothing.
    QCoro::Task<> prefetchHubTicketStatuses(SupportOrderProviderList providers);

    // Labels of a provider from the catalogue above context (else the screen): the name (else the
    // id), "LTE"/"Wi-Fi" by its tier (else ""), and the first non-blank tariff label among its
    // tickets (else the tag).
    QString providerDisplayName(const QString &providerId, const QWidget *context = nullptr) const;
    QString providerProductTag(const QString &providerId, const QWidget *context = nullptr) const;
    QString providerSupportSubscriptionLabel(const QString &providerId, const QWidget *context = nullptr) const;

    // Opens the report conversation: the known report, else a new one created with the source;
    // failures are shown in the message bar. Source "support_hub" / "support_hub_open" from the
    // card; a request's report source (or "external_navigation") from the screen.
    QCoro::Task<> openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId);
    QCoro::Task<> openOrCreatePeloraReport(QString source) {
        return openOrCreatePeloraReport(std::move(source), std::nullopt);
    }

private:
    QCoro::Task<> openPeloraReportSession(UserReportSummary summary);
    void attachReportMessagesStream(const QString &uid);

    SupportHubHost &mHost;
};

// Pushes the user's purchases page and completes when it closes.
QCoro::Task<> showMyKpOrdersSheet(QWidget *context);
