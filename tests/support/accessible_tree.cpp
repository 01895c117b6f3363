/*
 * Reads the accessibility tree and records focus changes. walk() goes down from the application
 * for dump(), whyUnreached() climbs from one object and checks each link on the way, and
 * describe() words the lines for both. FocusEventLog keeps an event filter on the application for
 * as long as it lives; the filter appends to heard, which said() and wrongBesidesFocus() read
 * later.
 */
#include "accessible_tree.h"

#include <QtCore/QMetaEnum>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>

namespace {

// Ends both the descent and the climb if a broken tree runs in a circle.
constexpr int kMaxDepth = 200;

QString describe(QAccessibleInterface *a) {
    QString what = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(a->role()));
    what += QStringLiteral(" '") + a->text(QAccessible::Name) + QLatin1Char('\'');
    if (QObject *o = a->object()) {
        what += QLatin1Char(' ') + QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty())
            what += QLatin1Char('#') + o->objectName();
    }
    return what;
}

void walk(QAccessibleInterface *a, int depth, bool focusedOnly, QStringList &out) {
    if (!a || depth > kMaxDepth)
        return;
    // focusedOnly affects only what is listed; the descent goes on below unfocused objects.
    if (!focusedOnly || a->state().focused)
        out << QString(depth * 2, QLatin1Char(' ')) + describe(a);
    for (int i = 0; i < a->childCount(); ++i)
        walk(a->child(i), depth + 1, focusedOnly, out);
}

} // namespace

namespace AccessibleTree {

QString whyUnreached(QObject *object) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(object);
    if (!a)
        return QStringLiteral("no accessible interface");
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(qApp);
    for (int depth = 0; a != root; ++depth) {
        QAccessibleInterface *parent = a->parent();
        if (!parent || depth > kMaxDepth)
            return describe(a) + QStringLiteral(" has no way up to the application");
        const int at = parent->indexOfChild(a);
        // The parent must know the child's index and also return the same child for it; a parent
        // link alone doesn't let a reader find the object from above.
        if (at < 0 || parent->child(at) != a)
            return describe(a) + QStringLiteral(" is not among the children of ") + describe(parent);
        a = parent;
    }
    return {};
}

QStringList dump(bool focusedOnly) {
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(qApp), 0, focusedOnly, out);
    return out;
}

} // namespace AccessibleTree

namespace {

// Qt tells a screen reader of every widget given the focus (the event goes out as the move ends,
// so a move made from inside another one is told before it): each focus-in is one thing heard.
class FocusInRecorder : public QObject {
public:
    explicit FocusInRecorder(FocusEventLog *log) : mLog(log) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The focusWidget() test leaves out a focus-in whose widget no longer has the focus.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() && watched == QApplication::focusWidget()) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(watched);
            // Described now, as the name may change or the object be gone by the time the log is
            // read.
            mLog->heard.append({watched, a ? describe(a) : QStringLiteral("(no interface)")});
        }
        // Watches only: true would keep the event from its widget.
        return false;
    }

private:
    FocusEventLog *mLog;
};

} // namespace

FocusEventLog::FocusEventLog() : mRecorder(new FocusInRecorder(this)) { qApp->installEventFilter(mRecorder); }

FocusEventLog::~FocusEventLog() {
    qApp->removeEventFilter(mRecorder);
    delete mRecorder;
}

QStringList FocusEventLog::said() const {
    QStringList out;
    for (const Heard &h : heard)
        out << h.said;
    return out;
}

QString FocusEventLog::wrongBesidesFocus() const {
    QObject *focused = QApplication::focusWidget();
    // Silence counts as wrong, and so does having no focus widget. If A and then B were heard and
    // B has the focus, the event for A still makes the result non-empty.
    bool right = !heard.isEmpty() && focused;
    for (const Heard &h : heard)
        right = right && h.object == focused;
    if (right)
        return {};
    QAccessibleInterface *a = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
    return QStringLiteral("focused: ") + (a ? describe(a) : QStringLiteral("nothing")) + QStringLiteral("; heard:\n  ") +
           said().join(QStringLiteral("\n  "));
}
