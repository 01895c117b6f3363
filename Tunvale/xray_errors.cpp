/*
 * Pairs each driver failure with one fixed TunnelError code and text; invalidResponse alone passes
 * a cause along, so the other three leave the cause to TunnelError's two-argument constructor.
 */
#include "xray_errors.h"

namespace XrayDriverError {

TunnelError invalidResponse(const QString &text, TunnelFailureCause cause) {
    return TunnelError(TunnelError::Code::coreAnswer, QStringLiteral("Invalid response from Xray: ") + text, cause);
}

TunnelError tunnelSetupError(const QString &text) {
    return TunnelError(TunnelError::Code::bridgeSetup, QStringLiteral("SOCKS5 setup error: ") + text);
}

TunnelError invalidConfig() {
    return TunnelError(TunnelError::Code::invalidXrayConfig, QStringLiteral("Invalid Xray configuration provided"));
}

TunnelError portAllocationError() {
    return TunnelError(TunnelError::Code::noFreePort, QStringLiteral("Failed to allocate a free port for SOCKS5 tunnel"));
}

} // namespace XrayDriverError
