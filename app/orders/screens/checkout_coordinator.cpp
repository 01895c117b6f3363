/*
 * Takes a purchase from the account check through order creation, link choice and payment to the
 * order's status page. startPurchase and resumePayment are the two ways in, each behind its own
 * running flag, and both lead to chooseLinkAndPay. The creation request runs as a job under a
 * progress page; its value comes back through a shared holder, its failure or cancel through the
 * page's closing result. The calling page can be destroyed during a co_await, so it is held in a
 * QPointer and tested with checkoutContextMounted after the waits.
 */
#include "orders/screens/checkout_coordinator.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/account_gate.h"
#include "net/api_client.h"
#include "orders/order_service.h"
#include "orders/purchase_caches.h"
#include "orders/purchase_push_token.h"
#include "orders/screens/order_status_screen.h"
#include "orders/screens/payment_web_view_screen.h"
#include "orders/widgets/payment_method_sheet.h"
#include "reset_registry.h"
#include "theme/app_palette.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <exception>

namespace {

// Process-wide state of the checkout, kept outside the coordinator: the running flags hold off a
// second flow of the same kind, and an empty statusPage means the built-in screen.
struct CheckoutFlags {
    bool purchaseRunning = false;
    bool resumeRunning = false;
    CheckoutCoordinator::StatusPageFactory statusPage;
};

// Created at first use. The registered reset puts back a default CheckoutFlags, which clears the
// running flags and drops an installed status page factory.
CheckoutFlags &checkoutFlags() {
    static CheckoutFlags flags;
    PELORA_REGISTER_RESET("CheckoutCoordinator", [] { flags = CheckoutFlags(); });
    return flags;
}

// Clears a running flag however the flow ends.
struct CheckoutFlagReset {
    // A pointer to member, so one guard type serves both flags; the flags are looked up again at
    // destruction.
    bool CheckoutFlags::*flag;
    ~CheckoutFlagReset() { checkoutFlags().*flag = false; }
};

// False both for a destroyed widget, whose QPointer is null, and for one that still exists but is
// not mounted.
bool checkoutContextMounted(const QPointer<QWidget> &context) { return context && isMounted(context.data()); }

void checkoutSnack(const QPointer<QWidget> &context, const QString &text, int durationMs = 4000) {
    if (!checkoutContextMounted(context))
        return;
    MessageBarOptions options;
    options.durationMs = durationMs;
    MessageBar::show(context.data(), text, std::move(options));
}

// Rethrows the stored exception to get its type back, so error must not be null. An
// ApiNetworkException picks its text by kind: a timeout says the server does not answer. Other
// exceptions end in the empty handler and fall through to the general text.
QString purchaseErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiNetworkException &e) {
        switch (e.kind) {
        case ApiNetworkErrorKind::timeout:
            return QStringLiteral("Сервер не отвечает. Проверьте соединение и попробуйте ещё раз.");
        case ApiNetworkErrorKind::offline:
            return QStringLiteral("Нет соединения с интернетом. Проверьте сеть и повторите попытку.");
        case ApiNetworkErrorKind::transport:
            return QStringLiteral("Сбой соединения. Попробуйте ещё раз.");
        }
    } catch (...) {
        // Only picks the text: whoever caught the failure has logged it.
    }
    return QStringLiteral("Не удалось создать заказ. Попробуйте ещё раз.");
}

// A failure of the order's creation stays until the user puts it away: after a long wait it
// must not pass unread.
void checkoutFailure(const QPointer<QWidget> &context, const QString &text) {
    if (!checkoutContextMounted(context))
        return;
    MessageBarOptions options;
    options.persistent = true;
    MessageBar::show(context.data(), text, std::move(options));
}

void reportPurchaseError(const QPointer<QWidget> &context, const std::exception_ptr &error) {
    checkoutFailure(context, purchaseErrorText(error));
}

// What the progress page is closed with: the task's failure, the user's cancel, or neither when
// it completed.
struct OrderProgressOutcome {
    std::exception_ptr error;
    bool cancelled = false;
};

