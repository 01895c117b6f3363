#include "xray_errors.h"

XrayDriverError::XrayDriverError(Kind kind, const QString &detail, const QString &description)
    : TunnelError(driverDomain, int(kind), description), mKind(kind), mDetail(detail) {}

XrayDriverError XrayDriverError::invalidResponse(const QString &text) {
    return XrayDriverError(Kind::invalidResponse, text, QStringLiteral("Invalid response from Xray: ") + text);
}

XrayDriverError XrayDriverError::tunnelSetupError(const QString &text) {
    return XrayDriverError(Kind::tunnelSetupError, text, QStringLiteral("SOCKS5 setup error: ") + text);
}

XrayDriverError XrayDriverError::invalidConfig() {
    return XrayDriverError(Kind::invalidConfig, {}, QStringLiteral("Invalid Xray configuration provided"));
}

XrayDriverError XrayDriverError::portAllocationError() {
    return XrayDriverError(Kind::portAllocationError, {},
                           QStringLiteral("Failed to allocate a free port for SOCKS5 tunnel"));
}
