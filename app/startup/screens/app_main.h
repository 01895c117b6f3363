#pragma once

#include "startup/startup_steps.h"

#include <qcoro/qcorotask.h>

class QMainWindow;

// The longest the start waits on the network: the session and the remote base URL get this
// much from the start of the Firebase block, the update gate what is left of it on top of the
// splash's minimum. A hung server thus holds the splash for its minimum plus this at most; the
// session goes on trying in the background.
inline constexpr qint64 kStartupNetworkWaitMs = 4000;

// The App's entry point: the program creates the QApplication and its main window with the splash
// in it, so the first frame waits for nothing else; the host module then registers the platform
// plug-ins and hands the window over here. Runs the start-up steps in their fixed
// order, puts the screen tree into the window and registers the after-first-frame sequence;
// returns once that is registered. Never fails: a database that cannot be opened leaves the
// defaults (dark theme, haptics on), and a failure of the Firebase block the empty catalogue.
QCoro::Task<> appMain(QMainWindow *window);
// The same with other steps (tests).
QCoro::Task<> appMain(QMainWindow *window, StartupSteps steps);

// Puts the brand splash in the window unless it is there already, and names the window.
void placeSplash(QMainWindow *window);
// Finishes once the window's splash has been painted: at once when it has been or the window is
// hidden, when the splash is freed meanwhile, at the latest after kFirstFrameWaitMs (a window
// that is never exposed).
QCoro::Task<> splashOnScreen(QMainWindow *window);
