#include "support/support_chat_model.h"

#include "accounts/auth_state_notifier.h"
#include "haptics/app_haptics.h"
#include "support/support_user_tickets_listener.h"
#include "identity/firebase_bootstrap.h"
#include "support/support_hub_labels.h"
#include "support/support_log.h"
#include "support/support_message_templates.h"
#include "support/support_unread_service.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/iso_instant.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"

#include <QtCore/QTimeZone>

#include <algorithm>

namespace {

std::optional<QString> chatModelTrimmedOrNone(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString chatModelTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

void chatModelDetach(const char *label, QCoro::Task<> task) {
    detachTask(lcSupport(), QString::fromLatin1(label), std::move(task));
}

QString chatModelErrorText(const std::exception &e) { return describeException(e); }

// Marks the ticket read, then asks for the unread count: asked at the same time, the count could
// be answered before the ticket was read and the tab's dot would stay until the next refresh.
QCoro::Task<> chatModelReadThenCount(QString ticketId) {
    try {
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
        if (mDisposed || !mActive || mEntering || !authenticated() || FirebaseBootstrap::activeUid() == mEnteredUid)
            return;
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
    });
}

SupportChatModel::~SupportChatModel() { dispose(); }

// ---- lifecycle ------------------------------------------------------------------------------

void SupportChatModel::attach() {
    if (mSupportSignal)
        return;
    mSupportSignal = connect(&AppShellService::instance().supportSignal(), &ObservableBase::changed, this,
                             [this] { handleExternalSupportOpenRequest(); });
}

void SupportChatModel::firstFrameShown() {
    if (!authenticated() || !mActive || mDisposed)
        return;
    chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
    chatModelDetach("SupportUnreadService.refresh", SupportUnreadService::instance().refresh());
}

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
    mDisposed = true;
    disconnect(mSupportSignal);
    disconnect(mAuthSignal);
    cancelSubscription();
}

void SupportChatModel::update(const std::function<void()> &change) {
    change();
    Q_EMIT changed();
}

void SupportChatModel::setInput(const QString &text) { mInput = text; }

void SupportChatModel::switchDraft(const QString &key) {
    // Each conversation keeps what was typed into it; the hub (empty key) keeps nothing.
    if (!mDraftKey.isEmpty())
        mDrafts.insert(mDraftKey, mInput);
    mDraftKey = key;
    setInputFromModel(key.isEmpty() ? QString() : mDrafts.take(key));
}

void SupportChatModel::setInputFromModel(const QString &text) {
    if (mInput == text)
        return;
    mInput = text;
    Q_EMIT inputChanged(mInput);
}

void SupportChatModel::setPendingImage(std::optional<QByteArray> bytes) {
    if (bytes && bytes->isEmpty())
        bytes.reset();
    update([&] { mPendingImage = std::move(bytes); });
}

void SupportChatModel::removePendingImage() {
    chatModelDetach("AppHaptics.stepperTag", AppHaptics::stepperTag(false));
    setPendingImage(std::nullopt);
}

void SupportChatModel::cancelSubscription() {
    if (mMessagesSub) {
        std::unique_ptr<SupportMessagesSubscription> sub = std::move(mMessagesSub);
        sub->cancel();
    }
}

// ---- derived --------------------------------------------------------------------------------

bool SupportChatModel::authenticated() { return FirebaseBootstrap::authenticated(); }

SupportChatModel::View SupportChatModel::view() const {
    if (!authenticated())
        return View::SignedOut;
    if (!mInConversation) {
        if (mLoading)
            return View::HubLoading;
        return mLoadError.isEmpty() ? View::Hub : View::HubError;
    }
    if (!mLoadError.isEmpty() && !mLoading)
        return View::ConversationError;
    if (mLoading || !mMessagesLoaded)
        return View::ConversationLoading;
    return View::Conversation;
}

bool SupportChatModel::ticketKnown() const {
    const auto &id = SupportChatService::instance().ticketId();
    return id && !id->isEmpty();
}

