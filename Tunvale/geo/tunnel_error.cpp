#include "tunnel_error.h"

TunnelError::TunnelError(QString domain, int code, QString description, TunnelFailureCause cause)
    : mDomain(std::move(domain)), mCode(code), mDescription(std::move(description)), mCause(cause),
      mWhat(mDescription.toStdString()) {}
