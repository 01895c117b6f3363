#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QObject;
class QWidget;

// The accessibility tree as a screen reader reads it over AT-SPI: from the application down
// through each object's children, an object's place being its index in its parent.
namespace AccessibleTree {

// Empty when a walk down from the application meets object; else where the way up breaks (an
// object its parent does not list among its children).
QString whyUnreached(QObject *object);

// Every object a walk down from the application meets, one "role 'name'" line each, indented by
// depth; focusedOnly keeps the objects whose state says they have the focus.
QStringList dump(bool focusedOnly = false);

} // namespace AccessibleTree
