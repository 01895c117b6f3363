/*
 * Drives a window with synthetic mouse, wheel and key events and finds widgets by position or by
 * the text they show. Mouse and wheel input is hit-tested first and then sent to the top-level
 * QWindow, so Qt does its own dispatch. The checked clicks all pass through clickIfHits, which
 * refuses when something else lies at the point; tap also shows the window and scrolls before
 * that. Presses record their window in lastWindow, and the key functions fall back to it when no
 * window is active, so keys normally follow an activate or a click.
 */
#include "window_clicks.h"

#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace {

// Accepts any widget of the window. Null until the top level has a native window, and then click,
// doubleClick and wheel send nothing but still return their hit.
QWindow *handleOf(QWidget *window) {
    QWidget *top = window ? window->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

bool isRich(const QLabel *label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// What a reader sees of a widget as text: a kit label's own text, a rich label's without its
// markup (line breaks as spaces).
QString shownText(const QWidget *w) {
    if (const auto *kit = qobject_cast<const KitLabel *>(w))
        return kit->plainText().simplified();
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (!isRich(label))
            return label->text();
        // Parsing drops the tags and decodes entities: "<b>Save</b> all<br>files" comes out as
        // "Save all files", which is what findText compares.
        QTextDocument doc;
        doc.setHtml(label->text());
        return doc.toPlainText().simplified();
    }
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
    // 'a' gives 0x41, which is Qt::Key_A, and '7' gives Qt::Key_7. Punctuation gets Key_unknown,
    // but its text still travels with the event, and a text field inserts that.
    return c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
}

// A QPointer, so a window destroyed since its last press reads as null and is not activated again.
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

// Not a pure query: when neither Qt's focus window nor an active window exists, it activates the
// last pressed window again before answering.
bool hasFocusTarget() {
    if (!QGuiApplication::focusWindow() && !QApplication::activeWindow() && lastWindow)
        activateForPress(lastWindow);
    return QGuiApplication::focusWindow() || QApplication::focusWidget() || QApplication::activeWindow();
}

// One key press and release where the keyboard sends it; nothing when no window takes keys.
void sendKey(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers) {
    // With a null widget QTest picks the receiver itself and needs to find one, hence the check
    // first.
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
    // The second wait runs only if the window was exposed in time; a time-out in either gives
    // false.
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

QWidget *hitTest(QWidget *window, QPoint windowPoint) {
    // The rectangle's far edges are outside: in a window 100 wide, x = 99 is a hit and x = 100
    // gives null.
    if (!window || !window->rect().contains(windowPoint))
        return nullptr;
    QWidget *hit = window->childAt(windowPoint);
    return hit ? hit : window;
}

QPoint centreOf(QWidget *window, const QWidget *widget) { return widget->mapTo(window, widget->rect().center()); }

QWidget *click(QWidget *window, QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Tested before the press, since its handlers may move, hide or delete what was there. The
    // result only reports; it does not hold the click back as clickIfHits does.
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
    // The pixel delta is left empty, so receivers scroll by the angle, as with a notched wheel.
    // The event is sent directly and has been handled when sendEvent returns. Unlike a click, a
    // wheel turn does not activate the window.
    QWheelEvent event(local, handle->mapToGlobal(windowPoint), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(handle, &event);
    return hit;
}

} // namespace WindowClicks

namespace {

// A click at windowPoint when what is drawn there is widget or inside it.
bool clickIfHits(QWidget *window, QWidget *widget, QPoint windowPoint) {
    QWidget *hit = WindowClicks::hitTest(window, windowPoint);
    // A hit on a child counts, such as a label inside a tile. A hit on an ancestor or sibling does
    // not: the widget is then covered or clipped at that point.
    if (!hit || (hit != widget && !widget->isAncestorOf(hit)))
        return false;
    WindowClicks::click(window, windowPoint);
    return true;
}

} // namespace

namespace WindowClicks {

bool clickWidget(QWidget *window, QWidget *widget) {
    // isVisible stays true for a widget scrolled out of its viewport; the hit test inside
    // clickIfHits is what catches that case.
    return widget && widget->isVisible() && clickIfHits(window, widget, centreOf(window, widget));
}

bool reveal(QWidget *widget) {
    if (!widget || !widget->isVisible())
        return false;
    // Works from the innermost container outwards, so each outer one scrolls after the inner ones
    // have already moved widget within it.
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto *lazy = qobject_cast<LazyList *>(p)) {
            // Climbs from widget to the direct child of the viewport, the only level taken as a
            // row. A negative index means the list does not know it as a row, and nothing scrolls.
            for (QWidget *row = widget; row; row = row->parentWidget()) {
                if (row->parentWidget() == lazy->viewport()) {
                    if (const int index = lazy->rowOf(row); index >= 0)
                        lazy->scrollToRow(index, LazyList::ScrollHint::EnsureVisible);
                    break;
                }
            }
        } else if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(widget)) {
            area->ensureWidgetVisible(widget, 0, 0);
        }
    }
    // Scrolling can leave layout and move events posted; they have to run before the positions
    // below are measured.
    QCoreApplication::processEvents();
    const QPoint centre = widget->rect().center();
    // The centre must lie inside every ancestor below the window: mapped to y = 250 in a viewport
    // 200 high, it fails. The window's own bounds are left to hitTest.
    for (QWidget *p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->rect().contains(widget->mapTo(p, centre)))
            return false;
    return true;
}

