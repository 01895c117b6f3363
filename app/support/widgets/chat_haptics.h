#pragma once

#include "haptics/haptic_feedback.h"

#include <qcoro/qcorotask.h>

// Raw impacts of the chat's own controls, only while the haptics switch is on; a platform that
// cannot play must not break the control.
void chatPlayImpact(HapticPulse pulse);
// Starts a haptic pattern without waiting for it; a failure is logged under label.
void chatHaptic(const char *label, QCoro::Task<> pattern);
