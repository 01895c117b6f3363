/*
 * Holds the state behind the support tab: the hub with the user's tickets, one open conversation
 * (a provider's chat or the report thread), the composer and the messages on their way. Entering
 * the tab loads the hub and then takes up a pending open request, which leads through
 * openProviderChatFromIntent, openChatForProvider and connectWithProvider to a live message
 * subscription, or to the host for the report thread. Screen state is mostly changed inside
 * update(), which emits changed() afterwards, while SupportChatService holds the current ticket
 * for all these paths. Coroutines keep a QPointer to the model and check it and mDisposed after a
 * wait before they touch members again. setActive(true) has to come before firstFrameShown(),
 * which does nothing on an inactive tab.
 */
#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

#include "accounts/auth_state_notifier.h"
#include "haptics/app_haptics.h"
#include "identity/firebase_bootstrap.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "support/support_hub_labels.h"
#include "support/support_log.h"
#include "support/support_message_templates.h"
#include "support/support_unread_service.h"
#include "support/support_user_tickets_listener.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/iso_instant.h"

#include <algorithm>

namespace {

// Lets signal handlers and other plain methods start a coroutine nobody awaits. The label is read
// as Latin-1, so keep it to plain ASCII.
void chatModelDetach(const char *label, QCoro::Task<> task) {
    detachTask(lcSupport(), QString::fromLatin1(label), std::move(task));
}

QString chatModelErrorText(const std::exception &e) { return describeException(e); }

// Marks the ticket read, then asks for the unread count: asked at the same time, the count could
// be answered before the ticket was read and the tab's dot would stay until the next refresh.
QCoro::Task<> chatModelReadThenCount(QString ticketId) {
    try {
        // A failed mark is only logged, so the count is still refreshed afterwards. The ticket id
        // is a by-value parameter because this task is detached and outlives the caller's local
        // string.
        co_await SupportChatService::instance().markTicketRead(ticketId);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "marking the ticket read failed:" << chatModelErrorText(e);
    }
    co_await SupportUnreadService::instance().refresh();
}

} // namespace

SupportChatModel::SupportChatModel(SupportChatModelHost *host, QObject *parent) : QObject(parent), mHost(host) {
    // Another user signed in (an account sheet of another tab): the hub shows their tickets.
    mAuthSignal = connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, [this] {
        // The notifier also fires when the user has not changed, so the uid is compared with the
        // one the hub was last entered for. A switch during a running entry is skipped here
        // because enterSupportTab compares the uid itself once its loads end, and starts over.
        if (mDisposed || !mActive || mEntering || !authenticated() || FirebaseBootstrap::activeUid() == mEnteredUid)
            return;
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
    });
    connect(&mEntry, &SupportChatEntry::textSet, this, &SupportChatModel::inputChanged);
}

SupportChatModel::~SupportChatModel() { dispose(); }

// ---- lifecycle ------------------------------------------------------------------------------

void SupportChatModel::attach() {
    // A second call finds the live connection and leaves it, so one request is not handled twice.
    if (mSupportSignal)
        return;
    mSupportSignal = connect(&AppShellService::instance().supportSignal(), &ObservableBase::changed, this,
                             [this] { handleExternalSupportOpenRequest(); });
}

// Starts the hub load and the unread count as two independent tasks; neither waits for the other.
void SupportChatModel::firstFrameShown() {
    if (!authenticated() || !mActive || mDisposed)
        return;
    chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
    chatModelDetach("SupportUnreadService.refresh", SupportUnreadService::instance().refresh());
}

// The flag is stored even while signed out, so that a later sign-in finds the tab active and
// enters it. Activation does not load anything by itself: it sets mEntryPending, which holds back
// outside open requests until enterSupportTab runs. Repeating the current value returns early, so
// hiding twice does not reset the state twice.
void SupportChatModel::setActive(bool active) {
    const bool was = mActive;
    mActive = active;
    if (!authenticated() || was == active)
        return;
    mEntryPending = active;
    if (!active)
        onSupportTabHidden();
}

