#include "widgets/kit/controls/focus_ring.h"

#include "theme/app_palette.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/style/app_physics.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace {

constexpr qreal kRingWidth = 2;
constexpr qreal kDefaultRadius = 12;
constexpr int kScrollMargin = 16;
constexpr const char *kRadiusProperty = "kitFocusRingRadius";
// false on a widget that paints the ring itself (the rail, the bottom bar).
constexpr const char *kOwnRingProperty = "kitFocusRingPainted";
constexpr const char *kDrawnOverProperty = "kitFocusRingDrawnOver";
// The tool tip or placeholder an accessible name was taken from (a later one replaces it).
constexpr const char *kNameFromTipProperty = "kitNameFromHint";

class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay() {
        setObjectName(QStringLiteral("kitFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        KitFocusRing::paint(p, rect(), KitFocusRing::radiusOf(parentWidget()), parentWidget());
    }
};

bool wantsOverlay(const QWidget *w) {
    if (!w || w->property(kOwnRingProperty).toBool())
        return false;
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const PhysicsTariffCardLift *>(w) ||
           w->property(kDrawnOverProperty).toBool();
}

bool activatesByEnter(const QKeyEvent *event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class FocusRingWatch : public QObject {
public:
    using QObject::QObject;

    bool keyboard = false;
    Qt::FocusReason reason = Qt::OtherFocusReason;

    void refresh() {
        QWidget *target = QApplication::focusWidget();
        if (target && mPainted != target && mPainted)
            mPainted->update();
        mPainted = nullptr;
        if (target && target->property(kOwnRingProperty).toBool()) {
            mPainted = target;
            target->update();
        }
        const bool show = keyboard && wantsOverlay(target) && target->isVisible();
        if (!show) {
            if (mOverlay)
                mOverlay->hide();
            return;
        }
        if (!mOverlay)
            mOverlay = new FocusRingOverlay;
        if (mOverlay->parentWidget() != target)
            mOverlay->setParent(target);
        mOverlay->setGeometry(target->rect());
        mOverlay->raise();
        mOverlay->show();
        mOverlay->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!keyboard && watched == QApplication::focusWidget()) {
                keyboard = true;
                refresh();
            }
            // Enter clicks a focused button as Space does (KitButton handles it itself, and a
            // push button only where it is a dialog's default: elsewhere Qt ignores Enter on it).
            auto *button = qobject_cast<QAbstractButton *>(watched);
            const auto *push = qobject_cast<QPushButton *>(button);
            if (button && button == QApplication::focusWidget() && activatesByEnter(key) && button->isEnabled() &&
                !button->inherits("KitButton") && !(push && (push->autoDefault() || push->isDefault()))) {
                button->animateClick();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (keyboard) {
                keyboard = false;
                refresh();
            }
            break;
        case QEvent::FocusIn:
            // Compared by address before any call: focus also moves while widgets are built or torn down.
            if (QWidget *w = QApplication::focusWidget(); w && w == watched) {
                reason = static_cast<QFocusEvent *>(event)->reason();
                nameFromPlaceholder(w);
                reportFocusBeforeCaret(w);
                if (reason == Qt::OtherFocusReason && !(w->focusPolicy() & Qt::TabFocus))
                    passOnToFirstControl(w);
                else if (KitFocusRing::showsWhereFocusGoes(reason))
                    scrollIntoView(w);
                refresh();
            }
            break;
        case QEvent::FocusOut:
            refresh();
            break;
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched == QApplication::focusWidget())
                refresh();
            break;
        case QEvent::Polish:
            if (auto *area = qobject_cast<QScrollArea *>(watched); area && area->focusPolicy() == Qt::StrongFocus)
                // A scrolling page is no Tab stop of its own (its controls are); a click still
                // gives it the keys that scroll it.
                area->setFocusPolicy(Qt::ClickFocus);
            else if (watched->isWidgetType())
                nameFromPlaceholder(static_cast<QWidget *>(watched));
            break;
        case QEvent::ToolTipChange:
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                nameFromToolTip(button);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A container that is no Tab stop was given the focus by the code (a stacked widget hands
    // it to the page it shows when the focus was on the page it hides): on to its first control,
    // else to the control nearest after it, so a screen reader is not left on an unnamed panel.
    // Later, once the change that gave it is done.
    static void passOnToFirstControl(QWidget *w) {
        QTimer::singleShot(0, w, [target = QPointer<QWidget>(w)] {
            if (!target || QApplication::focusWidget() != target || (target->focusPolicy() & Qt::TabFocus))
                return;
            if (const QList<QWidget *> stops = KitFocusOrder::stops(target); !stops.isEmpty())
                stops.first()->setFocus(Qt::OtherFocusReason);
            else if (QWidget *near = KitFocusOrder::nearestStop(KitFocusOrder::scopeAbove(target), target))
                near->setFocus(Qt::OtherFocusReason);
        });
    }

    // The focus lands wherever the chain or the code puts it (Tab into a scrolling page from
    // outside it, a page handing it back): show it (the innermost area first, so the outer ones
    // show the part the inner one scrolled to).
    static void scrollIntoView(QWidget *w) {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(w))
                area->ensureWidgetVisible(w, kScrollMargin, kScrollMargin);
    }

    // A field without a label beside it in the same widget is read by its placeholder.
    static void nameFromPlaceholder(QWidget *w) {
        QString hint;
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            hint = edit->placeholderText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            hint = plain->placeholderText();
        else if (auto *rich = qobject_cast<QTextEdit *>(w))
            hint = rich->placeholderText();
        else
            return;
        const QString taken = w->property(kNameFromTipProperty).toString();
        if (hint.isEmpty() || (!w->accessibleName().isEmpty() && w->accessibleName() != taken))
            return;
        w->setAccessibleName(hint);
        w->setProperty(kNameFromTipProperty, hint);
    }

    // A text field's own focus-in moves its caret, and Qt reports the focus only after that: Orca
    // takes a caret event of a focused field for the focus itself, silently, and the focus event
    // after it then changes nothing. The focus is reported before the caret moves (heard where
    // Orca keeps up), and the caret once more after Qt's focus event: Orca drops a caret event
    // that a later one of the same field follows, so where it catches up on a batch the focus
    // event comes first too.
    static void reportFocusBeforeCaret(QWidget *w) {
        if (!QAccessible::isActive() ||
            !(qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)))
            return;
        QAccessibleEvent focus(w, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        QTimer::singleShot(0, w, [field = QPointer<QWidget>(w)] {
            if (!field || !field->hasFocus() || !QAccessible::isActive())
                return;
            int caret = 0;
            if (auto *edit = qobject_cast<QLineEdit *>(field))
                caret = edit->cursorPosition();
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
                caret = plain->textCursor().position();
            else if (auto *rich = qobject_cast<QTextEdit *>(field))
                caret = rich->textCursor().position();
            QAccessibleTextCursorEvent moved(field, caret);
            QAccessible::updateAccessibility(&moved);
        });
    }

    // A button without a label is read by its tool tip's words.
    static void nameFromToolTip(QAbstractButton *button) {
        const QString taken = button->property(kNameFromTipProperty).toString();
        if (!button->text().isEmpty() || (!button->accessibleName().isEmpty() && button->accessibleName() != taken))
            return;
        button->setAccessibleName(button->toolTip());
        button->setProperty(kNameFromTipProperty, button->toolTip());
    }

    QPointer<FocusRingOverlay> mOverlay;
    QPointer<QWidget> mPainted;
};

QPointer<FocusRingWatch> &watch() {
    static QPointer<FocusRingWatch> instance;
    return instance;
}

} // namespace

namespace KitFocusRing {

void ensureInstalled() {
    if (watch() || !qApp)
        return;
    KitAccessibleContainers::ensureInstalled();
    watch() = new FocusRingWatch(qApp);
    qApp->installEventFilter(watch());
}

bool keyboardMode() { return watch() && watch()->keyboard; }

Qt::FocusReason lastFocusReason() { return watch() ? watch()->reason : Qt::OtherFocusReason; }

bool visibleOn(const QWidget *widget) { return widget && widget->hasFocus() && keyboardMode(); }

Colors colors(const AppPalette &palette) { return {palette.textPrimary, palette.background}; }

bool showsWhereFocusGoes(Qt::FocusReason reason) {
    return reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void paint(QPainter &painter, const QRectF &box, qreal radius, const QWidget *widget) {
    const Colors c = colors(AppPalette::of(widget));
    const qreal r = std::min(radius, std::min(box.width(), box.height()) / 2);
    paintRoundedRect(painter, box, r, QColor(), c.outer, kRingWidth);
    paintRoundedRect(painter, box.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth),
                     std::max<qreal>(0, r - kRingWidth), QColor(), c.inner, 1);
}

void setRadius(QWidget *widget, qreal radius) { widget->setProperty(kRadiusProperty, radius); }

qreal radiusOf(const QWidget *widget) {
    if (!widget)
        return kDefaultRadius;
    bool ok = false;
    const qreal set = widget->property(kRadiusProperty).toReal(&ok);
    if (ok)
        return set < 0 ? widget->height() / 2.0 : set;
    return std::min<qreal>(kDefaultRadius, widget->height() / 2.0);
}

void drawOver(QWidget *widget) { widget->setProperty(kDrawnOverProperty, true); }

void setPaintedByWidget(QWidget *widget) { widget->setProperty(kOwnRingProperty, true); }

} // namespace KitFocusRing
