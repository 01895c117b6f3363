#pragma once

#include "quick_actions/quick_actions.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The application's two quick actions, both opening the VPN tab, one of them asking it to
// connect. Process-wide; the reset registry drops it between tests.
class VpnShortcutsService {
public:
    static VpnShortcutsService &instance();

    // Idempotent and never fails: on a platform without quick actions the error goes to the
    // debug console and the service still counts as started.
    QCoro::Task<> start();
    bool started() const { return mStarted; }

    // The items, in the launcher's order.
    static QList<QuickActionItem> items();
    // "vpn_connect" opens the VPN tab and connects; "vpn_import" opens it; others do nothing.
    static void handleQuickAction(const QString &type);

private:
    VpnShortcutsService() = default;
    bool mStarted = false;
};
