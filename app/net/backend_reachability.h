#pragma once

#include <QtCore/QObject>

// Tells whoever waits for the backend that it answers again. The backend client reports each
// 2xx answer and the ticket watch each successful poll; answered() follows from the event loop,
// at most once per turn, so nobody runs inside a caller's request.
class BackendReachability : public QObject {
    Q_OBJECT
public:
    static BackendReachability &instance();

    // A request to the backend succeeded.
    void noteAnswered();

Q_SIGNALS:
    void answered();

private:
    BackendReachability() = default;
    bool mPosted = false;
};