// What withOrderProgress hands its caller. At most one member is set: the value is filled only
// when there was neither a failure nor a cancel.
template <typename T>
struct OrderProgressResult {
    std::optional<T> value;
    std::exception_ptr error;
    bool cancelled = false;
};

// "Готовим оплату…" over the calling page, which stays visible beneath. Runs its job once, after
// its first frame, and closes itself when the job is done. Only its "Отменить" closes it earlier
// (no back action, no pop to an earlier page): onCancel then withdraws the job.
class OrderProgressPage : public QWidget, public PopGuard {
public:
    OrderProgressPage(std::function<QCoro::Task<>()> job, std::function<void()> onCancel)
        : mJob(std::move(job)), mOnCancel(std::move(onCancel)) {
        setObjectName(QStringLiteral("orderProgressRoute"));
        setAttribute(Qt::WA_TranslucentBackground);
        auto *outer = new QVBoxLayout(this);
        outer->addStretch(1);
        mCard = new QWidget;
        mCard->setObjectName(QStringLiteral("orderProgressCard"));
        auto *card = new QVBoxLayout(mCard);
        card->setContentsMargins(28, 24, 28, 24);
        card->setSpacing(0);
        card->addWidget(new KitSpinner(36), 0, Qt::AlignHCenter);
        card->addSpacing(20);
        auto *text = new KitLabel(QStringLiteral("Готовим оплату…"), &AppTypography::stepTitle);
        text->setObjectName(QStringLiteral("orderProgressText"));
        card->addWidget(text, 0, Qt::AlignHCenter);
        card->addSpacing(12);
        auto *cancel = new KitButton(QStringLiteral("Отменить"), KitButton::Variant::Text);
        cancel->setObjectName(QStringLiteral("orderProgressCancel"));
        card->addWidget(cancel, 0, Qt::AlignHCenter);
        connect(cancel, &QAbstractButton::clicked, this, &OrderProgressPage::cancel);
        outer->addWidget(mCard, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        repaintOnThemeChange(this);
        afterFirstFrame(this, [this] { detachTask(lcPurchase(), QStringLiteral("order progress"), run()); });
    }

    QCoro::Task<bool> mayPop() override { co_return false; }

protected:
    // Fills only the card's rounded rectangle; the rest of the widget stays transparent. The
    // geometry is read at paint time, so the background follows the layout.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        paintRoundedRect(p, QRectF(mCard->geometry()), 20, AppPalette::of(this).surface);
    }

private:
    // Dropping mJob covers a cancel before the first frame: run() then finds no job and sends
    // nothing. The exchange leaves mOnCancel empty, so the job is withdrawn at most once. A job
    // already running goes on in its own coroutine until it ends, which is why run() tests the
    // page again.
    void cancel() {
        if (!isMounted(this))
            return;
        qCInfo(lcPurchase) << "order progress cancelled by the user";
        mJob = {};
        if (auto withdraw = std::exchange(mOnCancel, {}))
            withdraw();
        OrderProgressOutcome outcome;
        outcome.cancelled = true;
        Navigator::finish(this, outcome);
    }

    // Takes the job out of the member into the coroutine's frame, so it lives on if the page is
    // destroyed while the job runs. After the await only self may be used, not this: a cancel can
    // have closed the page by then, and in that case the outcome is dropped.
    QCoro::Task<> run() {
        QPointer<OrderProgressPage> self(this);
        std::function<QCoro::Task<>()> job = std::exchange(mJob, {});
        if (!job)
            co_return;
        OrderProgressOutcome outcome;
        try {
            co_await job();
        } catch (...) {
            qCWarning(lcPurchase).noquote() << "order progress route failed:" << caughtFailureText();
            outcome.error = std::current_exception();
        }
        if (self && isMounted(self.data()))
            Navigator::finish(self.data(), outcome);
    }

