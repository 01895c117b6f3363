/*
 * Takes a tariff, or an order still to be paid, to a payment page and then to the order's status
 * page, as one chain of coroutines. A new purchase passes the account gate, creates its order
 * under a progress page and then joins the re-payment path in chooseLinkAndPay. The calling page
 * can be destroyed while a step waits, so the steps hold it by QPointer and stop quietly once it
 * is gone. The running flags and the status page factory sit in one process-wide struct instead of
 * the coordinator, so they outlast a change of the installed instance.
 */
#include "orders/screens/purchase_coordinator.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/account_gate.h"
#include "orders/order_service.h"
#include "orders/purchase_order_steps.h"
#include "orders/purchase_push_token.h"
#include "orders/screens/payment_web_view_screen.h"
#include "orders/widgets/order_progress_page.h"
#include "orders/widgets/payment_method_sheet.h"
#include "reset_registry.h"
#include "service_slot.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QPointer>

#include <exception>
#include <utility>

namespace {

// Fills the slot until a checkout is installed. It overrides purchase alone; resume falls to the
// base class, which shows the same text.
class UnavailablePurchaseCoordinator : public PurchaseCoordinator {
protected:
    QCoro::Task<> purchase(QWidget *context, CatalogProvider, CatalogTariff) override {
        if (context && isMounted(context))
            MessageBar::show(context, QStringLiteral("Покупка тарифов скоро появится"));
        co_return;
    }
};

// The two flags are separate, so a re-payment can run while a purchase is under way; each blocks
// its own kind.
struct CheckoutFlags {
    bool purchaseRunning = false;
    bool resumeRunning = false;
    PurchaseCoordinator::StatusPageFactory statusPage;
};

CheckoutFlags &checkoutFlags() {
    static CheckoutFlags flags;
    // The hook assigns a fresh struct, so a reset drops the status page factory together with both
    // flags.
    PELORA_REGISTER_RESET("PurchaseCoordinator", [] { flags = CheckoutFlags(); });
    return flags;
}

// Clears a running flag however the flow ends.
struct CheckoutFlagReset {
    bool CheckoutFlags::*flag;
    // The guard lives in the coroutine's frame, so this runs when the flow ends or an exception
    // leaves it, not when it first suspends.
    ~CheckoutFlagReset() { checkoutFlags().*flag = false; }
};

QWidget *buildStatusPage(const QString &orderId) {
    if (const auto &factory = checkoutFlags().statusPage)
        return factory(orderId);
    return nullptr;
}

// A free function with by-value parameters, because a coroutine copies these into its own frame; a
// coroutine lambda would read its captures from the closure, which may be gone after a wait. The
// shared pointers keep the service and the result box alive while the request runs.
QCoro::Task<> createOrderInto(std::shared_ptr<OrderService> orders, QString email, QString providerId, QString tariffId,
                              std::shared_ptr<std::optional<CreateOrderResponse>> into) {
    into->emplace(co_await orders->createOrder(email, providerId, tariffId));
}

bool checkoutContextMounted(const QPointer<QWidget> &context) { return context && isMounted(context.data()); }

void checkoutSnack(const QPointer<QWidget> &context, const QString &text, int durationMs = 4000) {
    if (!checkoutContextMounted(context))
        return;
    MessageBarOptions options;
    options.durationMs = durationMs;
    MessageBar::show(context.data(), text, std::move(options));
}


// The bar of the last failed order while it is up.
QPointer<MessageBar> &checkoutFailureBar() {
    static QPointer<MessageBar> bar;
    return bar;
}

// A failure of the order's creation stays until the user puts it away: after a long wait it
// must not pass unread.
void checkoutFailure(const QPointer<QWidget> &context, const QString &text) {
    if (!checkoutContextMounted(context))
        return;
    MessageBarOptions options;
    options.persistent = true;
    checkoutFailureBar() = MessageBar::show(context.data(), text, std::move(options));
}

// A new order's outcome is not read under the failure of an earlier one.
void dropEarlierCheckoutFailure(const QPointer<QWidget> &context) {
    // The record is emptied even when the page is gone or another bar is up; just the hiding
    // depends on the test below.
    const QPointer<MessageBar> stale = std::exchange(checkoutFailureBar(), nullptr);
    // hideCurrent acts on whichever bar is showing, so the remembered bar must be the current one,
    // or an unrelated message would be closed.
    if (stale && checkoutContextMounted(context) && MessageBar::current(context.data()) == stale.data())
        MessageBar::hideCurrent(context.data());
}

void reportPurchaseError(const QPointer<QWidget> &context, const std::exception_ptr &error) {
    checkoutFailure(context, purchaseFailureText(error));
}


// Lets the progress page leave the screen before the next page opens.
QCoro::Task<> settleNavigatorAfterProgress() {
    co_await endOfCurrentFrame();
    co_await AppClock::delay(PurchaseCoordinator::kSettleDelayMs);
}

// Exactly one link needs no choice and is returned without a sheet. With two, the sheet opens, and
// a result of none is treated by chooseLinkAndPay as a cancelled payment.
QCoro::Task<std::optional<CheckoutPayLink>> choosePayLink(QPointer<QWidget> context, QList<CheckoutPayLink> links) {
    if (links.size() == 1)
        co_return CheckoutPayLink(links.first());
    co_return co_await showPaymentMethodSheet(context.data(), std::move(links));
}


// The payment page for link, then (unless the payment was cancelled) the order's status page
// until it is closed.
QCoro::Task<> payAndFollow(QPointer<QWidget> context, QString orderId, CheckoutPayLink link) {
    const std::optional<PaymentWebViewOutcome> outcome = co_await PaymentWebViewScreen::open(context.data(), link.url);
    if (!checkoutContextMounted(context))
        co_return;
    // An optional without a value is unequal to cancel, so a payment page that closes with no
    // outcome still leads on to the status page.
    if (outcome == PaymentWebViewOutcome::cancel) {
        checkoutSnack(context, QStringLiteral("Оплата не завершена"));
        co_return;
    }
    // The status page is built only when there is a navigator to push it on, so no widget is left
    // without an owner.
    Navigator *root = Navigator::maybeOf(context.data(), true);
    QWidget *status = root ? buildStatusPage(orderId) : nullptr;
    if (!status)
        co_return;
    RouteOptions options;
    options.name = QString::fromLatin1(PurchaseCoordinator::kStatusRouteName);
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
    // A new order has already waited like this before the link choice, so it settles twice, 2 x 80
    // = 160 ms besides the frame ends; a re-payment waits once, here.
    co_await settleNavigatorAfterProgress();
    if (!checkoutContextMounted(page))
        co_return;
    co_await payAndFollow(page, orderId, *link);
}


// The checkout as the App runs it.
class AppCheckout : public PurchaseCoordinator {
protected:
    QCoro::Task<> purchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) override;
    QCoro::Task<> resume(QWidget *context, QString orderId, QList<CheckoutPayLink> links) override;

private:
    QCoro::Task<> startPurchaseImpl(QWidget *context, CatalogProvider provider, CatalogTariff tariff);
    QCoro::Task<> createAndPay(QWidget *context, QString email, QString providerId, QString tariffId);
    QCoro::Task<> resumePaymentImpl(QWidget *context, QString orderId, QList<CheckoutPayLink> links);
};