bool revealAndClick(QWidget *window, QWidget *widget) { return reveal(widget) && clickWidget(window, widget); }

namespace {

std::string nameOf(const QWidget *w) {
    return w ? (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName()).toStdString()
             : std::string("nothing");
}

// The top-level window of widget, shown and active as a person meets it.
QWidget *shownWindowOf(QWidget *widget) {
    QWidget *window = widget->window();
    // Skips activate, and its waits, when the window is already visible and active. Null means
    // that it could not be brought up.
    if ((!window->isVisible() || QApplication::activeWindow() != window) && !activate(window))
        return nullptr;
    return window;
}

} // namespace

::testing::AssertionResult tapAt(QWidget *widget, QPoint localPoint) {
    if (!widget)
        return ::testing::AssertionFailure() << "no widget to tap";
    const std::string name = nameOf(widget);
    QWidget *window = shownWindowOf(widget);
    if (!window)
        return ::testing::AssertionFailure() << name << ": its window does not show";
    // Reveal aims at the widget and checks its centre, not localPoint. If localPoint is still out
    // of view, the hit test below refuses it.
    if (!reveal(widget))
        return ::testing::AssertionFailure() << name << " is hidden or cannot be scrolled into view";
    const QPoint at = widget->mapTo(window, localPoint);
    // A refused click sends nothing, so testing the same point again for the message still finds
    // the widget that was in the way.
    if (!clickIfHits(window, widget, at))
        return ::testing::AssertionFailure() << name << " is under " << nameOf(hitTest(window, at));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult tap(QWidget *widget) { return tapAt(widget, widget ? widget->rect().center() : QPoint()); }

// Gives the widget's own name when nothing covers it, and "nothing" for a null widget or a centre
// outside the window.
std::string whatCovers(QWidget *window, const QWidget *widget) {
    return nameOf(widget ? hitTest(window, centreOf(window, widget)) : nullptr);
}

QWidget *findText(QWidget *window, const QString &text) {
    const QString wanted = text.simplified();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Children that are windows themselves, such as dialogs and popups, are skipped along with
        // their contents. The whole text must match, case included; "Save" does not find "Save
        // all".
        if (w->isVisible() && w->window() == window && shownText(w).simplified() == wanted)
            return w;
    }
    return nullptr;
}

