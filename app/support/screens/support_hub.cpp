/*
 * Runs the support hub: it draws the list of tickets and the report card, and carries a tap
 * through the account check, the sheet or server call, and on to an open conversation. Tickets,
 * the report and the conversation being shown belong to the host, which the hub and its body ask
 * each time instead of keeping copies. The body draws what the host holds when it is built or when
 * the catalog changes, so a new ticket list alone does not redraw it. The flows are coroutines
 * that may outlive the screen: each takes a WidgetGuard before it first suspends and tests it
 * before touching the host or the screen again.
 */
#include "support/screens/support_hub.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/account_gate.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_routes.h"
#include "haptics/app_haptics.h"
#include "navigation/profile_routes.h"
#include "identity/firebase_bootstrap.h"
#include "support/screens/support_hub_body.h"
#include "support/screens/support_hub_host.h"
#include "support/support_hub_labels.h"
#include "support/widgets/spring_subscription_picker_sheet.h"
#include "support/widgets/support_hub_views.h"
#include "theme/app_typography.h"
#include "utils/app_clock.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <any>
#include <vector>

Q_LOGGING_CATEGORY(lcSupportHub, "support.hub")

namespace {

// Null when there is no context or no catalog in its scope, so callers must handle both. The
// result points at the controller's list and is not a copy: use it before the next co_await, not
// after.
const CatalogProviderList *supportHubCatalog(const QWidget *context) {
    CatalogController *controller = context ? CatalogScope::maybeOf(context) : nullptr;
    return controller ? &controller->providers() : nullptr;
}

// A guest: signed in with the installation's session, not with an account.
bool supportHubIsGuest() {
    return FirebaseBootstrap::authenticated() && !AuthStateNotifier::instance().snapshot().isFullAccount();
}

// Catches its own failure so that one provider's error does not end the loop that waits for the
// others. The id is taken by value because the coroutine still needs it for the log after it
// resumes.
QCoro::Task<> supportHubPrefetchOne(QString providerId) {
    try {
        co_await SupportChatService::instance().prefetchHubTicketStatus(providerId);
    } catch (const std::exception &e) {
        qCWarning(lcSupportHub) << "status prefetch failed for" << providerId << ":" << e.what();
    }
}

// Shows the account gate and drops the answer: whatever the user tapped to get here is not resumed
// afterwards. The options live in the coroutine's frame, so they last as long as the gate is
// awaited.
QCoro::Task<> supportHubIgnoreGate(QWidget *context) {
    FullAccountOptions options;
    co_await ensureFullAccount(context, options);
}

KitLabel *supportHubSectionTitle(const QString &text, const QString &objectName) {
    auto *title = new KitLabel(text, &AppTypography::sectionTitle);
    title->setObjectName(objectName);
    title->setContentsMargins(4, 8, 0, 0);
    return title;
}

} // namespace

// The page of the user's purchases; completes when it closes.
QCoro::Task<> showMyKpOrdersSheet(QWidget *context) {
    QString route = ProfileRoutes::kMyPurchases.name();
    std::any noArgs;
    co_await RouteTable::pushNamed(context, std::move(route), std::move(noArgs));
}

// Only a reference is kept, so the host has to outlive the hub.
SupportHub::SupportHub(SupportHubHost &host) : mHost(host) {}

// The body comes without a parent: the caller must place it in a widget tree or delete it. It
// refers to this hub and its host, so it must be gone before they are.
QWidget *SupportHub::buildHubBody() { return new SupportHubBody(*this, mHost); }

// Whether a stored session is being restored is read once, here. The body does not follow later
// changes, so a new one has to be built when that state changes.
QWidget *SupportHub::buildSignedOutBody() { return new SupportSignedOutBody(FirebaseBootstrap::restoringStoredSession()); }

