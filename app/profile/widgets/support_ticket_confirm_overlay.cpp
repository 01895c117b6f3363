/*
 * Asks the user, above the rest of the window, whether a finished support ticket may be closed.
 * Changes in the listener, the answer queue and the shell's tab, as well as the timers, all lead
 * to sync(), which filters the tickets and lets switchTo show the first one left. An answer
 * travels from the prompt through choose() to the answer queue, while putting it off hides the
 * ticket for kAskAgainMs. One application-wide event filter serves both states: with a prompt up
 * it blocks the window's other input, otherwise it notes the last input so that a new question
 * waits for a pause.
 */
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "support/support_confirm_answer_queue.h"
#include "support/support_log.h"
#include "haptics/app_haptics.h"
#include "navigation/app_shell_service.h"
#include "theme/app_curves.h"
#include "theme/app_motion.h"
#include "theme/app_palette.h"
#include "utils/errors.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/root_overlay.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "net/user_failure_text.h"

#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsEffect>

#include <algorithm>

namespace {

constexpr int kConfirmSideInset = 24;
constexpr int kConfirmCardPadding = 24;
constexpr qreal kConfirmCardRadius = 24;
constexpr qreal kConfirmButtonRadius = 14;
constexpr qreal kConfirmBadgeRadius = 20;

// A text style in a fixed colour: the card is dark in both themes.
KitTextStyle confirmFixedStyle(qreal size, int weight, QColor colour, std::optional<qreal> lineHeight = std::nullopt) {
    // Captures by value, because the returned style outlives the arguments.
    return [=](const AppPalette &) {
        return TextStyle{AppTypography::font(FontRole::Text, size, weight), lineHeight, colour};
    };
}

// "Ожидает ответа: N" on a pill of the accent at 15 %.
class SupportConfirmBadge : public KitLabel {
public:
    SupportConfirmBadge() : KitLabel(QString(), KitLabel::style(FontRole::Text, 13, 500, KitColor::Accent)) {
        setObjectName(QStringLiteral("supportConfirmBadge"));
        setContentsMargins(12, 6, 12, 6);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            // The inner scope ends this painter before KitLabel opens its own: Qt does not allow
            // two active painters on one widget.
            QPainter p(this);
            paintRoundedRect(p, rect(), kConfirmBadgeRadius, withOpacity(AppPalette::of(this).accent, 0.15));
        }
        KitLabel::paintEvent(event);
    }
};

// Scales the prompt about its centre and fades it, for the switch between tickets.
class SupportConfirmSwitchEffect : public QGraphicsEffect {
public:
    explicit SupportConfirmSwitchEffect(QObject *parent) : QGraphicsEffect(parent) {}