QString SupportChatModel::effectiveTicketStatusNorm() const {
    using L = SupportUserTicketsListener;
    const QString fromService = L::normalizeTicketStatus(SupportChatService::instance().ticketStatus());
    if (!fromService.isEmpty())
        return fromService;
    const QString fromHint = L::normalizeTicketStatus(mTicketStatusHint);
    if (!fromHint.isEmpty())
        return fromHint;
    if (!mActiveProviderId)
        return {};
    const SupportStatusByProvider &byProvider = L::instance().statusByProvider().value();
    const auto it = byProvider.constFind(*mActiveProviderId);
    return it == byProvider.constEnd() ? QString() : L::normalizeTicketStatus(*it);
}

bool SupportChatModel::ticketClosed() const {
    return authenticated() && effectiveTicketStatusNorm() == QLatin1String("closed");
}

bool SupportChatModel::reportClosed() const {
    if (!authenticated() || !mReportMode)
        return false;
    QString status;
    if (mReportStatus)
        status = *mReportStatus;
    else if (mReport)
        status = mReport->status;
    return status.trimmed() == QLatin1String("closed");
}

bool SupportChatModel::composerShown() const {
    if (!authenticated() || !mInConversation)
        return false;
    if (mReportMode)
        return !reportClosed();
    return mActiveProviderId && !mActiveProviderId->isEmpty() && !ticketClosed();
}

bool SupportChatModel::ticketActionsShown() const {
    return authenticated() && mInConversation && !mReportMode && ticketKnown() && !ticketClosed();
}

bool SupportChatModel::hasFullAccount() const { return AuthStateNotifier::instance().snapshot().isFullAccount(); }

bool SupportChatModel::isGuest() const { return authenticated() && !hasFullAccount(); }

QString SupportChatModel::headerSubtitle() const {
    if (!authenticated())
        return QStringLiteral("В локальном режиме поддержка недоступна");
    if (!mInConversation)
        return QStringLiteral("Ваши обращения в поддержку");
    if (mReportMode)
        return QStringLiteral("Обращение в Pelora · ") +
               formatTicketHeaderDateTime(mReport ? mReport->createdAt : std::optional<QString>());
    if (mActiveProviderId) {
        QStringList parts{mHost->providerDisplayName(*mActiveProviderId)};
        QString tag = chatModelTrimmed(mTariffLabel);
        if (tag.isEmpty())
            tag = mHost->providerProductTag(*mActiveProviderId);
        if (!tag.trimmed().isEmpty())
            parts << tag;
        parts << formatTicketHeaderDateTime(mTicketCreatedAtIso);
        return parts.join(QStringLiteral(" · "));
    }
    return QStringLiteral("Диалог с поддержкой");
}

QString SupportChatModel::emptyTitle() const {
    return ticketClosed() || reportClosed() ? QStringLiteral("Обращение закрыто") : QStringLiteral("Начните диалог");
}

QString SupportChatModel::emptyText() const {
    return ticketClosed() || reportClosed() ? QStringLiteral("Новые сообщения в этом диалоге недоступны.")
                                            : QStringLiteral("Напишите сообщение ниже — ответ придёт в этот же диалог.");
}

// ---- rules ----------------------------------------------------------------------------------

