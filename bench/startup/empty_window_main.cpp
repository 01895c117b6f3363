// The floor scripts/bench-startup compares the application against: an empty QMainWindow of the
// same size, shown at once, built with the project's flags.
#include "launch/startup_marks.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char *argv[]) {
    StartupMarks::mark("main");
    QApplication app(argc, argv);
    StartupMarks::mark("qapp");
    QMainWindow window;
    window.resize(1100, 760);
    window.show();
    StartupMarks::markOnFirstExpose(window.windowHandle(), "window");
    return app.exec();
}
