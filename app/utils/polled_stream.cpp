/*
 * Runs a fetch, delivers its result, then waits for a timer tick or a poke to fetch again. begin
 * queues the first runFetch; awaitFetch awaits the step's task and hands the delivery to
 * finishFetch, which runs it and either fetches again for a held poke or arms the tick. mFetching
 * makes pokes wait, and mRemainingMs carries the unused part of the period across a fetch.
 */
#include "utils/polled_stream.h"

#include "utils/app_clock.h"
#include "utils/detach.h"

#include <algorithm>

PokeSignal *PokeSignals::signal(const QString &key) {
    auto &slot = mSignals[key];
    if (!slot)
        slot = std::make_unique<PokeSignal>();
    return slot.get();
}

PokeSignal *PokeSignals::find(const QString &key) const {
    const auto it = mSignals.find(key);
    return it == mSignals.end() ? nullptr : it->second.get();
}

void PokeSignals::pokeIfPresent(const QString &key) {
    if (PokeSignal *s = find(key))
        s->poke();
}

PolledStream::PolledStream(QObject *parent, const QLoggingCategory &category, QString label,
                           std::chrono::milliseconds period, PokeSignal *poke, Step step)
    : QObject(parent), mCategory(&category), mLabel(std::move(label)), mPeriodMs(std::max<qint64>(0, period.count())),
      mPoke(poke), mStep(std::move(step)) {}

PolledStream::~PolledStream() { AppClock::cancel(mTick); }

void PolledStream::begin() {
    // Queued: the listener gets its first list from the event loop, after start() returned.
    QMetaObject::invokeMethod(this, &PolledStream::runFetch, Qt::QueuedConnection);
}

void PolledStream::runFetch() {
    mFetching = true;
    pauseTick();
    QCoro::Task<Delivery> fetching;
    // The step can throw before it returns a task; finishing with an empty delivery keeps the poll
    // going.
    try {
        fetching = mStep();
    } catch (...) {
        logCaughtFailure(*mCategory, mLabel);
        finishFetch({});
        return;
    }
    detachTask(*mCategory, mLabel, awaitFetch(QPointer<PolledStream>(this), mCategory, mLabel, std::move(fetching)));
}

// Static, with its own copies of the category pointer and label, so a failure can still be logged
// after the stream is deleted.
QCoro::Task<> PolledStream::awaitFetch(QPointer<PolledStream> self, const QLoggingCategory *category, QString label,
                                       QCoro::Task<Delivery> fetching) {
    Delivery delivery;
    try {
        delivery = co_await std::move(fetching);
    } catch (...) {
        logCaughtFailure(*category, label);
    }
    if (!self)
        co_return; // the listener left during the fetch
    self->finishFetch(delivery);
}

void PolledStream::finishFetch(const Delivery &delivery) {
    mFetching = false;
    const QPointer<PolledStream> alive(this);
    if (delivery)
        delivery();
    if (!alive)
        return;
    // Reached after the first fetch even when it failed; connecting only here is why earlier pokes
    // are missed.
    if (!mListening) {
        mListening = true;
        mRemainingMs = mPeriodMs;
        if (mPoke)
            connect(mPoke, &PokeSignal::poked, this, &PolledStream::onPoke);
    }
    // One held poke is used per fetch, and the tick stays unarmed until none are left.
    if (mHeldPokes > 0) {
        --mHeldPokes;
        runFetch();
        return;
    }
    armTick();
}

void PolledStream::onTick() {
    // With mTick cleared, pauseTick returns early and leaves the full period set below untouched.
    mTick.reset();
    mRemainingMs = mPeriodMs; // the next period starts after this fetch
    runFetch();
}

void PolledStream::onPoke() {
    if (mFetching) {
        ++mHeldPokes;
        return;
    }
    runFetch();
}

void PolledStream::armTick() {
    mDueMs = AppClock::nowMs() + mRemainingMs;
    mTick = AppClock::singleShot(mRemainingMs, this, [this] { onTick(); });
}

void PolledStream::pauseTick() {
    if (!mTick)
        return;
    // If a poke comes 6 s into a 10 s period, 4000 ms is kept and armTick waits that long after
    // the fetch.
    mRemainingMs = std::max<qint64>(0, mDueMs - AppClock::nowMs());
    AppClock::cancel(mTick);
    mTick.reset();
}

#include "moc_polled_stream.cpp"
