#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>

#include "support/reports_service.h"
#include "navigation/app_shell_service.h"
#include "support/support_chat_conversation.h"
#include "support/support_chat_entry.h"
#include "support/support_chat_message.h"
#include "support/support_chat_sending.h"
#include "support/support_chat_service.h"
#include "support/support_ticket_summary.h"
#include "utils/json_reader.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What the support tab's model needs of the screen that shows it: the account gate, the
// message bar, the close confirmation, scrolling and focus. Tests implement it with answers.
class SupportChatModelHost {
public:
    virtual ~SupportChatModelHost() = default;
    // ensureSupportAccount with the screen as context.
    virtual QCoro::Task<bool> ensureSupportAccount() = 0;
    // The transient message bar (4 s).
    virtual void showMessage(const QString &text) = 0;
    // The close-ticket card; true only when the user confirmed.
    virtual QCoro::Task<bool> confirmCloseTicket() = 0;
    // Scrolls the message list to its end after the next frame (animated, 220 ms).
    virtual void scrollToEnd() {}
    // A message has left the composer: the focus goes where the next one is typed.
    virtual void keepComposerFocusAfterSend() {}
    // Whether the open conversation is on screen in the active window (the user sees what arrives).
    virtual bool conversationOnScreen() const { return false; }

    // What the hub does for the whole tab (SupportHub): reloading the ticket list (it hands the
    // list back through SupportChatModel::setTickets; errors pass to the caller), the ticket
    // status prefetch, opening the report conversation, and the provider labels.
    virtual QCoro::Task<> refreshSupportTicketsList() = 0;
    virtual QCoro::Task<> prefetchHubTicketStatuses(SupportOrderProviderList providers) = 0;
    virtual QCoro::Task<> openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId) = 0;
    virtual QString providerDisplayName(const QString &providerId) const = 0;
    virtual QString providerProductTag(const QString &providerId) const = 0;
};

// The support tab (tab 0) as state and rules, without widgets: the hub lists, the open
// conversation (a provider ticket or the report thread), the composer's text and photo, taking
// the pending SupportOpenIntent, connecting, sending, closing, escalating, going back and the
// tab's entry and hiding. SupportChatScreen shows it and forwards the user's actions; the hub
// body reads tickets(), orderProviders(), report() and isGuest() and calls openChatForProvider,
// openOrCreatePeloraReport and refreshSupportTicketsList. Every change of what is shown emits
// changed() once.
//
// The model runs the flows and owns the tab's lifecycle and the hub's lists; what the user is
// entering is SupportChatEntry, the conversation shown SupportChatConversation and the messages
// on their way SupportChatSending, each owning its state. A failed send puts the text and photo
// back into the composer of the conversation it left, when nothing new was started there.
//
// After each wait the flows check that the model still exists and is not disposed ("mounted")
// and, where the tab matters, that it is active; results of a flow that a newer one replaced
// are dropped.
class SupportChatModel : public QObject {
    Q_OBJECT
public:
    enum class View { SignedOut, HubLoading, Hub, HubError, ConversationLoading, Conversation, ConversationError };
    Q_ENUM(View)

    explicit SupportChatModel(SupportChatModelHost *host, QObject *parent = nullptr);
    ~SupportChatModel() override;

    // ---- lifecycle (the screen calls these) ----
    // Starts listening to support requests.
    void attach();
    // The first frame was shown: with a session and the tab active, the tab entry and the unread
    // refresh start.
    void firstFrameShown();
    // The window showing the tab became active: provider messages that arrived in the open
    // conversation while it was not are marked read now that they are seen.
    void windowActivated();
    // The shell selected or left tab 0. Leaving empties the tab at once; selecting only records
    // it: the screen starts enterSupportTab after the next frame.
    void setActive(bool active);
    bool isActive() const { return mActive; }
    // The screen goes: the subscription ends, no flow touches the model any more.
    void dispose();

    // ---- state ----
    View view() const;
    const QString &input() const { return mEntry.text(); }
    void setInput(const QString &text) { mEntry.setText(text); } // the composer's edits (no signal)
    const std::optional<QByteArray> &pendingImage() const { return mEntry.image(); }
    void setPendingImage(std::optional<QByteArray> bytes);
    const SupportChatMessageList &messages() const { return mConversation.messages(); }
    bool messagesLoaded() const { return mConversation.messagesLoaded(); }
    bool loading() const { return mConversation.loading(); }
    const SupportOrderProviderList &orderProviders() const { return mOrderProviders; }
    const std::optional<QString> &activeProviderId() const { return mConversation.activeProviderId(); }
    const std::optional<UserReportSummary> &report() const { return mConversation.report(); }
    bool reportMode() const { return mConversation.reportMode(); }
    const std::optional<QString> &reportStatus() const { return mConversation.reportStatus(); }
    bool entering() const { return mEntering; }
    bool inConversation() const { return mConversation.inConversation(); }
    const SupportTicketSummaryList &tickets() const { return mTickets; }
    const std::optional<QString> &ticketStatusHint() const { return mConversation.ticketStatusHint(); }
    const std::optional<QString> &ticketCreatedAtIso() const { return mConversation.ticketCreatedAtIso(); }
    const std::optional<QString> &tariffLabel() const { return mConversation.tariffLabel(); }
    const std::optional<QString> &pendingTemplateId() const { return mEntry.pendingTemplateId(); }
    // Why the last hub load or conversation connect failed (shown with a retry); empty when it did not.
    const QString &loadError() const { return mConversation.loadError(); }

