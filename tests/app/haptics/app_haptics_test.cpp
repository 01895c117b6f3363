/*
 * Checks when the app's haptic pulses play, on a virtual clock, so that an expectation can name
 * the exact millisecond. AppHaptics plays into a recorder whose entries read like light@150, a
 * name and a time from the start of the run or of the current case. The tests go from single
 * patterns to the rules between patterns (gaps, suppression windows, exclusive keys), then to the
 * stored switch and the launch sequence tied to a splash task. Most calls are planned with at()
 * and run when advance() moves the clock, so a test plans, advances and then compares.
 */
#include "fakes/memory_preferences_store.h"
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "fakes/recording_haptics.h"
#include "preferences/preferences_store.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"

#include <stdexcept>

// Readable failures for pulse logs.
static void PrintTo(const QStringList &list, std::ostream *os) { *os << "[" << list.join(QStringLiteral(", ")).toStdString() << "]"; }

namespace {

// The clock does not start at zero, so the recorder subtracts this: a pulse at kStart + 28 is
// logged as 28.
constexpr qint64 kStart = 1'700'000'000'000;

using Play = std::function<QCoro::Task<>()>;

class AppHapticsTest : public ::testing::Test {
protected:
    // The recorder's time source captures the fixture and reads its clock, so it may be asked for
    // the time only while the fixture lives.
    void SetUp() override {
        PreferencesStore::setInstance(prefs);
        rec = RecordingHaptics::install([this] { return clock->nowMs() - kStart; });
    }

    // Runs fn at virtual time ms (relative to the start); advance() makes it happen.
    void at(qint64 ms, std::function<void()> fn) {
        // Turns a test time into a delay from now: at(300, ...) called after 200 ms waits 100, so
        // ms must not lie in the past. The callbacks drop the tasks they get, yet later pulses are
        // still expected: a pattern has to run on without its handle.
        AppClock::singleShot(kStart + ms - clock->nowMs(), nullptr, std::move(fn));
    }
    void advance(qint64 ms) { clock->advance(ms); }

    // Stays ahead of rec, so that it is built before the recorder that reads it and destroyed
    // after it.
    ScopedVirtualClock clock{kStart};
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<RecordingHaptics> rec;
};

QStringList lines(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *i : items)
        out << QString::fromLatin1(i);
    return out;
}

// --- every pattern alone on a fresh scheduler ---

struct PatternCase {
    const char *name;
    Play play;
    // Expected pulses in order, timed from the call; an empty list means the pattern stays silent.
    QStringList pulses;
};