    void setAmount(qreal amount) {
        mAmount = std::clamp(amount, 0.0, 1.0);
        update();
    }

protected:
    void draw(QPainter *painter) override {
        // At full size the source is drawn directly, with no detour through a scaled pixmap.
        if (mAmount >= 1.0) {
            drawSource(painter);
            return;
        }
        // Nothing is painted, yet the prompt counts as visible to Qt and can already hold the
        // focus.
        if (mAmount <= 0.0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * mAmount);
        // Scales about the centre; the call written last applies first. With the centre at x 200
        // and an amount of 0.5, x 100 becomes -100, then -50, then 150.
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.scale(mAmount, mAmount);
        t.translate(-centre.x(), -centre.y());
        // The second argument combines this with the painter's present transform; replacing it
        // would lose the widget's position.
        painter->setWorldTransform(t, true);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal mAmount = 1.0;
};

// Finds the prompt's switch effect or installs one. Null gives null, so applySwitch can pass a
// prompt that is not there.
SupportConfirmSwitchEffect *confirmSwitchEffect(QWidget *prompt) {
    if (!prompt)
        return nullptr;
    auto *effect = dynamic_cast<SupportConfirmSwitchEffect *>(prompt->graphicsEffect());
    if (!effect) {
        effect = new SupportConfirmSwitchEffect(prompt);
        // The widget takes ownership of the effect and deletes the one it had before.
        prompt->setGraphicsEffect(effect);
    }
    return effect;
}

KitButton *confirmButton(const QString &text, const QString &objectName, KitColorRef fill) {
    auto *button = new KitButton(text, KitButton::Variant::Filled);
    button->setObjectName(objectName);
    button->setCornerRadius(kConfirmButtonRadius);
    button->setFillColor(fill);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// A key or a click of the user's (not the pointer passing over).
bool isUserAction(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel ||
           type == QEvent::TouchBegin;
}

// Picks the events the layer's filter deals with; painting, focus and layout events must pass
// untouched. ShortcutOverride is among them because Qt sends it ahead of the key press, and a
// widget beneath could claim the key with it.
bool isConfirmInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- SupportTicketConfirmPrompt ---

SupportTicketConfirmPrompt::SupportTicketConfirmPrompt(const SupportTicketAwaitingConfirm &ticket, QWidget *parent)
    : QWidget(parent), mTicket(ticket), mCard(new QWidget), mBadge(new SupportConfirmBadge),
      mTitle(new KitLabel(QStringLiteral("Ваш вопрос решен?"), confirmFixedStyle(20, 700, QColor::fromRgba(kCardText)))),
      mProvider(new KitLabel(QString(), KitLabel::style(FontRole::Text, 15, 500, KitColor::Accent))),
      mMessage(new KitLabel(QStringLiteral("Специалист завершил работу над вашим обращением. Если вас всё устроило — "
                                           "закройте тикет. Если проблема осталась, вы сможете продолжить диалог."),
                            confirmFixedStyle(14, 400, withOpacity(QColor::fromRgba(kCardText), 0.82), 1.45))),
      mClose(confirmButton(QStringLiteral("Закрыть тикет"), QStringLiteral("supportConfirmClose"), KitColor::Accent)),
      mRemains(confirmButton(QStringLiteral("Проблема осталась"), QStringLiteral("supportConfirmRemains"),
                             QColor::fromRgba(kRemainsFill))),
      mLater(new KitButton(QStringLiteral("Позже"), KitButton::Variant::Text)) {
    setObjectName(QStringLiteral("supportConfirmPrompt"));
    // A click on the dimming leaves the focus on the answer it was on (a click focus here would
    // take it off the buttons, onto nothing Tab or Enter can use).
    setFocusPolicy(Qt::NoFocus);
    // Read as a dialog, by its title, as the focus comes into it.
    KitAccessibleContainers::setRole(this, QAccessible::Dialog);
    setAccessibleName(mTitle->plainText());
    setAccessibleDescription(mMessage->plainText());
    repaintOnThemeChange(this);
    mCard->setObjectName(QStringLiteral("supportConfirmCard"));
    mTitle->setObjectName(QStringLiteral("supportConfirmTitle"));
    mProvider->setObjectName(QStringLiteral("supportConfirmProvider"));
    mMessage->setObjectName(QStringLiteral("supportConfirmMessage"));
    for (KitLabel *label : {mTitle, mProvider, mMessage}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }

    auto *check = new KitIcon(0, 36, KitColor::Accent);
    check->setObjectName(QStringLiteral("supportConfirmCheck"));
    check->setMaterialIcon(AppIcon::Material::TaskAlt);
    check->setBackdrop(KitColor::Accent, 0.12, 14);

    auto *column = new QVBoxLayout(mCard);
    column->setContentsMargins(kConfirmCardPadding, kConfirmCardPadding, kConfirmCardPadding, kConfirmCardPadding);
    column->setSpacing(0);
    // setWaitingCount relies on this order: the badge is item 0 of the column and the gap below it
    // item 1.
    column->addWidget(mBadge, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(check, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(mTitle);
    column->addSpacing(8);
    column->addWidget(mProvider);
    column->addSpacing(16);
    column->addWidget(mMessage);
    column->addSpacing(24);
    column->addWidget(mClose);
    column->addSpacing(10);
    column->addWidget(mRemains);
    column->addSpacing(6);
    mLater->setObjectName(QStringLiteral("supportConfirmLater"));
    mLater->setLabelColor(KitColor::Accent);
    mLater->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(mLater);
    // Needs the finished column. It starts the prompt with the badge hidden and its gap closed.
    setWaitingCount(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kConfirmSideInset, 0, kConfirmSideInset, 0);
    outer->setSpacing(0);
    // Equal stretches above and below keep the card in the middle of the height.
    outer->addStretch(1);
    outer->addWidget(mCard);
    outer->addStretch(1);

    connect(mClose, &QAbstractButton::clicked, this, [this] { emit choiceMade(true); });
    connect(mRemains, &QAbstractButton::clicked, this, [this] { emit choiceMade(false); });
    connect(mLater, &QAbstractButton::clicked, this, &SupportTicketConfirmPrompt::putOffRequested);
}

// While the layer blocks, its filter takes Escape before it gets here; this covers a prompt
// without that filter.
void SupportTicketConfirmPrompt::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        emit putOffRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The count includes the ticket on show, so the badge appears from 2 on: a count of 1 hides it and
// sets the gap to 0, a count of 3 shows it with a gap of 16.
void SupportTicketConfirmPrompt::setWaitingCount(int count) {
    mBadge->setText(QStringLiteral("Ожидает ответа: ") + QString::number(count));
    const bool shown = count >= 2;
    mBadge->setVisible(shown);
    // The badge's 16 of space below it goes with it.
    auto *column = static_cast<QVBoxLayout *>(mCard->layout());
    if (QSpacerItem *gap = column->itemAt(1)->spacerItem())
        gap->changeSize(0, shown ? 16 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's changed size takes effect only once its layout is invalidated.
    column->invalidate();
}

void SupportTicketConfirmPrompt::setProviderTitle(const QString &title) { mProvider->setText(title); }

// Both answers are disabled while one is being sent, and only the chosen one shows as loading. The
// later button stays enabled, but the layer ignores it during that time.
void SupportTicketConfirmPrompt::setBusy(bool busy, bool solvedRunning) {
    mClose->setEnabled(!busy);
    mRemains->setEnabled(!busy);
    mClose->setLoading(busy && solvedRunning);
    mRemains->setLoading(busy && !solvedRunning);
}

void SupportTicketConfirmPrompt::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Centres the card and caps its width at kMaxCardWidth, rounding the side up so that the cap
    // holds. A prompt 101 wider than the cap gets sides of 51 and a card 1 under it; up to 48
    // wider, the sides stay at 24.
    const int side = std::max(kConfirmSideInset, (width() - kMaxCardWidth + 1) / 2);
    layout()->setContentsMargins(side, 0, side, 0);
}

void SupportTicketConfirmPrompt::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).scrim);
    // The prompt paints the card's surface itself, beneath the child widgets: first the dimming,
    // then the shadow, then the fill that covers the shadow's middle.
    const QRectF card = mCard->geometry();
    paintSoftShadow(p, card, kConfirmCardRadius, withOpacity(Qt::black, 0.25), QPointF(0, 10), 30);
    paintRoundedRect(p, card, kConfirmCardRadius, QColor::fromRgba(kCardFill));
}

bool SupportTicketConfirmPrompt::focusNextPrevChild(bool next) {
    // Focus stays on the prompt: nothing beneath it can be reached.
    QList<QWidget *> buttons;
    // The list order is the Tab order. While an answer is being sent only the later button is left
    // in it.
    for (QWidget *b : {static_cast<QWidget *>(mClose), static_cast<QWidget *>(mRemains), static_cast<QWidget *>(mLater)})
        if (b->isEnabled() && b->isVisible())
            buttons << b;
    if (buttons.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    const qsizetype at = buttons.indexOf(QApplication::focusWidget());
    // Wraps at both ends: with three buttons, going back from the first gives (0 + 2) % 3 = 2, the
    // last. Focus that is on none of them goes to the first.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : buttons.size() - 1)) % buttons.size();
    buttons[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // True tells Qt that the move is done, so it does not look for a widget outside the prompt.
    return true;
}

// --- SupportTicketConfirmLayer ---

SupportTicketConfirmLayer::SupportTicketConfirmLayer(QWidget *parent)
    : QWidget(parent), mSwitch(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("supportTicketConfirmLayer"));
    // Without a prompt the layer lets the mouse through to the page; setBlocking turns this over.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mSwitch->setDuration(kSwitchMs);
    mSwitch->setStartValue(0.0);
    mSwitch->setEndValue(1.0);
    connect(mSwitch, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applySwitch(v.toReal()); });
    connect(mSwitch, &QVariantAnimation::finished, this, &SupportTicketConfirmLayer::finishSwitch);

    SupportUserTicketsListener &listener = SupportUserTicketsListener::instance();
    listener.ensureStarted();
    mList = &listener.awaitingConfirm();
    connect(mList, &ObservableBase::changed, this, &SupportTicketConfirmLayer::sync);
    SupportConfirmAnswerQueue &kept = SupportConfirmAnswerQueue::instance();
    connect(&kept, &SupportConfirmAnswerQueue::changed, this, &SupportTicketConfirmLayer::sync);
    connect(&kept, &SupportConfirmAnswerQueue::sent, this, &SupportTicketConfirmLayer::onKeptAnswerSent);
    // Started after the connections, so that no answer sent from here on goes unnoticed.
    kept.start();
    // The user's keys and clicks, to wait for a pause before asking.
    qApp->installEventFilter(this);
    connect(&AppShellService::instance().tab(), &ObservableBase::changed, this, &SupportTicketConfirmLayer::sync);
    // A sheet or dialog the App opens by itself after the question took the focus into it: the
    // question under it would eat every key, so it steps aside and asks once the sheet is gone.
    mFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!mPrompt || mBusy || !now || now->window() != window() || mPrompt->isAncestorOf(now) || !modalOpen())
            return;
        mFocusBefore = nullptr;
        switchTo(std::nullopt);
        // Called for its side effect: with the modal still open it arms the timer that runs sync()
        // again.
        userBusy();
    });
    // Picks up the tickets that were published before the connections were made.
    sync();
}

