#pragma once

#include "support/reports_service.h"
#include "support/support_chat_message.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>

// Hints about a ticket known when its conversation is opened (each trimmed, none when blank).
struct SupportTicketHints {
    std::optional<QString> status;
    std::optional<QString> createdAtIso;
    std::optional<QString> tariffLabel;
};

// The conversation the support tab shows, or the hub's loading of it: a provider's ticket or the
// report thread, its messages and their one subscription, which provider messages were read, why
// opening it failed and what a retry repeats. The chat model runs the flows; each step of them is
// one call here, so the fields change together and only here.
//
// Two counters order the flows: the conversation epoch moves whenever the shown conversation
// changes (opened, left, the tab hidden), so a failed send restores its text only into the one it
// was sent from; the connect epoch moves with every connect, and only the newest one publishes.
class SupportChatConversation {
public:
    // What a retry repeats after a failed connect.
    struct FailedConnect {
        QString providerId;
        QString ticketId;
        SupportTicketHints hints;
    };

    SupportChatConversation() = default;
    SupportChatConversation(const SupportChatConversation &) = delete;
    SupportChatConversation &operator=(const SupportChatConversation &) = delete;

    bool inConversation() const { return mInConversation; }
    bool reportMode() const { return mReportMode; }
    bool loading() const { return mLoading; }
    const SupportChatMessageList &messages() const { return mMessages; }
    bool messagesLoaded() const { return mMessagesLoaded; }
    const std::optional<QString> &activeProviderId() const { return mActiveProviderId; }
    const std::optional<UserReportSummary> &report() const { return mReport; }
    const std::optional<QString> &reportStatus() const { return mReportStatus; }
    const std::optional<QString> &ticketStatusHint() const { return mTicketStatusHint; }
    const std::optional<QString> &ticketCreatedAtIso() const { return mTicketCreatedAtIso; }
    const std::optional<QString> &tariffLabel() const { return mTariffLabel; }
    const QString &loadError() const { return mLoadError; }
    const std::optional<FailedConnect> &failedConnect() const { return mFailedConnect; }
    quint64 epoch() const { return mConversationEpoch; }
    bool isCurrentConnect(quint64 connect) const { return mConnectEpoch == connect; }

    // ---- the hub ----
    // The hub loads: nothing open, no failure.
    void startHubLoad();
    void stopLoading() { mLoading = false; }
    void failHubLoad(QString line);
    // The hub's lists arrived, with the user's report (none without one).
    void showHub(std::optional<UserReportSummary> report);
    // Back to the hub (or the tab hidden): nothing open, nothing loading, the epochs moved.
    void leave();
    void forgetReport() { mReport.reset(); }

    // ---- a provider's conversation ----
    void enterProvider();
    // A connect begins (the newest from now on); its number.
    quint64 beginConnect() { return ++mConnectEpoch; }
    // The conversation of hints' ticket is being opened: nothing of another one stays.
    void startProvider(const SupportTicketHints &hints);
    void failConnect(QString line, FailedConnect again);
    void connected(QString providerId);
    // The messages could not be loaded (nothing of them at hand): the cause and a retry of
    // providerId's conversation with ticketId and the hints it was opened with.
    void failMessages(QString line, const QString &providerId, const QString &ticketId);

    // ---- the report thread ----
    void startReport();
    void showReport(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded);

    // ---- messages ----
    // Whether a list of the report thread (report) or of a provider goes to what is shown.
    bool accepts(bool report) const { return mInConversation && report == mReportMode; }
    // Shows messages; true when they are the conversation's first list. A provider's list also
    // ends a failure told before.
    bool showMessages(const SupportChatMessageList &messages, bool report);
    // Notes a provider's messages: those of the first list are read by the opening, later
    // arrivals wait to be seen.
    void noteProviderMessages(const SupportChatMessageList &messages, bool first);
    bool hasUnseenArrivals() const { return mUnseenArrivals; }
    // Every provider message shown is seen now.
    void markShownSeen();

    // ---- the one subscription ----
    // Cancels the current one and holds subscription (may be none); the one now held.
    SupportMessagesSubscription *replaceSubscription(std::unique_ptr<SupportMessagesSubscription> subscription);
    // Hands the current one over (to be cancelled once the state is whole).
    std::unique_ptr<SupportMessagesSubscription> takeSubscription() { return std::move(mMessagesSub); }
    void cancelSubscription();

private:
    std::unique_ptr<SupportMessagesSubscription> mMessagesSub;
    SupportChatMessageList mMessages;
    bool mMessagesLoaded = false;
    bool mLoading = false;
    std::optional<QString> mActiveProviderId;
    std::optional<UserReportSummary> mReport;
    bool mReportMode = false;
    std::optional<QString> mReportStatus;
    bool mInConversation = false;
    std::optional<QString> mTicketStatusHint;
    std::optional<QString> mTicketCreatedAtIso;
    std::optional<QString> mTariffLabel;
    QString mLoadError;
    // Provider messages of the open conversation already read (those of its first list, which its
    // opening marks read, and those shown since in the active window); arrivals beyond them wait
    // to be seen.
    QSet<QString> mSeenProviderMessages;
    bool mUnseenArrivals = false;
    quint64 mConversationEpoch = 0;
    quint64 mConnectEpoch = 0;
    std::optional<FailedConnect> mFailedConnect;
};