void SupportChatModel::dispose() {
    if (mDisposed)
        return;
    // Set before the teardown so that coroutines still waiting see it when they resume and stop.
    // It also makes a later call, such as the destructor's after an explicit dispose(), do
    // nothing.
    mDisposed = true;
    disconnect(mSupportSignal);
    disconnect(mAuthSignal);
    mConversation.cancelSubscription();
    mSending.dispose();
}

// Runs the change to its end and only then emits, so listeners never see it half done, and several
// assignments in one lambda cost one signal. Because the lambda has finished when this returns,
// callers may capture locals by reference and read results from them afterwards.
void SupportChatModel::update(const std::function<void()> &change) {
    change();
    Q_EMIT changed();
}

void SupportChatModel::setPendingImage(std::optional<QByteArray> bytes) {
    update([&] { mEntry.setImage(std::move(bytes)); });
}

void SupportChatModel::removePendingImage() {
    chatModelDetach("AppHaptics.stepperTag", AppHaptics::stepperTag(false));
    setPendingImage(std::nullopt);
}

// ---- derived --------------------------------------------------------------------------------

bool SupportChatModel::authenticated() { return FirebaseBootstrap::authenticated(); }

// The order of the tests decides the page. In the hub, loading wins over an old error. In a
// conversation an error shows only when nothing is loading, so a retry replaces it with the
// loading page. A conversation whose messages have not arrived still counts as loading, even when
// loading() is already false.
SupportChatModel::View SupportChatModel::view() const {
    if (!authenticated())
        return View::SignedOut;
    const SupportChatConversation &c = mConversation;
    if (!c.inConversation()) {
        if (c.loading())
            return View::HubLoading;
        return c.loadError().isEmpty() ? View::Hub : View::HubError;
    }
    if (!c.loadError().isEmpty() && !c.loading())
        return View::ConversationError;
    if (c.loading() || !c.messagesLoaded())
        return View::ConversationLoading;
    return View::Conversation;
}

bool SupportChatModel::ticketKnown() const {
    const auto &id = SupportChatService::instance().ticketId();
    return id && !id->isEmpty();
}

// Takes the first source with a non-empty normalized status: the service, then the hint given when
// the chat was opened, then the listener's map for the active provider. For example, with no
// status in the service and a hint that normalizes to "closed", the result is "closed" and the map
// is not consulted. An empty result means the status is unknown.
QString SupportChatModel::effectiveTicketStatusNorm() const {
    using L = SupportUserTicketsListener;
    const QString fromService = L::normalizeTicketStatus(SupportChatService::instance().ticketStatus());
    if (!fromService.isEmpty())
        return fromService;
    const QString fromHint = L::normalizeTicketStatus(mConversation.ticketStatusHint());
    if (!fromHint.isEmpty())
        return fromHint;
    const std::optional<QString> &provider = mConversation.activeProviderId();
    if (!provider)
        return {};
    const SupportStatusByProvider &byProvider = L::instance().statusByProvider().value();
    const auto it = byProvider.constFind(*provider);
    return it == byProvider.constEnd() ? QString() : L::normalizeTicketStatus(*it);
}

// An unknown status is empty and so counts as not closed, which leaves the composer available.
bool SupportChatModel::ticketClosed() const {
    return authenticated() && effectiveTicketStatusNorm() == QLatin1String("closed");
}

// A separately held report status, once set, wins over the one inside the report: a report saying
// "open" with a held status of "closed" is closed. With neither present the status stays empty and
// the report counts as open. Outside report mode this is false, so callers can combine it with
// ticketClosed().
bool SupportChatModel::reportClosed() const {
    if (!authenticated() || !reportMode())
        return false;
    QString status;
    if (const std::optional<QString> &reportStatus = mConversation.reportStatus())
        status = *reportStatus;
    else if (const std::optional<UserReportSummary> &report = mConversation.report())
        status = report->status;
    return status.trimmed() == QLatin1String("closed");
}

// Counts only messages stamped by send() with the epoch of the conversation now open. With three
// on their way stamped 4, 4 and 5 and a current epoch of 5, the result is 1.
int SupportChatModel::sendingCount() const {
    const QList<SupportChatSending::Outgoing> onTheirWay = mSending.sending();
    return int(std::count_if(onTheirWay.begin(), onTheirWay.end(), [this](const SupportChatSending::Outgoing &m) {
        return m.conversation == mConversation.epoch();
    }));
}

