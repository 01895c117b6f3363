#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_DECLARE_LOGGING_CATEGORY(lcStartup) // "startup"

// The start-up timeline: "startup" debug lines "+<ms> <step>", counted from the first step (the
// program's main), so a slow start shows where its time goes.
void startupStep(const QString &step);
