#pragma once

#include <QtCore/QLoggingCategory>

// Developer log of the UI kit: misuse (no navigator, a modal without context) and failures
// caught at a slot.
Q_DECLARE_LOGGING_CATEGORY(lcKit) // "kit"
