#include "support/support_chat_model.h"
#include "support/support_chat_model_steps.h"

SupportChatModel::SupportChatModel(SupportChatModelHost *host, QObject *parent) : QObject(parent), mHost(host) {
    // Another user signed in (an account sheet of another tab): the hub shows their tickets.
    mAuthSignal = connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, [this] {
        if (mDisposed || !mActive || mEntering || !authenticated() || FirebaseBootstrap::activeUid() == mEnteredUid)
            return;
        chatModelDetach("SupportChatModel.enterSupportTab", enterSupportTab());
    });
    connect(&mEntry, &SupportChatEntry::textSet, this, &SupportChatModel::inputChanged);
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
    mConversation.cancelSubscription();
}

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

bool SupportChatModel::ticketClosed() const {
    return authenticated() && effectiveTicketStatusNorm() == QLatin1String("closed");
}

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

bool SupportChatModel::composerShown() const {
    if (!authenticated() || !inConversation())
        return false;
    if (reportMode())
        return !reportClosed();
    const std::optional<QString> &provider = activeProviderId();
    return provider && !provider->isEmpty() && !ticketClosed();
}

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
