#pragma once

#include "support/reports_service.h"
#include "support/support_chat_message.h"
#include "support/support_chat_service.h"
#include "support/support_ticket_summary.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

// What the support hub (its bodies, actions, new-ticket sheet, ticket list, labels and the
// report conversation's opening) needs of the support screen that holds it. The screen owns the
// state (lists, the open conversation, the one message subscription); the hub reads it and asks
// for changes through here. Every call runs on the UI thread; the hub checks hubScreen() is still
// mounted (isMounted) and hubTabActive() after each of its own waits.
class SupportHubHost {
public:
    virtual ~SupportHubHost() = default;

    // The support screen: context of gates, pages, sheets and the message bar.
    virtual QWidget *hubScreen() const = 0;
    // Tab 0 is the selected tab.
    virtual bool hubTabActive() const = 0;

    // The user's tickets, newest first.
    virtual SupportTicketSummaryList hubTickets() const = 0;
    // One state update: the tickets (already sorted newest first) replace the list.
    virtual void setHubTickets(SupportTicketSummaryList newestFirst) = 0;
    // The providers the user ordered from, as loaded at the tab's entry.
    virtual SupportOrderProviderList hubOrderProviders() const = 0;
    // The user's report for the report card; none when there is none yet.
    virtual std::optional<UserReportSummary> hubReport() const = 0;

    // The support account gate with the screen as context.
    virtual QCoro::Task<bool> ensureSupportAccount() = 0;
    // Opens a provider conversation (ticket id may be empty; hints may be none).
    virtual QCoro::Task<> openChatForProvider(QString providerId, QString ticketId,
                                              std::optional<QString> statusHint,
                                              std::optional<QString> createdAtIso,
                                              std::optional<QString> tariffLabel) = 0;

    // The report conversation. Opening: one state update showing the report conversation in its
    // loading state (in a conversation, report mode, loading; no messages, not loaded; no
    // provider, status hint, creation time or tariff label).
    virtual void beginReportConversation() = 0;
    // Opened: one state update: the report (and its status and creation time) for the header and
    // the card, the messages and whether they count as loaded; loading ends.
    virtual void showReportConversation(UserReportSummary report, SupportChatMessageList messages,
                                        bool messagesLoaded) = 0;
    // Replaces the screen's one message subscription: cancels the current one, then keeps this.
    virtual void replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) = 0;
    // The report conversation is what the screen shows now (in a conversation, report mode).
    virtual bool reportConversationShown() const = 0;
    // A list of the report thread: one state update (the messages, loaded), then scroll to the end.
    virtual void showReportMessages(SupportChatMessageList messages) = 0;
};
