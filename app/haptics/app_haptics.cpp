/*
 * Plays touch feedback, either as single spaced pulses or as patterns that shut other pulses out
 * for a while. Single pulses go through fire(), which checks the switch and the suppression
 * window, waits out a minimum gap and checks again. Patterns go through exclusive(), which opens
 * such a window and plays its own pulses directly. The launch sequence runs once and races its
 * pauses against the end of the splash. All of them share one HapticsState without a lock, so
 * calls belong on one thread.
 */
#include "haptics/app_haptics.h"

#include "haptics/device_vibration.h"
#include "haptics/haptic_feedback.h"
#include "haptics/system_sound.h"
#include "preferences/preferences_store.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "reset_registry.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const QString kEnabledKey = QStringLiteral("haptics_enabled");

constexpr qint64 kDefaultGapMs = 42;
constexpr qint64 kDragStepGapMs = 16;
// The launch pulses are at most 170 ms apart from first to last (90 + 80), so the click at 460 ms
// comes well after them.
constexpr qint64 kLaunchClickDelayMs = 460;
constexpr int kLaunchVibrationMs = 55;

// Both time fields are absolute AppClock instants, not durations; 0 in suppressedUntilMs means
// nothing is suppressed. launchPlayed stays set until the whole state is reset.
struct HapticsState {
    bool enabled = true;
    qint64 lastPulseAtMs = 0;
    qint64 suppressedUntilMs = 0;
    std::optional<QString> activeExclusiveKey;
    bool launchPlayed = false;
    bool launchRunning = false;
};

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other source files.
HapticsState &hapticsState() {
    static HapticsState s;
    PELORA_REGISTER_RESET("AppHaptics", [] { AppHaptics::resetForTesting(); });
    return s;
}

// A platform that cannot play a pulse must not break the pattern.
void playDirect(HapticPulse pulse) {
    try {
        HapticFeedback::instance().play(pulse);
    } catch (...) {
        logCaughtFailure(lcHaptics(), QStringLiteral("HapticFeedback.play"));
    }
}

// A pattern that nobody awaits.
void startHaptic(const char *label, QCoro::Task<> pattern) {
    detachTask(lcHaptics(), QString::fromLatin1(label), std::move(pattern));
}

// The end of the window is exclusive: at suppressedUntilMs itself pulses play again.
bool blocked() {
    const auto &s = hapticsState();
    return !s.enabled || AppClock::nowMs() < s.suppressedUntilMs;
}

// Delays a pulse instead of dropping it: with a gap of 42 ms and the last pulse 30 ms ago it waits
// 12 ms. After a clock set back by 1000 ms the sum would be 1042, and the minimum keeps it at 42.
QCoro::Task<> gap(qint64 minGapMs) {
    const qint64 elapsed = AppClock::nowMs() - hapticsState().lastPulseAtMs;
    // A wall clock set back makes elapsed negative; never wait longer than the gap itself.
    if (elapsed < minGapMs)
        co_await AppClock::delay(std::min(minGapMs, minGapMs - elapsed));
    // Read again after the wait, so the next gap counts from when this pulse is due and not from
    // when it was asked for.
    hapticsState().lastPulseAtMs = AppClock::nowMs();
}

QCoro::Task<> fire(HapticPulse pulse, qint64 minGapMs = kDefaultGapMs) {
    if (blocked())
        co_return;
    co_await gap(minGapMs);
    // An exclusive pattern may have started, or haptics been switched off, during the gap.
    if (blocked())
        co_return;
    playDirect(pulse);
}

