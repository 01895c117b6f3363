#pragma once

#include <QtCore/QPoint>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

#include <optional>

// A tappable area (rows, cards, tiles): clicked() fires on a left-button release inside the
// widget after a press inside it. Dragging further than the platform's drag distance, leaving
// the widget, hiding or disabling it cancels the tap. Children that do not take the mouse
// (labels, icons) pass their presses on to it. Subclass it, or lay other widgets inside.
//
// The keyboard reaches it as a button: Tab gives it the focus (the kit's focus ring shows it),
// Enter and Space click it. A screen reader reads it as a button named by its accessible name,
// else its tool tip, else the first line of the labels inside it (the lines below describe it;
// controls inside it are read on their own); setAccessibleRole and setAccessibleChecked tell more (a tab, an option,
// a favourite), and a change of the checked state is reported.
class Pressable : public QWidget {
    Q_OBJECT
public:
    explicit Pressable(QWidget *parent = nullptr);

    bool isPressed() const { return mPressed; }

    // Emits clicked as a tap does (an enabled pressable only).
    void click();

    void setAccessibleRole(QAccessible::Role role) { mRole = role; }
    QAccessible::Role accessibleRole() const { return mRole; }
    // The on/off state a screen reader announces (checked; for tabs and list items: selected).
    void setAccessibleChecked(std::optional<bool> checked);
    std::optional<bool> accessibleChecked() const { return mChecked; }
    // Whether what it opens is shown (a section that unfolds); a change is reported.
    void setAccessibleExpanded(std::optional<bool> expanded);
    std::optional<bool> accessibleExpanded() const { return mExpanded; }
    // Working on something: heard as busy and unavailable while its presses do nothing (it keeps
    // the focus, which a disabled widget would lose); a change is reported.
    void setAccessibleBusy(bool busy);
    bool accessibleBusy() const { return mBusy; }
    // What a screen reader reads as its name (a pressable that paints a changing text of its own
    // may say it here).
    virtual QString accessibleText() const;

signals:
    void pressedChanged(bool pressed);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPressed(bool pressed);
    void cancel() { setPressed(false); }

    bool mPressed = false;
    QPoint mPressPos;
    QAccessible::Role mRole = QAccessible::Button;
    std::optional<bool> mChecked;
    std::optional<bool> mExpanded;
    bool mBusy = false;
};

// The texts a sighted user reads inside widget, without those of the controls inside it: the
// first line (texts beside the topmost one, left to right) and the lines below it in reading
// order, each joined with ", ".
struct ReadableTexts {
    QString name;
    QString description;
};
ReadableTexts readableTextsInside(const QWidget *widget);

// Reads pressables and the tariff card's lift to a screen reader (the focus ring installs it).
void installPressableAccessibility();