// Several rows sit where a pattern changes. For messageSendWeight 50 gives selection and 51
// medium, while the image flag gives heavy whatever the number. geigerStar(7) must play the same
// three pulses as geigerStar(5), and a tab change from 2 to 2 plays nothing.
std::vector<PatternCase> patternCases() {
    using A = AppHaptics;
    return {
        {"navTabChanged_equal", [] { return A::navTabChanged(2, 2); }, {}},
        {"navTabChanged", [] { return A::navTabChanged(0, 3); }, lines({"light@0"})},
        {"navComparisonTab", A::navComparisonTab, lines({"light@0", "selection@72", "medium@160"})},
        {"heartbeatFavorite_added", [] { return A::heartbeatFavorite(true); }, lines({"medium@0", "light@150"})},
        {"heartbeatFavorite_removed", [] { return A::heartbeatFavorite(false); }, lines({"light@0"})},
        {"filterPiston_on", [] { return A::filterPiston(true); }, lines({"selection@0", "medium@40"})},
        {"filterPiston_off", [] { return A::filterPiston(false); }, lines({"light@0"})},
        {"stepperTag_on", [] { return A::stepperTag(true); }, lines({"selection@0"})},
        {"stepperTag_off", [] { return A::stepperTag(false); }, lines({"light@0"})},
        {"resetFiltersLid_0", [] { return A::resetFiltersLid(0); }, lines({"selection@0"})},
        {"resetFiltersLid_1", [] { return A::resetFiltersLid(1); }, lines({"selection@0"})},
        {"resetFiltersLid_2", [] { return A::resetFiltersLid(2); }, lines({"medium@0", "light@60"})},
        {"catalogEmptyBreeze", A::catalogEmptyBreeze, lines({"light@0", "selection@55"})},
        {"sortMenuItem", A::sortMenuItem, lines({"selection@0"})},
        {"typingPulseTick", A::typingPulseTick, lines({"selection@0"})},
        {"errorTremor", A::errorTremor, lines({"heavy@0", "heavy@80"})},
        {"messageSendWeight_50", [] { return A::messageSendWeight(false, 50); }, lines({"selection@0"})},
        {"messageSendWeight_51", [] { return A::messageSendWeight(false, 51); }, lines({"medium@0"})},
        {"messageSendWeight_image", [] { return A::messageSendWeight(true, 0); }, lines({"heavy@0"})},
        {"messageSendWeight_image_long", [] { return A::messageSendWeight(true, 500); }, lines({"heavy@0"})},
        {"uiSecondaryTap", A::uiSecondaryTap, lines({"selection@0"})},
        {"uiPrimaryTap", A::uiPrimaryTap, lines({"medium@0"})},
        {"typingStopRelease", A::typingStopRelease, lines({"medium@0"})},
        {"sheetRatchetFlickDismiss", A::sheetRatchetFlickDismiss, lines({"medium@0"})},
        {"uiDismissTap", A::uiDismissTap, lines({"light@0"})},
        {"characterWallBeyond", A::characterWallBeyond, lines({"light@0"})},
        {"uiToggleTap", A::uiToggleTap, lines({"selection@0"})},
        {"successSoft", A::successSoft, lines({"medium@0", "light@90"})},
        {"validationSoft", A::validationSoft, lines({"medium@0"})},
        {"characterWallAtLimit", A::characterWallAtLimit, lines({"heavy@0"})},
        {"geigerStar_0", [] { return A::geigerStar(0); }, lines({"selection@0"})},
        {"geigerStar_1", [] { return A::geigerStar(1); }, lines({"light@0"})},
        {"geigerStar_2", [] { return A::geigerStar(2); }, lines({"light@0"})},
        {"geigerStar_3", [] { return A::geigerStar(3); }, lines({"selection@0"})},
        {"geigerStar_4", [] { return A::geigerStar(4); }, lines({"medium@0"})},
        {"geigerStar_5", [] { return A::geigerStar(5); }, lines({"heavy@0", "medium@80", "light@160"})},
        {"geigerStar_7", [] { return A::geigerStar(7); }, lines({"heavy@0", "medium@80", "light@160"})},
        {"outgoingLink", A::outgoingLink, lines({"light@0", "selection@35"})},
        {"pickerRow", A::pickerRow, lines({"selection@0"})},
        {"searchClear", A::searchClear, lines({"selection@0"})},
        {"providerCardOpen", A::providerCardOpen, lines({"light@0"})},
        {"themeMatrix_light", [] { return A::themeMatrix(ThemeMode::Light); }, lines({"selection@0"})},
        {"themeMatrix_dark", [] { return A::themeMatrix(ThemeMode::Dark); }, lines({"heavy@0"})},
        {"themeMatrix_system", [] { return A::themeMatrix(ThemeMode::System); }, lines({"medium@0", "light@40"})},
        {"uiDestructiveConfirmTap", A::uiDestructiveConfirmTap, lines({"heavy@0"})},
        {"chipSquishTap", A::chipSquishTap, lines({"selection@0", "light@28"})},
        {"tariffCardOpen", A::tariffCardOpen, lines({"medium@0"})},
        {"screenRevealLanding", A::screenRevealLanding, lines({"medium@0", "light@55"})},
        {"screenDismissPop", A::screenDismissPop, lines({"light@0", "selection@40"})},
    };
}

TEST_F(AppHapticsTest, EveryPatternPlaysItsPulsesAtTheirTimes) {
    for (const PatternCase &c : patternCases()) {
        SCOPED_TRACE(c.name);
        // Without the reset, a window or key held by one pattern could silence the next one in the
        // table.
        AppHaptics::resetForTesting();
        rec->clear();
        // The clock runs on through the loop, so times are taken relative to each pattern's start:
        // in the round that begins at 1000, an event at 1072 reads as 72.
        const qint64 base = clock->nowMs() - kStart;
        auto task = c.play();
        advance(1000);
        EXPECT_TRUE(task.isReady());
        QStringList shifted;
        for (const RecordingHaptics::Event &e : rec->events())
            shifted << QStringLiteral("%1@%2").arg(hapticPulseName(e.pulse)).arg(e.atMs - base);
        EXPECT_EQ(shifted, c.pulses);
    }
}

