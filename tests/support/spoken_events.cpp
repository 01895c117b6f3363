/*
 * Records accessibility events by standing in as Qt's update handler while a SpokenEvents lives.
 * The constructor saves the earlier handler and active state, record sorts matching events into
 * two lists and passes each event on, and the destructor restores both. The handler is a plain
 * function without context, so it finds its object through sCurrent, which allows one live
 * instance at a time.
 */
#include "spoken_events.h"

#include <QtCore/QCoreApplication>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

namespace {

void setPlatformAccessibilityActive(bool active) {
    // Both the integration and its accessibility object can be null; the call then does nothing.
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(active);
}

} // namespace

SpokenEvents::SpokenEvents() {
    sCurrent = this;
    mPrevious = QAccessible::installUpdateHandler(&SpokenEvents::record);
    mWasActive = QAccessible::isActive();
    setPlatformAccessibilityActive(true);
}

SpokenEvents::~SpokenEvents() {
    QAccessible::installUpdateHandler(mPrevious);
    setPlatformAccessibilityActive(mWasActive);
    sCurrent = nullptr;
}

void SpokenEvents::record(QAccessibleEvent *event) {
    SpokenEvents *self = sCurrent;
    if (!self)
        return;
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface) {
        if (event->type() == QAccessible::ObjectShow && iface->role() == QAccessible::Notification)
            self->mNotifications << iface->text(QAccessible::Name);
        // changedStates tells which flags changed, not their new values; the new value is read
        // from the interface below. The cast relies on the type test before it.
        if (event->type() == QAccessible::StateChanged &&
            static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().checked)
            // Orca speaks the state of a check box, not of a push button.
            self->mChecked << (iface->role() == QAccessible::CheckBox ? QString() : QStringLiteral("[no toggle] ")) +
                                  iface->text(QAccessible::Name) +
                                  (iface->state().checked ? QStringLiteral(" checked") : QStringLiteral(" not checked"));
    }
    if (self->mPrevious)
        self->mPrevious(event);
}

QStringList SpokenEvents::notifications() const {
    // Events delivered here come back through record, which can append to the list even though
    // this method is const.
    QCoreApplication::processEvents();
    return mNotifications;
}
