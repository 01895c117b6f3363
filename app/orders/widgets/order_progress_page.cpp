/*
 * Runs a job while a page over the caller blocks input, and reports how it ended.
 * runUnderOrderProgress pushes the page on the root navigator and waits for its result; the page
 * starts run() after its first frame. Either run() or cancel() then closes it through
 * Navigator::finish with an OrderProgressOutcome. Both callbacks are moved out of their members or
 * cleared on use, so neither can start twice.
 */
#include "orders/widgets/order_progress_page.h"

#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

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
        // The page is not pushed yet while its constructor runs. A job started here that completed
        // at once would fail the isMounted check in run() and leave the page open. The task is
        // detached because a constructor cannot await.
        afterFirstFrame(this, [this] { detachTask(lcPurchase(), QStringLiteral("order progress"), run()); });
    }

    // Refuses each pop request, which leaves Navigator::finish as the way this page closes itself.
    QCoro::Task<bool> mayPop() override { co_return false; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        paintRoundedRect(p, QRectF(mCard->geometry()), 20, AppPalette::of(this).surface);
    }

private:
    void cancel() {
        // Ignores a click that arrives when the page is no longer mounted.
        if (!isMounted(this))
            return;
        qCInfo(lcPurchase) << "order progress cancelled by the user";
        // Cancelled before the first frame, the job never starts, because run() finds it empty.
        // Once run() has taken it this line changes nothing, and stopping the work is up to
        // mOnCancel.
        mJob = {};
        // The member is emptied before the call, so cancelling again from inside the callback
        // cannot call it twice.
        if (auto withdraw = std::exchange(mOnCancel, {}))
            withdraw();
        OrderProgressOutcome outcome;
        outcome.cancelled = true;
        Navigator::finish(this, outcome);
    }

    QCoro::Task<> run() {
        QPointer<OrderProgressPage> self(this);
        // The coroutine owns the callable from here, so the job and its captures outlive the page
        // if that is destroyed during the await; self then turns null.
        std::function<QCoro::Task<>()> job = std::exchange(mJob, {});
        if (!job)
            co_return;
        OrderProgressOutcome outcome;
        try {
            co_await job();
        } catch (...) {
            qCWarning(lcPurchase).noquote() << "order progress route failed:" << caughtFailureText();
            // This task is detached, so the exception travels in the outcome to whoever awaits
            // runUnderOrderProgress.
            outcome.error = std::current_exception();
        }
        // After a cancel or the loss of the page the late result is dropped.
        if (self && isMounted(self.data()))
            Navigator::finish(self.data(), outcome);
    }

    std::function<QCoro::Task<>()> mJob;
    std::function<void()> mOnCancel;
    QWidget *mCard = nullptr;
};

} // namespace

QCoro::Task<std::optional<OrderProgressOutcome>> runUnderOrderProgress(QPointer<QWidget> context,
                                                                        std::function<QCoro::Task<>()> job,
                                                                        std::function<void()> onCancel) {
    // Returning none here or below means that neither the job nor onCancel was called.
    if (!context || !isMounted(context.data()))
        co_return std::nullopt;
    Navigator *root = Navigator::maybeOf(context.data(), true);
    if (!root)
        co_return std::nullopt;
    RouteOptions options;
    options.kind = RouteKind::Page;
    options.name = QString::fromLatin1(kOrderProgressRouteName);
    options.opaque = false;
    options.barrierColor = QColor(0, 0, 0, 138); // black at 54 %
    options.barrierDismissible = false;
    options.backDismissible = false;
    auto *page = new OrderProgressPage(std::move(job), std::move(onCancel));
    co_return co_await root->push<OrderProgressOutcome>(page, std::move(options));
}