QString SupportChatModel::formatTicketHeaderDateTime(const std::optional<QString> &iso) {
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

std::optional<SupportTicketSummary> SupportChatModel::findOpenTicket(const SupportTicketSummaryList &tickets,
                                                                     const QString &providerId) {
    for (const SupportTicketSummary &t : tickets)
        if (t.providerId == providerId && !SupportUserTicketsListener::isClosedStatus(t.status))
            return t;
    return std::nullopt;
}

QString SupportChatModel::composeTemplateBody(const QString &templateId, const QString &name) {
    if (const std::optional<SupportMessageTemplate> found = SupportMessageTemplates::byId(templateId))
        return found->bodyForProvider(name);
    return QStringLiteral("Здравствуйте! Обращение по ") + name + QLatin1Char('.');
}

// ---- tab entry and hiding -------------------------------------------------------------------

QCoro::Task<> SupportChatModel::enterSupportTab() {
    mEntryPending = false;
    if (!authenticated() || !mActive || mDisposed || mEntering)
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    mEntering = true;
    update([&] {
        mLoading = true;
        mInConversation = false;
        mLoadError.clear();
        mFailedConnect.reset();
    });
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    mEnteredUid = uid;
    if (!uid || uid->isEmpty() || !mActive) {
        mEntering = false;
        update([&] { mLoading = false; });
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
            failure = chatModelErrorText(e);
            failureCause = failureCauseOf(e);
        }
    }
    if (failure) {
        qCWarning(lcSupport).noquote() << "support hub load failed:" << *failure;
        if (!alive())
            co_return;
        mEntering = false;
        if (mActive)
            update([&] {
                mLoading = false;
                mLoadError = failureLine(QStringLiteral("Не удалось загрузить обращения."), failureCause,
                                         QStringLiteral("Не удалось загрузить обращения. Попробуйте ещё раз."));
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
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
        co_return;
    }
    SupportTicketSummaryList sorted = tickets;
    sortSupportTicketsNewestFirst(sorted); // the hub's order
    update([&] {
        mOrderProviders = providers;
        mTickets = sorted;
        mReport = report;
        mLoading = false;
        mMessagesLoaded = false;
        mInConversation = false;
    });
    if (mReport && !mReport->reportId.isEmpty()) {
        QString uidCopy = *uid;
        QString reportIdCopy = mReport->reportId;
        chatModelDetach("ReportsService.prefetchReportMessages",
                        ReportsService::instance().prefetchReportMessages(uidCopy, reportIdCopy));
    }
    SupportOrderProviderList providersCopy = mOrderProviders;
    chatModelDetach("SupportHub.prefetchHubTicketStatuses", mHost->prefetchHubTicketStatuses(providersCopy));
    mEntering = false;
    chatModelDetach("SupportChatModel.consumePendingSupportIntent", consumePendingSupportIntent());
}

void SupportChatModel::resetConversationFields() {
    mActiveProviderId.reset();
    mPendingImage.reset();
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
    ++mConversationEpoch;
    ++mConnectEpoch;
}

void SupportChatModel::onSupportTabHidden() {
    std::unique_ptr<SupportMessagesSubscription> detached = std::move(mMessagesSub);
    if (!mDisposed) {
        update([&] {
            resetConversationFields();
            mReport.reset();
            mOrderProviders = {};
            mTickets = {};
        });
        mDrafts.clear();
        mDraftKey.clear();
        setInputFromModel(QString());
    }
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
}

void SupportChatModel::backToSupportHub() {
    std::unique_ptr<SupportMessagesSubscription> detached = std::move(mMessagesSub);
    if (mDisposed)
        return;
    update([&] { resetConversationFields(); });
    switchDraft(QString());
    SupportChatService::instance().setConversation(std::nullopt, std::nullopt);
    if (detached)
        detached->cancel();
    chatModelDetach("SupportHub.refreshSupportTicketsList", mHost->refreshSupportTicketsList());
}

void SupportChatModel::setTickets(SupportTicketSummaryList newestFirst) {
    if (mDisposed)
        return;
    update([&] { mTickets = std::move(newestFirst); });
}

// ---- requests -------------------------------------------------------------------------------

void SupportChatModel::handleExternalSupportOpenRequest() {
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
    if (const std::optional<QString> templateId = chatModelTrimmedOrNone(intent.templateId))
        mPendingTemplateId = templateId;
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
    if (!alive() || !mActive)
        co_return;
    if (created && !created->isEmpty()) {
        QString ticket = *created;
        co_await mHost->refreshSupportTicketsList();
        if (!alive())
            co_return;
        SupportTicketHints none;
        co_await openProviderChatFromIntent(provider, ticket, none);
        co_return;
    }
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
    if (mPendingTemplateId && !mPendingTemplateId->isEmpty() && mInConversation && !mReportMode &&
        mActiveProviderId == providerId.trimmed()) {
        const QString body = composeTemplateBody(*mPendingTemplateId, mHost->providerDisplayName(providerId.trimmed()));
        mPendingTemplateId.reset();
        setInputFromModel(body);
    }
}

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
    if (mMessagesSub)
        connect(mMessagesSub.get(), &SupportMessagesSubscription::messagesDelivered, this,
                [this](const SupportChatMessageList &list) { onMessages(list, false); });
    co_return;
}

void SupportChatModel::onMessages(const SupportChatMessageList &messages, bool report) {
    if (mDisposed || !mInConversation || (report && !mReportMode) || (!report && mReportMode))
        return;
    const bool first = !mMessagesLoaded;
    update([&] {
        mMessages = messages;
        mMessagesLoaded = true;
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

// ---- sending --------------------------------------------------------------------------------

QCoro::Task<> SupportChatModel::send() {
    const QString text = mInput.trimmed();
    const std::optional<QByteArray> photo = mPendingImage;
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
    if (!authenticated()) {
        setInputFromModel(QString());
        update([&] { mPendingImage.reset(); });
        co_return;
    }
    const QString uid = FirebaseBootstrap::activeUid().value_or(QString());
    // What was typed, as it was, for a restore after a failure.
    const QString typed = mInput;
    const quint64 epoch = mConversationEpoch;
    if (mReportMode) {
        if (reportClosed()) {
            co_await AppHaptics::errorTremor();
            if (alive())
                mHost->showMessage(QStringLiteral("Это обращение закрыто для новых сообщений."));
            co_return;
        }
    } else if (!mActiveProviderId || mActiveProviderId->isEmpty()) {
        co_await AppHaptics::errorTremor();
        if (alive())
            mHost->showMessage(QStringLiteral("Сейчас этот чат недоступен. Попробуйте позже."));
        co_return;
    }
    setInputFromModel(QString());
    update([&] { mPendingImage.reset(); });
    mHost->keepComposerFocusAfterSend();
    std::optional<QString> failure;
    try {
        if (mReportMode) {
            co_await ReportsService::instance().sendMessage(uid, photo, text);
        } else {
            QString provider = *mActiveProviderId;
            co_await SupportChatService::instance().sendUserMessage(uid, photo, provider, text);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support send failed:" << chatModelErrorText(e);
        failure = userFailureText(e, QStringLiteral("попробуйте ещё раз."));
    }
    if (!alive())
        co_return;
    if (failure) {
        co_await AppHaptics::errorTremor();
        if (!alive())
            co_return;
        mHost->showMessage(QStringLiteral("Не удалось отправить: ") + *failure);
        // Nothing is lost: into the same conversation, and only when the user has not started
        // something new meanwhile.
        if (mConversationEpoch == epoch && mInput.trimmed().isEmpty() && !mPendingImage) {
            setInputFromModel(typed);
            update([&] { mPendingImage = photo; });
        }
    }
    mHost->scrollToEnd();
}

// ---- closing and escalating -----------------------------------------------------------------

QCoro::Task<> SupportChatModel::confirmCloseTicket() {
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QPointer<SupportChatModel> self(this);
    auto alive = [&self] { return self && !self->mDisposed; };
    const bool confirmed = co_await mHost->confirmCloseTicket();
    if (!confirmed || !alive())
        co_return;
    std::optional<QString> failure;
    try {
        QString ticketCopy = *ticket;
        co_await SupportChatService::instance().closeSupportTicket(ticketCopy);
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "ticket close failed:" << chatModelErrorText(e);
        failure = userFailureText(e, QStringLiteral("попробуйте ещё раз."));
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
    const std::optional<QString> ticket = SupportChatService::instance().ticketId();
    if (!ticket || ticket->isEmpty())
        co_return;
    QString ticketCopy = *ticket;
    const bool accepted = co_await SupportChatService::instance().escalateTicket(ticketCopy);
    if (!alive())
        co_return;
    if (accepted) {
        mHost->showMessage(QStringLiteral("Обращение передано в ThePelora"));
        SupportOpenIntent intent;
        intent.openReport = true;
        intent.reportSource = QStringLiteral("escalated_ticket");
        intent.contextProviderId = mActiveProviderId;
        AppShellService::instance().openSupport(std::move(intent));
        co_return;
    }
    co_await AppHaptics::errorTremor();
    if (alive())
        mHost->showMessage(QStringLiteral("Не удалось передать в ThePelora."));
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