// The report thread has no provider, so only its closed state matters. A provider chat needs a
// non-empty active provider id, which is absent until connecting has succeeded.
bool SupportChatModel::composerShown() const {
    if (!authenticated() || !inConversation())
        return false;
    if (reportMode())
        return !reportClosed();
    const std::optional<QString> &provider = activeProviderId();
    return provider && !provider->isEmpty() && !ticketClosed();
}

// Stricter than the composer: a provider chat can be open without a ticket id, and then there is
// nothing to close or escalate.
bool SupportChatModel::ticketActionsShown() const {
    return authenticated() && inConversation() && !reportMode() && ticketKnown() && !ticketClosed();
}

bool SupportChatModel::hasFullAccount() const { return AuthStateNotifier::instance().snapshot().isFullAccount(); }

bool SupportChatModel::isGuest() const { return authenticated() && !hasFullAccount(); }

QString SupportChatModel::headerSubtitle() const {
    if (!authenticated())
        return FirebaseBootstrap::restoringStoredSession() ? QStringLiteral("Восстанавливаем вход в аккаунт…")
                                                            : QStringLiteral("В локальном режиме поддержка недоступна");
    if (!inConversation())
        return QStringLiteral("Ваши обращения в поддержку");
    if (reportMode())
        return QStringLiteral("Обращение в Pelora · ") +
               formatTicketHeaderDateTime(report() ? report()->createdAt : std::optional<QString>());
    if (const std::optional<QString> &provider = activeProviderId()) {
        QStringList parts{mHost->providerDisplayName(*provider)};
        // The tariff label wins, and the provider's product tag is only the fallback. If both are
        // blank the part is left out together with its separator, so the line reads "Name ·
        // 05/03/24 09:07" instead of "Name · Tag · 05/03/24 09:07".
        QString tag = chatModelTrimmed(tariffLabel());
        if (tag.isEmpty())
            tag = mHost->providerProductTag(*provider);
        if (!tag.trimmed().isEmpty())
            parts << tag;
        parts << formatTicketHeaderDateTime(ticketCreatedAtIso());
        return parts.join(QStringLiteral(" · "));
    }
    return QStringLiteral("Диалог с поддержкой");
}

// Uses the same condition as emptyText(); change both together or the title and the text will
// contradict each other.
QString SupportChatModel::emptyTitle() const {
    return ticketClosed() || reportClosed() ? QStringLiteral("Обращение закрыто") : QStringLiteral("Начните диалог");
}

QString SupportChatModel::emptyText() const {
    return ticketClosed() || reportClosed() ? QStringLiteral("Новые сообщения в этом диалоге недоступны.")
                                            : QStringLiteral("Напишите сообщение ниже — ответ придёт в этот же диалог.");
}

// ---- tab entry and hiding -------------------------------------------------------------------

QCoro::Task<> SupportChatModel::enterSupportTab() {
    // Cleared before the guard, so that even an entry refused below no longer holds back outside
    // open requests.
    mEntryPending = false;
    if (!authenticated() || !mActive || mDisposed || mEntering)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    // Keeps a second entry from running over this one. Each way out on a live model has to clear
    // it again, otherwise later entries and outside open requests would be turned away.
    mEntering = true;
    update([&] { mConversation.startHubLoad(); });
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    mEnteredUid = uid;
    // update() has just emitted changed(), and a listener may have hidden the tab in response, so
    // mActive is tested again.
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
            // One failed load fails the whole hub, and a later failure replaces an earlier one: if
            // the providers and the report both fail, the report's text and cause are what
            // remains.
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
            failure = chatModelErrorText(e);
            failureCause = failureCauseOf(e);
        }
    }
    // The log line uses only locals, so it may come before the check that the model still exists.
    // On a tab hidden meanwhile the error is not shown; only mEntering is reset.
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
    if (!mActive) {
        mEntering = false;
        co_return;
    }
    if (FirebaseBootstrap::activeUid() != uid) {
        // Signed in or out meanwhile: these are another user's tickets.
        mEntering = false;
        // This works only because mEntering is already false: the new entry would otherwise return
        // at its own guard.
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
        co_return;
    }
    SupportTicketSummaryList sorted = tickets;
    sortSupportTicketsNewestFirst(sorted); // the hub's order
    update([&] {
        // The lists and the hub page change inside one update(), so no listener sees the new page
        // with the old tickets.
        mOrderProviders = providers;
        mTickets = sorted;
        mConversation.showHub(report);
    });
    if (report && !report->reportId.isEmpty()) {
        QString uidCopy = *uid;
        QString reportIdCopy = report->reportId;
        chatModelDetach("ReportsService.prefetchReportMessages",
                        ReportsService::instance().prefetchReportMessages(uidCopy, reportIdCopy));
    }
    SupportOrderProviderList providersCopy = mOrderProviders;
    chatModelDetach("SupportHub.prefetchHubTicketStatuses", mHost->prefetchHubTicketStatuses(providersCopy));
    mEntering = false;
    // Open requests signalled during the load were ignored by handleExternalSupportOpenRequest, so
    // they are looked for here. By now mTickets is filled, which the search for an open ticket
    // depends on.
    chatModelDetach("SupportChatModel.consumePendingSupportIntent", consumePendingSupportIntent());
}