QCoro::Task<> AppCheckout::purchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    // No co_await stands between this test and the set below, so a second tap on the same thread
    // cannot slip in. The rejected call completes normally and shows nothing.
    if (checkoutFlags().purchaseRunning)
        co_return;
    checkoutFlags().purchaseRunning = true;
    // Created after the early return: a rejected call must not clear the flag of the purchase that
    // is still running.
    CheckoutFlagReset clear{&CheckoutFlags::purchaseRunning};
    co_await startPurchaseImpl(context, std::move(provider), std::move(tariff));
}

// The gate and the refresh stand outside the try below, so their exceptions leave through purchase
// to the caller, while those from createAndPay end in the message bar.
QCoro::Task<> AppCheckout::startPurchaseImpl(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    QPointer<QWidget> page(context);
    FullAccountOptions gate;
    gate.requireVerified = true;
    gate.title = QStringLiteral("Аккаунт для покупки");
    gate.description = QStringLiteral("Войдите и подтвердите email — мы пришлём подписку на почту и добавим её в приложение.");
    const bool allowed = co_await ensureFullAccount(context, std::move(gate));
    if (!allowed || !checkoutContextMounted(page))
        co_return;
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
    // Covers the steps after the creation too: remembering the order, the method sheet and the
    // payment page. A failure handed over in progress->error is dealt with inside createAndPay.
    try {
        co_await createAndPay(page.data(), email, provider.id, tariff.tariffId);
    } catch (...) {
        qCWarning(lcPurchase).noquote() << "startPurchase error" << caughtFailureText();
        if (checkoutContextMounted(page))
            reportPurchaseError(page, std::current_exception());
    }
}

