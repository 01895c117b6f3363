#include "haptics/haptic_feedback.h"

namespace {

std::shared_ptr<HapticFeedback> &registered() {
    static std::shared_ptr<HapticFeedback> feedback;
    return feedback;
}

} // namespace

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
    return QStringLiteral("selection");
}

HapticFeedback &HapticFeedback::instance() {
    auto &f = registered();
    if (!f)
        f = std::make_shared<DesktopHapticFeedback>();
    return *f;
}

void HapticFeedback::setInstance(std::shared_ptr<HapticFeedback> feedback) { registered() = std::move(feedback); }