TEST_F(AppHapticsTest, SwitchedOffNothingPlaysAtAll) {
    runTask(AppHaptics::setEnabled(false));
    for (const PatternCase &c : patternCases()) {
        SCOPED_TRACE(c.name);
        auto task = c.play();
        advance(1000);
        EXPECT_TRUE(task.isReady());
    }
    AppHaptics::sheetRatchetDragStep();
    auto launch = AppHaptics::appLaunchSplashCelebrationDuring(SharedTask<>());
    advance(1000);
    EXPECT_TRUE(launch.isReady());
    // Uses log() and not pulses(), since the launch also queries the vibrator, vibrates, clicks
    // and cancels; none of these may happen while the switch is off.
    EXPECT_TRUE(rec->log().isEmpty()) << rec->log().join(QLatin1Char(' ')).toStdString();
}

TEST_F(AppHapticsTest, PatternsStillCompleteWhenThePlatformCannotPlay) {
    LogCapture log;
    // The recorder lists attempts: the five pulses expected below all fail and are still logged. A
    // failure must neither end a pattern early nor leave its task unfinished.
    rec->failPulses = true;
    auto a = AppHaptics::errorTremor();
    auto b = AppHaptics::screenDismissPop();
    AppHaptics::sheetRatchetDragStep();
    advance(1000);
    EXPECT_TRUE(a.isReady());
    EXPECT_TRUE(b.isReady());
    auto c = AppHaptics::navComparisonTab();
    advance(1000);
    EXPECT_TRUE(c.isReady());
    // Pop and drag fell into the tremor's window; every attempt after a failure still came.
    EXPECT_EQ(rec->pulses(), lines({"heavy@0", "heavy@80", "light@1000", "selection@1072", "medium@1160"}));
    EXPECT_TRUE(log.contains(QStringLiteral("haptics: HapticFeedback.play failed: haptic feedback unavailable")));
}

// --- scheduler ---

TEST_F(AppHapticsTest, SecondTapWaitsForTheGap) {
    at(0, [] { AppHaptics::uiPrimaryTap(); });
    // The first pulse was 10 ms ago and a medium needs 28 ms of distance, so this one waits 18.
    at(10, [] { AppHaptics::uiPrimaryTap(); });
    advance(200);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "medium@28"}));
}

TEST_F(AppHapticsTest, ConcurrentWaitsAreNotQueued) {
    // Both compute their wait from the same last pulse, so they land together.
    at(0, [] { AppHaptics::uiPrimaryTap(); });
    at(5, [] { AppHaptics::uiPrimaryTap(); });
    // The gap depends on the pulse about to play: selection needs 24 ms, so it waits 18 and lands
    // at 24. The medium from 5 waits 23 and lands at 28, only 4 ms later, because the gap is not
    // measured again after the wait.
    at(6, [] { AppHaptics::uiSecondaryTap(); });
    advance(200);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "selection@24", "medium@28"}));
}

TEST_F(AppHapticsTest, ExclusiveDropsAPulseWaitingForItsGap) {
    at(0, [] { AppHaptics::uiPrimaryTap(); });
    at(10, [] { AppHaptics::uiPrimaryTap(); }); // would play at 28
    // An exclusive pattern does not wait for the gap: its first heavy comes 20 ms after the
    // medium, less than the usual 28. It blocks other pulses for 450 ms from its start, here until
    // 470, and the tap already waiting for 28 is lost, not postponed.
    at(20, [] { AppHaptics::errorTremor(); });
    at(300, [] { AppHaptics::themeMatrix(ThemeMode::Dark); }); // another exclusive: refused
    at(300, [] { AppHaptics::sheetRatchetDragStep(); });
    at(480, [] { AppHaptics::uiPrimaryTap(); }); // window (until 470) is over
    advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "heavy@20", "heavy@100", "medium@480"}));
}

// Two limits run from different points. Suppression of other patterns counts from the start, 0 +
// 450 = 450, while the pattern's own key counts from the end of its body, 80 + 450 = 530. At 500 a
// dismiss tap therefore plays and a second tremor does not.
TEST_F(AppHapticsTest, SameExclusiveKeyIsHeldUntilTheWindowAfterItsBody) {
    at(0, [] { AppHaptics::errorTremor(); });
    at(500, [] { AppHaptics::errorTremor(); }); // body ended at 80: key held until 530
    at(500, [] { AppHaptics::uiDismissTap(); }); // the suppression itself ended at 450
    at(540, [] { AppHaptics::errorTremor(); });
    advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"heavy@0", "heavy@80", "light@500", "heavy@540", "heavy@620"}));
}

