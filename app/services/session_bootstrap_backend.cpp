#include "services/session_bootstrap_backend.h"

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

std::shared_ptr<SessionBootstrapBackend> &registered() {
    static std::shared_ptr<SessionBootstrapBackend> backend;
    return backend;
}

} // namespace

SessionBootstrapBackend &SessionBootstrapBackend::instance() {
    auto &b = registered();
    if (!b)
        b = std::make_shared<NoSessionBackend>();
    return *b;
}

void SessionBootstrapBackend::setInstance(std::shared_ptr<SessionBootstrapBackend> backend) {
    registered() = std::move(backend);
}