// The body's pulses are played directly; the window keeps out everything else. Callers name the
QCoro::Task<> exclusive(QString key, qint64 windowMs, std::function<QCoro::Task<>()> body) {
    // Key and window are set before the first wait, so a call arriving while the body runs already
    // finds itself shut out. Inside the window other keys are refused as well, because blocked()
    // is true for them too.
    auto &s = hapticsState();
    if (!s.enabled || blocked() || s.activeExclusiveKey == key)
        co_return;
    s.activeExclusiveKey = key;
    AppHaptics::suppressFor(windowMs);
    try {
        // body sits in this coroutine's frame until the wait ends, which keeps its lambda's
        // captures alive for the whole pattern.
        co_await body();
    } catch (...) {
        // The window still closes below.
        logCaughtFailure(lcHaptics(), QStringLiteral("haptic pattern ") + key);
    }
    // Counted from the end of the body, so the key outlasts the window. For nav_compare the pulses
    // end at 160 ms, the window closes at 380 ms and the key is freed at about 540 ms; until then
    // the same pattern is refused, while others may already play.
    AppClock::singleShot(windowMs, nullptr, [key] {
        // Once the window has closed another pattern may have put in its own key, which this timer
        // must leave alone.
        if (hapticsState().activeExclusiveKey == key)
            hapticsState().activeExclusiveKey.reset();
    });
}

// A pulse on a timer after its pattern has finished.
void afterwards(qint64 delayMs, HapticPulse pulse) {
    AppClock::singleShot(delayMs, nullptr, [pulse] {
        // Checked when the timer fires, since the switch or the window may have changed after the
        // pulse was scheduled.
        if (!blocked())
            playDirect(pulse);
    });
}

// Follows the heavy pulse of a five-star rating with two more, 80 and 160 ms after the tail
// starts. The first check that finds haptics blocked ends the tail.
QCoro::Task<> fiveStarTail() {
    co_await AppClock::delay(80);
    if (blocked())
        co_return;
    playDirect(HapticPulse::MediumImpact);
    co_await AppClock::delay(80);
    if (blocked())
        co_return;
    playDirect(HapticPulse::LightImpact);
}

// --- launch sequence ---

bool splashEnded(const SharedTask<> &splash) { return !splash.valid() || splash.isFinished(); }

QCoro::Task<> awaitSplash(SharedTask<> splash) {
    if (splashEnded(splash))
        co_return;
    try {
        co_await splash;
    } catch (...) {
        // Only the end of the splash counts here; its owner reports how it ended.
    }
}

QCoro::Task<> cancelVibrationWhenSplashEnds(SharedTask<> splash) {
    co_await awaitSplash(splash);
    try {
        co_await DeviceVibration::instance().cancel();
    } catch (...) {
        logCaughtFailure(lcHaptics(), QStringLiteral("DeviceVibration.cancel"));
    }
}

QCoro::Task<> launchClick() {
    co_await AppClock::delay(kLaunchClickDelayMs);
    // The click was due 460 ms ago in the plan, and the switch or the window may have changed in
    // that time.
    if (!hapticsState().enabled || blocked())
        co_return;
    try {
        co_await SystemSound::instance().playClick();
    } catch (...) {
        logCaughtFailure(lcHaptics(), QStringLiteral("SystemSound.playClick"));
    }
}

QCoro::Task<> launchVibrationWave() {
    // Only the switch is checked here; a suppression window does not hold back the vibration.
    if (!hapticsState().enabled)
        co_return;
    try {
        if (co_await DeviceVibration::instance().hasVibrator())
            co_await DeviceVibration::instance().vibrate(kLaunchVibrationMs);
    } catch (...) {
        logCaughtFailure(lcHaptics(), QStringLiteral("DeviceVibration.vibrate"));
    }
}

// A pause raced against the end of the splash.
struct PauseRace {
    bool settled = false;
    bool splashFirst = false;
    std::coroutine_handle<> waiter;

