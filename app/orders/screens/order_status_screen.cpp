/*
 * Shows the state of one order in a column of widgets and passes the user's presses to an
 * OrderStatusModel. The model's changed signal and the page's own mResumeRunning flag both lead
 * through scheduleRebuild to rebuild, which puts all it would show into a list of strings and
 * remakes the column when that list differs from mShown. Presses that take time run as coroutines
 * under runGuarded and must allow for the page closing while they wait. Coming back to the
 * application or the window, or ending a payment, asks the model for news through onResumed. In
 * the constructor the column, the seams and the connections must be ready before the model starts.
 */
#include "orders/screens/order_status_screen.h"

#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/lifetime/top_window_watch.h"

#include "accounts/auth_state_notifier.h"
#include "orders/order_status_model.h"
#include "orders/purchase_caches.h"
#include "orders/widgets/order_page_parts.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "orders/screens/purchase_coordinator.h"
#include "navigation/app_shell_service.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/refresh_shortcuts.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

// The model is made from mOrderId because the parameter has been moved from by then; this holds
// while mOrderId is declared before mModel in the class. The model is a child of the page and goes
// with it.
OrderStatusScreen::OrderStatusScreen(QString orderId, QWidget *parent)
    : QWidget(parent), mOrderId(std::move(orderId)), mModel(new OrderStatusModel(mOrderId, this)) {
    setObjectName(QStringLiteral("OrderStatusScreen"));
    mWindowWatch = std::make_unique<TopWindowWatch>(this, [this] { windowStateMayHaveChanged(); });
    repaintOnThemeChange(this);
    installRefreshShortcuts(this, [this] { refresh(); });

    auto *bar = new KitPageBar(QStringLiteral("Статус заказа"));
    mRefresh = new KitIconButton(AppIcon::Refresh);
    mRefresh->setObjectName(QStringLiteral("orderStatusRefresh"));
    mRefresh->setToolTip(QStringLiteral("Обновить"));
    connect(mRefresh, &KitIconButton::clicked, this, &OrderStatusScreen::refresh);
    // The spinner shows in the button's place inside it: the button stays where a key left the
    // focus (hidden, it would send the focus on down the page).
    auto *inButton = new QHBoxLayout(mRefresh);
    inButton->setContentsMargins(0, 0, 0, 0);
    mRefreshSpinner = new KitSpinner(18);
    mRefreshSpinner->setObjectName(QStringLiteral("orderStatusRefreshSpinner"));
    // The spinner lies over the button, so presses must pass through it to the button, where
    // refresh ignores them while a manual refresh runs.
    mRefreshSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    mRefreshSpinner->hide();
    inButton->addWidget(mRefreshSpinner, 0, Qt::AlignCenter);
    bar->addAction(mRefresh);

    auto *content = new QWidget;
    mColumn = new QVBoxLayout(content);
    mColumn->setContentsMargins(16, 16, 16, 16);
    mColumn->setSpacing(0);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    outer->addWidget(kitVerticalScroll(content, QStringLiteral("orderStatusScroll")), 1);

    OrderStatusModel::Seams seams;
    // The lambda is no coroutine itself: it only returns the sheet's task, so no coroutine frame
    // depends on the lambda's captures.
    seams.showSuccessSheet = [this](QString id, QString url) -> QCoro::Task<> {
        return showPostPurchaseSuccessSheet(this, std::move(id), std::move(url));
    };
    mModel->setSeams(std::move(seams));
    connect(mModel, &OrderStatusModel::changed, this, &OrderStatusScreen::scheduleRebuild);
    // Only a real return polls at once: every focus change would eat the poll limit.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &OrderStatusScreen::applicationStateChanged);
    // Built at once rather than scheduled, so the page has its status label before the model
    // starts. mShown is still empty here, which keeps sayChanges silent.
    rebuild();
    mModel->start();
}

// Defined here, where TopWindowWatch is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
OrderStatusScreen::~OrderStatusScreen() = default;