// The FAQ is the one action open to everybody; the others first wait for the account check and end
// quietly if it is refused. An id that matches none of the branches does nothing once past the
// check.
QCoro::Task<> SupportHub::handleHubAction(SupportHubAction action) {
    QWidget *screen = mHost.hubScreen();
    WidgetGuard guard(screen);
    const bool faq = action.id == QLatin1String(SupportHubActions::kCatalogFaq);
    if (!faq) {
        const bool allowed = co_await mHost.ensureSupportAccount();
        if (!allowed)
            co_return;
    }
    // SupportChatScreen owns its hub, so when the screen is gone this object is gone too, and
    // neither members nor mHost may be touched. The raw screen pointer cannot tell, only the guard
    // can.
    if (!guard)
        co_return;
    if (action.id == QLatin1String(SupportHubActions::kAskProvider)) {
        SupportOrderProviderList entries = catalogProviderEntries();
        co_await showNewTicketSheet(std::move(entries));
    } else if (action.id == QLatin1String(SupportHubActions::kPurchases)) {
        co_await showMyKpOrdersSheet(screen);
    } else if (faq) {
        QString route = CatalogRoutes::kGuideFaq.name();
        std::any noArgs;
        co_await RouteTable::pushNamed(screen, std::move(route), std::move(noArgs));
    }
}

// Keeps the catalog's order and sets nothing but the provider id. With no catalog in scope the
// list is empty.
SupportOrderProviderList SupportHub::catalogProviderEntries() const {
    SupportOrderProviderList entries;
    if (const CatalogProviderList *providers = supportHubCatalog(mHost.hubScreen())) {
        for (const CatalogProvider &provider : *providers)
            entries.append(SupportOrderProvider{std::nullopt, provider.id});
    }
    return entries;
}

