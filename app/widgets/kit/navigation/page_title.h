#pragma once

#include <QtCore/QString>

class QWidget;

// A pushed page is heard by its title as the focus comes into it ("Нева", then its first
// control): the navigator names the page after the heading marked here. A page's top bar marks
// its own; a page without one marks its heading. Marking again renames the page.
namespace KitPageTitle {

void mark(QWidget *heading, const QString &title);

} // namespace KitPageTitle
