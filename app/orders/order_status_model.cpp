/*
 * Follows one order by polling it and hands its subscription to the VPN once the order is active.
 * start() and each timer tick lead to pollOnce, which reads the order, replaces the stored details
 * and JSON, and decides whether polling goes on, slows down or stops. An active order with a
 * subscription URL goes on to onActive, which opens the VPN and then shows the success sheet.
 * Automatic and manual polls can overlap, so answers carry sequence numbers and late ones are
 * dropped. Coroutines check a QPointer after each wait, because the model may be destroyed
 * meanwhile.
 */
#include "orders/order_status_model.h"

#include "orders/active_subscriptions_notifier.h"
#include "orders/purchase_caches.h"
#include "orders/vpn_order_import.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"

#include <QtCore/QPointer>

const QString OrderStatusModel::kLoadErrorText = QStringLiteral("Не удалось загрузить заказ");
const QString OrderStatusModel::kLinkPreparingText =
    QStringLiteral("Ссылка готовится… Обновите экран через минуту или проверьте почту.");

OrderStatusModel::OrderStatusModel(QString orderId, QObject *parent) : QObject(parent), mOrderId(std::move(orderId)) {}

OrderStatusModel::~OrderStatusModel() {
    stopTimer();
    mService.close();
}

void OrderStatusModel::start() {
    // The first read goes out at once; the timer only brings the later ones.
    automaticPoll();
    startTimer(kFastPeriodMs);
}

OrderStatusNotices &OrderStatusNotices::instance() {
    static OrderStatusNotices notices;
    return notices;
}

// Counts towards the fast poll limit like a tick, and reads nothing while another automatic poll
// is under way.
void OrderStatusModel::onResumed() { automaticPoll(); }

void OrderStatusModel::startTimer(qint64 periodMs) {
    // Cancelling the earlier shot first keeps a single chain of ticks; otherwise each change of
    // period would add another.
    stopTimer();
    mPeriodMs = periodMs;
    mTimer = AppClock::singleShot(periodMs, this, [this] { tick(); });
}

void OrderStatusModel::stopTimer() {
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer.reset();
}

void OrderStatusModel::tick() {
    // Armed again before the poll, because the poll may stop the timer or switch it to the slow
    // period. Arming afterwards could undo that decision.
    mTimer = AppClock::singleShot(mPeriodMs, this, [this] { tick(); });
    automaticPoll();
}

void OrderStatusModel::switchToSlowPolling() {
    mSlowMode = true;
    startTimer(kSlowPeriodMs);
    Q_EMIT changed();
}

void OrderStatusModel::automaticPoll() {
    detachTask(lcPurchase(), QStringLiteral("OrderStatusModel.poll"), pollOnce(false));
}

QCoro::Task<> OrderStatusModel::pollOnce(bool manual) {
    if (manual) {
        if (mManualRunning)
            co_return;
        mManualRunning = true;
        Q_EMIT changed();
    } else {
        // Counted before the in-flight check, so ticks that pass while one read hangs still bring
        // slow mode closer. Poll number kFastPollLimit + 1 makes the switch.
        ++mAutoPolls;
        if (!mSlowMode && mAutoPolls > kFastPollLimit)
            switchToSlowPolling();
        if (mAutoInFlight > 0)
            co_return; // counted, but one automatic poll at a time
        ++mAutoInFlight;
    }
    // Numbers follow the order in which reads start, not end. If an automatic poll takes 4 and a
    // manual one 5, and 5 is answered first, answer 4 is dropped when it arrives.
    const quint64 seq = ++mPollSeq;
    QPointer<OrderStatusModel> self(this);
    try {
        std::optional<Json> json = co_await mService.getOrderJson(mOrderId);
        // No member may be touched between the wait and this check.
        if (!self)
            co_return;
        if (seq > mLastAppliedSeq) {
            // Set before parsing, so an answer that fails to parse still outranks older ones.
            mLastAppliedSeq = seq;
            std::optional<OrderDetails> details = OrderDetails::fromJson(json); // may throw: caught below
            // Compared before mDetails is replaced. The first status loaded counts as a change,
            // and so does the first one after a read that gave none.
            const bool statusChanged = details && (!mDetails || mDetails->status != details->status);
            // A read that gives none clears the details shown so far, unlike a parse failure,
            // which keeps them.
            mDetails = details;
            if (statusChanged)
                Q_EMIT OrderStatusNotices::instance().orderStatusChanged(mOrderId, details->status);
            mOrderJson = std::move(json);
            mLoadError = details ? std::nullopt : std::optional<QString>(kLoadErrorText);
            if (details && details->status == QLatin1String("active")) {
                detachTask(lcPurchase(), QStringLiteral("PurchasePayLinksCache.remove"),
                           PurchasePayLinksCache::remove(mOrderId));
                if (details->hasSubscriptionUrl()) {
                    // Later active answers do not start the hand-off again; retryImport clears
                    // this flag.
                    if (!mActiveSeen) {
                        mActiveSeen = true;
                        detachTask(lcPurchase(), QStringLiteral("OrderStatusModel.onActive"), onActive(*details));
                    }
                    // In slow mode the ticks go on, and mActiveSeen keeps them from repeating the
                    // hand-off.
                    if (!mSlowMode)
                        stopTimer();
                } else if (++mActiveWithoutUrl > kActiveWithoutUrlLimit && !mSlowMode) {
                    // The order is active but its link is still missing, so polling continues at
                    // the slow pace after kActiveWithoutUrlLimit such answers.
                    switchToSlowPolling();
                }
            } else if (details && details->isTerminalFailure()) {
                stopTimer();
                detachTask(lcPurchase(), QStringLiteral("PurchasePayLinksCache.remove"),
                           PurchasePayLinksCache::remove(mOrderId));
            }
        } else {
            qCDebug(lcPurchase) << "order poll: a stale answer dropped";
        }
    } catch (...) {
        if (!self)
            co_return;
        // Equality covers a parse failure, where the number was already recorded above. A failing
        // poll older than the last applied one leaves mLoadError alone.
        if (seq >= mLastAppliedSeq) { // this poll's own answer failed to parse: details stay
            mLastAppliedSeq = seq;
            mLoadError = caughtUserFailureText(kLoadErrorText);
        }
        logCaughtFailure(lcPurchase(), QStringLiteral("order poll"));
    }
    if (manual)
        mManualRunning = false;
    else
        --mAutoInFlight;
    Q_EMIT changed();
}

