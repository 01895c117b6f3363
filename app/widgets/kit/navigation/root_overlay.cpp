/*
 * Keeps one widget per window that floats inserted items above the window's other children, masked
 * down to those items so that clicks elsewhere reach the window. Insertions, resizes of the window
 * and layout requests from items go through relayout(), which places the items and ends in
 * updateMask(). Items that move, resize, show or hide themselves reach updateMask() straight from
 * the event filter. Items are held by guarded pointers, and prune() drops the entries whose widget
 * has died.
 */
#include "widgets/kit/navigation/root_overlay.h"

#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QEvent>
#include <QtGui/QRegion>

#include <algorithm>

RootOverlay *RootOverlay::maybeOf(const QWidget *widget) {
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    for (QObject *c : window->children()) {
        if (auto *overlay = qobject_cast<RootOverlay *>(c))
            return overlay;
    }
    return nullptr;
}

RootOverlay *RootOverlay::of(QWidget *widget) {
    if (!widget)
        return nullptr;
    if (RootOverlay *overlay = maybeOf(widget))
        return overlay;
    return new RootOverlay(widget->window());
}

RootOverlay::RootOverlay(QWidget *window) : QWidget(window), mWindow(window) {
    setObjectName(QStringLiteral("rootOverlay"));
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide(); // shown while it holds a visible item
}

RootOverlay::~RootOverlay() {
    if (mWindow)
        mWindow->removeEventFilter(this);
    for (const Item &item : mItems) {
        if (item.widget)
            item.widget->removeEventFilter(this);
    }
    mItems.clear();
}

void RootOverlay::insert(QWidget *item, Placer placer) {
    if (!item)
        return;
    // An item inserted again loses its old entry first, so it is listed once, takes the new placer
    // and moves to the top.
    auto it = std::find_if(mItems.begin(), mItems.end(), [item](const Item &i) { return i.widget == item; });
    if (it != mItems.end())
        mItems.erase(it);
    mItems.push_back(Item{item, std::move(placer)});
    if (item->parentWidget() != this)
        item->setParent(this);
    item->installEventFilter(this);
    item->show();
    item->raise();
    relayout();
}

void RootOverlay::remove(QWidget *item) {
    auto it = std::find_if(mItems.begin(), mItems.end(), [item](const Item &i) { return i.widget == item; });
    if (it == mItems.end())
        return;
    mItems.erase(it);
    if (item) {
        item->removeEventFilter(this);
        disposeLater(item);
    }
    updateMask();
}

QList<QWidget *> RootOverlay::items() const {
    QList<QWidget *> list;
    for (const Item &item : mItems) {
        if (item.widget)
            list.append(item.widget);
    }
    return list;
}

void RootOverlay::relayout() {
    if (mWindow)
        setGeometry(mWindow->rect());
    prune();
    // setGeometry() sends Move and Resize to the event filter; the flag mutes it there, so the
    // mask is computed once, after the last item is placed.
    mUpdating = true;
    for (const Item &item : mItems) {
        if (!item.widget)
            continue;
        item.widget->setGeometry(item.placer ? item.placer(rect(), item.widget) : rect());
    }
    mUpdating = false;
    updateMask();
}

void RootOverlay::prune() {
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(), [](const Item &i) { return !i.widget; }), mItems.end());
}

void RootOverlay::updateMask() {
    prune();
    QRegion region;
    for (const Item &item : mItems) {
        // isHidden() reads the item's own flag. isVisible() would be false for every item while
        // the overlay itself is hidden, and the overlay could then not come back.
        if (item.widget && !item.widget->isHidden())
            region += item.widget->geometry();
    }
    // Setting an empty mask would remove the mask and let the overlay cover the whole window, so
    // it hides instead.
    if (region.isEmpty()) {
        hide();
        return;
    }
    // Only the items take input; the rest of the window stays reachable.
    setMask(region);
    show();
    raise();
}

bool RootOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mWindow) {
        switch (event->type()) {
        case QEvent::Resize:
            relayout();
            break;
        case QEvent::ChildAdded:
            // Stay above whatever the window adds later (its central widget, for example).
            if (!isHidden())
                raise();
            break;
        default:
            break;
        }
        return false;
    }
    if (!mUpdating) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
            relayout();
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
            updateMask();
            break;
        default:
            break;
        }
    }
    return false;
}

bool RootOverlay::event(QEvent *event) {
    // An item deleted elsewhere has already cleared its QPointer here, so updateMask() prunes it
    // and gives its area back to the window.
    if (event->type() == QEvent::ChildRemoved)
        updateMask();
    return QWidget::event(event);
}

#include "moc_root_overlay.cpp"
