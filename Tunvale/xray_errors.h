#pragma once

#include "tunnel_error.h"

// The Xray driver's errors. The description is what the tunnel log shows after
// "tunnel failed: "; the four texts are fixed.
class XrayDriverError : public TunnelError {
public:
    enum class Kind { invalidResponse, tunnelSetupError, invalidConfig, portAllocationError };
    static inline const QString driverDomain = QStringLiteral("XrayDriverError");

    // "Invalid response from Xray: " + text; the cause is the core's own failure's
    static XrayDriverError invalidResponse(const QString &text, TunnelFailureCause cause = TunnelFailureCause::other);
    // "SOCKS5 setup error: " + text
    static XrayDriverError tunnelSetupError(const QString &text);
    // "Invalid Xray configuration provided"
    static XrayDriverError invalidConfig();
    // "Failed to allocate a free port for SOCKS5 tunnel"
    static XrayDriverError portAllocationError();

    Kind kind() const { return mKind; }
    // The text the case carries (empty for the cases that carry none).
    const QString &detail() const { return mDetail; }

private:
    XrayDriverError(Kind kind, const QString &detail, const QString &description,
                    TunnelFailureCause cause = TunnelFailureCause::other);

    Kind mKind;
    QString mDetail;
};