    std::function<QCoro::Task<>()> mJob;
    std::function<void()> mOnCancel;
    QWidget *mCard = nullptr;
};

// Fits a task of any result type to the page's job, which returns nothing. The parameters are by
// value, so the task and the holder live in this frame as long as the work does. If the task
// throws, the holder stays empty and the exception goes on to run().
template <typename T>
QCoro::Task<> storeOrderProgressValue(std::function<QCoro::Task<T>()> task, std::shared_ptr<std::optional<T>> holder) {
    T value = co_await task();
    holder->emplace(std::move(value));
}

// Runs task under the progress page on the root navigator of context; none when the page could
// not be shown or went without closing itself.
template <typename T>
QCoro::Task<std::optional<OrderProgressResult<T>>> withOrderProgress(QPointer<QWidget> context,
                                                                     std::function<QCoro::Task<T>()> task,
                                                                     std::function<void()> onCancel) {
    if (!checkoutContextMounted(context))
        co_return std::nullopt;
    Navigator *root = Navigator::maybeOf(context.data(), true);
    if (!root)
        co_return std::nullopt;
    // Shared, not a plain local, because a cancelled job can still be running and store its value
    // after this function has returned.
    auto holder = std::make_shared<std::optional<T>>();
    std::function<QCoro::Task<>()> job = [task, holder] { return storeOrderProgressValue<T>(task, holder); };
    RouteOptions options;
    options.kind = RouteKind::Page;
    options.name = QString::fromLatin1(CheckoutCoordinator::kProgressRouteName);
    options.opaque = false;
    options.barrierColor = QColor(0, 0, 0, 138); // black at 54 %
    options.barrierDismissible = false;
    options.backDismissible = false;
    auto *page = new OrderProgressPage(std::move(job), std::move(onCancel));
    const std::optional<OrderProgressOutcome> closed = co_await root->push<OrderProgressOutcome>(page, std::move(options));
    if (!closed)
        co_return std::nullopt;
    OrderProgressResult<T> result;
    result.error = closed->error;
    result.cancelled = closed->cancelled;
    if (!result.error && !result.cancelled)
        result.value = std::move(*holder);
    co_return result;
}

// Lets the progress page leave the screen before the next page opens.
QCoro::Task<> settleNavigatorAfterProgress() {
    // The calling page can go during either wait, so callers test the context again afterwards.
    co_await endOfCurrentFrame();
    co_await AppClock::delay(CheckoutCoordinator::kSettleDelayMs);
}

// A single link is taken without asking. None means the sheet closed without a choice.
QCoro::Task<std::optional<CheckoutPayLink>> choosePayLink(QPointer<QWidget> context, QList<CheckoutPayLink> links) {
    if (links.size() == 1)
        co_return CheckoutPayLink(links.first());
    co_return co_await showPaymentMethodSheet(context.data(), std::move(links));
}

// Turns a thrown failure and an empty answer both into none, so a list that is returned has at
// least one link; it is cached first for the next attempt.
QCoro::Task<std::optional<QList<CheckoutPayLink>>> refetchPayLinks(QString orderId) {
    OrderService orders;
    std::optional<QList<CheckoutPayLink>> links;
    try {
        links = co_await orders.getFreshPayLinks(orderId);
    } catch (...) {
        qCWarning(lcPurchase).noquote() << "refetch payLinks failed for" << orderId << ":" << caughtFailureText();
        co_return std::nullopt;
    }
    if (!links || links->isEmpty())
        co_return std::nullopt;
    co_await PurchasePayLinksCache::save(orderId, *links);
    co_return links;
}

