/*
 * Fills the given window with one centred label and finishes without ever suspending.
 */
#include "app_main.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

QCoro::Task<> appMain(QMainWindow *window) {
    auto *label = new QLabel(QStringLiteral("The Pelora"), window);
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    co_return;
}
