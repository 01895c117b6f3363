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
    // before the generic scroll area's name comes. The name is checked before the object is
    // touched: Qt also asks about objects still being built or torn down (Qt WebEngine's focus
    // delegate), whose QObject part may not be whole yet.
    if (className != QLatin1String("QAbstractScrollArea") && className != QLatin1String("QScrollArea"))
        return nullptr;
    if (!object || !object->isWidgetType())
        return nullptr;
    return new ScrollAreaAccessible(static_cast<QWidget *>(object));
}

constexpr const char *kRoleProperty = "kitAccessibleRole";
constexpr const char *kNoTitleProperty = "kitAccessibleNoTitle";

KitAccessibleContainers::TitleReader &titleReader() {
    static KitAccessibleContainers::TitleReader reader;
    return reader;
}

class RoledContainerAccessible : public QAccessibleWidget {
public:
    RoledContainerAccessible(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override {
        QString own = QAccessibleWidget::text(t);
        if (own.isEmpty() && t == QAccessible::Name && titleReader() && !widget()->property(kNoTitleProperty).toBool())
            own = titleReader()(widget());
        return own;
    }
};

QAccessibleInterface *roledContainerFactory(const QString &className, QObject *object) {
    // Only where nothing more derived answered first: a plain QWidget or QFrame subclass (Qt's
    // own interface of a frame would read it as a border).
    if ((className != QLatin1String("QWidget") && className != QLatin1String("QFrame")) || !object ||
        !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoledContainerAccessible(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

namespace KitAccessibleContainers {

void ensureInstalled() {
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        QAccessible::installFactory(roledContainerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setTitleReader(TitleReader reader) { titleReader() = std::move(reader); }

void setRole(QWidget *container, QAccessible::Role role, bool nameFromTexts) {
    ensureInstalled();
    container->setProperty(kRoleProperty, int(role));
    container->setProperty(kNoTitleProperty, !nameFromTexts);
}

} // namespace KitAccessibleContainers