// Drops the photo and the conversation but leaves the drafts to the callers, which treat them
// differently. It emits nothing itself, so it is called inside update().
void SupportChatModel::leaveConversation() {
    mEntry.setImage(std::nullopt);
    mConversation.leave();
}

void SupportChatModel::onSupportTabHidden() {
    // Ownership of the subscription moves to this local first, so the state can be reset while the
    // stream is no longer the conversation's, and the stream is cancelled last. Unlike
    // backToSupportHub, this also forgets the report, the lists and all drafts.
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
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
}

// Returns to the hub while the tab stays active: the lists remain on screen and are refreshed in
// the background. The service's conversation is cleared too, because ticketKnown() and the status
// lookup read it.
void SupportChatModel::backToSupportHub() {
    std::unique_ptr<SupportMessagesSubscription> detached = mConversation.takeSubscription();
    if (mDisposed)
        return;
    update([&] { leaveConversation(); });
    mEntry.switchDraft(QString());
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
    chatModelDetach("SupportHub.refreshSupportTicketsList", mHost->refreshSupportTicketsList());
}

// The caller must pass the list already sorted newest first: it is stored as it comes, and
// findOpenTicket relies on that order.
void SupportChatModel::setTickets(SupportTicketSummaryList newestFirst) {
    if (mDisposed)
        return;
    update([&] { mTickets = std::move(newestFirst); });
}

// ---- requests -------------------------------------------------------------------------------

void SupportChatModel::handleExternalSupportOpenRequest() {
    // While an entry is pending or running the request is left alone, because enterSupportTab
    // takes it up at its end, once the tickets are loaded.
    if (mDisposed || !mActive || mEntering || mEntryPending)
        return;
    chatModelDetach("SupportChatModel.consumePendingSupportIntent", consumePendingSupportIntent());
}

