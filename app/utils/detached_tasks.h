#pragma once

#include <QtCore/QString>

// How many tasks detached with this label (detachTask, runGuarded) are still under way. A test
// waits for one to end before it checks that the task did not do something.
int detachedTasksRunning(const QString &label);
