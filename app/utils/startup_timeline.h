#pragma once

#include <QtCore/QString>

// The start-up timeline: "startup" debug lines "+<ms> <step>", counted from the first step (the
// host's main), so a slow start shows where its time goes.
void startupStep(const QString &step);