QRect drawnTextRect(const QWidget *widget) {
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        // A label showing a pixmap draws no text, so it counts as empty.
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull())
            return {};
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        QSize size;
        // Wrapped text takes the full width and the height its lines need. A single plain line is
        // measured by the font, and rich or multi-line text falls back to the size hint.
        if (label->wordWrap())
            size = QSize(box.width(), label->heightForWidth(label->width()));
        else if (!isRich(label) && !label->text().contains(QLatin1Char('\n')))
            size = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        else
            size = label->sizeHint();
        // A 60x16 text in a 200x40 box, aligned left and vertically centred, gives x = 0, y = 12;
        // a right-to-left layout moves it to x = 140. Text larger than the box is cut to it, so
        // the centre stays inside the label.
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size.boundedTo(box.size()), box) & box;
    }
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(widget)) {
        const QStringList lines = elided->shownLines();
        if (elided->text().trimmed().isEmpty() || lines.isEmpty())
            return {};
        // Measures with the font of the resolved style, not the widget's font property.
        const QFontMetrics metrics(elided->resolvedStyle().font);
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // Bounded by the widget: a widest line of 240 in a width of 150 gives 150, and two lines
        // spaced 18 in a height of 30 give 30. The height is at least 1, so the rectangle does not
        // turn empty through it.
        const QSize size(std::min(widest, widget->width()),
                         std::max(1, std::min(int(lines.size()) * metrics.lineSpacing(), widget->height())));
        return QStyle::alignedRect(widget->layoutDirection(), elided->horizontalAlignment() | Qt::AlignVCenter, size,
                                   widget->rect());
    }
    if (const auto *runs = qobject_cast<const KitTextRuns *>(widget))
        return runs->text().trimmed().isEmpty() ? QRect() : widget->rect();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text().trimmed().isEmpty() ? QRect() : widget->rect();
    return {};
}

QPoint textCentreOf(QWidget *window, const QWidget *widget) {
    // A one-line label draws its text at its alignment inside its contents, not at its centre.
    const auto *label = qobject_cast<const QLabel *>(widget);
    // For a 60 pixel text at the left of a label 400 wide, the widget's centre is x = 199, past
    // the text, while the drawn text's centre is x = 29. Wrapped, rich and multi-line labels use
    // the widget's centre.
    const bool oneLine = label && !label->wordWrap() && !isRich(label) && !label->text().contains(QLatin1Char('\n'));
    if (oneLine || qobject_cast<const KitElidedLabel *>(widget))
        if (const QRect drawn = drawnTextRect(widget); !drawn.isEmpty())
            return widget->mapTo(window, drawn.center());
    return centreOf(window, widget);
}

bool clickText(QWidget *window, const QString &text) {
    QWidget *widget = findText(window, text);
    // Does not scroll or activate first as tap does: text outside its viewport fails the hit test
    // and gives false.
    return widget && clickIfHits(window, widget, textCentreOf(window, widget));
}

bool type(const QString &text, bool enter) {
    // Checked once for the result. sendKey checks again for each character, so if the window
    // closes midway the rest is dropped and the result is still true.
    if (!hasFocusTarget())
        return false;
    for (const QChar c : text)
        sendKey(keyFor(c), QString(c), Qt::NoModifier);
    if (enter)
        sendKey(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
    return true;
}

// The event carries no text, so this suits control keys and shortcuts; characters to insert go
// through type. Without a receiver the key is dropped silently.
void key(Qt::Key key, Qt::KeyboardModifiers modifiers) { sendKey(key, QString(), modifiers); }

bool paste(const QString &text) {
    // Set before the focus check, so the clipboard holds text even when the result is false. True
    // means that Ctrl+V was sent, not that the receiver took it.
    QGuiApplication::clipboard()->setText(text);
    if (!hasFocusTarget())
        return false;
    sendKey(Qt::Key_V, QString(), Qt::ControlModifier);
    return true;
}

} // namespace WindowClicks