// Goes from picking a provider to creating the ticket, reloading the list and opening the
// conversation. Each step may suspend for as long as the user or the server takes, hence the
// repeated guard checks.
QCoro::Task<> SupportHub::showNewTicketSheet(SupportOrderProviderList entries) {
    QWidget *screen = mHost.hubScreen();
    WidgetGuard guard(screen);
    const CatalogProviderList *catalog = supportHubCatalog(screen);
    if (mHost.hubOrderProviders().isEmpty() && (!catalog || catalog->isEmpty())) {
        MessageBar::show(screen, QStringLiteral("Сначала откройте каталог и выберите провайдера."));
        co_return;
    }
    QStringList ids;
    for (const SupportOrderProvider &entry : entries)
        ids.append(entry.providerId);
    // The ids are copied into the closure because it is moved into the route and runs outside this
    // function's own code. The label callbacks pass no context, so names are looked up from the
    // hub's screen and not from the sheet.
    ModalContent content = [this, ids] {
        return new SpringSubscriptionPickerSheet(
            ids, [this](const QString &id) { return providerDisplayName(id); },
            [this](const QString &id) { return providerSupportSubscriptionLabel(id); });
    };
    // The route's own frame is kept out of the way: full height allowed, no surface colour, no
    // rounding, and a width limit far beyond a normal window. The look is left to the sheet
    // widget.
    RouteOptions options;
    options.name = QString::fromUtf8(SpringSubscriptionPickerSheet::kRouteName);
    options.maxHeightFactor = 1.0;
    options.surfaceColor = Qt::transparent;
    options.cornerRadius = 0;
    options.maxWidth = 100000;
    const std::optional<QString> picked = co_await showSheet<QString>(screen, std::move(content), std::move(options));
    // Closing the sheet without a choice gives no value, and then no ticket is created.
    if (!guard || !picked)
        co_return;
    co_await AppHaptics::pickerRow();
    if (!guard)
        co_return;

    const QString providerId = *picked;
    std::optional<QString> source = QStringLiteral("new_ticket_sheet");
    SupportTicketRequest request;
    const std::optional<QString> ticketId =
        co_await SupportChatService::instance().createSupportTicket(providerId, std::move(source), std::move(request));
    // If the user left the tab while the server worked, neither the conversation nor the error
    // message appears. The guard comes first because mHost may not be asked once the screen is
    // gone.
    if (!guard || !mHost.hubTabActive())
        co_return;
    // A missing id and an empty one both count as failure, since a conversation cannot be opened
    // without an id.
    if (!ticketId || ticketId->isEmpty()) {
        co_await AppHaptics::errorTremor();
        if (guard)
            MessageBar::show(screen, QStringLiteral("Не удалось создать обращение. Попробуйте позже."));
        co_return;
    }
    // Must come before the search below: creating the ticket returned only its id, and the
    // reloaded list is where its creation time and tariff label are found.
    co_await refreshSupportTicketsList();
    if (!guard)
        co_return;
    std::optional<QString> createdAt;
    std::optional<QString> tariffLabel;
    for (const SupportTicketSummary &ticket : mHost.hubTickets()) {
        if (ticket.ticketId == *ticketId) {
            createdAt = ticket.createdAt;
            tariffLabel = ticket.tariffLabel;
            break;
        }
    }
    // The reloaded list may lack the ticket or its time, so the app's clock stands in, written in
    // UTC with milliseconds: 1500 ms since the epoch becomes "1970-01-01T00:00:01.500Z".
    if (!createdAt || createdAt->isEmpty())
        createdAt = QDateTime::fromMSecsSinceEpoch(AppClock::nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    std::optional<QString> pending = QStringLiteral("pending");
    co_await mHost.openChatForProvider(providerId, *ticketId, std::move(pending), std::move(createdAt),
                                       std::move(tariffLabel));
}

// Signed out, it returns at once and the host keeps the list it has. An exception from the service
// also leaves that list alone and passes on to whoever awaits this.
QCoro::Task<> SupportHub::refreshSupportTicketsList() {
    if (!FirebaseBootstrap::authenticated())
        co_return;
    WidgetGuard guard(mHost.hubScreen());
    SupportTicketSummaryList tickets = co_await SupportChatService::instance().listSupportTickets();
    if (!guard)
        co_return;
    // setHubTickets expects the newest ticket first and is handed the list as it is, so the
    // sorting has to happen before.
    sortSupportTicketsNewestFirst(tickets);
    mHost.setHubTickets(std::move(tickets));
}

QCoro::Task<> SupportHub::prefetchHubTicketStatuses(SupportOrderProviderList providers) {
    // All at once (tasks start when made), then wait for each; failures are only logged.
    std::vector<QCoro::Task<>> running;
    running.reserve(providers.size());
    // Starting every task before awaiting one lets the requests overlap: lookups of 1, 3 and 2
    // seconds take about 3 seconds together, not 6.
    for (const SupportOrderProvider &provider : providers)
        running.push_back(supportHubPrefetchOne(provider.providerId));
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
}

// Without a context the catalog is looked up from the hub's screen. The same holds for the two
// lookups below.
QString SupportHub::providerDisplayName(const QString &providerId, const QWidget *context) const {
    return supportProviderDisplayName(supportHubCatalog(context ? context : mHost.hubScreen()), providerId);
}

QString SupportHub::providerProductTag(const QString &providerId, const QWidget *context) const {
    return supportProviderProductTag(supportHubCatalog(context ? context : mHost.hubScreen()), providerId);
}

QString SupportHub::providerSupportSubscriptionLabel(const QString &providerId, const QWidget *context) const {
    return supportProviderSubscriptionLabel(supportHubCatalog(context ? context : mHost.hubScreen()),
                                            mHost.hubTickets(), providerId);
}

// Reuses the host's report when it has an id and creates one otherwise; both ways end in
// openPeloraReportSession. The source and the provider matter only when a report is created.
QCoro::Task<> SupportHub::openOrCreatePeloraReport(QString source, std::optional<QString> contextProviderId) {
    QWidget *screen = mHost.hubScreen();
    if (!isMounted(screen))
        co_return;
    WidgetGuard guard(screen);
    if (!FirebaseBootstrap::authenticated()) {
        MessageBar::show(screen, QStringLiteral("Войдите в аккаунт, чтобы написать в ThePelora."));
        co_return;
    }
    std::optional<UserReportSummary> report = mHost.hubReport();
    // A report with an empty id is treated like none, so a new one is requested.
    if (report && !report->reportId.isEmpty()) {
        ReportsService::instance().bindActiveReport(*report);
    } else {
        const ReportApiResult result = co_await ReportsService::instance().createReport(source, contextProviderId);
        if (!result.ok()) {
            // The tremor does not need the screen, so it plays even if the screen has gone; only
            // the message after it depends on the guard.
            co_await AppHaptics::errorTremor();
            if (guard)
                MessageBar::show(screen, result.userMessage());
            co_return;
        }
        report = result.report;
    }
    if (!guard)
        co_return;
    // A call that succeeded may still bring no report or one without an id. That is caught here,
    // so the session below can rely on having an id.
    if (!report || report->reportId.isEmpty()) {
        co_await AppHaptics::errorTremor();
        if (guard)
            MessageBar::show(screen, QStringLiteral("Не удалось открыть обращение. Попробуйте позже."));
        co_return;
    }
    co_await openPeloraReportSession(*report);
}

// Shows the conversation in two steps: first its loading state, then the messages with a flag
// telling whether they loaded. The summary is taken by value because it is used again after the
// wait.
QCoro::Task<> SupportHub::openPeloraReportSession(UserReportSummary summary) {
    QWidget *screen = mHost.hubScreen();
    WidgetGuard guard(screen);
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    if (!uid || !guard || !mHost.hubTabActive())
        co_return;
    // Neither refreshReportMessages nor messagesStream is given a report id, only the user's key,
    // so the service has to be told which report is meant before either is called.
    ReportsService::instance().bindActiveReport(summary);
    mHost.beginReportConversation();
    const QString callerKey = *uid;
    SupportChatMessageList messages;
    bool loaded = false;
    try {
        messages = co_await ReportsService::instance().refreshReportMessages(callerKey);
        // Set only after the await returned, so after an exception the host gets an empty list
        // with loaded false and can tell a failed load from a conversation without messages.
        loaded = true;
    } catch (const std::exception &e) {
        qCWarning(lcSupportHub) << "report messages failed:" << e.what();
    }
    if (!guard || !mHost.hubTabActive())
        co_return;
    mHost.showReportConversation(summary, std::move(messages), loaded);
    // Comes after showReportConversation because the stream's handler drops lists that arrive
    // while the report is not shown. It is attached even when the first load failed, so messages
    // can still come in that way.
    attachReportMessagesStream(callerKey);
}

void SupportHub::attachReportMessagesStream(const QString &uid) {
    std::unique_ptr<SupportMessagesSubscription> subscription = ReportsService::instance().messagesStream(uid);
    // The screen is the connection's context: when it is destroyed the handler is disconnected,
    // and the captured hub is not called any more. Connect before the move below, which empties
    // the local pointer; the subscription object itself stays where it is, so the connection
    // holds.
    QObject::connect(subscription.get(), &SupportMessagesSubscription::messagesDelivered, mHost.hubScreen(),
                     [this](const SupportChatMessageList &messages) {
                         // Only while the report is what the screen shows: a late list after going
                         // back to the hub changes nothing.
                         if (mHost.reportConversationShown())
                             mHost.showReportMessages(messages);
                     });
    mHost.replaceMessagesSubscription(std::move(subscription));
}

// ---------------------------------------------------------------------------------------------

SupportHubBody::SupportHubBody(SupportHub &hub, SupportHubHost &host, QWidget *parent)
    : QWidget(parent), mHub(hub), mHost(host), mScroll(kitVerticalScroll(nullptr, QStringLiteral("supportHubScroll"))),
      mDivider(new KitDivider(Qt::Vertical)) {
    setObjectName(QStringLiteral("supportHubBody"));
    // A click on a card opens its conversation: the pane around it takes no focus on the way (a
    // screen reader would read it, an unnamed panel); Tab reaches each card and scrolls it in.
    mScroll->setFocusPolicy(Qt::NoFocus);
    mDivider->setObjectName(QStringLiteral("supportHubWideDivider"));

    auto *placeholderText = new KitLabel(QStringLiteral("Выберите обращение слева или создайте новое"),
                                         &AppTypography::bodySecondary);
    placeholderText->setObjectName(QStringLiteral("supportHubWidePlaceholderText"));
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderText->setWordWrap(true);
    mPlaceholder = new QWidget;
    mPlaceholder->setObjectName(QStringLiteral("supportHubWidePlaceholder"));
    auto *centre = new QVBoxLayout(mPlaceholder);
    centre->addWidget(placeholderText, 0, Qt::AlignCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(mScroll);
    row->addWidget(mDivider);
    row->addWidget(mPlaceholder, 1);
    // Which parts show depends on the width, so the width may not depend on them: a window
    // narrowing from the wide layout must be able to reach the narrow one.
    setMinimumWidth(1);
    // The list is filled first, then the layout is chosen for the current width, without waiting
    // for a resize event. applyWidth needs the row layout installed above.
    rebuild();
    applyWidth(width());
}

void SupportHubBody::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    watchCatalog();
}

// Tried on each show until a controller is found, since the body is built without a parent and may
// have no scope yet. The flag keeps a second show from connecting again, which would rebuild the
// list twice for each change.
void SupportHubBody::watchCatalog() {
    if (mCatalogWatched)
        return;
    if (CatalogController *controller = CatalogScope::maybeOf(this)) {
        mCatalogWatched = true;
        connect(controller, &CatalogController::changed, this, &SupportHubBody::rebuild);
    }
}

void SupportHubBody::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyWidth(width());
}

