#pragma once

#include <qcoro/qcorotask.h>

class QMainWindow;

// The App's entry point: the host creates the QApplication and its main window, registers
// the platform plug-ins and hands the window over here.
QCoro::Task<> appMain(QMainWindow *window);