TEST_F(AppHapticsTest, FavouriteHeartbeat) {
    at(0, [] { AppHaptics::heartbeatFavorite(true); });
    at(100, [] { AppHaptics::heartbeatFavorite(true); });
    // Counted from the start, the hold would be over at 320 and this call would play; it is
    // refused because the 320 ms begin after the light at 150.
    at(330, [] { AppHaptics::heartbeatFavorite(true); }); // key held until 150 + 320
    at(480, [] { AppHaptics::heartbeatFavorite(true); });
    at(1000, [] { AppHaptics::heartbeatFavorite(false); });
    // Removing is not held by a key: the second call only waits out the 28 ms gap.
    at(1010, [] { AppHaptics::heartbeatFavorite(false); });
    advance(2000);
    EXPECT_EQ(rec->pulses(),
              lines({"medium@0", "light@150", "medium@480", "light@630", "light@1000", "light@1028"}));
}

TEST_F(AppHapticsTest, SuppressForReplacesTheEarlierWindow) {
    at(0, [] { AppHaptics::suppressFor(500); });
    at(100, [] { AppHaptics::uiPrimaryTap(); });
    // The new window ends at 150 + 50 = 200 although the first would have run to 500: the latest
    // call wins, not the longest window. The end is exclusive, so the tap at 190 is dropped and
    // the one at 200 plays.
    at(150, [] { AppHaptics::suppressFor(50); });
    at(190, [] { AppHaptics::uiPrimaryTap(); });
    at(200, [] { AppHaptics::uiSecondaryTap(); });
    advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"selection@200"}));
}

TEST_F(AppHapticsTest, LatePulsesCheckTheBlockAtTheirMoment) {
    at(0, [] { AppHaptics::successSoft(); });
    at(50, [] { AppHaptics::suppressFor(100); }); // the +90 light falls inside
    at(1000, [] { AppHaptics::geigerStar(5); });
    at(1100, [] { AppHaptics::suppressFor(100); }); // medium at 1080 played, light at 1160 not
    advance(2000);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "heavy@1000", "medium@1080"}));
}

// A drag step plays at once or is dropped, and needs 16 ms since the last pulse of any kind. The
// steps at 10 and 20 come too early, those at 16 and 32 are just in time. A played step moves the
// last pulse on, so the tap at 40 waits until 32 + 28 = 60.
TEST_F(AppHapticsTest, DragStepNeverWaitsAndSharesTheLastPulse) {
    at(0, [] { AppHaptics::uiPrimaryTap(); });
    at(10, [] { AppHaptics::sheetRatchetDragStep(); });
    at(16, [] { AppHaptics::sheetRatchetDragStep(); });
    at(20, [] { AppHaptics::sheetRatchetDragStep(); });
    at(32, [] { AppHaptics::sheetRatchetDragStep(); });
    at(40, [] { AppHaptics::uiPrimaryTap(); }); // 28 after the drag click at 32
    at(100, [] { AppHaptics::suppressFor(50); });
    at(120, [] { AppHaptics::sheetRatchetDragStep(); });
    advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "selection@16", "selection@32", "medium@60"}));
}

// Virtual time that the test can set back, as a user may set the wall clock.
class ShiftedClock : public ClockBackend {
public:
    explicit ShiftedClock(VirtualClock &inner) : mInner(inner) {}
    qint64 nowMs() const override { return mInner.nowMs() + shift; }
    // Delays pass through unshifted, so setting the clock back changes what is read as the time
    // but not when timers fire.
    void schedule(qint64 delayMs, std::function<void()> fn) override { mInner.schedule(delayMs, std::move(fn)); }
    qint64 shift = 0;

private:
    VirtualClock &mInner;
};