// Switches between the list alone and the list beside a placeholder; a width of exactly kWideMin
// is already wide. It must stay repeatable, as every resize calls it.
void SupportHubBody::applyWidth(int width) {
    mWide = width >= kWideMin;
    mDivider->setVisible(mWide);
    mPlaceholder->setVisible(mWide);
    if (mWide) {
        mScroll->setFixedWidth(kDesktopListWidth);
    } else {
        // setFixedWidth set both the minimum and the maximum, so both have to be released here;
        // otherwise the list would keep its wide-layout width in a narrow window.
        mScroll->setMinimumWidth(0);
        mScroll->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->setStretchFactor(mScroll, mWide ? 0 : 1);
}

// Builds a whole new list from the host's current state and swaps it in at the end. Cards of the
// old list are deleted with it, so pointers to them must not be kept across a call.
void SupportHubBody::rebuild() {
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("supportHubList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    // The handlers below capture these pointers and not the body, because a flow they start may
    // still be waiting when the body has been replaced.
    QWidget *screen = mHost.hubScreen();
    SupportHub *hub = &mHub;
    SupportHubHost *host = &mHost;

    if (supportHubIsGuest()) {
        auto *banner = new SupportGuestAccountBanner;
        connect(banner, &KitCard::clicked, this, [host, screen] {
            runGuarded(screen, QStringLiteral("SupportHub.guestBanner"), host->ensureSupportAccount());
        });
        column->addWidget(banner);
    }

    auto *hero = new SupportHeroSection;
    connect(hero, &SupportHeroSection::actionTapped, this, [hub, screen](const SupportHubAction &action) {
        runGuarded(screen, QStringLiteral("SupportHub.action"), hub->handleHubAction(action));
    });
    column->addWidget(hero);

    const std::optional<UserReportSummary> report = mHost.hubReport();
    auto *reportCard = new PeloraReportHubCard(report);
    // Remembers whether a report existed when the card was drawn; it only picks the source text.
    // Whether to reuse or create one is decided later from the host's state at that time.
    const bool known = report.has_value();
    connect(reportCard, &PeloraReportHubCard::tapped, this, [hub, host, screen, known] {
        // The lambda captures nothing and takes all it needs as parameters: these are copied into
        // the coroutine's frame, while captures would die with the lambda object when the click
        // handler returns.
        auto open = [](SupportHub *h, SupportHubHost *ho, QWidget *s, bool reportKnown) -> QCoro::Task<> {
            WidgetGuard guard(s);
            const bool allowed = co_await ho->ensureSupportAccount();
            if (!guard || !allowed)
                co_return;
            QString source = reportKnown ? QStringLiteral("support_hub_open") : QStringLiteral("support_hub");
            std::optional<QString> noProvider;
            co_await h->openOrCreatePeloraReport(std::move(source), std::move(noProvider));
        };
        runGuarded(screen, QStringLiteral("SupportHub.report"), open(hub, host, screen, known));
    });
    column->addWidget(reportCard);

    const SupportHubSections sections = splitSupportHubSections(mHost.hubTickets());
    auto addCards = [&](const SupportTicketSummaryList &tickets) {
        for (const SupportTicketSummary &ticket : tickets) {
            // A label of spaces only counts as missing: " Family " gives "Family", while "  "
            // falls back to the provider's product tag.
            const QString tariff = ticket.tariffLabel.value_or(QString()).trimmed();
            const QString subtitle = tariff.isEmpty() ? mHub.providerProductTag(ticket.providerId) : tariff;
            auto *card = new SupportTicketHubCard(mHub.providerDisplayName(ticket.providerId), subtitle, ticket.status,
                                                  ticket.createdAt);
            card->setProperty("ticketId", ticket.ticketId);
            // The ticket is captured by value, since the sections it comes from are local to
            // rebuild and gone by the time of a click. It is then passed by value into the
            // coroutine for the same reason as with the report card.
            connect(card, &SupportTicketHubCard::tapped, this, [host, screen, ticket] {
                auto open = [](SupportHubHost *ho, QWidget *s, SupportTicketSummary t) -> QCoro::Task<> {
                    WidgetGuard guard(s);
                    const bool allowed = co_await ho->ensureSupportAccount();
                    if (!guard || !allowed)
                        co_return;
                    std::optional<QString> status = t.status;
                    co_await ho->openChatForProvider(t.providerId, t.ticketId, std::move(status), t.createdAt,
                                                     t.tariffLabel);
                };
                runGuarded(screen, QStringLiteral("SupportHub.ticket"), open(host, screen, ticket));
            });
            column->addWidget(card);
        }
    };
    if (!sections.open.isEmpty()) {
        column->addWidget(supportHubSectionTitle(QStringLiteral("Открытые"), QStringLiteral("supportHubSectionOpen")));
        addCards(sections.open);
    }
    if (!sections.archived.isEmpty()) {
        column->addWidget(supportHubSectionTitle(QStringLiteral("Архив"), QStringLiteral("supportHubSectionArchive")));
        addCards(sections.archived);
    }
    // Headings appear only over sections that have cards; the empty state is for the case where
    // both have none.
    if (sections.open.isEmpty() && sections.archived.isEmpty()) {
        column->addWidget(supportEmptyState(AppIcon::Chat, QStringLiteral("Пока нет диалогов"),
                                            QStringLiteral("Вопрос провайдеру — из каталога. Споры и баги — в карточке ThePelora.")));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);

    list->setAutoFillBackground(false);
    mScroll->setWidget(list); // deletes the previous list
}

// ---------------------------------------------------------------------------------------------

SupportSignedOutBody::SupportSignedOutBody(bool restoring, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("supportSignedOutBody"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(16);
    auto *hero = new SupportHeroSection;
    // The FAQ opens directly because it needs no account. Any other action leads to the account
    // gate, and the user has to choose it again afterwards.
    connect(hero, &SupportHeroSection::actionTapped, this, [this](const SupportHubAction &action) {
        if (action.id == QLatin1String(SupportHubActions::kCatalogFaq)) {
            RouteTable::open(this, CatalogRoutes::kGuideFaq.name());
            return;
        }
        runGuarded(this, QStringLiteral("SupportSignedOut.gate"), supportHubIgnoreGate(this));
    });
    column->addWidget(hero);
    if (restoring) {
        // The account is kept on this device; a sign-in offered now would start another one.
        column->addWidget(supportEmptyState(
            AppIcon::Person, QStringLiteral("Восстанавливаем вход"),
            QStringLiteral("Ваш аккаунт сохранён на этом устройстве. Сервер пока не отвечает — чат откроется сам, "
                           "как только связь вернётся.")));
    } else {
        column->addWidget(supportEmptyState(AppIcon::Person, QStringLiteral("Войдите в аккаунт"),
                                            QStringLiteral("Чат с провайдером и ThePelora доступен после входа по email."),
                                            QStringLiteral("Войти"), [this] {
                                                runGuarded(this, QStringLiteral("SupportSignedOut.signIn"),
                                                           supportHubIgnoreGate(this));
                                            }));
    }
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(kitVerticalScroll(content));
}

#include "moc_support_hub_body.cpp"
