#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QAccessible>

// What reaches a screen reader that Orca speaks without the focus moving: notifications shown
// (their names) and checked states that change (who, and the state now). Switches Qt's
// accessibility events on while alive (offscreen, nothing listens and none are sent).
class SpokenEvents {
public:
    SpokenEvents();
    ~SpokenEvents();
    SpokenEvents(const SpokenEvents &) = delete;
    SpokenEvents &operator=(const SpokenEvents &) = delete;

    // The texts of the notifications shown since the last clear, in order. What was said in this
    // pass of the event loop is sent at its end: that pass is finished first.
    QStringList notifications() const;
    // "name checked" / "name not checked" for each checked-state change since the last clear
    // ("[no toggle] ..." when the object is read as something whose state Orca does not speak).
    QStringList checkedChanges() const { return mChecked; }
    void clear() {
        mNotifications.clear();
        mChecked.clear();
    }

private:
    static void record(QAccessibleEvent *event);
    static inline SpokenEvents *sCurrent = nullptr;
    QAccessible::UpdateHandler mPrevious = nullptr;
    bool mWasActive = false;
    QStringList mNotifications;
    QStringList mChecked;
};
