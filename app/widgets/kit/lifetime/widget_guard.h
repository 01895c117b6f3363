#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Whether a widget still takes part in the screen: it exists and neither it nor any widget
// above it has been closed (popped, removed, disposed). A closed route may live on for a
// moment until its deferred deletion; this tells it apart from a live one.
bool isMounted(const QWidget *widget);

// Marks a widget as closed (see isMounted), hides it and deletes it from the event loop.
// Safe from the widget's own slots.
void disposeLater(QWidget *widget);
void markUnmounted(QWidget *widget);

// Thrown by WidgetGuard::check when the screen has gone; runGuarded ends the task quietly.
class WidgetGone : public std::exception {
public:
    const char *what() const noexcept override { return "widget no longer shown"; }
};

// "Is the screen still shown?" for a coroutine of a widget that goes on after a co_await.
// Take one before the first co_await and check after every co_await:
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

// The one way a widget starts asynchronous work. The task runs to its end whatever happens to
// the widget; what the widget does with the outcome runs only while it is still mounted:
//
//     runGuarded(this, "ProviderScreen.load", service.load(id),
//                [this](Provider p) { showProvider(p); },                 // then
//                [this](const std::exception &) { showErrorState(); });   // onError (optional)
//
// A failure is always logged in the "kit" category as "<label> failed: <what>" (also when the
// widget has gone), then handed to onError while the widget is mounted. A coroutine of the
// widget itself that goes on after its own co_awaits is started the same way, without then,
// and checks a WidgetGuard after each of them: runGuarded(this, "finish", finish()).
// WidgetGone ends a task quietly.
template <typename T>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task);
template <typename T, typename Then>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task, Then then);
template <typename T, typename Then, typename OnError>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task, Then then, OnError onError);

namespace guarded_detail {

struct NoThen {
    template <typename... A>
    void operator()(A &&...) const {}
};
struct NoOnError {
    void operator()(const std::exception &) const {}
};

// Logs the failure being handled as "<label> failed: <what>" in the kit category.
void logFailure(const QString &label);
void start(QString label, QCoro::Task<> run);

template <typename OnError>
void handOn(const std::exception_ptr &failure, OnError &onError) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        onError(e);
    } catch (...) {
        onError(std::runtime_error("unknown error"));
    }
}

template <typename T, typename Then, typename OnError>
QCoro::Task<> run(QPointer<QWidget> widget, QString label, QCoro::Task<T> task, Then then, OnError onError) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace(true);
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (const WidgetGone &) {
        co_return;
    } catch (...) {
        logFailure(label);
        failure = std::current_exception();
    }
    const bool mounted = widget && isMounted(widget.data());
    if (!mounted)
        co_return; // the continuation is dropped: nothing is left to show the outcome
    try {
        if (failure)
            handOn(failure, onError);
        else if constexpr (std::is_void_v<T>)
            then();
        else
            then(std::move(*value));
    } catch (const WidgetGone &) {
    }
}

} // namespace guarded_detail

template <typename T, typename Then, typename OnError>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task, Then then, OnError onError) {
    QString runLabel = label;
    guarded_detail::start(std::move(runLabel), guarded_detail::run(QPointer<QWidget>(widget), std::move(label), std::move(task),
                                                                   std::move(then), std::move(onError)));
}

template <typename T, typename Then>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task, Then then) {
    runGuarded(widget, std::move(label), std::move(task), std::move(then), guarded_detail::NoOnError());
}

template <typename T>
void runGuarded(QWidget *widget, QString label, QCoro::Task<T> task) {
    runGuarded(widget, std::move(label), std::move(task), guarded_detail::NoThen(), guarded_detail::NoOnError());
}
