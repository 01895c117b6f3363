/*
 * Builds errors that carry a code, a text and a cause; when no cause is given, defaultCause
 * derives it from the code.
 */
#include "tunnel_error.h"

TunnelError::TunnelError(Code code, QString description) : TunnelError(code, std::move(description), defaultCause(code)) {}

// mWhat is made from the member, since the parameter has been moved from by then.
TunnelError::TunnelError(Code code, QString description, TunnelFailureCause cause)
    : mCode(code), mDescription(std::move(description)), mCause(cause), mWhat(mDescription.toStdString()) {}

TunnelFailureCause TunnelError::defaultCause(Code code) {
    switch (code) {
    case Code::activeConfigNotObject:
    case Code::configNotJson:
    case Code::configTooDense:
    case Code::configRefused:
    case Code::invalidXrayConfig:
        return TunnelFailureCause::configRefused;
    case Code::noUsableOutbound:
        return TunnelFailureCause::noUsableOutbound;
    default:
        return TunnelFailureCause::other;
    }
}
