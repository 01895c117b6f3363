// SupportChatModel: entering and leaving the support tab (the hub), and the requests that open a conversation.

#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

// ---- tab entry and hiding -------------------------------------------------------------------

QCoro::Task<> SupportChatModel::enterSupportTab() {
    // Cleared even when the entry is refused below; otherwise handleExternalSupportOpenRequest
    // would go on waiting for an entry that has had its turn.
    mEntryPending = false;
    if (!authenticated() || !mActive || mDisposed || mEntering)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    // Turns away a second entry and external requests while the lists load. Each exit that leaves
    // a live model must reset it, or the tab could not be entered again.
    mEntering = true;
    update([&] { mConversation.startHubLoad(); });
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    mEnteredUid = uid;
    // mActive is tested again because update() has emitted changed(), and a listener could have
    // left the tab.
    if (!uid || uid->isEmpty() || !mActive) {
        mEntering = false;
        update([&] { mConversation.stopLoading(); });
        co_return;
    }
    SupportOrderProviderList providers;
    SupportTicketSummaryList tickets;
    std::optional<UserReportSummary> report;
    std::optional<QString> failure;
    FailureCause failureCause = FailureCause::other;
    {
        // Started together, each awaited to its end whatever another one did.
        QCoro::Task<SupportOrderProviderList> providersTask = SupportChatService::instance().loadOrderProviders();
        QCoro::Task<SupportTicketSummaryList> ticketsTask = SupportChatService::instance().listSupportTickets();
        QCoro::Task<std::optional<UserReportSummary>> reportTask = ReportsService::instance().getReport();
        try {
            providers = co_await std::move(providersTask);
        } catch (const std::exception &e) {
            failure = chatModelErrorText(e);
            failureCause = failureCauseOf(e);
        }
        try {
            tickets = co_await std::move(ticketsTask);
        } catch (const std::exception &e) {
            failure = chatModelErrorText(e);
            failureCause = failureCauseOf(e);
        }
        try {
            report = co_await std::move(reportTask);
        } catch (const std::exception &e) {
            // The last failure wins: if the providers and the report both fail, the report's text
            // and cause are the ones kept.
            failure = chatModelErrorText(e);
            failureCause = failureCauseOf(e);
        }
    }
    // One failure discards all three results, so the hub is never shown with only some of its
    // lists.
    if (failure) {
        qCWarning(lcSupport).noquote() << "support hub load failed:" << *failure;
        if (!alive())
            co_return;
        mEntering = false;
        if (mActive)
            update([&] {
                mConversation.failHubLoad(failureLine(QStringLiteral("Не удалось загрузить обращения."), failureCause,
                                                      QStringLiteral("Не удалось загрузить обращения. Попробуйте ещё раз.")));
            });
        co_return;
    }
    if (!alive())
        co_return;
    // Hiding the tab has emptied the lists, and filling them now would undo that. If the tab was
    // left and selected again during the load, the second entry stopped at the mEntering guard and
    // this load serves it.
    if (!mActive) {
        mEntering = false;
        co_return;
    }
    if (FirebaseBootstrap::activeUid() != uid) {
        // Signed in or out meanwhile: these are another user's tickets.
        mEntering = false;
        // The flag had to be reset first, or the new entry would return at its own guard.
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
        co_return;
    }
    SupportTicketSummaryList sorted = tickets;
    // findOpenTicket takes the first match, so this order also makes it pick the newest open
    // ticket.
    sortSupportTicketsNewestFirst(sorted); // the hub's order
    // Lists and view change in one update, so no listener sees new tickets beside the loading
    // state.
    update([&] {
        mOrderProviders = providers;
        mTickets = sorted;
        mConversation.showHub(report);
    });
    // The report's messages are fetched ahead without holding up the hub, and only when there is a
    // report id to ask for.
    if (report && !report->reportId.isEmpty()) {
        QString uidCopy = *uid;
        QString reportIdCopy = report->reportId;
        chatModelDetach("ReportsService.prefetchReportMessages",
                        ReportsService::instance().prefetchReportMessages(uidCopy, reportIdCopy));
    }
    SupportOrderProviderList providersCopy = mOrderProviders;
    chatModelDetach("SupportHub.prefetchHubTicketStatuses", mHost->prefetchHubTicketStatuses(providersCopy));
    mEntering = false;
    // Requests that came during the load were turned away; the intent stayed with the shell and is
    // picked up here, now that mTickets is filled.
    chatModelDetach("SupportChatModel.consumePendingSupportIntent", consumePendingSupportIntent());
}

