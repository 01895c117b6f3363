#include "services/session_bootstrap_backend.h"

#include "service_slot.h"

#include "utils/errors.h"

namespace {

class NoSessionBackend : public SessionBootstrapBackend {
public:
    QCoro::Task<std::optional<QString>> restoreSession() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() override { co_return std::nullopt; }
    QCoro::Task<QString> signInWithCustomToken(const QString &) override {
        throw StateError(QStringLiteral("no identity backend"));
        co_return QString();
    }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT(SessionBootstrapBackend, NoSessionBackend)

