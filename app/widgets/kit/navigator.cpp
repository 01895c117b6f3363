/*
 * Keeps a stack of routes, each a pushed page inside a RouteHost that fills the navigator, and
 * links the closing of a route to the coroutine awaiting it. A push adds the route, settles
 * visibility and focus, tells the observers and then waits on a shared RouteCompletion. Closing
 * goes through takeRoute(), settles the stack again, tells the observers, and ends in
 * finishRoute(), which disposes of the widgets and completes the waiter. Observers run arbitrary
 * code, so they are given copies of the route data, and a QPointer is checked before the navigator
 * emits its signal.
 */
#include "widgets/kit/navigator.h"

#include "utils/errors.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/widget_guard.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <coroutine>
#include <optional>

// The value a route closes with, and the coroutine waiting for it.
struct RouteCompletion {
    // The first completion wins and later ones are ignored, so a waiter is resumed at most once
    // and its value does not change afterwards.
    bool done = false;
    QVariant value;
    std::coroutine_handle<> waiter;

    void complete(const QVariant &result) {
        if (done)
            return;
        done = true;
        value = result;
        if (auto h = std::exchange(waiter, {})) {
            // Resume from the event loop: never inside the navigator's own change, and after
            // the closed route's widgets are gone when its owner died.
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
            else
                h.resume();
        }
    }
};

namespace {

// Shares ownership of the completion, so the value stays readable after the Route itself is gone.
struct CompletionAwaiter {
    std::shared_ptr<RouteCompletion> completion;
    // The route may close before anyone waits: if an observer pops it during didPush, done is
    // already true here and the coroutine goes on without suspending.
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> h) { completion->waiter = h; }
    QVariant await_resume() const { return completion->value; }
};

constexpr int kDialogInset = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kSheetMaxWidth = 640;
constexpr int kDragHandleArea = 24;
constexpr int kMenuMargin = 8;
constexpr int kMenuGap = 4;

// A plain widget without a layout has a size hint of -1, so the minimum hint is tried next and
// minimumHeight() is the floor. If that is unset, max(-1, 0) gives 0 and not a negative height.
int heightFor(const QWidget *w, int width) {
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    if (h <= 0)
        h = w->minimumSizeHint().height();
    return std::max(h, w->minimumHeight());
}

// Searches the window's descendants level by level, so an outer navigator is found before one
// nested inside its pages. Navigators already marked unmounted are passed over, but their children
// are still searched.
Navigator *windowRootNavigator(QWidget *window) {
    if (!window)
        return nullptr;
    QObjectList level{window};
    while (!level.isEmpty()) {
        QObjectList next;
        for (QObject *o : std::as_const(level)) {
            for (QObject *c : o->children()) {
                if (!c->isWidgetType())
                    continue;
                if (auto *n = qobject_cast<Navigator *>(c); n && isMounted(n))
                    return n;
                next.append(c);
            }
        }
        level = next;
    }
    return nullptr;
}

} // namespace

// One route on screen: the pushed widget, and for modals the barrier and surface under it.
class RouteHost : public QWidget {
public:
    RouteHost(Navigator *navigator, QWidget *content, const RouteOptions &options)
        : QWidget(navigator), mNavigator(navigator), mContent(content), mOptions(options) {
        setObjectName(options.kind == RouteKind::Page ? QStringLiteral("routeHost") : QStringLiteral("modalBarrier"));
        content->setParent(this);
        // setParent() hides a widget, so the content has to be shown again explicitly.
        content->show();
        content->installEventFilter(this);
    }

    const RouteOptions &options() const { return mOptions; }
    QRect surfaceRect() const { return mSurface; }

