#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

#include "widgets/kit/lifetime/coalesced_frame_call.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class OrderStatusModel;
class TopWindowWatch;
class QVBoxLayout;
class KitIconButton;
class KitSpinner;

// "Статус заказа": follows one order until it is usable (OrderStatusModel polls it) and hands an
// active order's subscription to the VPN tab beneath with the success sheet. Pushed as a page on
// the root navigator (OrderStatusScreen::open(context, orderId)); it returns no value and closes
// only when the user leaves it. Polling starts when the page is made.
// Objects tests find: "OrderStatusScreen", "orderStatusLabel", "orderStatusId",
// "orderStatusLoadError", "orderStatusSlowBanner", "orderStatusFailure", "orderStatusPayAgain",
// "orderStatusImportError", "orderStatusRetryImport", "orderStatusOpenVpn", "orderStatusHelp",
// "orderStatusRefresh", "postPurchaseSuccessCard".
class OrderStatusScreen : public QWidget {
    Q_OBJECT
public:
    explicit OrderStatusScreen(QString orderId, QWidget *parent = nullptr);
    ~OrderStatusScreen() override;

    // Pushes the page for orderId on context's root navigator; completes when it has closed.
    static QCoro::Task<> open(QWidget *context, QString orderId);

    const QString &orderId() const { return mOrderId; }
    OrderStatusModel &model() const { return *mModel; }
    bool resumeRunning() const { return mResumeRunning; }

    // Back after this long without focus: a real return, which polls at once.
    static constexpr qint64 kPollAfterAwayMs = 60'000;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    // Says what a rebuild changed that the focus does not reach (texts of shown, as rebuild keeps them).
    void sayChanges(const QStringList &before, const QStringList &now);
    void refresh();
    QCoro::Task<> resumePayment();
    void openSupport();

    void applicationStateChanged(Qt::ApplicationState state);
    void windowStateMayHaveChanged();

    QString mOrderId;
    OrderStatusModel *mModel;
    std::unique_ptr<TopWindowWatch> mWindowWatch; // goes with the page, before its base parts
    bool mWindowAway = false;
    std::optional<qint64> mInactiveSinceMs;
    QVBoxLayout *mColumn = nullptr;
    QStringList mShown; // what the column shows, as rebuild last built it
    KitIconButton *mRefresh = nullptr;
    KitSpinner *mRefreshSpinner = nullptr;
    CoalescedFrameCall mRebuild{this, [this] { rebuild(); }};
    bool mResumeRunning = false;
};
