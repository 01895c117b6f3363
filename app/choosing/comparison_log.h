#pragma once

#include <QtCore/QLoggingCategory>

// The comparison's developer log: the shared table image, failed saves and loads.
Q_DECLARE_LOGGING_CATEGORY(lcComparison) // "comparison"