QCoro::Task<> SupportChatModel::consumePendingSupportIntent() {
    if (!authenticated() || !mActive || mDisposed)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    if (isGuest()) {
        const bool allowed = co_await mHost->ensureSupportAccount();
        if (!allowed || !alive())
            co_return;
    }
    // Taken only after the account question above: a guest who declines leaves the request in
    // place. It is copied out because the waits below need it to live on.
    const std::optional<SupportOpenIntent> taken = AppShellService::instance().takePendingSupportIntent();
    if (!taken)
        co_return;
    const SupportOpenIntent intent = *taken;
    // A report request goes to the host and ignores the ticket and template fields; a provider id
    // serves only as context.
    if (intent.openReport) {
        QString source = intent.reportSource ? *intent.reportSource : QStringLiteral("external_navigation");
        std::optional<QString> context = intent.contextProviderId;
        co_await mHost->openOrCreatePeloraReport(source, context);
        co_return;
    }
    const QString provider = chatModelTrimmed(intent.contextProviderId);
    if (provider.isEmpty())
        co_return;
    // Stored before any chat opens, since openProviderChatFromIntent inserts the template after
    // connecting. A request without a template leaves an earlier pending one as it is.
    if (const std::optional<QString> templateId = chatModelTrimmedOrNone(intent.templateId))
        mEntry.setPendingTemplateId(templateId);
    // A named ticket wins over searching for an open one. Its hints start empty and are filled
    // from mTickets if the ticket is listed there.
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
    // A new ticket needs either the explicit flag or a non-blank source. With the flag false and
    // the source "order" one is still created; with both missing the request ends here without a
    // message.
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
    // The ticket may exist by now even though the tab was hidden; only opening it is skipped.
    if (!alive() || !mActive)
        co_return;
    if (created && !created->isEmpty()) {
        QString ticket = *created;
        // The list is reloaded before opening so that the new ticket can be found in it, which is
        // where the empty hints below get their values.
        co_await mHost->refreshSupportTicketsList();
        if (!alive())
            co_return;
        SupportTicketHints none;
        co_await openProviderChatFromIntent(provider, ticket, none);
        co_return;
    }
    // Reached when no ticket id came back, either none at all or an empty one.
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
            // Values the caller gave win and only gaps are filled. Hints with the status "open"
            // and no date keep that status and take createdAt and the tariff label from the listed
            // ticket.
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
    if (templateId && !templateId->isEmpty() && inConversation() && !reportMode() &&
        activeProviderId() == providerId.trimmed()) {
        // The template id is bound by reference to the entry's own value, so the text is composed
        // before clearPendingTemplate() touches it. The test above also compares the provider,
        // because the user may have opened another chat while this one was connecting.
        const QString body = composeTemplateBody(*templateId, mHost->providerDisplayName(providerId.trimmed()));
        mEntry.clearPendingTemplate();
        mEntry.setTextFromModel(body);
    }
}

// ---- provider conversation ------------------------------------------------------------------

QCoro::Task<> SupportChatModel::openChatForProvider(QString providerId, QString ticketId, SupportTicketHints hints) {
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    const QString provider = providerId.trimmed();
    if (!uid || uid->isEmpty() || mDisposed || !mActive || provider.isEmpty())
        co_return;
    QPointer<SupportChatModel> self(this);
    // Moves the screen into the conversation before connecting, so the wait is shown there and not
    // in the hub.
    update([&] { mConversation.enterProvider(); });
    co_await connectWithProvider(provider, ticketId, hints);
    if (!self || self->mDisposed)
        co_return;
    // The id is read back from the service, since the argument may have been empty.
    // connectWithProvider also returns normally after a failure or when another connect replaced
    // it; the provider test keeps such a case from marking a ticket read.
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
    // Identifies this attempt. If provider A is still waiting when the user opens B, A resumes,
    // finds it is no longer current and stops, so its late answer or error cannot replace B's
    // chat.
    const quint64 epoch = mConversation.beginConnect();
    auto current = [&self, epoch] { return self && !self->mDisposed && self->mConversation.isCurrentConnect(epoch); };
    mConversation.cancelSubscription();
    // Drafts are kept under a key per conversation: "provider:" plus the id here, "report" for the
    // report thread. The prefix keeps a provider id from colliding with the report's key.
    mEntry.switchDraft(QStringLiteral("provider:") + providerId.trimmed());
    update([&] { mConversation.startProvider(hints); });
    const std::optional<QString> ticket = chatModelTrimmedOrNone(ticketId);
    // Must come before primeTicket and messagesStream, which receive only the provider id. A blank
    // ticket id is passed as none, not as an empty string.
    SupportChatService::instance().setConversation(providerId, ticket);
    try {
        co_await SupportChatService::instance().primeTicket(providerId);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support conversation connect failed:" << chatModelErrorText(e);
        if (!current())
            co_return;
        update([&] {
            // The arguments are stored along with the error so that retry() can repeat the same
            // connect.
            mConversation.failConnect(failureLine(QStringLiteral("Не удалось открыть диалог."), failureCauseOf(e),
                                                  QStringLiteral("Не удалось открыть диалог. Попробуйте ещё раз.")),
                                      {providerId, ticketId, hints});
        });
        co_return;
    }
    // A tab hidden during the wait gets no subscription, as the hiding code has already run and
    // would not cancel it.
    if (!current() || !mActive)
        co_return;
    co_await attachMessagesStream(providerId);
    if (!current())
        co_return;
    update([&] { mConversation.connected(providerId); });
}

