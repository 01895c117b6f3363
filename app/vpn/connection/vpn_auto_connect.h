#pragma once

#include "utils/observable.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

// A counter rather than a flag, so two triggers in a row (start, then the network back) are not
// merged; the VPN tab decides whether the setting lets it connect. Process-wide; the reset registry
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