    // Recomputes the surface and the content's place from the host's size, the options and the
    // content's size hints. It runs on each resize and whenever the content asks for a new layout,
    // since the host has no layout of its own.
    void relayout() {
        if (!mContent)
            return;
        const QRect area = rect();
        switch (mOptions.kind) {
        case RouteKind::Page:
            mSurface = QRect();
            mContent->setGeometry(area);
            break;
        case RouteKind::Dialog: {
            const int avail = std::max(0, area.width() - 2 * kDialogInset);
            const int maxWidth = std::min(mOptions.maxWidth > 0 ? mOptions.maxWidth : kDialogMaxWidth, avail);
            // The lower bound is itself capped by maxWidth, because std::clamp needs ordered
            // bounds. In a navigator 400 wide, avail is 352 and a hint of 200 widens to 280; at
            // 250 wide, avail is 202 and both bounds become 202.
            const int w = std::clamp(mContent->sizeHint().width(), std::min(kDialogMinWidth, maxWidth), maxWidth);
            const int h = std::min(heightFor(mContent, w), std::max(0, area.height() - 2 * kDialogInset));
            mSurface = QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
            mContent->setGeometry(mSurface);
            break;
        }
        case RouteKind::Sheet: {
            const int w = std::min(area.width(), mOptions.maxWidth > 0 ? mOptions.maxWidth : kSheetMaxWidth);
            const int handle = mOptions.showDragHandle ? kDragHandleArea : 0;
            const double factor = std::clamp(mOptions.maxHeightFactor, 0.0, 1.0);
            // The cap covers the handle as well. With an area 800 high, a factor of 0.5 and
            // content wanting 600, the sum of 624 is cut to 400, and the content gets the 376
            // below the handle.
            const int h = std::min(heightFor(mContent, w) + handle, int(area.height() * factor));
            mSurface = QRect((area.width() - w) / 2, area.height() - h, w, h);
            mContent->setGeometry(mSurface.adjusted(0, handle, 0, 0));
            break;
        }
        case RouteKind::Menu: {
            const QSize hint = mContent->sizeHint().expandedTo(mContent->minimumSizeHint());
            const int w = std::min(hint.width(), std::max(0, area.width() - 2 * kMenuMargin));
            const int h = std::min(heightFor(mContent, w), std::max(0, area.height() - 2 * kMenuMargin));
            // The anchor arrives in global coordinates and is mapped into the host. Without a
            // valid one, an empty rectangle at the centre takes its place.
            QRect anchor = mOptions.anchor.isValid() ? QRect(mapFromGlobal(mOptions.anchor.topLeft()), mOptions.anchor.size())
                                                     : QRect(area.center(), QSize(0, 0));
            int x = anchor.left();
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. In an area 600
            // high, an anchor at 500 with height 40 puts y at 544; a menu 100 high would end at
            // 644, past the limit of 592, so it flips above the anchor to 396.
            int y = anchor.bottom() + 1 + kMenuGap;
            if (y + h > area.height() - kMenuMargin)
                y = anchor.top() - kMenuGap - h;
            // The inner std::max keeps the bounds ordered in an area too small for both margins. A
            // menu that fits neither below nor above the anchor is pushed back inside the area and
            // may overlap the anchor.
            x = std::clamp(x, kMenuMargin, std::max(kMenuMargin, area.width() - kMenuMargin - w));
            y = std::clamp(y, kMenuMargin, std::max(kMenuMargin, area.height() - kMenuMargin - h));
            mSurface = QRect(x, y, w, h);
            mContent->setGeometry(mSurface);
            break;
        }
        }
        // The host paints the surface itself, so it repaints even where the content's geometry did
        // not change.
        update();
    }

protected:
    bool isModal() const { return mOptions.kind != RouteKind::Page; }

    QColor barrierColour() const {
        if (mOptions.barrierColor.isValid())
            return mOptions.barrierColor;
        return isModal() ? defaultScrimColor(palette()) : QColor();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintScrim(p, rect(), barrierColour());
        if (!isModal() || mSurface.isEmpty())
            return;
        const QColor surface =
            mOptions.surfaceColor.isValid() ? mOptions.surfaceColor : palette().color(QPalette::Window);
        // Only a negative radius selects the default; 0 is a valid choice and gives square
        // corners.
        const qreal radius = mOptions.cornerRadius >= 0 ? mOptions.cornerRadius
                                                        : (mOptions.kind == RouteKind::Menu ? 14 : 20);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (mOptions.kind == RouteKind::Sheet) {
            p.fillPath(roundedRectPath(mSurface, radius, radius, 0, 0), surface);
            if (mOptions.showDragHandle) {
                const QRectF handle(mSurface.center().x() - 16, mSurface.top() + 10, 32, 4);
                paintRoundedRect(p, handle, 2, withOpacity(palette().color(QPalette::WindowText), 0.25));
            }
        } else if (mOptions.kind == RouteKind::Menu) {
            paintRoundedRect(p, mSurface, radius, surface, withOpacity(palette().color(QPalette::WindowText), 0.08), 1);
        } else {
            paintRoundedRect(p, mSurface, radius, surface);
        }
    }