SupportTicketConfirmLayer::~SupportTicketConfirmLayer() {
    // The timers, the focus watch and the event filter all reach into the layer, so they are ended
    // before its members go.
    disconnect(mFocusWatch);
    AppClock::cancel(mAskAgain);
    AppClock::cancel(mAskWhenIdle);
    qApp->removeEventFilter(this);
}

// Falls back to the id itself when there is no catalogue or the provider is not in it.
QString SupportTicketConfirmLayer::providerTitle(const QObject *context, const QString &providerId) {
    if (CatalogController *catalog = CatalogScope::maybeOf(context)) {
        for (const CatalogProvider &provider : catalog->providers())
            if (provider.id == providerId)
                return provider.name;
    }
    return providerId;
}

void SupportTicketConfirmLayer::sync() {
    // A copy, so the loops below do not depend on the observable staying unchanged.
    const SupportTicketsAwaitingConfirm listed = mList ? mList->value() : SupportTicketsAwaitingConfirm();
    // What the listener no longer lists needs neither a later question nor an answer.
    QSet<QString> ids;
    for (const SupportTicketAwaitingConfirm &ticket : listed)
        ids.insert(ticket.ticketId);
    mPutOffUntil.removeIf([&ids](const auto &entry) { return !ids.contains(entry.key()); });
    const SupportConfirmAnswerQueue &kept = SupportConfirmAnswerQueue::instance();
    mTickets.clear();
    // Leaves out tickets put off for now and those whose answer the queue still keeps. Of A, B and
    // C, with A put off and B kept, only C is asked about.
    for (const SupportTicketAwaitingConfirm &ticket : listed)
        if (!mPutOffUntil.contains(ticket.ticketId) && !kept.isKept(ticket.ticketId))
            mTickets.append(ticket);
    if (mTickets.isEmpty()) {
        if (mPrompt)
            switchTo(std::nullopt);
        return;
    }
    // A prompt already shown moves on at once; a new one waits for a pause.
    if (!mPrompt && userBusy())
        return;
    const SupportTicketAwaitingConfirm &first = mTickets.first();
    // The same ticket keeps its prompt, and with it the focus and any switch in progress; only its
    // data and texts are renewed.
    if (mPrompt && mPrompt->ticket().ticketId == first.ticketId) {
        mPrompt->setTicket(first);
        refreshTexts();
        return;
    }
    switchTo(first);
}

