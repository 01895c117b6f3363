#pragma once

#include "utils/observable.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

// Turns the start of the application and the return of the network into auto-connect signals:
// trigger grows by one for each, and the VPN tab answers every increment by trying to connect
// (which happens only when the auto-connect setting is on). Process-wide; the reset registry
// drops it between tests.
class VpnAutoConnect : public QObject {
    Q_OBJECT
public:
    static VpnAutoConnect &instance();

    // Only ever grows.
    Observable<int> &trigger() { return mTrigger; }
    bool started() const { return mStarted; }

    // Idempotent: listens to connectivity changes, reads the current connectivity, and signals
    // once when auto-connect is on.
    QCoro::Task<> start();
    // Signals when auto-connect is on; the VPN tab also calls it a little after its start.
    QCoro::Task<> maybeBumpOnNetworkBack();

    // An empty report, or one whose every kind is "none".
    static bool isOffline(const QStringList &kinds);

private:
    VpnAutoConnect() = default;
    void onConnectivity(const QStringList &kinds);
    void bump() { mTrigger.setValue(mTrigger.value() + 1); }

    Observable<int> mTrigger{0};
    bool mWasOffline = false;
    bool mStarted = false;
};
