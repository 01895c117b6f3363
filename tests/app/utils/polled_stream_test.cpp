/*
 * Runs a stream that repeats a fetch on a timer or on a poke, with virtual time in place of real
 * waiting, so minutes of polling pass in one call. The fixture's start() ties the fake source, the
 * poke signal and the delivery lists together; settleStream() lets the queued first fetch begin,
 * and clock->advance() then carries a fetch, or the wait for the next tick, forward. Listening
 * begins once the first 5 s fetch has ended, so the stream tests settle and advance 5 s before
 * they look at ticks and pokes. The last test covers the keyed set of poke signals by itself.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "utils/app_clock.h"
#include "utils/polled_stream.h"

#include <QtCore/QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcPolledStreamTest, "polled_stream_test")

namespace {

constexpr qint64 kStreamPeriodMs = 300'000;

// A list source whose fetches take virtual time: each fetch lasts `durationMs` on AppClock and
// answers with the number of the fetch, or throws while `failing`.
struct TimedStreamSource {
    qint64 durationMs = 5'000;
    bool failing = false;
    int started = 0;
    int running = 0;
    int mostAtOnce = 0;
    QList<qint64> startedAtMs;
};

// Takes the source by value, so the coroutine holds its own share and can run to its end after the
// stream and its lambdas are gone; a reference could dangle there.
QCoro::Task<int> timedStreamFetch(std::shared_ptr<TimedStreamSource> source) {
    const int number = ++source->started;
    source->startedAtMs << AppClock::nowMs();
    // Counted before the wait: two fetches under way together would push mostAtOnce to 2.
    source->mostAtOnce = std::max(source->mostAtOnce, ++source->running);
    co_await AppClock::delay(source->durationMs);
    // Lowered before the throw, so a failed fetch also counts as ended. `failing` is read only
    // after the wait, so its value at the end of the fetch decides.
    --source->running;
    if (source->failing)
        throw std::runtime_error("backend down");
    co_return number;
}

class PolledStreamTest : public ::testing::Test {
protected:
    PolledStream *start(QObject *parent = nullptr) {
        return PolledStream::start<int>(
            parent, lcPolledStreamTest(), QStringLiteral("test poll"), std::chrono::milliseconds(kStreamPeriodMs),
            &poke, [s = source] { return timedStreamFetch(s); },
            [this](const int &value) {
                delivered << value;
                deliveredAtMs << AppClock::nowMs();
            });
    }
    // Runs the queued first fetch.
    static void settleStream() { QCoreApplication::processEvents(); }

    // Starts at 1,000,000 ms. The first 5 s fetch therefore ends at 1,005,000, which the absolute
    // times below build on.
    ScopedVirtualClock clock{1'000'000};
    std::shared_ptr<TimedStreamSource> source = std::make_shared<TimedStreamSource>();
    PokeSignal poke;
    QList<int> delivered;
    QList<qint64> deliveredAtMs;
};

} // namespace

TEST_F(PolledStreamTest, FirstFetchFromTheEventLoopAndAPokeBeforeItsDeliveryIsLost) {
    std::unique_ptr<PolledStream> stream(start());
    EXPECT_EQ(source->started, 0) << "nothing inside start()";
    settleStream();
    ASSERT_EQ(source->started, 1);
    poke.poke(); // during the first fetch: not listened to yet
    clock->advance(5'000);
    EXPECT_EQ(delivered, QList<int>{1});
    EXPECT_TRUE(stream->isListening());
    // One turn of the event loop and one more second, in which a poke held back would have started
    // its fetch.
    settleStream();
    clock->advance(1'000);
    EXPECT_EQ(source->started, 1) << "the early poke left no trace";

    poke.poke(); // now it is heard
    EXPECT_EQ(source->started, 2);
}

TEST_F(PolledStreamTest, TheTicksClockStandsStillWhileAFetchRuns) {
    std::unique_ptr<PolledStream> stream(start());
    settleStream();
    clock->advance(5'000);
    const qint64 listening = AppClock::nowMs();

    clock->advance(100'000);
    poke.poke(); // a 5 s fetch at 100 s
    clock->advance(5'000);
    ASSERT_EQ(delivered.size(), 2);

    // Listening began at 1,005,000 and the poke's fetch ran from 1,105,000 to 1,110,000. The 100 s
    // before it and 200 s after it make up the period, so the tick is due at 1,310,000.
    clock->advance(199'999); // 304.999 s after listening began
    EXPECT_EQ(source->started, 2);
    clock->advance(1);
    ASSERT_EQ(source->started, 3);
    EXPECT_EQ(source->startedAtMs.last() - listening, 305'000);

    // A tick's own fetch does not count either: the next tick comes a full period after it ended.
    clock->advance(5'000 + kStreamPeriodMs - 1);
    // The third fetch ran until 1,315,000, so the next tick is due at 1,615,000, 1 ms from here.
    EXPECT_EQ(source->started, 3);
    clock->advance(1);
    EXPECT_EQ(source->started, 4);
}

TEST_F(PolledStreamTest, PokesDuringAFetchEachMakeOneMoreFetchNeverOverlapping) {
    std::unique_ptr<PolledStream> stream(start());
    settleStream();
    clock->advance(5'000);

    poke.poke();
    clock->advance(1'000);
    poke.poke();
    poke.poke();
    // The first poke fetches at once; the two made at 1,006,000 wait. The fourth fetch ends at
    // 1,020,000, long before a tick is due.
    clock->advance(60'000);
    EXPECT_EQ(delivered, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(source->mostAtOnce, 1);
    // Each held poke started its fetch as the previous one ended.
    EXPECT_EQ(source->startedAtMs.mid(1), (QList<qint64>{1'005'000, 1'010'000, 1'015'000}));
    EXPECT_EQ(source->started, 4) << "no tick yet";
}

TEST_F(PolledStreamTest, DeletingTheStreamStopsItEvenDuringAFetch) {
    auto *parent = new QObject;
    start(parent);
    settleStream();
    clock->advance(5'000);
    poke.poke();
    delete parent; // takes the stream, mid-fetch
    clock->advance(10 * kStreamPeriodMs);
    poke.poke();
    EXPECT_EQ(delivered, QList<int>{1}) << "the running fetch ended without delivering";
    EXPECT_EQ(source->started, 2);
    // The fetch's own delay has run out, and no tick is left waiting.
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(PolledStreamTest, AListenerMayEndTheStreamFromItsDelivery) {
    // Goes null when the stream is deleted. The lambda may capture it before it is assigned, since
    // start() itself fetches nothing.
    QPointer<PolledStream> stream;
    stream = PolledStream::start<int>(
        nullptr, lcPolledStreamTest(), QStringLiteral("test poll"), std::chrono::milliseconds(kStreamPeriodMs), &poke,
        [s = source] { return timedStreamFetch(s); },
        [&](const int &value) {
            delivered << value;
            delete stream.data();
        });
    settleStream();
    clock->advance(5'000);
    EXPECT_TRUE(stream.isNull());
    clock->advance(2 * kStreamPeriodMs);
    poke.poke();
    EXPECT_EQ(source->started, 1);
}

TEST_F(PolledStreamTest, AFailedFetchIsLoggedDeliversNothingAndPollingGoesOn) {
    LogCapture log;
    source->failing = true;
    std::unique_ptr<PolledStream> stream(start());
    settleStream();
    clock->advance(5'000);
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("test poll failed: backend down")));
    EXPECT_TRUE(stream->isListening());

    source->failing = false;
    // One period to the tick and 5 s for its fetch. The failed fetch used up number 1, so the
    // first delivery is 2.
    clock->advance(kStreamPeriodMs + 5'000);
    EXPECT_EQ(delivered, QList<int>{2});
}

TEST(PokeSignalsTest, SignalsAreMadeOnceAndOnlyFiredWhereTheyExist) {
    PokeSignals pokes;
    EXPECT_EQ(pokes.find(QStringLiteral("a")), nullptr);
    pokes.pokeIfPresent(QStringLiteral("a"));
    EXPECT_EQ(pokes.find(QStringLiteral("a")), nullptr);
    PokeSignal *a = pokes.signal(QStringLiteral("a"));
    EXPECT_EQ(pokes.signal(QStringLiteral("a")), a);
    // Counts signal `a` alone: pokeIfPresent() and poke() on it make two, and the poke that
    // creates `b` adds none.
    int fired = 0;
    QObject::connect(a, &PokeSignal::poked, [&] { ++fired; });
    pokes.pokeIfPresent(QStringLiteral("a"));
    pokes.poke(QStringLiteral("a"));
    pokes.poke(QStringLiteral("b"));
    EXPECT_EQ(fired, 2);
    EXPECT_NE(pokes.find(QStringLiteral("b")), nullptr);
}