TEST_F(AppHapticsTest, ClockSetBackWaitsNoLongerThanTheGap) {
    auto shifted = std::make_shared<ShiftedClock>(*clock);
    AppClock::setBackend(shifted);
    at(0, [] { AppHaptics::uiPrimaryTap(); });
    at(100, [shifted] {
        // The last pulse now seems to lie an hour ahead. A wait computed as 28 minus the elapsed
        // time would last about an hour too, so it has to be capped at the gap: 100 + 28 = 128.
        // The recorder reads the inner clock, so its times do not jump.
        shifted->shift = -3'600'000;
        AppHaptics::uiPrimaryTap();
    });
    advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"medium@0", "medium@128"}));
}

// --- switch ---

class ThrowingReadStore : public MemoryPreferencesStore {
public:
    QVariant value(const QString &) const override { throw PreferencesException("unreadable"); }
};

TEST_F(AppHapticsTest, InitReadsTheStoredSwitch) {
    runTask(AppHaptics::init());
    EXPECT_TRUE(AppHaptics::enabled()); // missing means on

    prefs->setBool(QStringLiteral("haptics_enabled"), false);
    runTask(AppHaptics::init());
    EXPECT_FALSE(AppHaptics::enabled());

    // A value that is not a bool counts as missing, so the switch goes back on even though it was
    // off and the text says false. A store that throws is different: init() passes the exception
    // on.
    prefs->setString(QStringLiteral("haptics_enabled"), QStringLiteral("false")); // wrong kind
    runTask(AppHaptics::init());
    EXPECT_TRUE(AppHaptics::enabled());

    PreferencesStore::setInstance(std::make_shared<ThrowingReadStore>());
    EXPECT_THROW(runTask(AppHaptics::init()), PreferencesException);
}

// A setting the store refuses does not hold for the run either: what is in force is what the
// next start reads.
TEST_F(AppHapticsTest, SetEnabledHoldsOnlyWhatIsStored) {
    runTask(AppHaptics::setEnabled(false));
    EXPECT_FALSE(AppHaptics::enabled());
    EXPECT_EQ(prefs->getBool(QStringLiteral("haptics_enabled")), false);

    // The failed write must reach the caller as an exception and leave both the switch and the
    // stored value off.
    prefs->failWrites = true;
    EXPECT_THROW(runTask(AppHaptics::setEnabled(true)), PreferencesException);
    EXPECT_FALSE(AppHaptics::enabled());
    EXPECT_EQ(prefs->getBool(QStringLiteral("haptics_enabled")), false);
}

// --- launch sequence ---

SharedTask<> splashEndingAfter(qint64 ms) {
    // The delay is a parameter and not a capture: the coroutine frame keeps a copy of its
    // parameters, while captures live in the lambda object, a temporary that is gone before the
    // coroutine resumes.
    return SharedTask<>::start([](qint64 delay) -> QCoro::Task<> { co_await AppClock::delay(delay); }(ms));
}

SharedTask<> splashFailingAfter(qint64 ms) {
    return SharedTask<>::start([](qint64 delay) -> QCoro::Task<> {
        co_await AppClock::delay(delay);
        throw std::runtime_error("splash broke");
    }(ms));
}

TEST_F(AppHapticsTest, ShortSplashCutsTheLaunchAfterItsFirstPulse) {
    auto launch = AppHaptics::appLaunchSplashCelebrationDuring(splashEndingAfter(50));
    advance(50);
    EXPECT_TRUE(launch.isReady());
    advance(1000);
    // The splash ends at 50, which cancels the vibration and drops the pulses due at 90 and 170.
    // The click at 460 comes all the same.
    EXPECT_EQ(rec->log(), lines({"has_vibrator@0", "vibrate 55@0", "light@0", "cancel@50", "click@460"}));
}

TEST_F(AppHapticsTest, LongSplashPlaysTheWholeLaunch) {
    auto launch = AppHaptics::appLaunchSplashCelebrationDuring(splashEndingAfter(3000));
    // The launch task is done with its last pulse at 170; it waits neither for the click at 460
    // nor for the splash, whose end at 3000 still brings the cancel.
    advance(170);
    EXPECT_TRUE(launch.isReady());
    advance(5000);
    EXPECT_EQ(rec->log(), lines({"has_vibrator@0", "vibrate 55@0", "light@0", "selection@90", "medium@170",
                                 "click@460", "cancel@3000"}));
}