    void resizeEvent(QResizeEvent *) override { relayout(); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == mContent && event->type() == QEvent::LayoutRequest)
            relayout();
        return false;
    }

    void mousePressEvent(QMouseEvent *event) override {
        // An ignored press on a page host travels on to the parent widget, while a modal keeps it.
        if (!isModal()) {
            event->ignore();
            return;
        }
        // Modals swallow every press: nothing under the barrier can be touched.
        mPressOnBarrier = event->button() == Qt::LeftButton && !mSurface.contains(event->position().toPoint());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!isModal()) {
            event->ignore();
            return;
        }
        event->accept();
        const QPoint pos = event->position().toPoint();
        // Press and release must both land outside the surface: a drag that starts in the dialog
        // and ends on the barrier, or the reverse, does not close it.
        const bool tap = mPressOnBarrier && event->button() == Qt::LeftButton && rect().contains(pos) &&
                         !mSurface.contains(pos);
        mPressOnBarrier = false;
        if (tap)
            mNavigator->barrierTapped(this);
    }

private:
    Navigator *mNavigator;
    QPointer<QWidget> mContent;
    RouteOptions mOptions;
    QRect mSurface;
    bool mPressOnBarrier = false;
};

// The page and its host are guarded pointers because either can be deleted from outside while the
// route is still listed. savedFocus is the widget that had the focus when another route was pushed
// on top.
struct Navigator::Route {
    NavRoute info;
    QPointer<RouteHost> host;
    std::shared_ptr<RouteCompletion> completion;
    QPointer<QWidget> savedFocus;
    QMetaObject::Connection widgetConnection;
};

Navigator::Navigator(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    setAutoFillBackground(true);
}

Navigator::~Navigator() {
    // Every route still waiting hears "no result"; its widgets go with this one.
    auto routes = std::move(mRoutes);
    mRoutes.clear();
    for (auto &route : routes) {
        // The pages are deleted later, as children, when this class's own members are already
        // gone; a connection still alive would call routeWidgetDestroyed() then.
        disconnect(route->widgetConnection);
        markUnmounted(route->host);
        route->completion->complete(QVariant());
    }
}

Navigator *Navigator::maybeOf(const QWidget *context, bool rootNavigator) {
    if (!context || !isMounted(context))
        return nullptr;
    Navigator *found = nullptr;
    // The walk starts at context itself, so a navigator passed in finds itself. With rootNavigator
    // set it goes on to the top and keeps the last match, which is the outermost.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *n = qobject_cast<Navigator *>(const_cast<QWidget *>(w))) {
            found = n;
            if (!rootNavigator)
                break;
        }
    }
    return found ? found : windowRootNavigator(context->window());
}

Navigator &Navigator::of(const QWidget *context, bool rootNavigator) {
    if (Navigator *n = maybeOf(context, rootNavigator))
        return *n;
    throw StateError(QStringLiteral("no Navigator above this widget"));
}

// A QCoro task starts running at the call, so the page is on the stack and the observers have been
// told by the time push() returns, even if the caller does not await it.
QCoro::Task<QVariant> Navigator::push(QWidget *page, RouteOptions options) {
    if (!page) {
        qCWarning(lcKit) << "push without a page";
        co_return QVariant();
    }
    const std::optional<NavRoute> previous =
        mRoutes.empty() ? std::nullopt : std::optional<NavRoute>(mRoutes.back()->info);
    auto completion = addRoute(page, options);
    const NavRoute pushed = mRoutes.back()->info;
    QPointer<Navigator> self(this);
    // Iterates over a copy of the list, so an observer may add or remove observers while it is
    // being told.
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didPush(pushed, previous ? &*previous : nullptr);
    if (self)
        emit routesChanged();
    // A named awaiter: GCC 12 destroys the members of a braced awaiter written inside the
    // co_await expression twice when the coroutine suspends.
    CompletionAwaiter awaiter{std::move(completion)};
    co_return co_await awaiter;
}

