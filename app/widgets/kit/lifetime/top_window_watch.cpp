/*
 * One event filter serves two objects: a Show of the page makes follow look up its top window
 * again, and events of that window lead to the callback.
 */
#include "widgets/kit/lifetime/top_window_watch.h"

#include <QtCore/QEvent>

TopWindowWatch::TopWindowWatch(QWidget *page, std::function<void()> changed)
    : mPage(page), mChanged(std::move(changed)) {
    page->installEventFilter(this);
    if (page->isVisible())
        follow();
}

bool TopWindowWatch::isAway(const QWidget *window) {
    return window && (!window->isVisible() || (window->windowState() & Qt::WindowMinimized));
}

void TopWindowWatch::follow() {
    QWidget *top = mPage->window();
    // A page without a parent is its own window, so there is nothing to follow until it is shown
    // inside another.
    if (top == mPage || top == mWindow)
        return;
    if (mWindow)
        mWindow->removeEventFilter(this);
    mWindow = top;
    top->installEventFilter(this);
}

bool TopWindowWatch::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == mPage && type == QEvent::Show)
        follow();
    else if (watched == mWindow && (type == QEvent::WindowStateChange || type == QEvent::Hide || type == QEvent::Show))
        mChanged();
    return QObject::eventFilter(watched, event);
}

void bringWindowToFront(QWidget *widget) {
    QWidget *top = widget ? widget->window() : nullptr;
    if (!top)
        return;
    // Clearing just the minimised bit keeps the other state flags, such as maximised.
    if (top->isMinimized())
        top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    if (!top->isVisible())
        top->show();
    top->raise();
    top->activateWindow();
}
