#pragma once

#include <QtCore/QLoggingCategory>

// The tunnel process's developer log ("tunnel", on stderr): successes and late failures of a
// start, and what the platform layers could not do.
Q_DECLARE_LOGGING_CATEGORY(lcTunvale)
