#pragma once

#include "orders/order_models.h"
#include "orders/order_service.h"
#include "utils/app_clock.h"

#include <QtCore/QObject>

#include <functional>

// Announces what a status poll learnt of an order, so the other order pages open beneath the
// status page (the purchase page, the lists) reload when an order they show changes state.
class OrderStatusNotices : public QObject {
    Q_OBJECT
public:
    static OrderStatusNotices &instance();

Q_SIGNALS:
    // The order's status as the backend sends it, after every read that found it changed (the
    // first read of a status page included).
    void orderStatusChanged(const QString &orderId, const QString &status);
};

// What the order status page shows and does, apart from widgets: polls the order at once and
// every 3 s, every 30 s past the thresholds (slow mode, never left), and hands an active
// order's subscription to the VPN tab once.
//
// Automatic polls never overlap: a tick while a poll is out sends nothing (it still counts
// toward kFastPollLimit), and an answer of a poll started before the last applied one is
// dropped, so a stale "provisioning" can never land after "active".
class OrderStatusModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFastPeriodMs = 3'000;
    static constexpr qint64 kSlowPeriodMs = 30'000;
    static constexpr int kFastPollLimit = 120;
    static constexpr int kActiveWithoutUrlLimit = 40;

    // The UI steps of the hand-off; the screen sets them. Unset ones do nothing.
    struct Seams {
        std::function<QCoro::Task<>(QString orderId, QString subscriptionUrl)> showSuccessSheet;
    };

    explicit OrderStatusModel(QString orderId, QObject *parent = nullptr);
    ~OrderStatusModel() override;

    void setSeams(Seams seams) { mSeams = std::move(seams); }

    // The first poll and the fast timer.
    void start();
    // The application came back to the foreground.
    void onResumed();
    // Refresh button, pull-to-refresh: dropped while a manual poll runs.
    QCoro::Task<> refresh() { return pollOnce(true); }
    // "Попробовать снова" of a failed hand-off.
    QCoro::Task<> retryImport();
    // "Открыть VPN" of an active order.
    QCoro::Task<> openVpn();

    const QString &orderId() const { return mOrderId; }
    const std::optional<OrderDetails> &details() const { return mDetails; }
    const std::optional<Json> &orderJson() const { return mOrderJson; }
    const std::optional<QString> &loadError() const { return mLoadError; }
    const std::optional<QString> &importError() const { return mImportError; }
    bool slowMode() const { return mSlowMode; }
    bool polling() const { return mTimer != nullptr; }
    bool manualRefreshRunning() const { return mManualRunning; }
    bool handOffRunning() const { return mHandOffRunning; }
    int automaticPollCount() const { return mAutoPolls; }
    bool automaticPollInFlight() const { return mAutoInFlight > 0; }

    // "…" without details, else the label of the status.
    QString statusLabel() const;
    bool showsSlowBanner() const;
    // orderUserFacingError for a terminal failure, else none.
    std::optional<QString> failureText() const;
    bool offersPayAgain() const { return mDetails && mDetails->status == QLatin1String("pending_payment"); }
    bool offersOpenVpn() const { return mDetails && mDetails->status == QLatin1String("active"); }
    // The last order JSON's valid pay links (for "Оплатить снова" without cached ones).
    QList<CheckoutPayLink> payLinksFromJson() const;

    static const QString kLoadErrorText;
    static const QString kLinkPreparingText;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> pollOnce(bool manual);
    QCoro::Task<> onActive(OrderDetails details);
    void startTimer(qint64 periodMs);
    void stopTimer();
    void switchToSlowPolling();
    void tick();
    void automaticPoll();

    QString mOrderId;
    OrderService mService;
    Seams mSeams;
    std::optional<OrderDetails> mDetails;
    std::optional<Json> mOrderJson;
    std::optional<QString> mLoadError;
    std::optional<QString> mImportError;
    ClockTimer mTimer;
    qint64 mPeriodMs = 0;
    int mAutoPolls = 0;
    int mActiveWithoutUrl = 0;
    bool mSlowMode = false;
    bool mManualRunning = false;
    bool mHandOffRunning = false;
    bool mActiveSeen = false;
    bool mVpnOpened = false;
    bool mSheetShown = false;
    int mAutoInFlight = 0;
    quint64 mPollSeq = 0;        // numbers polls in the order they were started
    quint64 mLastAppliedSeq = 0; // the newest poll whose answer was applied
};