    // ---- derived ----
    static bool authenticated();
    bool ticketKnown() const;
    QString effectiveTicketStatusNorm() const;
    bool ticketClosed() const;
    bool reportClosed() const;
    bool composerShown() const;
    // Messages of the shown conversation still on their way (sent, no answer yet).
    int sendingCount() const;
    // The close button and the escalation: a provider conversation whose ticket is known and open.
    bool ticketActionsShown() const;
    bool isGuest() const;
    bool hasFullAccount() const;
    QString headerSubtitle() const;
    // The empty conversation's title and text.
    QString emptyTitle() const;
    QString emptyText() const;

    // ---- flows ----
    QCoro::Task<> enterSupportTab();
    void onSupportTabHidden();
    void handleExternalSupportOpenRequest();
    QCoro::Task<> consumePendingSupportIntent();
    QCoro::Task<> openProviderChatFromIntent(QString providerId, QString ticketId, SupportTicketHints hints);
    QCoro::Task<> openChatForProvider(QString providerId, QString ticketId, SupportTicketHints hints);
    QCoro::Task<> send();
    QCoro::Task<> confirmCloseTicket();
    QCoro::Task<> escalateActiveTicket();
    void backToSupportHub();
    // Repeats what failed: the hub load, or the connect of the conversation that failed.
    QCoro::Task<> retry();
    // Drops the pending photo (the thumbnail's remove).
    void removePendingImage();

    // ---- what the hub sets ----
    // One state update: the ticket list (newest first).
    void setTickets(SupportTicketSummaryList newestFirst);
    // The report conversation in its loading state (in a conversation, report mode, loading; no
    // messages; no provider or ticket hints).
    void beginReportConversation();
    // The report conversation opened: the report, its status and creation time, the messages.
    void showReportConversation(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded);
    // Replaces the one message subscription (cancelling the current one) with the report's.
    void replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription);
    bool reportConversationShown() const { return inConversation() && reportMode() && !mDisposed; }
    // A list of the report thread: shown (loaded) and scrolled to, while the report is open.
    void showReportMessages(const SupportChatMessageList &messages);

    // ---- rules ----
    // "07/03/25 12:05" in local time; "—" for none, blank or unreadable text.
    static QString formatTicketHeaderDateTime(const std::optional<QString> &iso);
    // The context of a new ticket from a request: "tariffId", "orderId", "source" (trimmed, only
    // when not blank); none when no key is present.
    static std::optional<Json> supportContextMapFromIntent(const SupportOpenIntent &intent);
    // The first ticket of provider (in the list's order) that is not closed; a status is closed
    // whatever its letter case and surrounding blanks.
    static std::optional<SupportTicketSummary> findOpenTicket(const SupportTicketSummaryList &tickets,
                                                              const QString &providerId);
    // The first message of a conversation opened with a template, naming the provider by name.
    static QString composeTemplateBody(const QString &templateId, const QString &providerName);

Q_SIGNALS:
    void changed();
    // The composer's text was set by the model (a template, a clear, a restore).
    void inputChanged(const QString &text);

private:
    bool mounted() const { return !mDisposed; }
    void update(const std::function<void()> &change);
    QCoro::Task<> connectWithProvider(QString providerId, QString ticketId, SupportTicketHints hints);
    QCoro::Task<> attachMessagesStream(QString providerId);
    void onMessages(const SupportChatMessageList &messages, bool report);
    // The open conversation could not be loaded (nothing of it at hand): the cause and a retry.
    void onMessagesFailed(const QString &providerId, FailureCause cause);
    // Marks the bound ticket read when provider messages arrived that the user has not seen and
    // the conversation is on screen in the active window.
    void readWhatIsShown();
    // Leaves the conversation for the hub (its photo goes too); the subscription is the caller's.
    void leaveConversation();

    SupportChatModelHost *mHost;
    bool mActive = false;
    // The tab was selected and its entry is still to start: requests wait for it, as they wait
    // for a running entry, so that they see the loaded lists.
    bool mEntryPending = false;
    bool mDisposed = false;
    QMetaObject::Connection mSupportSignal;
    QMetaObject::Connection mAuthSignal;
    std::optional<QString> mEnteredUid; // whose tickets the last entry loaded
    bool mEntering = false;
    SupportOrderProviderList mOrderProviders;
    SupportTicketSummaryList mTickets;

    SupportChatEntry mEntry;
    SupportChatConversation mConversation;
    SupportChatSending mSending;
};
