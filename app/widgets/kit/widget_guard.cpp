/*
 * Marks closed widgets with a dynamic property and lets coroutines learn, by a walk up the
 * parents, that their screen has gone, so that they can end without an error.
 */
#include "widgets/kit/widget_guard.h"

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
    // A null widget skips the loop and counts as not mounted.
    return widget != nullptr;
}

void markUnmounted(QWidget *widget) {
    if (widget)
        widget->setProperty(kUnmounted, true);
}

void disposeLater(QWidget *widget) {
    if (!widget)
        return;
    markUnmounted(widget);
    widget->hide();
    widget->deleteLater();
}

void startGuarded(QCoro::Task<> task, const char *what) {
    const QString label = what && *what ? QString::fromUtf8(what) : QStringLiteral("task");
    // The task goes in as a parameter, not a capture: the lambda object is gone after this
    // statement, while the coroutine frame keeps its parameters.
    detachTask(lcKit(), label, [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const WidgetGone &) {
            // The screen it worked for has gone: nothing is left to show the result or failure.
        }
    }(std::move(task)));
}
