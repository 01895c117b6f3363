#include "widgets/kit/lists/kit_layouts.h"

#include "widgets/kit/controls/focus_order.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

RebuildFocus::RebuildFocus(QWidget *container) : mContainer(container) {
    QWidget *focused = QApplication::focusWidget();
    mInside = container && focused && container->isAncestorOf(focused);
    if (mInside)
        mName = focused->objectName();
}

RebuildFocus::~RebuildFocus() {
    if (!mInside || !mContainer)
        return;
    // Once the new widgets show (a layout shows them from the event loop).
    QTimer::singleShot(0, mContainer, [container = mContainer, name = mName] {
        // (A control that took the focus meanwhile, on this page or another, keeps it.)
        QWidget *now = QApplication::focusWidget();
        if (!container || !container->isVisible() || (now && (now->focusPolicy() & Qt::TabFocus)))
            return;
        const QList<QWidget *> stops = KitFocusOrder::stops(container);
        QWidget *target = stops.isEmpty() ? nullptr : stops.first();
        for (QWidget *w : stops)
            if (!name.isEmpty() && w->objectName() == name) {
                target = w;
                break;
            }
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    });
}
