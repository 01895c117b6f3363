#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// The route name of the progress page.
inline constexpr const char *kOrderProgressRouteName = "order_progress";

// What the progress page is closed with: the task's failure, the user's cancel, or neither when
// it completed.
struct OrderProgressOutcome {
    std::exception_ptr error;
    bool cancelled = false;
};

// Runs job under "Готовим оплату…" on the root navigator of context: a page over the calling
// page, which stays visible beneath; neither a back action nor a tap beside it closes it, only
// its "Отменить", which calls onCancel to withdraw the job. Completes when the page has closed;
// none when it could not be shown or went without closing itself.
QCoro::Task<std::optional<OrderProgressOutcome>> runUnderOrderProgress(QPointer<QWidget> context,
                                                                        std::function<QCoro::Task<>()> job,
                                                                        std::function<void()> onCancel);
