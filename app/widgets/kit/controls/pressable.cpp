#include "widgets/kit/controls/pressable.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

Pressable::Pressable(QWidget *parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void Pressable::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    mPressPos = event->position().toPoint();
    setPressed(true);
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event) {
    if (mPressed) {
        const QPoint pos = event->position().toPoint();
        if (!rect().contains(pos) || (pos - mPressPos).manhattanLength() > QApplication::startDragDistance())
            cancel();
    }
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const bool tap = mPressed && rect().contains(event->position().toPoint());
    setPressed(false);
    if (tap)
        emit clicked();
}

void Pressable::leaveEvent(QEvent *event) {
    cancel();
    QWidget::leaveEvent(event);
}

void Pressable::hideEvent(QHideEvent *event) {
    cancel();
    QWidget::hideEvent(event);
}

void Pressable::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancel();
    QWidget::changeEvent(event);
}

void Pressable::setPressed(bool pressed) {
    if (mPressed == pressed)
        return;
    mPressed = pressed;
    emit pressedChanged(pressed);
}