std::shared_ptr<RouteCompletion> Navigator::addRoute(QWidget *page, const RouteOptions &options) {
    // Remembers the focus before the new route takes it, so focusTop() can give it back when this
    // route is on top again. Focus outside the top route leaves the earlier savedFocus as it was.
    if (!mRoutes.empty()) {
        Route &top = *mRoutes.back();
        QWidget *focused = QApplication::focusWidget();
        if (focused && top.host && top.host->isAncestorOf(focused))
            top.savedFocus = focused;
    }
    auto route = std::make_unique<Route>();
    route->info = NavRoute{options.kind, options.fullscreenDialog, options.name, page};
    route->completion = std::make_shared<RouteCompletion>();
    auto *host = new RouteHost(this, page, options);
    route->host = host;
    // A route widget deleted from outside leaves the stack as a removal.
    route->widgetConnection = connect(page, &QObject::destroyed, this, [this, host] { routeWidgetDestroyed(host); });
    auto completion = route->completion;
    mRoutes.push_back(std::move(route));
    updateStack();
    focusTop();
    return completion;
}

// Takes the route off the stack and passes its ownership to the caller; index must be valid. The
// destroyed connection is cut first, so the later deletion of the page is not taken for another
// removal. The caller still has to run updateStack() and, in the end, finishRoute().
std::unique_ptr<Navigator::Route> Navigator::takeRoute(int index) {
    auto route = std::move(mRoutes[size_t(index)]);
    mRoutes.erase(mRoutes.begin() + index);
    disconnect(route->widgetConnection);
    if (route->host) {
        markUnmounted(route->host);
        route->host->hide();
    }
    return route;
}

// Works on the route it is given and on no member of the navigator, because callers get here after
// observers have run and may have deleted the navigator.
void Navigator::finishRoute(std::unique_ptr<Route> route, const QVariant &result) {
    disposeLater(route->host);
    route->completion->complete(result);
}

bool Navigator::pop(const QVariant &result) {
    if (mRoutes.size() <= 1) {
        qCWarning(lcKit) << "pop refused: the first route stays";
        return false;
    }
    // The stack, visibility and focus are settled before the observers run, so an observer asking
    // for currentRoute() sees the state after the pop. At least one route remains, which makes
    // mRoutes.back() valid below.
    auto route = takeRoute(depth() - 1);
    updateStack();
    focusTop();
    const NavRoute popped = route->info;
    const NavRoute below = mRoutes.back()->info;
    QPointer<Navigator> self(this);
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didPop(popped, &below);
    if (self)
        emit routesChanged();
    finishRoute(std::move(route), result);
    return true;
}

// Returns false without popping when a single route is left or the top route disallows back
// actions, which lets keyPressEvent() pass the key on.
bool Navigator::maybePop(const QVariant &result) {
    if (!canPop())
        return false;
    if (mRoutes.back()->host && !mRoutes.back()->host->options().backDismissible)
        return false;
    return pop(result);
}

// Each pop() tells the observers, and one of them may delete the navigator, so self is tested
// before every round.
void Navigator::popToFirst() {
    QPointer<Navigator> self(this);
    while (self && depth() > 1)
        pop();
}

bool Navigator::removeRoute(QWidget *routeWidget) {
    const int index = indexOfWidget(routeWidget);
    if (index < 0)
        return false;
    removeAt(index);
    return true;
}

// Unlike pop(), this may take the first route too and leave the stack empty. The focus moves only
// if the top route went.
void Navigator::removeAt(int index) {
    const bool wasTop = index == depth() - 1;
    auto route = takeRoute(index);
    updateStack();
    if (wasTop)
        focusTop();
    const NavRoute removed = route->info;
    // Routes beneath the removed one keep their index: taking B at 1 out of A, B, C leaves A, C,
    // and the route below is still A at 0.
    const std::optional<NavRoute> below =
        index > 0 ? std::optional<NavRoute>(mRoutes[size_t(index - 1)]->info) : std::nullopt;
    QPointer<Navigator> self(this);
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didRemove(removed, below ? &*below : nullptr);
    if (self)
        emit routesChanged();
    finishRoute(std::move(route), QVariant());
}

