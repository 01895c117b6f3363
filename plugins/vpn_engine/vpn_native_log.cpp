/*
 * Defines the one logging category object that the header declares.
 */
#include "vpn_engine/vpn_native_log.h"

Q_LOGGING_CATEGORY(lcVpnNative, "Vpn/native")
