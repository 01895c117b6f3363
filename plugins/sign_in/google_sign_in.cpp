#include "sign_in/google_sign_in.h"

#include "service_slot.h"

namespace {

// Until the browser flow is registered, Google Sign-In behaves as if the user closed it.
class NoGoogleSignIn : public GoogleSignIn {
public:
    QCoro::Task<std::optional<GoogleSignInAccount>> signIn(const QStringList &, const QString &) override {
        co_return std::nullopt;
    }
    QCoro::Task<GoogleSignInAuthentication> authentication(const GoogleSignInAccount &) override {
        co_return GoogleSignInAuthentication{};
    }
    QCoro::Task<> signOut() override { co_return; }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT(GoogleSignIn, NoGoogleSignIn)
