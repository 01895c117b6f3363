#include "tunnel_error.h"

TunnelError::TunnelError(QString domain, int code, QString description)
    : mDomain(std::move(domain)), mCode(code), mDescription(std::move(description)),
      mWhat(mDescription.toStdString()) {}
