#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

// How many tasks detached with this label (detachTask, runGuarded) are still under way. A test
// waits for one to end before it checks that the task did not do something.
int detachedTasksRunning(const QString &label);
// Every label with tasks under way, and how many: a walk compares two of these to wait for what a
// press started, whatever its label.
QHash<QString, int> detachedTasksByLabel();

// Says that a detached task has ended (its label's count has dropped by then), so a wait for the
// counts can sleep in an event loop instead of polling them. UI thread only, as the counts are.
class DetachedTaskEvents : public QObject {
    Q_OBJECT
public:
    static DetachedTaskEvents *instance();

signals:
    void ended(const QString &label);
};