// The payment page for link, then (unless the payment was cancelled) the order's status page
// until it is closed.
QCoro::Task<> payAndFollow(QPointer<QWidget> context, QString orderId, CheckoutPayLink link) {
    const std::optional<PaymentWebViewOutcome> outcome = co_await PaymentWebViewScreen::open(context.data(), link.url);
    if (!checkoutContextMounted(context))
        co_return;
    // Only an explicit cancel stops here. An outcome of none is not equal to cancel, so it goes on
    // to the status page, which learns the order's state from the backend.
    if (outcome == PaymentWebViewOutcome::cancel) {
        checkoutSnack(context, QStringLiteral("Оплата не завершена"));
        co_return;
    }
    Navigator *root = Navigator::maybeOf(context.data(), true);
    // Built only when there is a navigator to push it on, so no widget is left without an owner.
    QWidget *status = root ? CheckoutCoordinator::buildStatusPage(orderId) : nullptr;
    if (!status)
        co_return;
    RouteOptions options;
    options.name = QString::fromLatin1(CheckoutCoordinator::kStatusRouteName);
    co_await root->push(status, std::move(options));
}

// The method sheet when there are several links, then the payment page and the status page.
QCoro::Task<> chooseLinkAndPay(QPointer<QWidget> page, QString orderId, QList<CheckoutPayLink> links) {
    const std::optional<CheckoutPayLink> link = co_await choosePayLink(page, links);
    if (!checkoutContextMounted(page))
        co_return;
    if (!link) {
        checkoutSnack(page, QStringLiteral("Оплата отменена"));
        co_return;
    }
    co_await settleNavigatorAfterProgress();
    if (!checkoutContextMounted(page))
        co_return;
    co_await payAndFollow(page, orderId, *link);
}

} // namespace

void CheckoutCoordinator::setStatusPageFactory(StatusPageFactory factory) { checkoutFlags().statusPage = std::move(factory); }

QWidget *CheckoutCoordinator::buildStatusPage(const QString &orderId) {
    if (const auto &factory = checkoutFlags().statusPage)
        return factory(orderId);
    return new OrderStatusScreen(orderId);
}

bool CheckoutCoordinator::purchaseRunning() { return checkoutFlags().purchaseRunning; }
bool CheckoutCoordinator::resumeRunning() { return checkoutFlags().resumeRunning; }

QCoro::Task<> CheckoutCoordinator::startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    // Test and set have no co_await between them, so a second tap cannot slip in; it returns at
    // once without a message. The guard lives in this coroutine's frame and clears the flag after
    // startPurchaseImpl ends, by return or by exception.
    if (checkoutFlags().purchaseRunning)
        co_return;
    checkoutFlags().purchaseRunning = true;
    CheckoutFlagReset clear{&CheckoutFlags::purchaseRunning};
    co_await startPurchaseImpl(context, std::move(provider), std::move(tariff));
}

QCoro::Task<> CheckoutCoordinator::startPurchaseImpl(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    QPointer<QWidget> page(context);
    FullAccountOptions gate;
    gate.requireVerified = true;
    gate.title = QStringLiteral("Аккаунт для покупки");
    gate.description = QStringLiteral("Войдите и подтвердите email — мы пришлём подписку на почту и добавим её в приложение.");
    const bool allowed = co_await ensureFullAccount(context, std::move(gate));
    if (!allowed || !checkoutContextMounted(page))
        co_return;
    // The gate may just have signed the user in, so the state is refreshed before the snapshot's
    // email is used.
    co_await AuthStateNotifier::instance().refresh();
    if (!checkoutContextMounted(page))
        co_return;
    const QString email = AuthStateNotifier::instance().snapshot().email.value_or(QString()).trimmed();
    if (email.isEmpty()) {
        checkoutSnack(page, QStringLiteral("Не удалось определить email аккаунта. Выйдите и войдите снова."));
        co_return;
    }
    // Runs beside the order's creation; nothing waits for it.
    detachTask(lcPurchase(), QStringLiteral("ensureTokenRegisteredForPurchaseFlow"),
               PurchasePushTokenRegistrar::instance().ensureTokenRegisteredForPurchaseFlow());
    // A failure of the creation request comes back in progress->error; this handler takes what the
    // steps around it throw.
    try {
        co_await createAndPay(page.data(), email, provider.id, tariff.tariffId);
    } catch (...) {
        qCWarning(lcPurchase).noquote() << "startPurchase error" << caughtFailureText();
        if (checkoutContextMounted(page))
            reportPurchaseError(page, std::current_exception());
    }
}

