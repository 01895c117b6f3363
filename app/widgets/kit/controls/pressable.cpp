/*
 * Gives a plain widget the behaviour of a button for mouse, keyboard and assistive technology. A
 * mouse press only marks the widget; the click is emitted on release if the press is still held
 * and inside, while keys and the accessible press action go through click(). Constructing a
 * Pressable registers an accessible factory, whose interfaces read the widget's role, states and
 * name on request. Without an explicit name or tooltip, the name comes from the labels shown
 * inside, sorted into reading order. State setters store the new value first and then notify the
 * reader, so a query made in response sees it.
 */
#include "widgets/kit/controls/pressable.h"

#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"

#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(Pressable *pressable) : QAccessibleWidget(pressable, pressable->accessibleRole()) {}

    Pressable *pressable() const { return static_cast<Pressable *>(widget()); }

    // A button with an on/off state is read as a check box, as Qt reads its own checkable
    // buttons: the bridge knows no toggle button, and Orca speaks no state of a push button.
    QAccessible::Role role() const override {
        const QAccessible::Role own = pressable()->accessibleRole();
        return own == QAccessible::Button && pressable()->accessibleChecked() ? QAccessible::CheckBox : own;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return pressable()->accessibleText();
        // Lower lines serve as description only when the name also came from the texts inside.
        // With an explicit name or tooltip the base class answers instead.
        if (t == QAccessible::Description && pressable()->accessibleDescription().isEmpty() &&
            pressable()->accessibleName().isEmpty() && pressable()->toolTip().isEmpty())
            return readableTextsInside(pressable()).description;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const std::optional<bool> on = pressable()->accessibleChecked()) {
            // Tests the reported role, not the stored one: a button with an on/off value has
            // become a check box here and gets checkable and checked, while a tab or list item
            // gets selectable and selected.
            if (selectsRatherThanChecks(role())) {
                s.selectable = true;
                s.selected = *on;
            } else {
                s.checkable = true;
                s.checked = *on;
            }
        }
        if (const std::optional<bool> open = pressable()->accessibleExpanded()) {
            s.expandable = true;
            s.expanded = *open;
            s.collapsed = !*open;
        }
        // Busy is reported as disabled too, independently of the widget's enabled flag; click()
        // looks at isEnabled(), not at this.
        if (pressable()->accessibleBusy()) {
            s.busy = true;
            s.disabled = true;
        }
        return s;
    }

    QStringList actionNames() const override {
        // The press action comes first, ahead of those Qt offers itself, such as setting the
        // focus.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action == pressAction())
            pressable()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    static bool selectsRatherThanChecks(QAccessible::Role role) {
        return role == QAccessible::PageTab || role == QAccessible::ListItem;
    }
};

// The tariff card's lift takes taps itself: read as a button named by the first line inside.
class LiftAccessible : public QAccessibleWidget {
public:
    explicit LiftAccessible(PhysicsTariffCardLift *lift) : QAccessibleWidget(lift, QAccessible::Button) {}