QCoro::Task<> SupportChatModel::attachMessagesStream(QString providerId) {
    // The conversation takes ownership of the stream and hands back a plain pointer for the
    // connections, or null when there is nothing to connect. Passing this as the context object
    // ends the connections with the model.
    if (SupportMessagesSubscription *sub =
            mConversation.replaceSubscription(SupportChatService::instance().messagesStream(providerId))) {
        connect(sub, &SupportMessagesSubscription::messagesDelivered, this,
                [this](const SupportChatMessageList &list) { onMessages(list, false); });
        connect(sub, &SupportMessagesSubscription::messagesFailed, this,
                [this, providerId](FailureCause cause) { onMessagesFailed(providerId, cause); });
    }
    co_return;
}

void SupportChatModel::onMessagesFailed(const QString &providerId, FailureCause cause) {
    // Once messages have loaded, a stream failure no longer replaces the chat with an error page.
    // Before that it is shown, and the provider and ticket are passed on with it.
    if (mDisposed || !inConversation() || reportMode() || messagesLoaded())
        return;
    update([&] {
        mConversation.failMessages(failureLine(QStringLiteral("Чат:"), cause, QStringLiteral("Чат: Попробуйте ещё раз.")),
                                   providerId, SupportChatService::instance().ticketId().value_or(QString()));
    });
}

// Both kinds of conversation deliver here, and the flag lets accepts() drop a delivery that does
// not suit the conversation now open. The report thread stops after scrolling: the read marks
// below concern provider tickets only.
void SupportChatModel::onMessages(const SupportChatMessageList &messages, bool report) {
    if (mDisposed || !mConversation.accepts(report))
        return;
    bool first = false;
    update([&] { first = mConversation.showMessages(messages, report); });
    mHost->scrollToEnd();
    if (report)
        return;
    // Has to come before readWhatIsShown(), which returns at once when no unseen arrivals are
    // noted.
    mConversation.noteProviderMessages(messages, first);
    readWhatIsShown();
}

// Messages that arrived while the conversation was not on screen stayed unseen; coming back to the
// window is the moment to mark them read.
void SupportChatModel::windowActivated() { readWhatIsShown(); }

void SupportChatModel::readWhatIsShown() {
    if (!mConversation.hasUnseenArrivals() || mDisposed || !mActive || !inConversation() || reportMode() ||
        !mHost->conversationOnScreen())
        return;
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        return;
    // Marked seen before the request starts, so another delivery or window activation during it
    // does not send the same mark again.
    mConversation.markShownSeen();
    chatModelDetach("SupportChatModel.readThenCount", chatModelReadThenCount(*ticket));
}

QCoro::Task<> SupportChatModel::retry() {
    if (!inConversation()) {
        co_await enterSupportTab();
        co_return;
    }
    if (mConversation.failedConnect()) {
        // Copied, not referenced: opening the chat changes the conversation that holds this record
        // while the coroutine still needs the values.
        const SupportChatConversation::FailedConnect again = *mConversation.failedConnect();
        co_await openChatForProvider(again.providerId, again.ticketId, again.hints);
    }
}

// ---- the report thread (opened by the hub) -------------------------------------------------

void SupportChatModel::beginReportConversation() {
    // First step of opening the report thread; showReportConversation fills it later. Clearing the
    // service's conversation matters because its ticket id would otherwise keep ticketKnown()
    // true.
    if (mDisposed)
        return;
    mConversation.cancelSubscription();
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

// Takes ownership in either case: a disposed model cancels the new stream at once instead of
// leaving it running. No signals are connected here, unlike in attachMessagesStream; report
// deliveries come in through showReportMessages.
void SupportChatModel::replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> subscription) {
    mConversation.cancelSubscription();
    if (mDisposed) {
        if (subscription)
            subscription->cancel();
        return;
    }
    mConversation.replaceSubscription(std::move(subscription));
}

void SupportChatModel::showReportMessages(const SupportChatMessageList &messages) { onMessages(messages, true); }

// ---- sending --------------------------------------------------------------------------------

