#pragma once

#include "tunnel_error.h"

// The Xray driver's errors. The description is what the tunnel log shows after
// "tunnel failed: "; the four texts are fixed.
namespace XrayDriverError {

// "Invalid response from Xray: " + text; the cause is the core's own failure's
TunnelError invalidResponse(const QString &text, TunnelFailureCause cause = TunnelFailureCause::other);
// "SOCKS5 setup error: " + text
TunnelError tunnelSetupError(const QString &text);
// "Invalid Xray configuration provided"
TunnelError invalidConfig();
// "Failed to allocate a free port for SOCKS5 tunnel"
TunnelError portAllocationError();

} // namespace XrayDriverError
