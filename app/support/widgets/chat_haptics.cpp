/*
 * Plays the chat's haptics, either as one pulse sent straight to the device behind the enabled
 * switch, or as a pattern detached under a label.
 */
#include "support/widgets/chat_haptics.h"

#include "haptics/app_haptics.h"
#include "utils/detach.h"
#include "widgets/kit/kit_log.h"

void chatPlayImpact(HapticPulse pulse) {
    if (!AppHaptics::enabled())
        return;
    try {
        HapticFeedback::instance().play(pulse);
    } catch (const std::exception &e) {
        qCWarning(lcKit).noquote() << "chat haptic failed:" << e.what();
    }
}

void chatHaptic(const char *label, QCoro::Task<> pattern) { detachTask(lcKit(), QString::fromLatin1(label), std::move(pattern)); }
