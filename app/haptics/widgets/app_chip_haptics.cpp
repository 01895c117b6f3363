#include "haptics/app_haptics.h"
#include "widgets/kit/controls/app_chip.h"

namespace {
// Every chip's tap plays the chip squish.
[[maybe_unused]] const bool kChipHapticsInstalled = [] {
    AppChip::setTapFeedback([] { return AppHaptics::chipSquishTap(); });
    return true;
}();
} // namespace
