#pragma once

#include "identity/session_bootstrap_backend.h"

// The session bootstrap over the REST identity: the stored session, else the installation key
// exchanged for a custom token and signed in as the installation's guest.
class IdentitySessionBootstrapBackend : public SessionBootstrapBackend {
public:
    QCoro::Task<BootstrapRestore> restoreSession() override;
    QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() override;
    FailureCause customTokenFailure() const override;
    QCoro::Task<QString> signInWithCustomToken(const QString &customToken) override;
    // Publishes the settled session to the sign-in state.
    void sessionSettledLater(const QString &uid) override;
};
