/*
 * Records closing as a dynamic property on the widget, which isMounted looks for from the widget
 * up to its topmost parent. Marking one widget therefore closes everything below it.
 */
#include "widgets/kit/lifetime/widget_guard.h"

#include "utils/detach.h"
#include "widgets/kit/kit_log.h"

Q_LOGGING_CATEGORY(lcKit, "kit")

namespace {
constexpr char kUnmounted[] = "_kit_unmounted";
}

bool isMounted(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(kUnmounted).toBool())
            return false;
    }
    return widget != nullptr;
}

void markUnmounted(QWidget *widget) {
    if (widget)
        widget->setProperty(kUnmounted, true);
}

void disposeLater(QWidget *widget) {
    if (!widget)
        return;
    // Marked before hiding, so code that runs in response to the hide already sees the widget as
    // closed.
    markUnmounted(widget);
    widget->hide();
    widget->deleteLater();
}

namespace guarded_detail {

void logFailure(const QString &label) { logCaughtFailure(lcKit(), label); }

void start(QString label, QCoro::Task<> run) {
    // run catches the task's own failures; this logs what then or onError throw.
    detachTask(lcKit(), std::move(label), std::move(run));
}

} // namespace guarded_detail
