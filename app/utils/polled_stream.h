#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ClockTimerState;

// A "fetch again now" broadcast of one key (a provider's reviews, a report thread, a support
// conversation). Writers fire it after their own write; every stream of the key listens.
class PokeSignal : public QObject {
    Q_OBJECT
public:
    void poke() { Q_EMIT poked(); }

Q_SIGNALS:
    void poked();
};

// The poke signals of one store by key. A signal is made on first need and then kept as long as
// the map (the store's, for the process), so it outlives every stream that listens to it.
class PokeSignals {
public:
    PokeSignal *signal(const QString &key); // made when missing
    PokeSignal *find(const QString &key) const; // null when none was made
    // Fires the key's signal, making it first.
    void poke(const QString &key) { signal(key)->poke(); }
    // Fires the key's signal only when one exists.
    void pokeIfPresent(const QString &key);
    void clear() { mSignals.clear(); }

private:
    std::map<QString, std::unique_ptr<PokeSignal>> mSignals;
};

// One listener's poll of a backend list: fetch and deliver at once, and only then listen to a
// periodic tick and to the key's poke signal, fetching and delivering again on each event.
//   - The first fetch starts from the event loop, never inside start(); a poke fired before the
//     first delivery is not seen.
//   - One fetch at a time. The tick's clock stands still during every fetch: the period counts
//     waiting time only, from the start of listening. A poke that comes during a fetch is held,
//     and each held poke makes one more fetch after it.
//   - Periods run on AppClock. Deleting the stream (or its parent) stops it: nothing more is
//     fetched or delivered, and a fetch under way finishes on its own without delivering.
//   - A fetch that throws is logged and delivers nothing, or hands its failure to failed when
//     one is given (the listener shows it in place of a list it does not have); the poll goes
//     on.
class PolledStream : public QObject {
    Q_OBJECT
public:
    using Delivery = std::function<void()>;
    using Step = std::function<QCoro::Task<Delivery>()>;

    // fetch is called for every fetch and must return a task that owns what it uses (call a
    // coroutine that takes its arguments by value): the stream may be gone before it ends.
    // deliver runs with each result while the stream is alive; it may delete the stream.
    template <typename T>
    static PolledStream *start(QObject *parent, const QLoggingCategory &category, QString label,
                               std::chrono::milliseconds period, PokeSignal *poke,
                               std::function<QCoro::Task<T>()> fetch, std::function<void(const T &)> deliver,
                               std::function<void(std::exception_ptr)> failed = {}) {
        Step step = [fetch = std::move(fetch), deliver = std::move(deliver), failed = std::move(failed)]() {
            return fetchThenDeliver<T>(fetch(), deliver, failed);
        };
        auto *stream = new PolledStream(parent, category, std::move(label), period, poke, std::move(step));
        stream->begin();
        return stream;
    }

    ~PolledStream() override;

    bool isFetching() const { return mFetching; }
    // Whether the first delivery is done and the stream waits for ticks and pokes.
    bool isListening() const { return mListening; }

private:
    PolledStream(QObject *parent, const QLoggingCategory &category, QString label, std::chrono::milliseconds period,
                 PokeSignal *poke, Step step);

    template <typename T>
    static QCoro::Task<Delivery> fetchThenDeliver(QCoro::Task<T> fetching, std::function<void(const T &)> deliver,
                                                  std::function<void(std::exception_ptr)> failed) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await std::move(fetching);
        } catch (...) {
            if (!failed)
                throw;
            error = std::current_exception();
        }
        if (error)
            co_return [failed = std::move(failed), error] { failed(error); };
        co_return [deliver = std::move(deliver), value = std::move(*value)] { deliver(value); };
    }
    static QCoro::Task<> awaitFetch(QPointer<PolledStream> self, const QLoggingCategory *category, QString label,
                                    QCoro::Task<Delivery> fetching);

    void begin();
    void runFetch();
    void finishFetch(const Delivery &delivery);
    void onTick();
    void onPoke();
    void armTick();
    void pauseTick();

    const QLoggingCategory *mCategory;
    QString mLabel;
    qint64 mPeriodMs;
    QPointer<PokeSignal> mPoke;
    Step mStep;
    bool mFetching = false;
    bool mListening = false;
    int mHeldPokes = 0;
    qint64 mRemainingMs = 0; // of the current period, while no tick is armed
    qint64 mDueMs = 0;       // when the armed tick fires
    std::shared_ptr<ClockTimerState> mTick;
};