void OrderStatusScreen::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        // Only the first step away is stamped: going Inactive and then Hidden counts from
        // Inactive.
        if (!mInactiveSinceMs)
            mInactiveSinceMs = AppClock::nowMs();
        return;
    }
    if (!mInactiveSinceMs)
        return;
    const qint64 away = AppClock::nowMs() - *mInactiveSinceMs;
    // Cleared before the length is judged, so short absences do not add up: two of 40 000 ms poll
    // nothing, while one of exactly 60 000 ms does.
    mInactiveSinceMs.reset();
    // While the window itself is still away the poll is left to windowStateMayHaveChanged, which
    // makes it when the window returns.
    if (away >= kPollAfterAwayMs && !mWindowAway && isMounted(this))
        mModel->onResumed();
}

void OrderStatusScreen::windowStateMayHaveChanged() {
    const bool away = TopWindowWatch::isAway(mWindowWatch->window());
    // The watch may call without a real change; acting on transitions alone keeps such calls from
    // polling.
    if (away == mWindowAway)
        return;
    mWindowAway = away;
    // Shown again or un-minimised: back at once, however short the absence.
    if (!away && isMounted(this))
        mModel->onResumed();
}

QCoro::Task<> OrderStatusScreen::open(QWidget *context, QString orderId) {
    Navigator &nav = Navigator::of(context, true);
    RouteOptions options;
    options.name = QString::fromLatin1(PurchaseCoordinator::kStatusRouteName);
    // The page is made without a parent and handed to the navigator. context is used only before
    // this wait, so nothing here needs it afterwards.
    co_await nav.push(new OrderStatusScreen(std::move(orderId)), std::move(options));
}

void OrderStatusScreen::refresh() {
    // The button stays enabled during a refresh and the shortcuts come here too, so this test is
    // what keeps a second manual refresh from starting.
    if (!mModel->manualRefreshRunning())
        runGuarded(this, QStringLiteral("OrderStatusScreen.refresh"), mModel->refresh());
}

void OrderStatusScreen::scheduleRebuild() { mRebuild.request(); }

// Both lists hold the strings in the order rebuild puts them: 0 is the load error, 1 the status, 5
// the failure and 6 the import error. A change to that order must be made here as well.
void OrderStatusScreen::sayChanges(const QStringList &before, const QStringList &now) {
    // The first build is heard through the focus, which lands on the status.
    if (before.isEmpty())
        return;
    const QWidget *focused = QApplication::focusWidget();
    const bool onStatus = focused && focused->objectName() == QLatin1String("orderStatusLabel");
    // The load error, the status (heard anyway where the focus stays on it), the failure.
    for (const int i : {0, 1, 5}) {
        // An empty text means the message has gone, which is not announced.
        if (now.value(i).isEmpty() || now.value(i) == before.value(i) || (i == 1 && onStatus))
            continue;
        ScreenReader::announce(this, now.value(i));
    }
    // Drops the "!" that rebuild puts in front: "!No access" is spoken as "No access", and an
    // error without text, a bare "!", is not spoken.
    const QString importError = now.value(6).mid(1);
    if (!importError.isEmpty() && now.value(6) != before.value(6))
        ScreenReader::announce(this, QStringLiteral("Не удалось добавить подписку в VPN. ") + importError);
}