QCoro::Task<> SupportChatModel::send() {
    const QString text = mEntry.text().trimmed();
    const std::optional<QByteArray> photo = mEntry.image();
    // A photo alone is enough to send, but text of nothing but spaces is not, since it is trimmed
    // first.
    if (text.isEmpty() && !photo)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool allowed = co_await mHost->ensureSupportAccount();
    if (!allowed || !alive())
        co_return;
    co_await AppHaptics::messageSendWeight(photo.has_value(), int(text.size()));
    if (!alive())
        co_return;
    // The session may have ended during the two waits above. The composer is emptied then and
    // nothing is sent.
    if (!authenticated()) {
        mEntry.setTextFromModel(QString());
        update([&] { mEntry.setImage(std::nullopt); });
        co_return;
    }
    const QString uid = FirebaseBootstrap::activeUid().value_or(QString());
    const std::optional<QString> provider = activeProviderId();
    // The mode and the provider are read after the waits, so the checks apply to the conversation
    // open now. The report thread needs no provider, only a thread that is not closed.
    if (reportMode()) {
        if (reportClosed()) {
            co_await AppHaptics::errorTremor();
            if (alive())
                mHost->showMessage(QStringLiteral("Это обращение закрыто для новых сообщений."));
            co_return;
        }
    } else if (!provider || provider->isEmpty()) {
        co_await AppHaptics::errorTremor();
        if (alive())
            mHost->showMessage(QStringLiteral("Сейчас этот чат недоступен. Попробуйте позже."));
        co_return;
    }
    // What was typed goes as it was, for a resend after a failure.
    SupportChatSending::Outgoing message{text, mEntry.text(), photo, mConversation.epoch(),
                                         reportMode() ? std::nullopt : provider};
    // Emptied only after the message has taken its copies, and before the send is awaited, so the
    // user can write the next message meanwhile.
    mEntry.setTextFromModel(QString());
    update([&] { mEntry.setImage(std::nullopt); });
    mHost->keepComposerFocusAfterSend();
    // The send starts at once: the screen shows it on its way while it waits.
    QCoro::Task<SupportChatSending::Sent> sending = mSending.send(uid, std::move(message));
    Q_EMIT changed();
    const SupportChatSending::Sent sent = co_await std::move(sending);
    if (!alive())
        co_return;
    // Emitted again now that the send has ended, so that whatever shows sendingCount() reads it
    // afresh.
    Q_EMIT changed();
    if (sent.failure) {
        co_await AppHaptics::errorTremor();
        if (!alive())
            co_return;
        // A message that may have arrived is not told as refused.
        mHost->showMessage(sent.unconfirmed ? *sent.failure : QStringLiteral("Не удалось отправить: ") + *sent.failure);
        // Nothing is lost: into the same conversation, and only when the user has not started
        // something new meanwhile.
        if (std::optional<SupportChatSending::Outgoing> back =
                mSending.takeBack(sent.id, mConversation.epoch(), mEntry.isBlank())) {
            // The raw text returns, not the trimmed one: "hi " goes out as "hi" and comes back as
            // "hi ". takeBack gets the current epoch and whether the entry is blank, the two
            // conditions for restoring.
            mEntry.setTextFromModel(back->typed);
            update([&] { mEntry.setImage(back->photo); });
        }
    }
    mHost->scrollToEnd();
}

// ---- closing and escalating -----------------------------------------------------------------

QCoro::Task<> SupportChatModel::confirmCloseTicket() {
    // Read before the question is asked, so the ticket closed is the one the user confirmed, even
    // if another chat was opened meanwhile.
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool confirmed = co_await mHost->confirmCloseTicket();
    if (!confirmed || !alive())
        co_return;
    // Carries the error text out of the handler, because C++ does not allow co_await inside a
    // catch block and the haptic below has to be awaited.
    std::optional<QString> failure;
    try {
        QString ticketCopy = *ticket;
        co_await SupportChatService::instance().closeSupportTicket(ticketCopy);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "ticket close failed:" << chatModelErrorText(e);
        failure = userFailureText(e, QStringLiteral("Попробуйте ещё раз."));
    }
    if (failure) {
        if (!alive())
            co_return;
        co_await AppHaptics::errorTremor();
        if (alive())
            mHost->showMessage(QStringLiteral("Не удалось закрыть: ") + *failure);
        co_return;
    }
    co_await AppHaptics::pickerRow();
    if (!alive())
        co_return;
    // The ticket is already closed at this point, so a failed reload is only logged and not
    // reported as a failed close.
    try {
        co_await mHost->refreshSupportTicketsList();
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "ticket list reload after a close failed:" << chatModelErrorText(e);
    }
    if (alive())
        Q_EMIT changed();
}

