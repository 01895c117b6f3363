#include "window_clicks.h"

#include "widgets/kit/kit_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace {

QWindow *handleOf(QWidget *window) {
    QWidget *top = window ? window->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

// What a reader sees of a widget as text (rich text and accelerators left as they are: the
// App's labels are plain).
QString shownText(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(w))
        return elided->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    return {};
}

// Typed text travels as a key press carrying it, as the platform sends it; letters get their
// upper-case code as key, like an unknown keysym does.
Qt::Key keyFor(QChar c) {
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    return c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
}

QPointer<QWidget> lastWindow; // the window pressed last, which keys go to

// A press on a window makes it the active one, as a window manager does; offscreen nothing
// else would.
void activateForPress(QWidget *window) {
    QWidget *top = window ? window->window() : nullptr;
    lastWindow = top;
    if (top && QApplication::activeWindow() != top) {
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
}

bool hasFocusTarget() {
    if (!QGuiApplication::focusWindow() && !QApplication::activeWindow() && lastWindow)
        activateForPress(lastWindow);
    return QGuiApplication::focusWindow() || QApplication::focusWidget() || QApplication::activeWindow();
}

// One key press and release where the keyboard sends it; nothing when no window takes keys.
void sendKey(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers) {
    if (hasFocusTarget())
        QTest::sendKeyEvent(QTest::Click, static_cast<QWidget *>(nullptr), key, text, modifiers);
}

} // namespace

namespace WindowClicks {

bool activate(QWidget *window) {
    lastWindow = window->window();
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

QWidget *hitTest(QWidget *window, QPoint windowPoint) {
    if (!window || !window->rect().contains(windowPoint))
        return nullptr;
    QWidget *hit = window->childAt(windowPoint);
    return hit ? hit : window;
}

QPoint centreOf(QWidget *window, const QWidget *widget) { return widget->mapTo(window, widget->rect().center()); }

QWidget *click(QWidget *window, QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    QWidget *hit = hitTest(window, windowPoint);
    activateForPress(window);
    if (QWindow *handle = handleOf(window))
        QTest::mouseClick(handle, button, modifiers, windowPoint);
    return hit;
}

QWidget *doubleClick(QWidget *window, QPoint windowPoint) {
    QWidget *hit = hitTest(window, windowPoint);
    activateForPress(window);
    if (QWindow *handle = handleOf(window))
        QTest::mouseDClick(handle, Qt::LeftButton, {}, windowPoint);
    return hit;
}

QWidget *wheel(QWidget *window, QPoint windowPoint, int angleDeltaY) {
    QWidget *hit = hitTest(window, windowPoint);
    QWindow *handle = handleOf(window);
    if (!handle)
        return hit;
    // Sent to the QWindow, whose widget side finds the widget under the point as for a real wheel.
    const QPointF local(windowPoint);
    QWheelEvent event(local, handle->mapToGlobal(windowPoint), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(handle, &event);
    return hit;
}

bool clickWidget(QWidget *window, QWidget *widget) {
    if (!widget || !widget->isVisible())
        return false;
    const QPoint at = centreOf(window, widget);
    QWidget *hit = hitTest(window, at);
    if (!hit || (hit != widget && !widget->isAncestorOf(hit)))
        return false;
    click(window, at);
    return true;
}

QWidget *findText(QWidget *window, const QString &text) {
    const QString wanted = text.trimmed();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isVisible() && w->window() == window && shownText(w).trimmed() == wanted)
            return w;
    }
    return nullptr;
}

bool clickText(QWidget *window, const QString &text) { return clickWidget(window, findText(window, text)); }

bool type(const QString &text, bool enter) {
    if (!hasFocusTarget())
        return false;
    for (const QChar c : text)
        sendKey(keyFor(c), QString(c), Qt::NoModifier);
    if (enter)
        sendKey(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
    return true;
}

void key(Qt::Key key, Qt::KeyboardModifiers modifiers) { sendKey(key, QString(), modifiers); }

bool paste(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
    if (!hasFocusTarget())
        return false;
    sendKey(Qt::Key_V, QString(), Qt::ControlModifier);
    return true;
}

} // namespace WindowClicks