void OrderStatusScreen::rebuild() {
    const OrderStatusModel &m = *mModel;
    // Set before the comparison below because a running refresh is not part of the list: after the
    // early return the button would keep its old look. The transparent colour hides the icon under
    // the spinner.
    mRefresh->setColor(m.manualRefreshRunning() ? KitColorRef(Qt::transparent) : KitColorRef(KitColor::TextPrimary));
    mRefreshSpinner->setVisible(m.manualRefreshRunning());

    // A poll that changed nothing the page shows builds nothing: every few seconds the page's
    // controls would go, and the keyboard's focus and a screen reader's place with them.
    const auto &shownDetails = m.details();
    // The coordinator's flag also covers a payment started from this page, so that one is taken
    // out: our own payment shows the button as loading, another one disables it.
    const bool otherPaymentRuns = PurchaseCoordinator::resumeRunning() && !mResumeRunning;
    // Everything that can change in the column must have its place in this list, or a change to it
    // would build nothing. The flags join into one string of six digits: with only the VPN offer
    // and a running hand-off it is "100010". The "!" tells an import error with an empty text from
    // no error.
    const QStringList shown = {m.loadError().value_or(QString()),
                               m.statusLabel(),
                               m.offersOpenVpn() ? shownDetails->subscriptionUrl.value_or(QString()) : QString(),
                               AuthStateNotifier::instance().snapshot().email.value_or(QString()),
                               QString::number(m.offersOpenVpn()) + QString::number(m.showsSlowBanner()) +
                                   QString::number(m.offersPayAgain()) + QString::number(mResumeRunning) +
                                   QString::number(m.handOffRunning()) + QString::number(otherPaymentRuns),
                               m.failureText().value_or(QString()),
                               m.importError() ? QStringLiteral("!") + *m.importError() : QString()};
    if (shown == mShown && mColumn->count() > 0)
        return;
    const QStringList before = mShown;
    mShown = shown;

    // Must run before the old widgets go, since it asks whether the focus is on the status label.
    sayChanges(before, shown);
    // Made while the old widgets still exist and kept to the end of the method, when the new ones
    // are in place.
    const RebuildFocus keepFocus(mColumn->parentWidget());
    deleteLayoutWidgets(mColumn);
    // Removes what is left in the layout, such as spacings and the stretch; otherwise they would
    // pile up with each rebuild. takeAt gives up ownership, so the item is deleted here.
    while (mColumn->count() > 0)
        delete mColumn->takeAt(0);
    const auto &details = m.details();

    if (m.loadError()) {
        auto *error = new KitLabel(*m.loadError(), KitLabel::style(FontRole::Text, 14, QFont::Normal, KitColor::WarningText));
        error->setObjectName(QStringLiteral("orderStatusLoadError"));
        error->setWordWrap(true);
        mColumn->addWidget(error);
    }
    auto *label = new KitLabel(m.statusLabel(), KitLabel::style(FontRole::Display, 22, QFont::Bold, KitColor::TextPrimary));
    label->setObjectName(QStringLiteral("orderStatusLabel"));
    // The status is what this page is for: a Tab stop, where the focus lands when it opens.
    label->setFocusPolicy(Qt::TabFocus);
    mColumn->addWidget(label);
    mColumn->addSpacing(8);
    auto *id = new KitLabel(QStringLiteral("Заказ ") + mOrderId,
                            KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary));
    id->setObjectName(QStringLiteral("orderStatusId"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mColumn->addWidget(id);

    const bool active = m.offersOpenVpn();
    if (active) {
        mColumn->addSpacing(16);
        // details is dereferenced only under offersOpenVpn, here and in the list above; that
        // condition has to go on implying that details are present.
        mColumn->addWidget(new PostPurchaseSuccessCard(details->subscriptionUrl, false));
    }
    if (m.showsSlowBanner()) {
        mColumn->addSpacing(16);
        mColumn->addWidget(new SlowModeBanner);
    }
    if (const auto failure = m.failureText()) {
        mColumn->addSpacing(12);
        auto *text = new KitLabel(*failure, KitLabel::style(FontRole::Text, 14, QFont::Normal, KitColor::WarningText));
        text->setObjectName(QStringLiteral("orderStatusFailure"));
        text->setWordWrap(true);
        mColumn->addWidget(text);
    }
    if (m.offersPayAgain()) {
        mColumn->addSpacing(20);
        auto *pay = new KitButton(QStringLiteral("Оплатить снова"), KitButton::Variant::Filled);
        pay->setObjectName(QStringLiteral("orderStatusPayAgain"));
        // Loading, it takes no press and keeps the focus (disabled, it would drop it). While the
        // payment that opened this page still runs (until the page closes), another cannot start:
        // the button says so rather than doing nothing.
        pay->setLoading(mResumeRunning);
        pay->setEnabled(!otherPaymentRuns);
        connect(pay, &KitButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("OrderStatusScreen.resumePayment"), resumePayment()); });
        mColumn->addWidget(pay);
    }
    if (m.importError()) {
        mColumn->addSpacing(16);
        auto *box = new OrderTintBox(KitColor::WarningSoft, 1, std::nullopt, 0, 8);
        box->setObjectName(QStringLiteral("orderStatusImportError"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(0);
        auto *title = new KitLabel(QStringLiteral("Не удалось добавить подписку в VPN"),
                                   KitLabel::style(FontRole::Text, 14, QFont::DemiBold, KitColor::WarningText));
        column->addWidget(title);
        column->addSpacing(4);
        auto *text = new KitLabel(*m.importError(), KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextPrimary));
        text->setObjectName(QStringLiteral("orderStatusImportErrorText"));
        text->setWordWrap(true);
        column->addWidget(text);
        column->addSpacing(8);
        auto *retry = new KitButton(QStringLiteral("Попробовать снова"), KitButton::Variant::Outlined);
        retry->setObjectName(QStringLiteral("orderStatusRetryImport"));
        // The hand-off state is among the flags compared above, so its start and end each remake
        // this button.
        retry->setLoading(m.handOffRunning());
        connect(retry, &KitButton::clicked, this, [this] {
            runGuarded(this, QStringLiteral("OrderStatusScreen.retryImport"), mModel->retryImport());
        });
        column->addWidget(retry);
        mColumn->addWidget(box);
    }
    if (active) {
        mColumn->addSpacing(12);
        auto *open = new KitButton(QStringLiteral("Открыть VPN"), KitButton::Variant::Filled);
        open->setObjectName(QStringLiteral("orderStatusOpenVpn"));
        connect(open, &KitButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("OrderStatusScreen.openVpn"), mModel->openVpn()); });
        mColumn->addWidget(open);
    }
    mColumn->addSpacing(16);
    auto *help = new KitButton(QStringLiteral("Помощь по заказу"), KitButton::Variant::Outlined);
    help->setObjectName(QStringLiteral("orderStatusHelp"));
    connect(help, &KitButton::clicked, this,
            [this] { openSupport(); });
    mColumn->addWidget(help);
    // Takes up the spare height, so the widgets stay together at the top of a tall page.
    mColumn->addStretch(1);
}

