/*
 * Carries out the state steps of the support tab's conversation: loading the hub, connecting to a
 * provider, showing the report thread and taking in message lists. A provider's path runs from
 * startProvider through connected to showMessages, with failConnect and failMessages as the ways
 * out that keep what a retry needs. Starting or leaving a conversation moves the epochs, so a flow
 * that waited can tell that its result is out of date. The message subscription is handled apart
 * from these steps and is not cancelled by them.
 */
#include "support/support_chat_conversation.h"

#include "support/support_chat_model_steps.h"

// ---- the hub ----------------------------------------------------------------------------------

void SupportChatConversation::startHubLoad() {
    mLoading = true;
    mInConversation = false;
    mLoadError.clear();
    mFailedConnect.reset();
}

void SupportChatConversation::failHubLoad(QString line) {
    mLoading = false;
    mLoadError = std::move(line);
}

// Leaves mLoadError alone, since startHubLoad has already emptied it. Clearing mMessagesLoaded
// makes the next list shown count as a first one.
void SupportChatConversation::showHub(std::optional<UserReportSummary> report) {
    mReport = std::move(report);
    mLoading = false;
    mMessagesLoaded = false;
    mInConversation = false;
}

// Keeps mReport, which belongs to the hub as well as to the thread; forgetReport drops it. The
// subscription also stays held, so the caller has to take or cancel it.
void SupportChatConversation::leave() {
    mActiveProviderId.reset();
    mReportStatus.reset();
    mTicketStatusHint.reset();
    mTicketCreatedAtIso.reset();
    mTariffLabel.reset();
    mMessages = {};
    mMessagesLoaded = false;
    mSeenProviderMessages.clear();
    mUnseenArrivals = false;
    mInConversation = false;
    mReportMode = false;
    mLoading = false;
    mLoadError.clear();
    mFailedConnect.reset();
    // Both counters move: a flow that noted epoch 4 now finds 5, and isCurrentConnect turns false
    // for a connect still under way.
    ++mConversationEpoch;
    ++mConnectEpoch;
}

// ---- a provider's conversation ------------------------------------------------------------------

void SupportChatConversation::enterProvider() {
    mInConversation = true;
    mReportMode = false;
}

// Sets neither mInConversation nor the connect epoch; enterProvider and beginConnect do that. The
// hints are stored only after the old conversation's values are gone, and blank ones become none.
void SupportChatConversation::startProvider(const SupportTicketHints &hints) {
    ++mConversationEpoch;
    mLoading = true;
    mMessages = {};
    mMessagesLoaded = false;
    mSeenProviderMessages.clear();
    mUnseenArrivals = false;
    mReportMode = false;
    mReportStatus.reset();
    mActiveProviderId.reset();
    mLoadError.clear();
    mFailedConnect.reset();
    mTicketStatusHint = chatModelTrimmedOrNone(hints.status);
    mTicketCreatedAtIso = chatModelTrimmedOrNone(hints.createdAtIso);
    mTariffLabel = chatModelTrimmedOrNone(hints.tariffLabel);
}

void SupportChatConversation::failConnect(QString line, FailedConnect again) {
    mLoading = false;
    mLoadError = std::move(line);
    mFailedConnect = std::move(again);
}

void SupportChatConversation::connected(QString providerId) {
    mActiveProviderId = std::move(providerId);
    mLoading = false;
}

// Rebuilds the hints from the fields startProvider filled, so a retry carries the trimmed values.
// mMessagesLoaded is not touched: if no list had arrived, the next one still counts as the first.
void SupportChatConversation::failMessages(QString line, const QString &providerId, const QString &ticketId) {
    mLoading = false;
    mLoadError = std::move(line);
    SupportTicketHints hints;
    hints.status = mTicketStatusHint;
    hints.createdAtIso = mTicketCreatedAtIso;
    hints.tariffLabel = mTariffLabel;
    mFailedConnect = FailedConnect{providerId, ticketId, hints};
}

// ---- the report thread ------------------------------------------------------------------------

void SupportChatConversation::startReport() {
    // Moving the connect epoch too keeps a provider connect still waiting from passing as the
    // newest one.
    ++mConversationEpoch;
    ++mConnectEpoch;
    mInConversation = true;
    mReportMode = true;
    mLoading = true;
    mMessages = {};
    mMessagesLoaded = false;
    mLoadError.clear();
    mFailedConnect.reset();
    mActiveProviderId.reset();
    mTicketStatusHint.reset();
    mTicketCreatedAtIso.reset();
    mTariffLabel.reset();
}

void SupportChatConversation::showReport(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded) {
    // The status and creation time are copied out before report is moved from in the lines below.
    mReportStatus = report.status;
    mTicketCreatedAtIso = report.createdAt;
    mReport = std::move(report);
    mMessages = std::move(messages);
    mMessagesLoaded = messagesLoaded;
    mLoading = false;
    mInConversation = true;
    mReportMode = true;
}

// ---- messages ---------------------------------------------------------------------------------

bool SupportChatConversation::showMessages(const SupportChatMessageList &messages, bool report) {
    // Must be read before mMessagesLoaded is set, or no list would ever count as the first.
    const bool first = !mMessagesLoaded;
    mMessages = messages;
    mMessagesLoaded = true;
    if (!report) { // a later poll got through: the failure told before is over
        mLoadError.clear();
        mFailedConnect.reset();
    }
    return first;
}

// Messages without an id are skipped because they could not be recognised in a later list.
void SupportChatConversation::noteProviderMessages(const SupportChatMessageList &messages, bool first) {
    for (const SupportChatMessage &message : messages) {
        if (message.fromUser || message.id.isEmpty() || mSeenProviderMessages.contains(message.id))
            continue;
        // If the first list holds a and b, both are recorded; a later list of a, b and c finds
        // only c unknown and raises the flag. c is not recorded here, so it stays unseen until
        // markShownSeen.
        if (first)
            mSeenProviderMessages.insert(message.id); // opening the conversation reads these
        else
            mUnseenArrivals = true;
    }
}

void SupportChatConversation::markShownSeen() {
    mUnseenArrivals = false;
    // The const view keeps the loop from detaching, and so copying, a list that shares its data.
    for (const SupportChatMessage &message : std::as_const(mMessages))
        if (!message.fromUser && !message.id.isEmpty())
            mSeenProviderMessages.insert(message.id);
}

// ---- the one subscription -----------------------------------------------------------------------

SupportMessagesSubscription *
SupportChatConversation::replaceSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) {
    cancelSubscription();
    mMessagesSub = std::move(subscription);
    return mMessagesSub.get();
}

void SupportChatConversation::cancelSubscription() {
    if (mMessagesSub) {
        // Emptying the member first means that code run by the cancelled signal finds no
        // subscription held and cannot cancel or delete this one again. The local pointer deletes
        // it on return.
        std::unique_ptr<SupportMessagesSubscription> sub = std::move(mMessagesSub);
        sub->cancel();
    }
}