// Takes the details by value, since a poll may replace mDetails while this waits. mHandOffRunning
// admits one hand-off at a time.
QCoro::Task<> OrderStatusModel::onActive(OrderDetails details) {
    const QString url = details.subscriptionUrl.value_or(QString()).trimmed();
    if (mHandOffRunning || url.isEmpty())
        co_return;
    mHandOffRunning = true;
    Q_EMIT changed();
    QPointer<OrderStatusModel> self(this);
    try {
        if (!mVpnOpened) {
            // Set before the wait and kept after a failure, so only retryImport makes the VPN step
            // run again.
            mVpnOpened = true;
            const std::optional<QString> target = url;
            const std::optional<QString> orderId = mOrderId;
            // The page stays: its success sheet comes next.
            co_await sandboxOpenVpnAfterPurchase(target, true, orderId, AppShellService::PagesOverShell::Keep);
            if (!self)
                co_return;
        }
        // Reached only when the VPN step did not throw, so an earlier import error no longer
        // applies.
        mImportError.reset();
        Q_EMIT changed();
        refreshActiveSubscriptionsDetached();
        if (!mSheetShown) {
            mSheetShown = true;
            if (mSeams.showSuccessSheet) {
                co_await mSeams.showSuccessSheet(mOrderId, url);
                if (!self)
                    co_return;
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcPurchase(), QStringLiteral("order hand-off to the VPN"));
        mImportError = caughtUserFailureText(QStringLiteral("Подписка не добавлена в VPN. Попробуйте ещё раз через минуту."));
    }
    mHandOffRunning = false;
    Q_EMIT changed();
}

QCoro::Task<> OrderStatusModel::retryImport() {
    if (!mDetails)
        co_return;
    if (mDetails->hasSubscriptionUrl()) {
        // onActive skips steps already marked as done, so the marks are cleared to run both the
        // VPN step and the sheet again.
        mActiveSeen = false;
        mVpnOpened = false;
        mSheetShown = false;
        mImportError.reset();
        co_await onActive(*mDetails);
        co_return;
    }
    // pollOnce does not clear this text itself; it stays until a hand-off gets past the VPN step
    // or a retry finds a link.
    mImportError = kLinkPreparingText;
    Q_EMIT changed();
    co_await pollOnce(true);
}

QCoro::Task<> OrderStatusModel::openVpn() {
    const QString url = mDetails ? mDetails->subscriptionUrl.value_or(QString()).trimmed() : QString();
    // Without a link the VPN is still opened, with no target but with the order's id.
    const std::optional<QString> target = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    const std::optional<QString> orderId = mOrderId;
    co_await sandboxOpenVpnAfterPurchase(target, !url.isEmpty(), orderId);
}

QString OrderStatusModel::statusLabel() const {
    // Nothing loaded yet: the placeholder, not a status.
    return mDetails ? orderStatusLabel(mDetails->status) : QStringLiteral("…");
}

bool OrderStatusModel::showsSlowBanner() const {
    // Slow mode with no details loaded still shows the banner; an active, failed or cancelled
    // order hides it.
    return mSlowMode && !(mDetails && (mDetails->isTerminalSuccess() || mDetails->isTerminalFailure()));
}

std::optional<QString> OrderStatusModel::failureText() const {
    if (!mDetails || !mDetails->isTerminalFailure())
        return std::nullopt;
    return orderUserFacingError(mDetails->errorCode, mDetails->errorMessage);
}

QList<CheckoutPayLink> OrderStatusModel::payLinksFromJson() const {
    if (!mOrderJson)
        return {};
    const Json *links = json::find(*mOrderJson, "payLinks");
    try {
        // Parsed anew from the last stored JSON on each call. One link with a wrongly typed value
        // makes the whole list empty, and the failure is logged.
        return links ? parsePayLinks(*links) : QList<CheckoutPayLink>{};
    } catch (const JsonFormatException &) {
        logCaughtFailure(lcPurchase(), QStringLiteral("order pay links"));
        return {};
    }
}

#include "moc_order_status_model.cpp"