TEST_F(AppHapticsTest, LaunchPlaysOncePerProcess) {
    auto splash = splashEndingAfter(3000);
    auto first = AppHaptics::appLaunchSplashCelebrationDuring(splash);
    auto whileRunning = AppHaptics::appLaunchSplashCelebrationDuring(splash);
    EXPECT_TRUE(whileRunning.isReady());
    advance(5000);
    // Cleared only after 5000 ms, when the first launch has logged its cancel at 3000, so whatever
    // follows would come from the new call.
    rec->clear();
    auto again = AppHaptics::appLaunchSplashCelebrationDuring(splashEndingAfter(3000));
    advance(5000);
    EXPECT_TRUE(again.isReady());
    EXPECT_TRUE(rec->log().isEmpty());
}

TEST_F(AppHapticsTest, LaunchWhileOffNeverPlaysInThatRun) {
    runTask(AppHaptics::setEnabled(false));
    // A launch refused by the switch still uses up the one launch of the process, so switching on
    // afterwards does not bring it back.
    auto off = AppHaptics::appLaunchSplashCelebrationDuring(splashEndingAfter(3000));
    runTask(AppHaptics::setEnabled(true));
    auto on = AppHaptics::appLaunchSplashCelebrationDuring(splashEndingAfter(3000));
    advance(5000);
    EXPECT_TRUE(rec->log().isEmpty());
}

TEST_F(AppHapticsTest, LaunchVariants) {
    struct Case {
        const char *name;
        // A factory, because a splash starts running when it is made and its delay must count from
        // its own case.
        std::function<SharedTask<>()> splash;
        std::function<void(RecordingHaptics &)> prepare;
        // Runs 50 ms into the launch, between the first pulse and the one due at 90.
        std::function<void()> during;
        QStringList log;
    };
    const std::vector<Case> cases = {
        {"no vibrator", [] { return splashEndingAfter(3000); },
         [](RecordingHaptics &r) { r.vibratorPresent = false; }, {},
         lines({"has_vibrator@0", "light@0", "selection@90", "medium@170", "click@460", "cancel@3000"})},
        {"every service fails", [] { return splashEndingAfter(50); },
         [](RecordingHaptics &r) {
             // With the vibrator query failing, no vibrate entry is expected, but the pulse, the
             // cancel and the click are still attempted.
             r.failVibratorQuery = r.failClick = r.failCancel = r.failPulses = true;
         },
         {}, lines({"has_vibrator@0", "light@0", "cancel@50", "click@460"})},
        {"vibrate fails", [] { return splashEndingAfter(50); }, [](RecordingHaptics &r) { r.failVibrate = true; },
         {}, lines({"has_vibrator@0", "vibrate 55@0", "light@0", "cancel@50", "click@460"})},
        {"splash already over", [] { return splashEndingAfter(0); }, {}, {},
         lines({"cancel@0", "has_vibrator@0", "vibrate 55@0", "light@0", "click@460"})},
        {"no splash given", [] { return SharedTask<>(); }, {}, {},
         lines({"cancel@0", "has_vibrator@0", "vibrate 55@0", "light@0", "click@460"})},
        {"splash fails", [] { return splashFailingAfter(100); }, {}, {},
         lines({"has_vibrator@0", "vibrate 55@0", "light@0", "selection@90", "cancel@100", "click@460"})},
        {"suppressed at the click", [] { return splashEndingAfter(3000); }, {},
         [] { AppHaptics::suppressFor(1000); },
         lines({"has_vibrator@0", "vibrate 55@0", "light@0", "cancel@3000"})},
        {"switched off during", [] { return splashEndingAfter(3000); }, {},
         [] { AppHaptics::setEnabled(false); },
         lines({"has_vibrator@0", "vibrate 55@0", "light@0", "cancel@3000"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Allows another launch in the same process; the recorder installed below starts without
        // the failure flags of the case before.
        AppHaptics::resetForTesting();
        const qint64 base = clock->nowMs();
        rec = RecordingHaptics::install([this, base] { return clock->nowMs() - base; });
        if (c.prepare)
            c.prepare(*rec);
        auto splash = c.splash();
        // Lets a splash with no delay finish before the launch sees it. That is why cancel@0 comes
        // first in that case, as it does when no splash is given.
        advance(0);
        auto launch = AppHaptics::appLaunchSplashCelebrationDuring(splash);
        if (c.during)
            at(base - kStart + 50, c.during);
        advance(5000);
        EXPECT_TRUE(launch.isReady());
        EXPECT_EQ(rec->log(), c.log);
    }
}

} // namespace