void SupportChatModel::leaveConversation() {
    // Only the photo is dropped. The text is up to the caller: backToSupportHub switches the
    // draft, onSupportTabHidden forgets them all.
    mEntry.setImage(std::nullopt);
    mConversation.leave();
}

void SupportChatModel::onSupportTabHidden() {
    // Taken out first and cancelled last, when neither the model nor the service refers to the
    // conversation any more.
    std::unique_ptr<SupportMessagesSubscription> detached = mConversation.takeSubscription();
    if (!mDisposed) {
        update([&] {
            leaveConversation();
            mConversation.forgetReport();
            mOrderProviders = {};
            mTickets = {};
        });
        mEntry.forgetDrafts();
    }
    // Done for a disposed model too, since the service is a shared instance and would keep the
    // binding.
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
}

void SupportChatModel::backToSupportHub() {
    std::unique_ptr<SupportMessagesSubscription> detached = mConversation.takeSubscription();
    if (mDisposed)
        return;
    update([&] { leaveConversation(); });
    // Unlike hiding the tab, going back keeps the unsent text under its conversation's key for the
    // next opening.
    mEntry.switchDraft(QString());
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
    // The hub appears at once with the tickets already held; the reloaded list arrives later
    // through setTickets.
    chatModelDetach("SupportHub.refreshSupportTicketsList", mHost->refreshSupportTicketsList());
}

void SupportChatModel::setTickets(SupportTicketSummaryList newestFirst) {
    if (mDisposed)
        return;
    // The list is not sorted here, so the caller must pass it newest first; findOpenTicket depends
    // on that order.
    update([&] { mTickets = std::move(newestFirst); });
}

// ---- requests -------------------------------------------------------------------------------

void SupportChatModel::handleExternalSupportOpenRequest() {
    // Returning loses nothing: the intent stays with the shell, and enterSupportTab consumes it at
    // the end of a successful load.
    if (mDisposed || !mActive || mEntering || mEntryPending)
        return;
    chatModelDetach("SupportChatModel.consumePendingSupportIntent", consumePendingSupportIntent());
}

