#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <exception>

// Whether a widget still takes part in the screen: it exists and neither it nor any widget
// above it has been closed (popped, removed, disposed). A closed route may live on for a
// moment until its deferred deletion; this tells it apart from a live one.
bool isMounted(const QWidget *widget);

// Marks a widget as closed (see isMounted), hides it and deletes it from the event loop.
// Safe from the widget's own slots.
void disposeLater(QWidget *widget);
void markUnmounted(QWidget *widget);

// Thrown by WidgetGuard::check when the screen has gone; startGuarded swallows it.
class WidgetGone : public std::exception {
public:
    const char *what() const noexcept override { return "widget no longer shown"; }
};

// "Is the screen still shown?" for a coroutine of a widget. Take one before the first
// co_await and check after every co_await:
//
//     WidgetGuard guard(this);
//     auto result = co_await service.load();
//     guard.check();            // or: if (!guard) co_return;
//     mLabel->setText(result);
class WidgetGuard {
public:
    explicit WidgetGuard(QWidget *widget) : mWidget(widget) {}
    bool mounted() const { return mWidget && isMounted(mWidget.data()); }
    explicit operator bool() const { return mounted(); }
    // Throws WidgetGone when the widget is no longer mounted.
    void check() const {
        if (!mounted())
            throw WidgetGone();
    }
    QWidget *widget() const { return mWidget.data(); }

private:
    QPointer<QWidget> mWidget;
};

// Runs a coroutine started from a slot without awaiting it (detachTask in the "kit" category).
// WidgetGone ends it quietly; any other exception is logged as "<what> failed: <error>".
void startGuarded(QCoro::Task<> task, const char *what = nullptr);

template <typename T>
void startGuarded(QCoro::Task<T> task, const char *what = nullptr) {
    startGuarded([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), what);
}
