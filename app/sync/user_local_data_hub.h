#pragma once

#include "utils/observable.h"

// The application-wide "local user data changed" signal: favourite providers and tariffs or the
// theme changed, locally or through the cloud sync. Screens listen to `changed` while shown and
// reload what they display.
class UserLocalDataHub : public ObservableBase {
    Q_OBJECT
public:
    static UserLocalDataHub &instance();

    // Notifies every listener.
    void fire() { Q_EMIT changed(); }

private:
    UserLocalDataHub() = default;
};
