// Fuzz entry for the identity service's sign-in answers: the first byte picks the HTTP status and
// whether the session is the guest's, the rest is the body (an answer, an error body of the
// service or of a proxy, an ID token whose claims are read). IdentityAuthException is the normal
// rejection; anything else escaping, an assertion, a crash or a sanitizer report is a finding, and
// so is a session without its tokens or user.

#include "identity/identity_auth.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static constexpr int kStatuses[] = {200, 400, 401, 403, 429, 500, 503};
    if (size == 0)
        return 0;
    const int status = kStatuses[(data[0] >> 1) % std::size(kStatuses)];
    const bool anonymous = data[0] & 1;
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const IdentitySession session = IdentityAuth::sessionOfAnswer(status, body, anonymous);
        if (session.idToken.isEmpty() || session.refreshToken.isEmpty() || session.uid.isEmpty()
            || session.anonymous != anonymous)
            std::abort();
    } catch (const IdentityAuthException &) {
    }
    return 0;
}
