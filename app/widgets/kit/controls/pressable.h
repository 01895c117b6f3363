#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

// A tappable area (rows, cards, tiles): clicked() fires on a left-button release inside the
// widget after a press inside it. Dragging further than the platform's drag distance, leaving
// the widget, hiding or disabling it cancels the tap. Children that do not take the mouse
// (labels, icons) pass their presses on to it. Subclass it, or lay other widgets inside.
class Pressable : public QWidget {
    Q_OBJECT
public:
    explicit Pressable(QWidget *parent = nullptr);

    bool isPressed() const { return mPressed; }

signals:
    void pressedChanged(bool pressed);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPressed(bool pressed);
    void cancel() { setPressed(false); }

    bool mPressed = false;
    QPoint mPressPos;
};