void SupportTicketConfirmLayer::switchTo(std::optional<SupportTicketAwaitingConfirm> ticket) {
    // A switch still running ends at once; the new one starts from its end.
    if (mSwitch->state() == QAbstractAnimation::Running) {
        // An animation stopped before its end does not emit finished, so finishSwitch is called by
        // hand.
        mSwitch->stop();
        finishSwitch();
    }
    mOutgoing = mPrompt;
    mPrompt = nullptr;
    if (mOutgoing) {
        // The leaving prompt stays visible while it fades, but must take no more clicks.
        mOutgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
        confirmSwitchEffect(mOutgoing);
    }
    if (ticket) {
        auto *prompt = new SupportTicketConfirmPrompt(*ticket, this);
        // The layer has no layout, so the size is set here and again in resizeEvent.
        prompt->setGeometry(rect());
        connect(prompt, &SupportTicketConfirmPrompt::choiceMade, this, &SupportTicketConfirmLayer::choose);
        connect(prompt, &SupportTicketConfirmPrompt::putOffRequested, this, &SupportTicketConfirmLayer::putOff);
        // Set before refreshTexts, which works on mPrompt.
        mPrompt = prompt;
        refreshTexts();
        // A ticket that comes up while an answer is still being sent starts out disabled. With
        // mBusy false the second argument changes nothing.
        prompt->setBusy(mBusy, true);
        // Set before show(), or the prompt could flash at full size before the switch starts.
        confirmSwitchEffect(prompt)->setAmount(0);
        prompt->show();
    }
    // Comes after show(), because the later button can take the focus at once only when it is
    // visible.
    setBlocking(mPrompt != nullptr);
    watchCatalog();
    if (AppMotion::animationsDisabled()) {
        // Leads straight to the end state: the old prompt is deleted, and the new one loses the
        // effect that hid it at amount 0.
        finishSwitch();
        return;
    }
    applySwitch(0);
    mSwitch->start();
}

