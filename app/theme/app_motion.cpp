#include "theme/app_motion.h"

#include "service_slot.h"
#include "system_appearance/system_appearance.h"

bool AppMotion::animationsDisabled() {
    try {
        return SystemAppearance::instance().animationsDisabled();
    } catch (const MissingServiceError &) {
        // No desktop layer (a tool built without the host): nothing asked for stillness.
        return false;
    }
}
