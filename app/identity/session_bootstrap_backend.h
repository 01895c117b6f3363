#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The identity calls the session bootstrap makes (REST identity session and installation
// key). The default is the REST identity (IdentitySessionBootstrapBackend); tests set their own.
class SessionBootstrapBackend {
public:
    virtual ~SessionBootstrapBackend() = default;

    // The stored REST session's uid, or none when there is no usable session.
    virtual QCoro::Task<std::optional<QString>> restoreSession() = 0;
    // The installation key (created on first use) exchanged for a custom token; none when the
    // backend gives none.
    virtual QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() = 0;
    // Signs the installation in with the custom token; the new session's uid. Throws on failure.
    virtual QCoro::Task<QString> signInWithCustomToken(const QString &customToken) = 0;

    static SessionBootstrapBackend &instance();
    static void setInstance(std::shared_ptr<SessionBootstrapBackend> backend);
};
