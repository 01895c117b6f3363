#pragma once

#include <QtGui/QAccessible>
#include <QtCore/QString>

#include <functional>

class QWidget;

// A screen reader walks the window's accessibility tree from the top and hears a control only
// where it meets it there. Qt's interface of a scroll area lists just its viewport, scroll bars
// and corner widget, so a bar or button laid over the area as its own child (a header pinned
// above a list, a floating button) is nobody's child in that tree: it takes the focus and shows
// the ring, and nothing is heard. The kit lists every child widget of a scroll area instead, as
// any other container does.
//
// A plain container may also say what it is (a sheet: a dialog), named by its accessible name,
// else by the first line of the texts inside it (its title).
namespace KitAccessibleContainers {

// Once per application; every kit control calls it through the focus ring.
void ensureInstalled();

// Reads the title of a container that has no accessible name (the first line of the texts
// inside it). The kit's pressables give it, since they read their own texts the same way; this
// layer knows no label class.
using TitleReader = std::function<QString(const QWidget *)>;
void setTitleReader(TitleReader reader);

// The role a screen reader gives container, a plain QWidget. Without an accessible name it is
// named by the texts inside it, unless nameFromTexts is false (a page: only its title names it).
void setRole(QWidget *container, QAccessible::Role role, bool nameFromTexts = true);

} // namespace KitAccessibleContainers
