#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Work moved off the UI thread: decoding images, parsing and mapping big answers. fn runs on a
// thread of pool and the future carries its result (or what it threw); the caller awaits it
// with QCoro and so resumes on its own thread. Nothing else in the App uses threads.
//
// fn must own everything it reads (capture by value) and touch no QObject of the UI thread: the
// object that started it may be gone when it ends, which the awaiting side checks with its guard.
//
//     const QFuture<QList<VpnProfile>> parsing = runOnWorker([body] { return parse(body); });
//     const QList<VpnProfile> nodes = co_await parsing;
//     if (!self)
//         co_return;
template <typename Fn>
QFuture<std::invoke_result_t<Fn>> runOnWorker(QThreadPool &pool, Fn fn) {
    using Result = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                fn();
            else
                promise->addResult(fn());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// On the process-wide pool.
template <typename Fn>
QFuture<std::invoke_result_t<Fn>> runOnWorker(Fn fn) {
    return runOnWorker(*QThreadPool::globalInstance(), std::move(fn));
}

// Drops value on a worker: when it holds the last reference to a big container (a replaced list
// of 100,000 nodes), the freeing happens there and not on the UI thread. Only for values whose
// sharing is thread-safe (Qt's implicitly shared containers and strings).
template <typename T>
void releaseOnWorker(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T dropped = std::move(held); });
}
