// SupportChatModel: a provider's conversation and the report thread, their messages and their reading.

#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

// ---- provider conversation ------------------------------------------------------------------

QCoro::Task<> SupportChatModel::openChatForProvider(QString providerId, QString ticketId, SupportTicketHints hints) {
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    const QString provider = providerId.trimmed();
    if (!uid || uid->isEmpty() || mDisposed || !mActive || provider.isEmpty())
        co_return;
    QPointer<SupportChatModel> self(this);
    update([&] {
        mInConversation = true;
        mReportMode = false;
    });
    co_await connectWithProvider(provider, ticketId, hints);
    if (!self || self->mDisposed)
        co_return;
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (ticket && !ticket->isEmpty() && mActiveProviderId == provider) {
        QString ticketCopy = *ticket;
        chatModelDetach("SupportChatModel.readThenCount", chatModelReadThenCount(ticketCopy));
    }
}

QCoro::Task<> SupportChatModel::connectWithProvider(QString providerId, QString ticketId, SupportTicketHints hints) {
    if (mDisposed || !mActive)
        co_return;
    QPointer<SupportChatModel> self(this);
    const quint64 epoch = ++mConnectEpoch;
    auto current = [&self, epoch] { return self && !self->mDisposed && self->mConnectEpoch == epoch; };
    std::unique_ptr<SupportMessagesSubscription> previous = std::move(mMessagesSub);
    if (previous)
        previous->cancel();
    switchDraft(QStringLiteral("provider:") + providerId.trimmed());
    update([&] {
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
    });
    const std::optional<QString> ticket = chatModelTrimmedOrNone(ticketId);
    SupportChatService::instance().setConversation(providerId, ticket);
    try {
        co_await SupportChatService::instance().primeTicket(providerId);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support conversation connect failed:" << chatModelErrorText(e);
        if (!current())
            co_return;
        update([&] {
            mLoading = false;
            mLoadError = failureLine(QStringLiteral("Не удалось открыть диалог."), failureCauseOf(e),
                                     QStringLiteral("Не удалось открыть диалог. Попробуйте ещё раз."));
            mFailedConnect = FailedConnect{providerId, ticketId, hints};
        });
        co_return;
    }
    if (!current() || !mActive)
        co_return;
    co_await attachMessagesStream(providerId);
    if (!current())
        co_return;
    update([&] {
        mActiveProviderId = providerId;
        mLoading = false;
    });
}

QCoro::Task<> SupportChatModel::attachMessagesStream(QString providerId) {
    cancelSubscription();
    mMessagesSub = SupportChatService::instance().messagesStream(providerId);
    if (mMessagesSub) {
        connect(mMessagesSub.get(), &SupportMessagesSubscription::messagesDelivered, this,
                [this](const SupportChatMessageList &list) { onMessages(list, false); });
        connect(mMessagesSub.get(), &SupportMessagesSubscription::messagesFailed, this,
                [this, providerId](FailureCause cause) { onMessagesFailed(providerId, cause); });
    }
    co_return;
}

void SupportChatModel::onMessagesFailed(const QString &providerId, FailureCause cause) {
    if (mDisposed || !mInConversation || mReportMode || mMessagesLoaded)
        return;
    update([&] {
        mLoading = false;
        mLoadError = failureLine(QStringLiteral("Не удалось загрузить сообщения."), cause,
                                 QStringLiteral("Не удалось загрузить сообщения. Попробуйте ещё раз."));
        SupportTicketHints hints;
        hints.status = mTicketStatusHint;
        hints.createdAtIso = mTicketCreatedAtIso;
        hints.tariffLabel = mTariffLabel;
        mFailedConnect =
            FailedConnect{providerId, SupportChatService::instance().ticketId().value_or(QString()), hints};
    });
}

void SupportChatModel::onMessages(const SupportChatMessageList &messages, bool report) {
    if (mDisposed || !mInConversation || (report && !mReportMode) || (!report && mReportMode))
        return;
    const bool first = !mMessagesLoaded;
    update([&] {
        mMessages = messages;
        mMessagesLoaded = true;
        if (!report) { // a later poll got through: the failure told before is over
            mLoadError.clear();
            mFailedConnect.reset();
        }
    });
    mHost->scrollToEnd();
    if (report)
        return;
    for (const SupportChatMessage &message : messages) {
        if (message.fromUser || message.id.isEmpty() || mSeenProviderMessages.contains(message.id))
            continue;
        if (first)
            mSeenProviderMessages.insert(message.id); // opening the conversation reads these
        else
            mUnseenArrivals = true;
    }
    readWhatIsShown();
}

void SupportChatModel::windowActivated() { readWhatIsShown(); }

void SupportChatModel::readWhatIsShown() {
    if (!mUnseenArrivals || mDisposed || !mActive || !mInConversation || mReportMode || !mHost->conversationOnScreen())
        return;
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        return;
    mUnseenArrivals = false;
    for (const SupportChatMessage &message : std::as_const(mMessages))
        if (!message.fromUser && !message.id.isEmpty())
            mSeenProviderMessages.insert(message.id);
    chatModelDetach("SupportChatModel.readThenCount", chatModelReadThenCount(*ticket));
}

QCoro::Task<> SupportChatModel::retry() {
    if (!mInConversation) {
        co_await enterSupportTab();
        co_return;
    }
    if (mFailedConnect) {
        const FailedConnect again = *mFailedConnect;
        co_await openChatForProvider(again.providerId, again.ticketId, again.hints);
    }
}

// ---- the report thread (opened by the hub) -------------------------------------------------

void SupportChatModel::beginReportConversation() {
    if (mDisposed)
        return;
    std::unique_ptr<SupportMessagesSubscription> previous = std::move(mMessagesSub);
    if (previous)
        previous->cancel();
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    // The report thread has a composer of its own: a provider's unsent draft stays with it.
    switchDraft(QStringLiteral("report"));
    update([&] {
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
    });
}

void SupportChatModel::showReportConversation(UserReportSummary report, SupportChatMessageList messages, bool messagesLoaded) {
    if (mDisposed)
        return;
    update([&] {
        mReportStatus = report.status;
        mTicketCreatedAtIso = report.createdAt;
        mReport = std::move(report);
        mMessages = std::move(messages);
        mMessagesLoaded = messagesLoaded;
        mLoading = false;
        mInConversation = true;
        mReportMode = true;
    });
}

void SupportChatModel::replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) {
    cancelSubscription();
    if (mDisposed) {
        if (subscription)
            subscription->cancel();
        return;
    }
    mMessagesSub = std::move(subscription);
}

void SupportChatModel::showReportMessages(const SupportChatMessageList &messages) { onMessages(messages, true); }
