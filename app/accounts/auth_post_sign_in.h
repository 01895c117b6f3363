#pragma once

#include <qcoro/qcorotask.h>

// Brings the session bootstrap and the sign-in state in step with a sign-in that just ended.
class AuthPostSignIn {
public:
    AuthPostSignIn() = delete;

    // With a current REST session: the bootstrap is ready for its uid and its snapshot is
    // published. Without one: the bootstrap is cleared and the state refreshed.
    static QCoro::Task<> adoptSignedInUser();
};
