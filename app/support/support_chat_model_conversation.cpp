// SupportChatModel: a provider's conversation and the report thread, their messages and their reading.

#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

// ---- provider conversation ------------------------------------------------------------------

QCoro::Task<> SupportChatModel::openChatForProvider(QString providerId, QString ticketId, SupportTicketHints hints) {
    // Without a signed-in uid, with the tab inactive or with a blank provider id, nothing changes
    // and the current view stays.
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    const QString provider = providerId.trimmed();
    if (!uid || uid->isEmpty() || mDisposed || !mActive || provider.isEmpty())
        co_return;
    // The QPointer becomes null if the model is destroyed during a wait, so it is tested before
    // any member is read after a co_await.
    QPointer<SupportChatModel> self(this);
    update([&] { mConversation.enterProvider(); });
    co_await connectWithProvider(provider, ticketId, hints);
    if (!self || self->mDisposed)
        co_return;
    // connectWithProvider also returns normally when it failed or a newer connect replaced it.
    // Comparing the provider keeps this call from reading a ticket that belongs to another
    // provider's conversation.
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (ticket && !ticket->isEmpty() && mConversation.activeProviderId() == provider) {
        QString ticketCopy = *ticket;
        chatModelDetach("SupportChatModel.readThenCount", chatModelReadThenCount(ticketCopy));
    }
}

QCoro::Task<> SupportChatModel::connectWithProvider(QString providerId, QString ticketId, SupportTicketHints hints) {
    if (mDisposed || !mActive)
        co_return;
    QPointer<SupportChatModel> self(this);
    // Every connect takes its own epoch. If provider A is opened and then B while A is still
    // priming, current() is false for A, so its late answer neither shows an error nor attaches a
    // stream.
    const quint64 epoch = mConversation.beginConnect();
    auto current = [&self, epoch] { return self && !self->mDisposed && self->mConversation.isCurrentConnect(epoch); };
    // The old stream ends before the state is switched: a delivered list carries no provider id,
    // so onMessages could not tell it from one of the new conversation.
    mConversation.cancelSubscription();
    // Drafts are kept per trimmed provider id: " abc " and "abc" share the key "provider:abc".
    mEntry.switchDraft(QStringLiteral("provider:") + providerId.trimmed());
    update([&] { mConversation.startProvider(hints); });
    const std::optional<QString> ticket = chatModelTrimmedOrNone(ticketId);
    // primeTicket receives only the provider id, so the requested ticket has to reach the service
    // here first.
    SupportChatService::instance().setConversation(providerId, ticket);
    try {
        co_await SupportChatService::instance().primeTicket(providerId);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support conversation connect failed:" << chatModelErrorText(e);
        if (!current())
            co_return;
        // The arguments are stored with the error line, so that retry() can repeat this connect
        // with the same ticket and hints.
        update([&] {
            mConversation.failConnect(failureLine(QStringLiteral("Не удалось открыть диалог."), failureCauseOf(e),
                                                  QStringLiteral("Не удалось открыть диалог. Попробуйте ещё раз.")),
                                      {providerId, ticketId, hints});
        });
        co_return;
    }
    // A tab left during priming has already given up its subscription; attaching one now would
    // leave a stream running behind a hidden tab.
    if (!current() || !mActive)
        co_return;
    co_await attachMessagesStream(providerId);
    if (!current())
        co_return;
    update([&] { mConversation.connected(providerId); });
}

QCoro::Task<> SupportChatModel::attachMessagesStream(QString providerId) {
    // The conversation takes ownership of the stream and returns a plain pointer for the wiring;
    // with null there is nothing to connect.
    if (SupportMessagesSubscription *sub =
            mConversation.replaceSubscription(SupportChatService::instance().messagesStream(providerId))) {
        connect(sub, &SupportMessagesSubscription::messagesDelivered, this,
                [this](const SupportChatMessageList &list) { onMessages(list, false); });
        // The provider id is captured by value because the signal can come long after this
        // coroutine and its parameters are gone.
        connect(sub, &SupportMessagesSubscription::messagesFailed, this,
                [this, providerId](FailureCause cause) { onMessagesFailed(providerId, cause); });
    }
    // Nothing is awaited here; the co_return is what makes this function a coroutine.
    co_return;
}

void SupportChatModel::onMessagesFailed(const QString &providerId, FailureCause cause) {
    // Once a list has been shown, a stream failure leaves it on screen instead of replacing it
    // with an error.
    if (mDisposed || !inConversation() || reportMode() || messagesLoaded())
        return;
    update([&] {
        mConversation.failMessages(failureLine(QStringLiteral("Не удалось загрузить сообщения."), cause,
                                               QStringLiteral("Не удалось загрузить сообщения. Попробуйте ещё раз.")),
                                   providerId, SupportChatService::instance().ticketId().value_or(QString()));
    });
}

void SupportChatModel::onMessages(const SupportChatMessageList &messages, bool report) {
    if (mDisposed || !mConversation.accepts(report))
        return;
    bool first = false;
    update([&] { first = mConversation.showMessages(messages, report); });
    mHost->scrollToEnd();
    if (report)
        return;
    // Arrivals are noted first, since readWhatIsShown starts by asking whether any are unseen.
    // Report lists have returned above and take no part in this.
    mConversation.noteProviderMessages(messages, first);
    readWhatIsShown();
}

void SupportChatModel::windowActivated() { readWhatIsShown(); }

// When a condition fails, the arrivals stay unseen, so the next list or window activation tries
// again.
void SupportChatModel::readWhatIsShown() {
    if (!mConversation.hasUnseenArrivals() || mDisposed || !mActive || !inConversation() || reportMode() ||
        !mHost->conversationOnScreen())
        return;
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        return;
    // Marked before the request starts, so another list or activation during it does not send the
    // same reading twice.
    mConversation.markShownSeen();
    chatModelDetach("SupportChatModel.readThenCount", chatModelReadThenCount(*ticket));
}

QCoro::Task<> SupportChatModel::retry() {
    if (!inConversation()) {
        co_await enterSupportTab();
        co_return;
    }
    if (mConversation.failedConnect()) {
        // Copied out because openChatForProvider rewrites the conversation state that holds it.
        const SupportChatConversation::FailedConnect again = *mConversation.failedConnect();
        co_await openChatForProvider(again.providerId, again.ticketId, again.hints);
    }
}

// ---- the report thread (opened by the hub) -------------------------------------------------

void SupportChatModel::beginReportConversation() {
    if (mDisposed)
        return;
    mConversation.cancelSubscription();
    // Unbinds the provider's ticket from the service, where closing, escalating and reading look
    // for it.
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    // The report thread has a composer of its own: a provider's unsent draft stays with it.
    mEntry.switchDraft(QStringLiteral("report"));
    update([&] { mConversation.startReport(); });
}

void SupportChatModel::showReportConversation(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded) {
    if (mDisposed)
        return;
    update([&] { mConversation.showReport(std::move(report), std::move(messages), messagesLoaded); });
}

void SupportChatModel::replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) {
    mConversation.cancelSubscription();
    // Ownership has already passed to this call, so a disposed model must cancel the new
    // subscription itself.
    if (mDisposed) {
        if (subscription)
            subscription->cancel();
        return;
    }
    mConversation.replaceSubscription(std::move(subscription));
}

void SupportChatModel::showReportMessages(const SupportChatMessageList &messages) { onMessages(messages, true); }
