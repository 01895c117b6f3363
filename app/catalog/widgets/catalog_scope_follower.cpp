/*
 * Keeps one connection to the controller in scope above the owner, and moves it when an event on
 * the owner shows that the scope has changed.
 */
#include "catalog/widgets/catalog_scope_follower.h"

#include "catalog/catalog_controller.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

CatalogScopeFollower::CatalogScopeFollower(QWidget *owner, std::function<void()> onChanged)
    : QObject(owner), mOwner(owner), mOnChanged(std::move(onChanged)) {
    owner->installEventFilter(this);
    // The first lookup is silent: the screen builds its first state itself.
    mCatalog = CatalogScope::maybeOf(owner);
    if (mCatalog)
        mConnection = connect(mCatalog, &CatalogController::changed, owner, [this] { mOnChanged(); });
}

bool CatalogScopeFollower::eventFilter(QObject *watched, QEvent *event) {
    // ParentChange reaches only the widget that is itself moved; Show covers an ancestor being
    // placed under a scope.
    if (watched == mOwner && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        rebind();
    return QObject::eventFilter(watched, event);
}

void CatalogScopeFollower::rebind() {
    CatalogController *found = CatalogScope::maybeOf(mOwner);
    if (found == mCatalog)
        return;
    // Without this the former controller would go on calling mOnChanged.
    disconnect(mConnection);
    mCatalog = found;
    if (found)
        mConnection = connect(found, &CatalogController::changed, mOwner, [this] { mOnChanged(); });
    mOnChanged();
}

#include "moc_catalog_scope_follower.cpp"