QCoro::Task<> SupportChatModel::escalateActiveTicket() {
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool allowed = co_await mHost->ensureSupportAccount();
    if (!allowed || !alive())
        co_return;
    // Unlike in confirmCloseTicket, the ticket is read after the wait, so it is the one current
    // once the account question is settled.
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QString ticketCopy = *ticket;
    const bool accepted = co_await SupportChatService::instance().escalateTicket(ticketCopy);
    if (!alive())
        co_return;
    if (accepted) {
        mHost->showMessage(QStringLiteral("Обращение передано в ThePelora"));
        // Takes the same road as an outside request: openSupport leaves an intent with openReport
        // set, which consumePendingSupportIntent passes to the host.
        SupportOpenIntent intent;
        intent.openReport = true;
        intent.reportSource = QStringLiteral("escalated_ticket");
        intent.contextProviderId = activeProviderId();
        // The answer comes later: a page the user opened meanwhile stays.
        AppShellService::instance().openSupport(std::move(intent), AppShellService::PagesOverShell::Keep);
        co_return;
    }
    co_await AppHaptics::errorTremor();
    if (alive())
        mHost->showMessage(QStringLiteral("Не удалось передать в ThePelora."));
}

// ---- rules ----------------------------------------------------------------------------------

QString SupportChatModel::formatTicketHeaderDateTime(const std::optional<QString> &iso) {
    // A missing, blank or unparsable time gives a dash. Otherwise it is converted to local time
    // and written day first with a two-digit year: "2024-03-05T09:07:00Z" reads "05/03/24 09:07"
    // on a device set to UTC.
    const QString text = chatModelTrimmed(iso);
    const std::optional<IsoInstant> instant = text.isEmpty() ? std::nullopt : IsoInstant::parse(text);
    if (!instant || !instant->isValid())
        return QStringLiteral("—");
    const QDateTime local = instant->dateTime().toLocalTime();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(local.date().day()) + QLatin1Char('/') + two(local.date().month()) + QLatin1Char('/') +
           two(local.date().year() % 100) + QLatin1Char(' ') + two(local.time().hour()) + QLatin1Char(':') +
           two(local.time().minute());
}

// Blank values are left out and the others trimmed: a tariffId of " t1 " with nothing else gives
// {"tariffId":"t1"}. If nothing remains the result is none, and the caller leaves the request's
// context untouched.
std::optional<Json> SupportChatModel::supportContextMapFromIntent(const SupportOpenIntent &intent) {
    Json map = Json::object();
    auto put = [&map](const char *key, const std::optional<QString> &value) {
        const QString trimmed = chatModelTrimmed(value);
        if (!trimmed.isEmpty())
            map[key] = trimmed.toStdString();
    };
    put("tariffId", intent.tariffId);
    put("orderId", intent.orderId);
    put("source", intent.source);
    if (map.empty())
        return std::nullopt;
    return map;
}

// Returns the first match, which is the newest open ticket only because the list is sorted newest
// first. If a provider has a closed ticket on top and an open one below it, the open one is
// returned.
std::optional<SupportTicketSummary> SupportChatModel::findOpenTicket(const SupportTicketSummaryList &tickets,
                                                                     const QString &providerId) {
    for (const SupportTicketSummary &t : tickets)
        if (t.providerId == providerId && !SupportUserTicketsListener::isClosedStatus(t.status))
            return t;
    return std::nullopt;
}

// An unknown template id still yields a usable text: a greeting followed by the provider's name
// and a full stop.
QString SupportChatModel::composeTemplateBody(const QString &templateId, const QString &name) {
    if (const std::optional<SupportMessageTemplate> found = SupportMessageTemplates::byId(templateId))
        return found->bodyForProvider(name);
    return QStringLiteral("Здравствуйте! Обращение по ") + name + QLatin1Char('.');
}

#include "moc_support_chat_model.cpp"