void Navigator::replaceAll(QWidget *page, RouteOptions options) {
    if (!page) {
        qCWarning(lcKit) << "replaceAll without a page";
        return;
    }
    QPointer<Navigator> self(this);
    // Read before the push, so it counts the old routes only. With three of them the new page
    // lands at index 3 and the loop removes 2, 1 and 0, after which the page is at 0. The bound
    // depth() - 1 spares the top route even if an observer has shortened the stack meanwhile.
    const int oldDepth = depth();
    // The new route is the top one from the start; the old ones go from the top down.
    auto pushed = push(page, std::move(options));
    Q_UNUSED(pushed)
    for (int i = oldDepth - 1; self && i >= 0 && i < depth() - 1; --i)
        removeAt(i);
}

NavRoute Navigator::currentRoute() const { return mRoutes.empty() ? NavRoute() : mRoutes.back()->info; }

QList<NavRoute> Navigator::routes() const {
    QList<NavRoute> list;
    for (const auto &r : mRoutes)
        list.append(r->info);
    return list;
}

void Navigator::addObserver(NavigatorObserver *observer) {
    if (observer && !mObservers.contains(observer))
        mObservers.append(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer) { mObservers.removeAll(observer); }

// The hosts are in no layout, so they are resized by hand; each one then places its content again
// in its own resizeEvent().
void Navigator::resizeEvent(QResizeEvent *) {
    for (const auto &r : mRoutes) {
        if (r->host)
            r->host->setGeometry(rect());
    }
}

void Navigator::keyPressEvent(QKeyEvent *event) {
    const bool back = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
                      event->matches(QKeySequence::Back);
    // A key that pops nothing is ignored and goes on to the parent, so a nested navigator showing
    // its first page leaves the back action to the outer one.
    if (back && maybePop()) {
        event->accept();
        return;
    }
    event->ignore();
}

// With opaque pages A and B and a sheet on top, firstShown is 1: A is hidden, B and the sheet are
// shown. Without an opaque page everything is shown. Raising from the bottom up makes the widget
// order match the stack.
void Navigator::updateStack() {
    // Routes under the topmost opaque page are not drawn.
    int firstShown = 0;
    for (int i = depth() - 1; i >= 0; --i) {
        const RouteHost *host = mRoutes[size_t(i)]->host;
        if (host && host->options().kind == RouteKind::Page && host->options().opaque) {
            firstShown = i;
            break;
        }
    }
    for (int i = 0; i < depth(); ++i) {
        RouteHost *host = mRoutes[size_t(i)]->host;
        if (!host)
            continue;
        host->setGeometry(rect());
        host->setVisible(i >= firstShown);
        if (i >= firstShown)
            host->raise();
    }
}

// Prefers the focus saved when the route was covered, then the page's own last focus widget, then
// the host. Focus on the host still lets key presses travel up to the navigator's keyPressEvent().
void Navigator::focusTop() {
    if (mRoutes.empty())
        return;
    Route &top = *mRoutes.back();
    if (!top.host)
        return;
    QWidget *target = nullptr;
    // The saved widget may have been moved to another parent meanwhile, so it counts only while it
    // is still inside this host.
    if (top.savedFocus && top.host->isAncestorOf(top.savedFocus))
        target = top.savedFocus;
    else if (top.info.widget && top.info.widget->focusWidget())
        target = top.info.widget->focusWidget();
    else
        target = top.host;
    target->setFocus(Qt::OtherFocusReason);
}

// Matches the pushed page or its host exactly; a widget deeper inside a page gives -1.
int Navigator::indexOfWidget(const QWidget *widget) const {
    if (!widget)
        return -1;
    for (int i = 0; i < depth(); ++i) {
        const Route &r = *mRoutes[size_t(i)];
        if (r.info.widget == widget || r.host == widget)
            return i;
    }
    return -1;
}

// Acts only for the top route, and barrierDismissible alone decides: backDismissible is not
// consulted for a tap.
void Navigator::barrierTapped(QWidget *host) {
    if (mRoutes.empty() || mRoutes.back()->host != host)
        return;
    const RouteOptions &options = mRoutes.back()->host->options();
    if (options.kind != RouteKind::Page && options.barrierDismissible)
        pop();
}

// Looks the route up by its host because the page's own QPointer is already null when destroyed is
// emitted. The pointer is only compared, not dereferenced.
void Navigator::routeWidgetDestroyed(QWidget *host) {
    for (int i = 0; i < depth(); ++i) {
        if (mRoutes[size_t(i)]->host == host) {
            removeAt(i);
            return;
        }
    }
}
