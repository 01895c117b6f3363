#pragma once

#include "startup/startup_steps.h"

#include <qcoro/qcorotask.h>

class QMainWindow;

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
// hidden, at the latest after kFirstFrameWaitMs (a window that is never exposed).
QCoro::Task<> splashOnScreen(QMainWindow *window);