QCoro::Task<> OrderStatusScreen::resumePayment() {
    if (mResumeRunning)
        co_return;
    // Raised before the first wait, so a second press during the cache read returns at the test
    // above.
    mResumeRunning = true;
    scheduleRebuild();
    // The page can be deleted during either wait. After each one self is tested before any member
    // is touched, and the order id is copied into the coroutine for the same reason.
    QPointer<OrderStatusScreen> self(this);
    const QString orderId = mOrderId;
    std::optional<QList<CheckoutPayLink>> cached = co_await PurchasePayLinksCache::read(orderId);
    if (!self || !isMounted(this)) {
        // The page is alive but no longer mounted: the flag is lowered so that it does not block a
        // later payment, and no payment starts.
        if (self)
            mResumeRunning = false;
        co_return;
    }
    // An empty cached list counts as no cache: the links then come from the model's order data.
    QList<CheckoutPayLink> links = cached && !cached->isEmpty() ? *cached : mModel->payLinksFromJson();
    try {
        co_await PurchaseCoordinator::resumePayment(this, orderId, links);
    } catch (...) {
        // A failed payment restores the page just as a finished one does, then the exception goes
        // on to runGuarded in the button's handler.
        if (self) {
            mResumeRunning = false;
            scheduleRebuild();
            if (isMounted(this))
                mModel->onResumed();
        }
        throw;
    }
    if (!self)
        co_return;
    mResumeRunning = false;
    scheduleRebuild();
    // The order may have changed during the payment, so the model is told at once instead of
    // waiting for its next poll.
    if (isMounted(this))
        mModel->onResumed();
}

void OrderStatusScreen::openSupport() {
    SupportOpenIntent intent;
    intent.orderId = mOrderId;
    intent.source = QStringLiteral("purchase_status");
    intent.createTicketIfMissing = true;
    AppShellService::instance().openSupport(std::move(intent));
}

void OrderStatusScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The colour is read at each paint, so a theme change needs no more than the repaint asked for
    // in the constructor.
    p.fillRect(rect(), AppPalette::of(this).background);
}


#include "moc_order_status_screen.cpp"