void SupportTicketConfirmLayer::applySwitch(qreal progress) {
    // The outgoing prompt runs the same curve backwards, so both have the same size halfway
    // through.
    if (auto *in = confirmSwitchEffect(mPrompt))
        in->setAmount(AppCurves::easeOutCubic(progress));
    if (auto *out = confirmSwitchEffect(mOutgoing))
        out->setAmount(AppCurves::easeOutCubic(1.0 - progress));
}

void SupportTicketConfirmLayer::finishSwitch() {
    // The QPointer turns null with the delete, and deleting null does nothing, so a repeated call
    // does no harm.
    delete mOutgoing.data();
    // Qt deletes the effect with this, and the prompt paints directly again; the next switch
    // installs a new one.
    if (mPrompt)
        mPrompt->setGraphicsEffect(nullptr);
}

void SupportTicketConfirmLayer::refreshTexts() {
    if (!mPrompt)
        return;
    mPrompt->setWaitingCount(int(mTickets.size()));
    mPrompt->setProviderTitle(providerTitle(this, mPrompt->ticket().providerId));
}

void SupportTicketConfirmLayer::watchCatalog() {
    // The provider's title follows the catalogue while a prompt shows.
    CatalogController *catalog = mPrompt ? CatalogScope::maybeOf(this) : nullptr;
    // The catalogue is already the watched one, so its connection stays and no second one is
    // added.
    if (catalog == mCatalog)
        return;
    // Runs also when the prompt has gone: catalog is null then, and the old connection is dropped
    // without a new one.
    disconnect(mCatalogChanged);
    mCatalog = catalog;
    if (catalog)
        mCatalogChanged = connect(catalog, &CatalogController::changed, this, &SupportTicketConfirmLayer::refreshTexts);
}

