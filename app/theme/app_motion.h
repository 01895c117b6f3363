#pragma once

// Whether the interface plays its decorative motion. The desktop's accessibility setting can ask
// for animations to be turned off; a view asks here when it decides whether to start its motion.
class AppMotion {
public:
    // True when animations are to be left out; false also when no desktop setting is known.
    static bool animationsDisabled();
};
