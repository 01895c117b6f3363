#pragma once

#include <QtCore/QLoggingCategory>

// The VPN engine's developer log ("Vpn/native"): the engine plug-in and the App's calls into it
// write to this one category.
Q_DECLARE_LOGGING_CATEGORY(lcVpnNative)