    void settle(bool bySplash) {
        if (settled)
            return;
        // The result is stored before resuming, because resume() runs the waiting coroutine right
        // here and it reads splashFirst at once. Taking the handle out first means it is resumed
        // no more than once.
        settled = true;
        splashFirst = bySplash;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

QCoro::Task<> raceSplash(std::shared_ptr<PauseRace> race, SharedTask<> splash) {
    co_await awaitSplash(splash);
    race->settle(true);
}

QCoro::Task<> racePause(std::shared_ptr<PauseRace> race, qint64 ms) {
    co_await AppClock::delay(ms);
    race->settle(false);
}

struct PauseRaceAwaiter {
    std::shared_ptr<PauseRace> race;
    // A race decided before the co_await does not suspend, so no handle is stored that nobody
    // would resume.
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    bool await_resume() const noexcept { return race->splashFirst; }
};

// co_await gives true when the splash ended before the pause ran out. A splash that has
// already ended wins at once.
PauseRaceAwaiter pauseUnlessSplashEnds(qint64 ms, const SharedTask<> &splash) {
    auto race = std::make_shared<PauseRace>();
    startHaptic("launch pause", raceSplash(race, splash));
    // With an ended splash, raceSplash() has settled the race without suspending, and no timer is
    // needed.
    if (!race->settled)
        startHaptic("launch pause", racePause(race, ms));
    return PauseRaceAwaiter{race};
}

} // namespace

QCoro::Task<> AppHaptics::init() {
    // A preference that was never stored means on.
    hapticsState().enabled = PreferencesStore::instance().getBool(kEnabledKey).value_or(true);
    co_return;
}

QCoro::Task<> AppHaptics::setEnabled(bool on) {
    const bool before = hapticsState().enabled;
    // The new value holds at once, before it is persisted, so pulses follow the switch without
    // waiting for storage.
    hapticsState().enabled = on;
    try {
        PreferencesStore::instance().setBool(kEnabledKey, on);
        co_await PreferencesStore::instance().persist();
    } catch (...) {
        // What was not stored does not hold either: the switch shows what the next start reads.
        hapticsState().enabled = before;
        throw;
    }
}

bool AppHaptics::enabled() { return hapticsState().enabled; }

// Sets the end of the window anew instead of extending it: 100 ms asked for during a longer window
// shortens it.
void AppHaptics::suppressFor(qint64 durationMs) { hapticsState().suppressedUntilMs = AppClock::nowMs() + durationMs; }

QCoro::Task<> AppHaptics::navTabChanged(int previousTab, int nextTab) {
    if (previousTab == nextTab)
        co_return;
    co_await fire(HapticPulse::LightImpact, 28);
}

// Pulses at 0, 72 and 160 ms, all within the 380 ms window.
QCoro::Task<> AppHaptics::navComparisonTab() {
    std::function<QCoro::Task<>()> pattern = []() -> QCoro::Task<> {
        playDirect(HapticPulse::LightImpact);
        co_await AppClock::delay(72);
        playDirect(HapticPulse::SelectionClick);
        co_await AppClock::delay(88);
        playDirect(HapticPulse::MediumImpact);
    };
    co_await exclusive(QStringLiteral("nav_compare"), 380, std::move(pattern));
}

QCoro::Task<> AppHaptics::heartbeatFavorite(bool added) {
    // Removing a favourite is one ordinary pulse that gives way to a running pattern; adding one
    // plays two pulses, 150 ms apart, in a window of its own.
    if (!added) {
        co_await fire(HapticPulse::LightImpact, 28);
        co_return;
    }
    std::function<QCoro::Task<>()> pattern = []() -> QCoro::Task<> {
        playDirect(HapticPulse::MediumImpact);
        co_await AppClock::delay(150);
        playDirect(HapticPulse::LightImpact);
    };
    co_await exclusive(QStringLiteral("fav_pulse"), 320, std::move(pattern));
}

QCoro::Task<> AppHaptics::filterPiston(bool on) {
    if (!on) {
        co_await fire(HapticPulse::LightImpact, 42);
        co_return;
    }
    co_await fire(HapticPulse::SelectionClick, 42);
    co_await AppClock::delay(40);
    // The 40 ms pause already exceeds this 20 ms gap, so the gap adds a wait only if another pulse
    // came in between. The other two-step patterns built on fire() work the same way, and each
    // step is checked for blocking on its own.
    co_await fire(HapticPulse::MediumImpact, 20);
}

QCoro::Task<> AppHaptics::stepperTag(bool on) {
    co_await fire(on ? HapticPulse::SelectionClick : HapticPulse::LightImpact, 22);
}

QCoro::Task<> AppHaptics::resetFiltersLid(int activeFilters) {
    // Resetting none or one filter gives a single click; from two upwards it is a double pulse.
    if (activeFilters < 2) {
        co_await fire(HapticPulse::SelectionClick, 26);
        co_return;
    }
    co_await fire(HapticPulse::MediumImpact, 30);
    co_await AppClock::delay(60);
    co_await fire(HapticPulse::LightImpact, 18);
}

QCoro::Task<> AppHaptics::catalogEmptyBreeze() {
    co_await fire(HapticPulse::LightImpact, 30);
    co_await AppClock::delay(55);
    co_await fire(HapticPulse::SelectionClick, 18);
}

QCoro::Task<> AppHaptics::sortMenuItem() { co_await fire(HapticPulse::SelectionClick, 28); }

// The wide gap spreads fast typing out: a tick 30 ms after the last pulse waits another 65 ms.
QCoro::Task<> AppHaptics::typingPulseTick() { co_await fire(HapticPulse::SelectionClick, 95); }

QCoro::Task<> AppHaptics::errorTremor() {
    std::function<QCoro::Task<>()> pattern = []() -> QCoro::Task<> {
        playDirect(HapticPulse::HeavyImpact);
        co_await AppClock::delay(80);
        playDirect(HapticPulse::HeavyImpact);
    };
    co_await exclusive(QStringLiteral("error"), 450, std::move(pattern));
}

QCoro::Task<> AppHaptics::messageSendWeight(bool withImage, int textLength) {
    // An image outranks the length; for text alone, 50 characters still give the light click and
    // 51 the medium impact.
    const HapticPulse pulse = withImage         ? HapticPulse::HeavyImpact
                              : textLength <= 50 ? HapticPulse::SelectionClick
                                                 : HapticPulse::MediumImpact;
    co_await fire(pulse, 35);
}

QCoro::Task<> AppHaptics::uiSecondaryTap() { co_await fire(HapticPulse::SelectionClick, 24); }

QCoro::Task<> AppHaptics::uiPrimaryTap() { co_await fire(HapticPulse::MediumImpact, 28); }

QCoro::Task<> AppHaptics::typingStopRelease() { co_await fire(HapticPulse::MediumImpact, 40); }

QCoro::Task<> AppHaptics::sheetRatchetFlickDismiss() { co_await fire(HapticPulse::MediumImpact, 14); }

void AppHaptics::sheetRatchetDragStep() {
    auto &s = hapticsState();
    const qint64 now = AppClock::nowMs();
    // Steps that come too soon are dropped, not delayed as in fire(), so pulses do not pile up
    // behind the finger: of steps at 0, 10 and 20 ms, the first and the last play.
    if (!s.enabled || now < s.suppressedUntilMs || now - s.lastPulseAtMs < kDragStepGapMs)
        return;
    playDirect(HapticPulse::SelectionClick);
    s.lastPulseAtMs = now;
}

QCoro::Task<> AppHaptics::uiDismissTap() { co_await fire(HapticPulse::LightImpact, 26); }

QCoro::Task<> AppHaptics::characterWallBeyond() { co_await fire(HapticPulse::LightImpact, 22); }

QCoro::Task<> AppHaptics::uiToggleTap() { co_await fire(HapticPulse::SelectionClick, 20); }

QCoro::Task<> AppHaptics::successSoft() {
    co_await fire(HapticPulse::MediumImpact, 55);
    // The second pulse runs on a timer, so the returned task completes without waiting for it. It
    // is scheduled even when the first was blocked and makes its own check.
    afterwards(90, HapticPulse::LightImpact);
}

QCoro::Task<> AppHaptics::validationSoft() { co_await fire(HapticPulse::MediumImpact, 60); }

QCoro::Task<> AppHaptics::characterWallAtLimit() { co_await fire(HapticPulse::HeavyImpact, 55); }

QCoro::Task<> AppHaptics::geigerStar(int stars) {
    // The initial click stands for three stars and for values below one, which no branch matches.
    HapticPulse pulse = HapticPulse::SelectionClick;
    if (stars == 1 || stars == 2)
        pulse = HapticPulse::LightImpact;
    else if (stars == 4)
        pulse = HapticPulse::MediumImpact;
    else if (stars >= 5)
        pulse = HapticPulse::HeavyImpact;
    co_await fire(pulse, 24);
    if (stars >= 5)
        startHaptic("AppHaptics.geigerStar tail", fiveStarTail());
}

QCoro::Task<> AppHaptics::outgoingLink() {
    co_await fire(HapticPulse::LightImpact, 35);
    co_await AppClock::delay(35);
    co_await fire(HapticPulse::SelectionClick, 18);
}

QCoro::Task<> AppHaptics::pickerRow() { co_await fire(HapticPulse::SelectionClick, 26); }

QCoro::Task<> AppHaptics::searchClear() { co_await fire(HapticPulse::SelectionClick, 30); }

QCoro::Task<> AppHaptics::providerCardOpen() { co_await fire(HapticPulse::LightImpact, 32); }

QCoro::Task<> AppHaptics::themeMatrix(ThemeMode mode) {
    std::function<QCoro::Task<>()> pattern = [mode]() -> QCoro::Task<> {
        switch (mode) {
        case ThemeMode::Light:
            playDirect(HapticPulse::SelectionClick);
            break;
        case ThemeMode::Dark:
            playDirect(HapticPulse::HeavyImpact);
            break;
        case ThemeMode::System:
            // Following the system is told apart by two pulses 40 ms apart; the fixed themes give
            // one each.
            playDirect(HapticPulse::MediumImpact);
            co_await AppClock::delay(40);
            playDirect(HapticPulse::LightImpact);
            break;
        }
    };
    co_await exclusive(QStringLiteral("theme"), 500, std::move(pattern));
}

QCoro::Task<> AppHaptics::uiDestructiveConfirmTap() { co_await fire(HapticPulse::HeavyImpact, 34); }

QCoro::Task<> AppHaptics::chipSquishTap() {
    co_await fire(HapticPulse::SelectionClick, 22);
    co_await AppClock::delay(28);
    co_await fire(HapticPulse::LightImpact, 18);
}

QCoro::Task<> AppHaptics::tariffCardOpen() { co_await fire(HapticPulse::MediumImpact, 36); }

QCoro::Task<> AppHaptics::screenRevealLanding() {
    co_await fire(HapticPulse::MediumImpact, 28);
    co_await AppClock::delay(55);
    co_await fire(HapticPulse::LightImpact, 22);
}

QCoro::Task<> AppHaptics::screenDismissPop() {
    co_await fire(HapticPulse::LightImpact, 26);
    co_await AppClock::delay(40);
    co_await fire(HapticPulse::SelectionClick, 18);
}

QCoro::Task<> AppHaptics::appLaunchSplashCelebrationDuring(SharedTask<> splashDone) {
    auto &s = hapticsState();
    if (s.launchPlayed || s.launchRunning)
        co_return;
    s.launchPlayed = true; // also when off: at most once per process
    if (!s.enabled)
        co_return;
    s.launchRunning = true;

    // These three run beside the pulses below and are not awaited, so a slow or failing device
    // call does not hold up the sequence.
    startHaptic("launch vibration cancel", cancelVibrationWhenSplashEnds(splashDone));
    startHaptic("launch click", launchClick());
    startHaptic("launch vibration", launchVibrationWave());

    static constexpr HapticPulse kSteps[] = {HapticPulse::LightImpact, HapticPulse::SelectionClick,
                                             HapticPulse::MediumImpact};
    // One pause fewer than steps: pulses fall at 0, 90 and 170 ms.
    static constexpr qint64 kPausesMs[] = {90, 80};
    for (int i = 0; i < 3; ++i) {
        if (!hapticsState().enabled || AppClock::nowMs() < hapticsState().suppressedUntilMs)
            break;
        playDirect(kSteps[i]);
        // There is no pause after the last step; going on would read past the end of kPausesMs.
        if (i == 2)
            break;
        // The end of the splash drops the remaining steps. If it had ended before the call, only
        // the first pulse plays.
        if (co_await pauseUnlessSplashEnds(kPausesMs[i], splashDone))
            break;
    }
    // Each break above leads here, so a sequence cut short also clears the flag.
    hapticsState().launchRunning = false;
}

// Assigns into the same object, so references that suspended patterns hold to the state stay
// valid.
void AppHaptics::resetForTesting() { hapticsState() = HapticsState{}; }
