#include "main_window.h"

#include "launch/widgets/window_fit.h"

#include <QtGui/QPainter>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("The Pelora VPN"));
    WindowFit::apply(this);
    // paintEvent fills it all: no system background under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MainWindow::paintEvent(QPaintEvent *) {
    // The launch colour shows until the App puts its splash in.
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFF05050E));
}

#include "moc_main_window.cpp"
