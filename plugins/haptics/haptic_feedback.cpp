/*
 * Turns pulse kinds into lower-case names and sets up the feedback's service slot.
 */
#include "haptics/haptic_feedback.h"

#include "service_slot.h"

QString hapticPulseName(HapticPulse pulse) {
    switch (pulse) {
    case HapticPulse::LightImpact:
        return QStringLiteral("light");
    case HapticPulse::MediumImpact:
        return QStringLiteral("medium");
    case HapticPulse::HeavyImpact:
        return QStringLiteral("heavy");
    case HapticPulse::SelectionClick:
        break;
    }
    // SelectionClick breaks out to here, as would a value outside the enum.
    return QStringLiteral("selection");
}

PELORA_DEFINE_SERVICE_SLOT(HapticFeedback)

