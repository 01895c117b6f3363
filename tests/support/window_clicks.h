#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/Qt>

#include <gtest/gtest.h>

#include <string>

class QWidget;

// Input as a user gives it: at a point of a top-level window, delivered to the window's QWindow
// (QTest's window-system path), so Qt itself finds what is drawn there, grabs, focus and
// popups included. Points are in the window's own coordinates. Every call returns the widget
// hit-tested at the point before the input (the window itself over bare background), so a test
// can say what it meant to press. A press activates its window first, as a window manager would.
//
//   QMainWindow window; ... window.show();
//   WindowClicks::activate(&window);
//   WindowClicks::clickText(&window, QStringLiteral("Импорт"));
//   WindowClicks::type(QStringLiteral("https://…"));   // into the focused field
namespace WindowClicks {

// Shows window, makes it the active window and waits until it is exposed and active.
bool activate(QWidget *window);

// What is drawn at windowPoint: the deepest visible child there (QWidget::childAt), the window
// itself over bare background, nullptr outside it. window is a top-level widget.
QWidget *hitTest(QWidget *window, QPoint windowPoint);
// The point of window at the centre of widget (any descendant).
QPoint centreOf(QWidget *window, const QWidget *widget);

QWidget *click(QWidget *window, QPoint windowPoint, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
QWidget *doubleClick(QWidget *window, QPoint windowPoint);
// One wheel turn; angleDeltaY 120 is one notch up (away from the user), -120 one down.
QWidget *wheel(QWidget *window, QPoint windowPoint, int angleDeltaY);
// Clicks the centre of widget through the window, and only when the hit test there finds widget
// or one of its descendants (something covering it gets no click). Returns whether it clicked.
bool clickWidget(QWidget *window, QWidget *widget);

// Scrolls every scroll area and lazy list around widget until widget is in view, as a person
// scrolls to what they want to press; true when its centre is then inside all of them.
bool reveal(QWidget *widget);
// reveal, then clickWidget.
bool revealAndClick(QWidget *window, QWidget *widget);
// A tap on widget as a person gives it: its top-level window shown and active first (activate),
// widget scrolled into view, then a click at its centre through the window. A failure, with no
// click, when widget is hidden, cannot be scrolled into view or something else is drawn there;
// its message names what is drawn there instead: ASSERT_TRUE(WindowClicks::tap(button)).
::testing::AssertionResult tap(QWidget *widget);
// The same at a point of widget in its own coordinates (a tab of a bar, a badge of a tile).
::testing::AssertionResult tapAt(QWidget *widget, QPoint localPoint);
// "Class#objectName" of what is drawn at the centre of widget (for a test's failure message).
std::string whatCovers(QWidget *window, const QWidget *widget);

// The visible widget of window whose text (a label's, rich or plain, a button's, an elided
// label's, a field's) is text, white space simplified; the first in tree order when several match, nullptr when none does.
QWidget *findText(QWidget *window, const QString &text);
// Where widget draws its text, in its own coordinates: a label's at its alignment (a short line
// is not the empty rest of its row; a wrapped one is as tall as its lines), an elided label's
// shown lines, a button's or a run of texts' whole rect; empty when it shows no text.
QRect drawnTextRect(const QWidget *widget);
// The point of window at the middle of the text widget draws (a left-aligned label's text, not
// the empty end of its row); the widget's centre for other widgets.
QPoint textCentreOf(QWidget *window, const QWidget *widget);
// findText, then a click at the centre of the drawn text through the window; false when the text
// is not shown or something else is drawn there.
bool clickText(QWidget *window, const QString &text);

// Types text into the focused widget as key presses (one per character, any script), then
// presses Return when enter is true. False when no widget has the focus.
bool type(const QString &text, bool enter = false);
// One key (Escape, Back, Ctrl+V ...) to the focused widget, else to the active window.
void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// Puts text on the clipboard and presses Ctrl+V in the focused widget.
bool paste(const QString &text);

} // namespace WindowClicks
