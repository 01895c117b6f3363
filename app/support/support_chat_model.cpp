#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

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
        return FirebaseBootstrap::restoringStoredSession() ? QStringLiteral("Восстанавливаем вход в аккаунт…")
                                                            : QStringLiteral("В локальном режиме поддержка недоступна");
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

#include "moc_support_chat_model.cpp"
