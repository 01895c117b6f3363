/*
 * Runs a complaint as one coroutine with two waits, first for the confirmation dialog and then for
 * the answer to the post. The context widget may vanish during either, so the guard is tested
 * after each one before the flow goes on.
 */
#include "reviews/widgets/review_report_flow.h"

#include "reviews/review_report_service.h"
#include "reviews/reviews_log.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/lifetime/widget_guard.h"

QCoro::Task<> submitReviewReport(QWidget *context, ProviderReview review) {
    // Asked again although the card checked it: that answer dates from when the button was built.
    if (!ReviewReportService::canSubmit())
        co_return;
    WidgetGuard guard(context);
    ConfirmDialogOptions dialog;
    dialog.name = QStringLiteral("review_report_confirm");
    dialog.title = QStringLiteral("Пожаловаться на отзыв?");
    dialog.text = QStringLiteral("Мы получим жалобу и сможем проверить текст (например, если там оскорбления или спам).");
    dialog.cancelLabel = QStringLiteral("Отмена");
    dialog.confirmLabel = QStringLiteral("Отправить жалобу");
    dialog.filledConfirm = true;
    const bool confirmed = co_await showConfirmDialog(context, std::move(dialog));
    if (!confirmed || !guard)
        co_return;
    const ReviewReportOutcome outcome = co_await ReviewReportService::postReport(review.providerId, review.id);
    if (!guard) {
        // The request has already been made by this point, so the log is the only place its
        // outcome is kept.
        qCInfo(lcReviews).noquote() << "complaint outcome not shown, the screen closed:" << outcome.message;
        co_return;
    }
    MessageBar::show(guard.widget(), outcome.message);
}
