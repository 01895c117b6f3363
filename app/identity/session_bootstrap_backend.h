#pragma once

#include "net/failure_cause.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What a restore of the stored session gave: its uid, or none. `waiting` when a stored session
// is kept after the identity service could not be reached or failed: no guest may replace it.
struct BootstrapRestore {
    std::optional<QString> uid;
    bool waiting = false;
};

// The identity calls the session bootstrap makes (REST identity session and installation
// key). The default is the REST identity (IdentitySessionBootstrapBackend), handed down by the
// start-up (app/startup/app_wiring.cpp); tests set their own.
class SessionBootstrapBackend {
public:
    virtual ~SessionBootstrapBackend() = default;

    // The stored REST session, restored.
    virtual QCoro::Task<BootstrapRestore> restoreSession() = 0;
    // The installation key (created on first use) exchanged for a custom token; none when the
    // backend gives none.
    virtual QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() = 0;
    // Why the last fetch gave no token; other when it gave one or nothing is known.
    virtual FailureCause customTokenFailure() const { return FailureCause::other; }
    // Signs the installation in with the custom token; the new session's uid. Throws on failure.
    virtual QCoro::Task<QString> signInWithCustomToken(const QString &customToken) = 0;
    // A session settled by a retry after start-up (the stored one back, or a guest after its
    // refusal): the sign-in state learns it. Nothing by default.
    virtual void sessionSettledLater(const QString &uid) { Q_UNUSED(uid); }

    static SessionBootstrapBackend &instance();
    static void setInstance(std::shared_ptr<SessionBootstrapBackend> backend);
    // The default instance() makes while none is set (the accounts provide it).
    static void provideDefault(std::function<std::shared_ptr<SessionBootstrapBackend>()> make);
};