QCoro::Task<> SupportChatModel::consumePendingSupportIntent() {
    if (!authenticated() || !mActive || mDisposed)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    // The gate comes before the intent is taken, so a guest who declines leaves the request
    // pending.
    if (isGuest()) {
        const bool allowed = co_await mHost->ensureSupportAccount();
        if (!allowed || !alive())
            co_return;
    }
    // Taking removes the intent from the shell, so when two calls overlap only one acts on it and
    // the other finds none.
    const std::optional<SupportOpenIntent> taken = AppShellService::instance().takePendingSupportIntent();
    if (!taken)
        co_return;
    const SupportOpenIntent intent = *taken;
    if (intent.openReport) {
        QString source = intent.reportSource ? *intent.reportSource : QStringLiteral("external_navigation");
        std::optional<QString> context = intent.contextProviderId;
        co_await mHost->openOrCreatePeloraReport(source, context);
        co_return;
    }
    const QString provider = chatModelTrimmed(intent.contextProviderId);
    if (provider.isEmpty())
        co_return;
    // Kept in the entry rather than passed along; openProviderChatFromIntent uses it once the
    // conversation is open.
    if (const std::optional<QString> templateId = chatModelTrimmedOrNone(intent.templateId))
        mEntry.setPendingTemplateId(templateId);
    // The ticket is chosen in this order: the one the request names, then the provider's first
    // open one in mTickets, then a new one.
    if (const std::optional<QString> ticketId = chatModelTrimmedOrNone(intent.ticketId)) {
        QString ticket = *ticketId;
        SupportTicketHints none;
        co_await openProviderChatFromIntent(provider, ticket, none);
        co_return;
    }
    // A ticket counts as closed whatever the letter case of its status, as everywhere else: a
    // "Closed" ticket has no composer, so the request must open a new one instead.
    if (const std::optional<SupportTicketSummary> open = findOpenTicket(mTickets, provider)) {
        SupportTicketHints hints{open->status, open->createdAt, open->tariffLabel};
        QString ticket = open->ticketId;
        co_await openProviderChatFromIntent(provider, ticket, hints);
        co_return;
    }
    // A new ticket needs either the flag or a non-blank source: with the flag off, a source of "
    // " opens nothing, while "orders" still creates one.
    if (!intent.createTicketIfMissing && chatModelTrimmed(intent.source).isEmpty())
        co_return;
    SupportTicketRequest request;
    request.tariffId = intent.tariffId;
    request.orderId = intent.orderId;
    request.templateId = intent.templateId;
    if (std::optional<Json> context = supportContextMapFromIntent(intent))
        request.context = *context;
    std::optional<QString> source = intent.source;
    QString providerCopy = provider;
    const std::optional<QString> created =
        co_await SupportChatService::instance().createSupportTicket(providerCopy, source, request);
    // If the tab was left meanwhile, the created ticket is not opened; it turns up in the list at
    // the next entry.
    if (!alive() || !mActive)
        co_return;
    if (created && !created->isEmpty()) {
        QString ticket = *created;
        // Reloaded before opening, so that openProviderChatFromIntent can find the new ticket in
        // mTickets and take its hints from there.
        co_await mHost->refreshSupportTicketsList();
        if (!alive())
            co_return;
        SupportTicketHints none;
        co_await openProviderChatFromIntent(provider, ticket, none);
        co_return;
    }
    // A missing and an empty ticket id both count as a failed creation.
    co_await AppHaptics::errorTremor();
    if (alive())
        mHost->showMessage(QStringLiteral("Не удалось открыть чат. Попробуйте позже."));
}

QCoro::Task<> SupportChatModel::openProviderChatFromIntent(QString providerId, QString ticketId, SupportTicketHints hints) {
    QPointer<SupportChatModel> self(this);
    ticketId = ticketId.trimmed();
    if (!ticketId.isEmpty()) {
        for (const SupportTicketSummary &t : mTickets) {
            if (t.ticketId != ticketId)
                continue;
            // Hints passed in win and the list only fills gaps: with a status given but no tariff
            // label, the status stays and just the label is copied.
            if (!hints.status)
                hints.status = t.status;
            if (!hints.createdAtIso)
                hints.createdAtIso = t.createdAt;
            if (!hints.tariffLabel)
                hints.tariffLabel = t.tariffLabel;
            break;
        }
    }
    co_await openChatForProvider(providerId, ticketId, hints);
    if (!self || self->mDisposed)
        co_return;
    // The template goes in only once a conversation opened; otherwise it waits for the next one.
    const std::optional<QString> &templateId = mEntry.pendingTemplateId();
    // openChatForProvider also returns after a refused or replaced opening, so the provider is
    // compared before the text is placed in what may be another conversation.
    if (templateId && !templateId->isEmpty() && inConversation() && !reportMode() &&
        activeProviderId() == providerId.trimmed()) {
        // templateId refers to the value inside mEntry, so the body must be composed before
        // clearPendingTemplate resets it.
        const QString body = composeTemplateBody(*templateId, mHost->providerDisplayName(providerId.trimmed()));
        mEntry.clearPendingTemplate();
        // This replaces any draft the composer had restored for the provider.
        mEntry.setTextFromModel(body);
    }
}
