#pragma once

#include "utils/worker_run.h"

#include <QtCore/QFuture>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

// A pool of its own for one kind of work: at most threads workers, named for debuggers and
// profiles. Made static where it is used, it waits for its last job when the process ends.
class WorkerPool : public QThreadPool {
public:
    WorkerPool(int threads, const QString &name) {
        setMaxThreadCount(threads);
        setObjectName(name);
    }
};

// The workers that parse and map big answers (a catalogue, a banner set, an order list, a
// conversation): at 2,000 providers that alone is most of a second the window would stand still.
QThreadPool &parsingPool();

// fn on pool, awaited: its result, or what it threw, thrown again here on the awaiting thread
// (runOnWorker's future carries it). fn owns what it reads (captured by value, never objects of
// the UI thread), and the caller checks its guard after the co_await: its object may be gone by
// then.
template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> offThreadOn(QThreadPool &pool, Fn fn) {
    const QFuture<std::invoke_result_t<Fn>> running = runOnWorker(pool, std::move(fn));
    co_return co_await running;
}

// The same on the parsing pool:
//
//     const CatalogProviderList providers = co_await offThread([body] { return mapCatalogApiBody(body); });
//     if (!self)
//         co_return;
template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> offThread(Fn fn) {
    co_return co_await offThreadOn(parsingPool(), std::move(fn));
}
