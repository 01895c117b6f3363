#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/Qt>
#include <QtGui/QColor>

struct AppPalette;
class QPainter;
class QWidget;

// The keyboard focus ring of every kit control. It shows while the focus was last moved or used
// with keys (Tab, the arrows, Escape...) and hides on the next mouse press, as desktop
// applications do. Buttons (QAbstractButton) and pressables get it without asking: one ring
// follows the focus as a child drawn over the control, inside its rect (a control that is not cut
// shows its ring whole); the rail and the bottom bar paint it around their focused item with
// paint(). A focused button also takes Enter as a click, as Space, and a control that the
// keyboard or the code moves the focus to inside a scrolling page is scrolled into view (the
// page's scroll area is no stop of its own, a click still gives it the scrolling keys). Buttons without a text are read by their tool tip, fields without
// a name by their placeholder.
//
// Object name of the ring: "kitFocusRing" (the layout check looks for it).
namespace KitFocusRing {

// Installs the application-wide watch; kit controls call it when they are built.
void ensureInstalled();

// Whether the focus is shown now on widget (it has the focus and keys moved it there).
bool visibleOn(const QWidget *widget);
// Whether keys, not the mouse, were used last.
bool keyboardMode();
// Why the focus last moved (the reason of the last focus-in event).
Qt::FocusReason lastFocusReason();
// Whether a control given the focus for reason is scrolled into view: all but a click (it is
// where the user looks) and a window or pop-up giving back what it had.
bool showsWhereFocusGoes(Qt::FocusReason reason);

// The ring's two lines: the outer one 2 wide in the main text's colour (it stands out on the
// page in either theme), the inner one 1 wide in the page's colour, so it shows on an accent or
// dark fill too.
struct Colors {
    QColor outer;
    QColor inner;
};
Colors colors(const AppPalette &palette);

// The ring around box (corners radius), in the palette of widget.
void paint(QPainter &painter, const QRectF &box, qreal radius, const QWidget *widget);

// Corner radius of the ring on widget (its "kitFocusRingRadius" property, negative for half its
// height: a pill; else 12, or half its height when lower).
void setRadius(QWidget *widget, qreal radius);
qreal radiusOf(const QWidget *widget);

// widget, a control that is no button, gets the ring drawn over it (buttons get it by their
// class); the kit's pressables call it when they are built.
void drawOver(QWidget *widget);

// widget paints the ring itself (around the part that has the focus) and is repainted when the
// ring comes or goes; it gets no ring drawn over it.
void setPaintedByWidget(QWidget *widget);

} // namespace KitFocusRing