QCoro::Task<> CheckoutCoordinator::createAndPay(QWidget *context, QString email, QString providerId, QString tariffId) {
    QPointer<QWidget> page(context);
    // Closed on every path: it goes with the last task holding it.
    auto orders = std::make_shared<OrderService>();
    // Captures by value: after a cancel the job may outlast this function, and the shared service
    // must outlast the job.
    std::function<QCoro::Task<CreateOrderResponse>()> create = [orders, email, providerId, tariffId] {
        return orders->createOrder(email, providerId, tariffId);
    };
    // A cancel drops the request under way; the order it may have made is found by its key at
    // the next tap (OrderService keeps the key until an answer says what became of it).
    std::function<void()> withdraw = [orders] { orders->close(); };
    const auto progress = co_await withOrderProgress<CreateOrderResponse>(page, std::move(create), std::move(withdraw));
    if (!progress || !checkoutContextMounted(page))
        co_return;
    if (progress->cancelled) {
        checkoutSnack(page, QStringLiteral("Оформление отменено. Если заказ успел создаться, он найдётся при следующей покупке."));
        co_return;
    }
    if (progress->error) {
        reportPurchaseError(page, progress->error);
        co_return;
    }
    if (!progress->value) {
        checkoutFailure(page, QStringLiteral("Не удалось создать заказ. Попробуйте ещё раз."));
        co_return;
    }
    const CreateOrderResponse &response = *progress->value;
    // A completed request can still carry no order; the response's own message is then preferred
    // to the general one.
    if (!response.result) {
        checkoutFailure(page, response.message.value_or(QStringLiteral("Не удалось создать заказ. Проверьте вход и интернет.")));
        co_return;
    }
    const CreateOrderResult order = *response.result;
    qCInfo(lcPurchase).noquote() << QStringLiteral("order created id=") + order.id + QStringLiteral(" req=") +
                                        response.requestId.value_or(QStringLiteral("?"));
    // Recorded before the page is tested: the order exists at the backend even when the page is
    // gone, and its cached links allow a later payment.
    co_await SandboxOrdersCache::remember(order.id);
    co_await PurchasePayLinksCache::save(order.id, order.payLinks);
    if (!checkoutContextMounted(page))
        co_return;
    co_await settleNavigatorAfterProgress();
    if (!checkoutContextMounted(page))
        co_return;
    co_await chooseLinkAndPay(page, order.id, order.payLinks);
}

// Has a flag of its own, so a running purchase does not block a resume, nor the other way round.
QCoro::Task<> CheckoutCoordinator::resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    if (checkoutFlags().resumeRunning)
        co_return;
    checkoutFlags().resumeRunning = true;
    CheckoutFlagReset clear{&CheckoutFlags::resumeRunning};
    co_await resumePaymentImpl(context, std::move(orderId), std::move(links));
}

QCoro::Task<> CheckoutCoordinator::resumePaymentImpl(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    QPointer<QWidget> page(context);
    // Links passed in are used as they are; the backend is asked only for an empty list. A failed
    // fetch leaves links empty and ends in the message below.
    if (links.isEmpty()) {
        const std::optional<QList<CheckoutPayLink>> fresh = co_await refetchPayLinks(orderId);
        if (!checkoutContextMounted(page))
            co_return;
        if (fresh)
            links = *fresh;
    }
    if (links.isEmpty()) {
        checkoutSnack(page, QStringLiteral("Нет ссылок на оплату для этого заказа"));
        co_return;
    }
    co_await chooseLinkAndPay(page, orderId, links);
}

// The running flags sit in checkoutFlags(), not in the instance, so installing a new coordinator
// does not clear them.
void installPurchaseCoordinator() { PurchaseFlow::setInstance(std::make_shared<CheckoutCoordinator>()); }
