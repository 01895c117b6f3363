/*
 * Each service call is appended to one event list before its fail flag is looked at, so a failing
 * call still shows in log(). play() throws straight to its caller, while the coroutine methods
 * carry the exception in their task and rethrow it where the task is awaited.
 */
#include "fakes/recording_haptics.h"

#include <stdexcept>

RecordingHaptics::RecordingHaptics(std::function<qint64()> now) : mNow(std::move(now)) {}

// One object goes into all three slots, so pulses, clicks and vibrations keep their relative order
// in a single list.
std::shared_ptr<RecordingHaptics> RecordingHaptics::install(std::function<qint64()> now) {
    auto recorder = std::make_shared<RecordingHaptics>(std::move(now));
    HapticFeedback::setInstance(recorder);
    SystemSound::setInstance(recorder);
    DeviceVibration::setInstance(recorder);
    return recorder;
}

void RecordingHaptics::record(Event e) {
    // An empty callback stamps 0; otherwise the clock is read here, and later clock moves don't
    // alter the event.
    e.atMs = mNow ? mNow() : 0;
    mEvents.append(e);
}

void RecordingHaptics::play(HapticPulse pulse) {
    record({Kind::Pulse, pulse, 0, 0});
    if (failPulses)
        throw std::runtime_error("haptic feedback unavailable");
}

QCoro::Task<> RecordingHaptics::playClick() {
    record({Kind::Click});
    if (failClick)
        throw std::runtime_error("system sound unavailable");
    co_return;
}

QCoro::Task<bool> RecordingHaptics::hasVibrator() {
    record({Kind::HasVibrator});
    if (failVibratorQuery)
        throw std::runtime_error("vibration service missing");
    co_return vibratorPresent;
}

QCoro::Task<> RecordingHaptics::vibrate(int durationMs) {
    // The pulse is only a filler to reach durationMs in the aggregate; log() ignores it for this
    // kind.
    record({Kind::Vibrate, HapticPulse::SelectionClick, durationMs, 0});
    if (failVibrate)
        throw std::runtime_error("vibration service missing");
    co_return;
}

QCoro::Task<> RecordingHaptics::cancel() {
    record({Kind::Cancel});
    if (failCancel)
        throw std::runtime_error("vibration service missing");
    co_return;
}

QStringList RecordingHaptics::log() const {
    QStringList lines;
    for (const Event &e : mEvents) {
        QString what;
        switch (e.kind) {
        case Kind::Pulse:
            what = hapticPulseName(e.pulse);
            break;
        case Kind::Click:
            what = QStringLiteral("click");
            break;
        case Kind::HasVibrator:
            what = QStringLiteral("has_vibrator");
            break;
        case Kind::Vibrate:
            what = QStringLiteral("vibrate %1").arg(e.durationMs);
            break;
        case Kind::Cancel:
            what = QStringLiteral("cancel");
            break;
        }
        lines << QStringLiteral("%1@%2").arg(what).arg(e.atMs);
    }
    return lines;
}

QStringList RecordingHaptics::pulses() const {
    QStringList lines;
    for (const Event &e : mEvents) {
        // The other kinds also hold SelectionClick, as their default, and would pass for
        // selections without this check.
        if (e.kind == Kind::Pulse)
            lines << QStringLiteral("%1@%2").arg(hapticPulseName(e.pulse)).arg(e.atMs);
    }
    return lines;
}