bool SupportTicketConfirmLayer::modalOpen() const {
    // Covers Qt's own modal windows. The loop below finds the sheets, dialogs and menus that this
    // window's navigators hold as routes on top of a page.
    if (QApplication::activeModalWidget())
        return true;
    for (const Navigator *navigator : window()->findChildren<Navigator *>()) {
        const NavRoute top = navigator->currentRoute();
        if (top.kind != RouteKind::Page && top.widget && top.widget->isVisible())
            return true;
    }
    return false;
}

// Tells whether a new question has to wait, and if so arms the timer that runs sync() again. The
// earlier timer is cancelled first, so only one is ever pending.
bool SupportTicketConfirmLayer::userBusy() {
    AppClock::cancel(mAskWhenIdle);
    mAskWhenIdle.reset();
    // Never over a sheet, dialog or menu: it would take the focus from what the user is
    // answering there. Looked at again after a pause.
    if (modalOpen()) {
        mAskWhenIdle = AppClock::singleShot(kIdleBeforeAskMs, this, [this] { sync(); });
        return true;
    }
    // Without noted input, or on the support tab, there is no pause to wait for; the modal test
    // above holds there too.
    if (!mLastInputMs || AppShellService::instance().tab().value() == AppShellService::SupportTab)
        return false;
    const qint64 idleFor = AppClock::nowMs() - *mLastInputMs;
    if (idleFor >= kIdleBeforeAskMs)
        return false;
    // Waits only for the rest of the pause: with input 400 ms ago, that is kIdleBeforeAskMs less
    // 400. Input in the meantime makes the next sync() wait once more.
    mAskWhenIdle = AppClock::singleShot(kIdleBeforeAskMs - idleFor, this, [this] { sync(); });
    return true;
}

void SupportTicketConfirmLayer::setBlocking(bool blocking) {
    // Stands before the test for an unchanged state, since a move from one ticket to the next
    // stays blocking but still has to bring the focus to the new prompt.
    if (blocking && mPrompt && !mPrompt->isAncestorOf(QApplication::focusWidget())) {
        QWidget *focused = QApplication::focusWidget();
        // Focus on the outgoing prompt is not remembered, as that prompt is about to be deleted;
        // the page's widget from before the first question is kept.
        if (!isAncestorOf(focused))
            mFocusBefore = focused;
        // The answer that changes nothing: an Enter meant for the page beneath closes no ticket.
        mPrompt->laterButton()->setFocus(Qt::OtherFocusReason);
    }
    if (blocking == mBlocking)
        return;
    mBlocking = blocking;
    setAttribute(Qt::WA_TransparentForMouseEvents, !blocking);
    if (blocking)
        return;
    // The focus goes back only if it is still inside the layer; if it has moved elsewhere, it is
    // left there.
    if (mFocusBefore && isAncestorOf(QApplication::focusWidget()))
        mFocusBefore->setFocus(Qt::OtherFocusReason);
    mFocusBefore = nullptr;
}

bool SupportTicketConfirmLayer::eventFilter(QObject *watched, QEvent *event) {
    // While a prompt shows, nothing else in this window takes input; transient bars of the
    // window's overlay (a failure's message) stay usable.
    if (!isConfirmInputEvent(event->type()))
        return false;
    if (!mBlocking) {
        // An application filter sees the events of every object, so input to other windows and to
        // objects that are not widgets is left out.
        if (isUserAction(event->type()) && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window())
            mLastInputMs = AppClock::nowMs();
        return false;
    }
    // Escape puts the question off wherever the focus was left.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window()) {
        // Does nothing while an answer is being sent, but Escape is swallowed even then and does
        // not reach the page.
        putOff();
        return true;
    }
    // A shortcut goes to its shortcut object: it counts as input of the widget that owns it.
    QWidget *target = watched->isWidgetType()                  ? static_cast<QWidget *>(watched)
                      : event->type() == QEvent::Shortcut ? qobject_cast<QWidget *>(watched->parent())
                                                            : nullptr;
    // Events for the native window object have to pass here: Qt delivers them to it first and only
    // then to the widget, where the tests below apply.
    if (!target || target->window() != window())
        return false;
    if (mPrompt && (target == mPrompt || mPrompt->isAncestorOf(target)))
        return false;
    if (RootOverlay *overlay = RootOverlay::maybeOf(this); overlay && (target == overlay || overlay->isAncestorOf(target)))
        return false;
    // True swallows the event, so the page beneath never sees it.
    return true;
}

