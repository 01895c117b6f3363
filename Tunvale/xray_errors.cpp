#include "xray_errors.h"

XrayDriverError::XrayDriverError(Kind kind, const QString &detail, const QString &description, TunnelFailureCause cause)
    : TunnelError(driverDomain, int(kind), description, cause), mKind(kind), mDetail(detail) {}

XrayDriverError XrayDriverError::invalidResponse(const QString &text, TunnelFailureCause cause) {
    return XrayDriverError(Kind::invalidResponse, text, QStringLiteral("Invalid response from Xray: ") + text, cause);
}

XrayDriverError XrayDriverError::tunnelSetupError(const QString &text) {
    return XrayDriverError(Kind::tunnelSetupError, text, QStringLiteral("SOCKS5 setup error: ") + text);
}

XrayDriverError XrayDriverError::invalidConfig() {
    return XrayDriverError(Kind::invalidConfig, {}, QStringLiteral("Invalid Xray configuration provided"),
                           TunnelFailureCause::configRefused);
}

XrayDriverError XrayDriverError::portAllocationError() {
    return XrayDriverError(Kind::portAllocationError, {},
                           QStringLiteral("Failed to allocate a free port for SOCKS5 tunnel"));
}
