#include "widgets/kit/controls/accessible_containers.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace {

// The children are QAccessibleWidget's own: every child widget that is no window, the viewport
// and the scroll bars' boxes among them.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget *area) : QAccessibleWidget(area, QAccessible::Client) {}
};

QAccessibleInterface *scrollAreaFactory(const QString &className, QObject *object) {
    // Asked from the most derived class up: a text field or an item view has its own interface
    // before the generic scroll area's name comes.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QAbstractScrollArea") || className == QLatin1String("QScrollArea"))
        return new ScrollAreaAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

namespace KitAccessibleContainers {

void ensureInstalled() {
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KitAccessibleContainers
