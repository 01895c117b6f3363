#pragma once

#include "haptics/device_vibration.h"
#include "haptics/haptic_feedback.h"
#include "haptics/system_sound.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

// Haptics, click sound and vibration for tests, in one timeline: every call is recorded with
// the time the clock callback gives, then fails when the test asked for it.
class RecordingHaptics : public HapticFeedback, public SystemSound, public DeviceVibration {
public:
    enum class Kind { Pulse, Click, HasVibrator, Vibrate, Cancel };
    struct Event {
        Kind kind = Kind::Pulse;
        HapticPulse pulse = HapticPulse::SelectionClick; // Pulse only
        int durationMs = 0;                              // Vibrate only
        qint64 atMs = 0;
    };

    explicit RecordingHaptics(std::function<qint64()> now);

    // A new recorder registered as all three services.
    static std::shared_ptr<RecordingHaptics> install(std::function<qint64()> now);

    void play(HapticPulse pulse) override;
    QCoro::Task<> playClick() override;
    QCoro::Task<bool> hasVibrator() override;
    QCoro::Task<> vibrate(int durationMs) override;
    QCoro::Task<> cancel() override;

    QList<Event> events() const { return mEvents; }
    // One line per event: "light@0", "selection@28", "click@460", "has_vibrator@0",
    // "vibrate 55@0", "cancel@50".
    QStringList log() const;
    // The pulse lines of log() only.
    QStringList pulses() const;
    void clear() { mEvents.clear(); }

    bool vibratorPresent = true; // the answer of hasVibrator
    bool failPulses = false;
    bool failClick = false;
    bool failVibratorQuery = false;
    bool failVibrate = false;
    bool failCancel = false;

private:
    void record(Event e);

    std::function<qint64()> mNow;
    QList<Event> mEvents;
};
