#pragma once

#include "quick_actions/quick_actions.h"

// Quick actions for tests: the items set are recorded; a platform without quick actions is
// one whose initialize() fails with unsupported.
class FakeQuickActions : public QuickActions {
    Q_OBJECT
public:
    QCoro::Task<> initialize(Handler handler) override;
    QCoro::Task<> setShortcutItems(QList<QuickActionItem> items) override;

    QString unsupported; // when set, initialize() throws with this message
    int initializeCalls = 0;
    QList<QList<QuickActionItem>> itemCalls;
};