void SupportTicketConfirmLayer::resizeEvent(QResizeEvent *) {
    for (QWidget *prompt : {static_cast<QWidget *>(mPrompt.data()), static_cast<QWidget *>(mOutgoing.data())})
        if (prompt)
            prompt->setGeometry(rect());
}

void SupportTicketConfirmLayer::setBusy(bool busy, bool solved) {
    mBusy = busy;
    // The prompt can vanish while its answer is on the way, when the listener drops the ticket.
    if (mPrompt)
        mPrompt->setBusy(busy, solved);
}

void SupportTicketConfirmLayer::choose(bool solved) {
    // One answer at a time: the other button (or the same one again) waits for this one.
    if (mBusy || !mPrompt)
        return;
    // Copied now, because the prompt on show may be another one by the time the answer is through.
    const QString ticketId = mPrompt->ticket().ticketId;
    setBusy(true, solved);
    runGuarded(
        this, QStringLiteral("SupportTicketConfirmLayer.submitConfirmChoice"), submitChoice(solved, ticketId),
        [this](bool sent) {
            setBusy(false);
            // False means that the queue keeps the answer to send it later; sync() then hides the
            // ticket through isKept, and the user is told it is queued.
            if (!sent)
                MessageBar::show(this, QString::fromUtf8(kQueuedMessage));
        },
        [this](const std::exception &e) {
            // Frees the buttons again, so the user can repeat the answer on the same prompt.
            setBusy(false);
            MessageBar::show(this, QStringLiteral("Не удалось отправить: ") +
                                       userFailureText(e, QStringLiteral("попробуйте ещё раз.")));
        });
}

void SupportTicketConfirmLayer::putOff() {
    if (!mPrompt || mBusy)
        return;
    // Stores the moment the ticket may be asked about again. sync() skips it until the timer
    // removes the entry, and so goes on to the next ticket or closes the prompt.
    mPutOffUntil.insert(mPrompt->ticket().ticketId, AppClock::nowMs() + kAskAgainMs);
    armAskAgain();
    sync();
}

// One timer serves all put-off tickets, set for the earliest. With entries due at 5000 and 8000
// and the clock at 3000, it fires after 2000, removes the first and is armed again for the second.
void SupportTicketConfirmLayer::armAskAgain() {
    AppClock::cancel(mAskAgain);
    mAskAgain.reset();
    if (mPutOffUntil.isEmpty())
        return;
    qint64 next = std::numeric_limits<qint64>::max();
    for (const qint64 until : std::as_const(mPutOffUntil))
        next = std::min(next, until);
    // An entry already overdue would give a negative delay, so it is raised to 0.
    mAskAgain = AppClock::singleShot(std::max<qint64>(0, next - AppClock::nowMs()), this, [this] {
        const qint64 now = AppClock::nowMs();
        mPutOffUntil.removeIf([now](const auto &entry) { return entry.value() <= now; });
        // Armed again before sync(), so the tickets still put off keep their timer whatever sync()
        // decides.
        armAskAgain();
        sync();
    });
}

void SupportTicketConfirmLayer::onKeptAnswerSent(const QString &ticketId) {
    // Hidden until the listener drops the ticket; asked again should it stay.
    mPutOffUntil.insert(ticketId, AppClock::nowMs() + kAskAgainMs);
    armAskAgain();
    sync();
}

// Plays the haptic to its end, makes sure the layer is still there and then submits. The id is
// taken by value because it has to last across the waits. The result is what choose() receives as
// sent.
QCoro::Task<bool> SupportTicketConfirmLayer::submitChoice(bool solved, QString ticketId) {
    WidgetGuard guard(this);
    if (solved)
        co_await AppHaptics::uiPrimaryTap();
    else
        co_await AppHaptics::uiSecondaryTap();
    guard.check();
    co_return co_await SupportConfirmAnswerQueue::instance().submitOrKeep(solved, ticketId);
}

#include "moc_support_ticket_confirm_overlay.cpp"