QCoro::Task<> AppCheckout::createAndPay(QWidget *context, QString email, QString providerId, QString tariffId) {
    QPointer<QWidget> page(context);
    dropEarlierCheckoutFailure(page);
    // Closed on every path: it goes with the last task holding it.
    auto orders = std::make_shared<OrderService>();
    auto created = std::make_shared<std::optional<CreateOrderResponse>>();
    std::function<QCoro::Task<>()> create = [orders, email, providerId, tariffId, created] {
        return createOrderInto(orders, email, providerId, tariffId, created);
    };
    // A cancel drops the request under way; the order it may have made is found by its key at
    // the next tap (OrderService keeps the key until an answer says what became of it).
    std::function<void()> withdraw = [orders] { orders->close(); };
    const std::optional<OrderProgressOutcome> progress =
        co_await runUnderOrderProgress(page, std::move(create), std::move(withdraw));
    if (!progress || !checkoutContextMounted(page))
        co_return;
    // Tested before the error: withdrawing closes the service, which may make the request fail as
    // well, and that must read as the user's cancel.
    if (progress->cancelled) {
        checkoutSnack(page, QStringLiteral("Оформление отменено. Если заказ успел создаться, он найдётся при следующей покупке."));
        co_return;
    }
    if (progress->error) {
        reportPurchaseError(page, progress->error);
        co_return;
    }
    // created is the shared pointer and *created the optional; empty here means that the task
    // ended with neither an error nor a response.
    if (!*created) {
        checkoutFailure(page, QStringLiteral("Не удалось создать заказ. Попробуйте ещё раз."));
        co_return;
    }
    // The reference stays valid over the waits below because created, held in this frame, owns the
    // response.
    const CreateOrderResponse &response = **created;
    if (!response.result) {
        checkoutFailure(page, response.message.value_or(QStringLiteral("Не удалось создать заказ. Проверьте вход и интернет.")));
        co_return;
    }
    const CreateOrderResult order = *response.result;
    qCInfo(lcPurchase).noquote() << QStringLiteral("order created id=") + order.id + QStringLiteral(" req=") +
                                        response.requestId.value_or(QStringLiteral("?"));
    // Comes before the waits for the next page, so a page closed during them leaves the order
    // already remembered.
    co_await rememberCreatedOrder(order);
    if (!checkoutContextMounted(page))
        co_return;
    co_await settleNavigatorAfterProgress();
    if (!checkoutContextMounted(page))
        co_return;
    co_await chooseLinkAndPay(page, order.id, order.payLinks);
}

QCoro::Task<> AppCheckout::resume(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    if (checkoutFlags().resumeRunning)
        co_return;
    checkoutFlags().resumeRunning = true;
    CheckoutFlagReset clear{&CheckoutFlags::resumeRunning};
    co_await resumePaymentImpl(context, std::move(orderId), std::move(links));
}

// There is no try here: an exception from reading the links or from the payment page reaches the
// caller of resumePayment, whereas a purchase shows it.
QCoro::Task<> AppCheckout::resumePaymentImpl(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    QPointer<QWidget> page(context);
    if (links.isEmpty()) {
        const std::optional<QList<CheckoutPayLink>> fresh = co_await refetchPayLinks(orderId);
        if (!checkoutContextMounted(page))
            co_return;
        // A read without a result leaves links empty, so it ends in the same message as an order
        // that has none.
        if (fresh)
            links = *fresh;
    }
    if (links.isEmpty()) {
        checkoutSnack(page, QStringLiteral("Нет ссылок на оплату для этого заказа"));
        co_return;
    }
    co_await chooseLinkAndPay(page, orderId, links);
}

} // namespace

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(PurchaseCoordinator, UnavailablePurchaseCoordinator)

QCoro::Task<> PurchaseCoordinator::resume(QWidget *context, QString, QList<CheckoutPayLink>) {
    if (context && isMounted(context))
        MessageBar::show(context, QStringLiteral("Покупка тарифов скоро появится"));
    co_return;
}

QCoro::Task<> PurchaseCoordinator::startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    return instance().purchase(context, std::move(provider), std::move(tariff));
}

QCoro::Task<> PurchaseCoordinator::resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    return instance().resume(context, std::move(orderId), std::move(links));
}

void PurchaseCoordinator::setStatusPageFactory(StatusPageFactory factory) { checkoutFlags().statusPage = std::move(factory); }

// AppCheckout alone sets these flags, so a flow run by the default or by another coordinator
// leaves them false.
bool PurchaseCoordinator::purchaseRunning() { return checkoutFlags().purchaseRunning; }
bool PurchaseCoordinator::resumeRunning() { return checkoutFlags().resumeRunning; }

void installPurchaseCoordinator(PurchaseCoordinator::StatusPageFactory statusPage) {
    // The two calls do not depend on each other's order: the factory is looked up when a payment
    // ends, not at installation.
    PurchaseCoordinator::setInstance(std::make_shared<AppCheckout>());
    PurchaseCoordinator::setStatusPageFactory(std::move(statusPage));
}
