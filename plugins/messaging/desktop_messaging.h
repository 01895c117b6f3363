#pragma once

#include "messaging/messaging.h"

// Linux has no transport for Firebase Cloud Messaging: no token, no message ever arrives. Asking
// for a token fails at once, so nothing waits for one. The permission is granted, as local
// desktop notifications need none.
class DesktopMessaging : public Messaging {
    Q_OBJECT
public:
    static constexpr const char *kNoTransport = "push messaging has no transport on Linux: no device token";

    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<std::optional<PushMessage>> getInitialMessage() override;
    QCoro::Task<QString> getToken() override;
    void setBackgroundHandler(BackgroundHandler handler) override;

private:
    BackgroundHandler mBackgroundHandler; // kept for the form's sake: nothing calls it here
};
