#pragma once

#include <QtCore/QString>

#include <memory>

// The four pulse kinds of the platform's haptic feedback.
enum class HapticPulse { LightImpact, MediumImpact, HeavyImpact, SelectionClick };

// "light", "medium", "heavy", "selection"
QString hapticPulseName(HapticPulse pulse);

// The platform's haptic feedback: fire-and-forget pulses. An implementation may throw when the
// platform cannot play; callers that must not fail guard the call.
class HapticFeedback {
public:
    virtual ~HapticFeedback() = default;
    virtual void play(HapticPulse pulse) = 0;

    // The registered implementation; the desktop one when nothing was registered.
    static HapticFeedback &instance();
    static void setInstance(std::shared_ptr<HapticFeedback> feedback);
};

// Desktops have no haptic actuator: every pulse is dropped.
class DesktopHapticFeedback : public HapticFeedback {
public:
    void play(HapticPulse) override {}
};
