#include "main_window.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("The Pelora"));
    setMinimumSize(360, 560);
    resize(1100, 760);
}