    // The cast holds because the constructor accepts nothing but a lift.
    PhysicsTariffCardLift *lift() const { return static_cast<PhysicsTariffCardLift *>(widget()); }

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // An explicitly set text wins; only an empty name or description is filled from the labels
        // inside.
        if (!own.isEmpty() || (t != QAccessible::Name && t != QAccessible::Description))
            return own;
        const ReadableTexts texts = readableTextsInside(lift());
        return t == QAccessible::Name ? texts.name : texts.description;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override {
        if (action == pressAction())
            lift()->tap();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *pressableFactory(const QString &, QObject *object) {
    if (auto *pressable = qobject_cast<Pressable *>(object))
        return new PressableAccessible(pressable);
    if (auto *lift = qobject_cast<PhysicsTariffCardLift *>(object))
        return new LiftAccessible(lift);
    // Null tells Qt that this factory doesn't handle the object, so it goes on looking elsewhere.
    return nullptr;
}

bool activatesPressable(const QKeyEvent *event) {
    const bool key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
                     event->key() == Qt::Key_Select;
    // Enter on the numeric keypad carries KeypadModifier, so that one is masked out; Ctrl+Enter or
    // Shift+Space still don't activate.
    return key && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QString shownTextOfLabel(const QWidget *w) {
    if (const auto *kit = qobject_cast<const KitLabel *>(w))
        return kit->plainText();
    // Rich text is reduced to its plain characters, so that tags aren't read aloud.
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                  : label->text();
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(w))
        return elided->text();
    if (const auto *runs = qobject_cast<const KitTextRuns *>(w))
        return runs->text();
    if (const auto *pill = qobject_cast<const KitPill *>(w))
        return pill->text();
    return {};
}

// A label that says more aloud than it shows (a bare count) carries that as its accessible name.
QString textOfLabel(const QWidget *w) {
    const QString shown = shownTextOfLabel(w);
    // The accessible name replaces shown text but never adds any: a label showing nothing stays
    // silent even if it has a name.
    return shown.isEmpty() || w->accessibleName().isEmpty() ? shown : w->accessibleName();
}

// Walks the tree depth first and stores each rect in root's coordinates, so that texts from
// different depths can be compared. Skipping a widget skips everything inside it too.
void collectTexts(const QWidget *root, const QWidget *w, QList<std::pair<QRect, QString>> &out) {
    for (QObject *child : w->children()) {
        auto *cw = qobject_cast<QWidget *>(child);
        // Visibility is asked relative to root, so the texts are found even while root itself is
        // hidden.
        if (!cw || cw->isWindow() || !cw->isVisibleTo(root))
            continue;
        // A control inside is read when it has the focus, not as part of this one.
        if (cw->focusPolicy() & Qt::TabFocus)
            continue;
        const QString text = textOfLabel(cw).simplified();
        if (!text.isEmpty())
            out.append({QRect(cw->mapTo(root, QPoint(0, 0)), cw->size()), text});
        collectTexts(root, cw, out);
    }
}

} // namespace

ReadableTexts readableTextsInside(const QWidget *widget) {
    QList<std::pair<QRect, QString>> texts;
    collectTexts(widget, widget, texts);
    // Top to bottom, then left to right. The stable sort keeps child order for texts with the same
    // top left corner.
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    // The first line (the texts beside the first one) names it; the lines below describe it.
    QStringList first, rest;
    // The middle of the topmost text decides what shares its line. If that text covers y 0 to 19,
    // the middle is 9: a badge covering 4 to 15 joins the name, a subtitle starting at 24 goes to
    // the description.
    const int line = texts.isEmpty() ? 0 : texts.first().first.center().y();
    for (const auto &[rect, text] : std::as_const(texts))
        (rect.top() <= line && rect.bottom() >= line ? first : rest) << text;
    return {first.join(QStringLiteral(", ")), rest.join(QStringLiteral(", "))};
}

// The static's initialiser runs once per process, so every constructor may call this without
// registering the factory again.
void installPressableAccessibility() {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pressableFactory);
        KitAccessibleContainers::setTitleReader([](const QWidget *w) { return readableTextsInside(w).name; });
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

Pressable::Pressable(QWidget *parent) : QWidget(parent) {
    installPressableAccessibility();
    KitFocusRing::ensureInstalled();
    KitFocusRing::drawOver(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Shared by the keyboard and the accessible action, neither of which may fire a disabled widget.
void Pressable::click() {
    if (isEnabled())
        emit clicked();
}

namespace {

// Tells a screen reader that the states in changed of widget are new.
void reportStateChange(QWidget *widget, QAccessible::State changed) {
    // Without a listening assistive client there is no point in building the event.
    if (!QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void Pressable::setAccessibleChecked(std::optional<bool> checked) {
    // Compares optionals, so going from no value to false counts as a change and is reported.
    if (mChecked == checked)
        return;
    mChecked = checked;
    QAccessible::State changed;
    // The event names which state changed, not its new value, and must match the one state() fills
    // for this role.
    if (PressableAccessible::selectsRatherThanChecks(mRole))
        changed.selected = true;
    else
        changed.checked = true;
    reportStateChange(this, changed);
}

void Pressable::setAccessibleExpanded(std::optional<bool> expanded) {
    if (mExpanded == expanded)
        return;
    // Read before the assignment below. The first known value is set-up rather than folding by the
    // user, so it isn't spoken.
    const bool wasKnown = mExpanded.has_value();
    mExpanded = expanded;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    reportStateChange(this, changed);
    // The bridge drops the event above: the one who folded it hears the new state instead.
    if (wasKnown && expanded && hasFocus())
        ScreenReader::announce(this, *expanded ? QStringLiteral("развёрнуто") : QStringLiteral("свёрнуто"));
}

void Pressable::setAccessibleBusy(bool busy) {
    if (mBusy == busy)
        return;
    mBusy = busy;
    QAccessible::State changed;
    changed.busy = true;
    changed.disabled = true;
    reportStateChange(this, changed);
}

// An explicit name comes first, then the tooltip, then the first line of text inside.
QString Pressable::accessibleText() const {
    if (!accessibleName().isEmpty())
        return accessibleName();
    if (!toolTip().isEmpty())
        return toolTip();
    return readableTextsInside(this).name;
}

void Pressable::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // Kept to measure how far the pointer travels while held.
    mPressPos = event->position().toPoint();
    setPressed(true);
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event) {
    if (mPressed) {
        const QPoint pos = event->position().toPoint();
        // Leaving the rect or moving too far cancels the press, so a drag doesn't end in a click.
        // Distance is the sum of both axes: 6 px across and 5 down make 11, too far when the limit
        // is 10.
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
    // Has to be worked out before setPressed(false), which clears mPressed.
    const bool tap = mPressed && rect().contains(event->position().toPoint());
    setPressed(false);
    // Emitted last, after pressedChanged(false): listeners see the button released, and no member
    // is touched after a handler that may destroy it.
    if (tap)
        emit clicked();
}

void Pressable::keyPressEvent(QKeyEvent *event) {
    // Keys that a focused child ignores travel up to this widget; with NoFocus it leaves them to
    // the base class instead of clicking.
    if (activatesPressable(event) && focusPolicy() != Qt::NoFocus) {
        event->accept();
        // Repeats are swallowed without a click, so holding the key down activates once.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Pressable::leaveEvent(QEvent *event) {
    // Leaving, hiding and disabling each end a press, since the release that would normally end it
    // may not arrive here.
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
    // Emits on real changes only, so repeated calls with the same state stay silent.
    if (mPressed == pressed)
        return;
    mPressed = pressed;
    emit pressedChanged(pressed);
}

#include "moc_pressable.cpp"
