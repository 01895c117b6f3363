#pragma once

#include "quick_actions/quick_actions.h"

// Quick actions of a freedesktop launcher: they are the actions of the installed .desktop file,
// fixed at install time, so setting the items only checks that the file declares each of them.
// A chosen action arrives as a quick-action link (see QuickActionLinks) from the command line
// or from a later start.
class DesktopQuickActions : public QuickActions {
    Q_OBJECT
public:
    // The actions host/thepelora.desktop declares, in its order.
    static const QStringList &declaredTypes();

    QCoro::Task<> setShortcutItems(QList<QuickActionItem> items) override;
};
