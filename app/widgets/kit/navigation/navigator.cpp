/*
 * Keeps a stack of routes for one area of a window and hands each awaiting caller the value its
 * route closes with. A pushed widget is wrapped in a host, a child widget covering the whole
 * navigator, which places, paints and takes input for its kind of route, while the navigator
 * decides which hosts show and which control has the focus. Closing a route takes it off the stack
 * first, then tells the observers, then emits the signal, and completes the route last. Questions
 * to a page about leaving are asynchronous, so code after such a wait finds its route again by id
 * and checks that the navigator still exists.
 */
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/page_title.h"

#include "theme/app_palette.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <coroutine>
#include <cxxabi.h>
#include <cstdlib>
#include <optional>

// The value a route closes with, and the coroutine waiting for it.
struct RouteCompletion {
    // Set before the waiter is woken; a coroutine that starts waiting after the route closed sees
    // it and goes on without suspending.
    bool done = false;
    RouteResult result;
    // Room for one waiter: a second coroutine suspending on the same completion would overwrite
    // the first handle.
    std::coroutine_handle<> waiter;

    // The first call decides the value and later calls are ignored. With nobody waiting yet, the
    // value stays in result until an awaiter reads it.
    void complete(RouteResult value, const QString &routeName) {
        if (done)
            return;
        done = true;
        result = std::move(value);
        result.setRouteName(routeName);
        // The exchange empties the slot, so the same handle cannot be resumed twice.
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

// Shares ownership of the completion, so the wait outlives both the Route and the navigator. The
// value is moved out on resume and can therefore be read once.
struct CompletionAwaiter {
    std::shared_ptr<RouteCompletion> completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> h) { completion->waiter = h; }
    RouteResult await_resume() const { return std::move(completion->result); }
};

// The demangler allocates its buffer with malloc, hence the free() here, which also accepts the
// null it returns on failure. A name it cannot decode is given back as it came.
QString readableTypeName(const char *mangled) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// Room kept free on each side of a dialog; the width and height limits in relayout() subtract it
// twice.
constexpr int kDialogInset = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kSheetMaxWidth = 640;
// Height of the strip a sheet keeps above its content when the drag handle is shown.
constexpr int kDragHandleArea = 24;
// Least distance between a menu and the navigator's edges, while kMenuGap is the space between the
// menu and its anchor.
constexpr int kMenuMargin = 8;
constexpr int kMenuGap = 4;

// Prefers height-for-width, so wrapped text gets the height it needs at this width. A widget
// without a layout may hint -1, which falls through to the minimum hint; minimumHeight() is at
// least 0, so the result is not negative.
int heightFor(const QWidget *w, int width) {
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    if (h <= 0)
        h = w->minimumSizeHint().height();
    return std::max(h, w->minimumHeight());
}

// Searches the window's widgets level by level, so the navigator nearest the window wins over one
// nested deeper. An unmounted navigator is not returned, but its children are still looked
// through. Null when there is none.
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

// A non-null variantType means the value came wrapped in a QVariant, whose type name is already
// readable; otherwise the held C++ type is demangled for the log.
void RouteResult::logMismatch(const std::type_info &expected, const char *variantType) const {
    const QString held = variantType ? QStringLiteral("QVariant of ") + QString::fromUtf8(variantType)
                                     : readableTypeName(mValue.type().name());
    qCWarning(lcKit).noquote() << "route" << (mRouteName.isEmpty() ? QStringLiteral("(unnamed)") : mRouteName)
                               << "closed with a" << held << "where a" << readableTypeName(expected.name())
                               << "was awaited: no value";
}

// Written on a heading by KitPageTitle::mark() and read by RouteHost::nameAfterTitle(); an empty
// value counts as no title.
const char *const kPageTitleProperty = "kitPageTitle";

// One route on screen: the pushed widget, and for modals the barrier and surface under it.
class RouteHost : public QWidget {
public:
    // Takes the content over as a child, so deleting the host deletes the page with it. Size and
    // position are not set here: they follow once updateStack() gives the host its geometry.
    RouteHost(Navigator *navigator, QWidget *content, const RouteOptions &options)
        : QWidget(navigator), mNavigator(navigator), mContent(content), mOptions(options) {
        // The name is more than a debugging aid: nameAfterTitle() recognises the host of a nested
        // page by "routeHost".
        setObjectName(options.kind == RouteKind::Page ? QStringLiteral("routeHost") : QStringLiteral("modalBarrier"));
        content->setParent(this);
        // Reparenting hides a widget, so it has to be shown again explicitly.
        content->show();
        // Lets the host notice when the content's layout changes and its size hint may have moved.
        content->installEventFilter(this);
        KitFocusOrder::setScope(this);
        // A sheet or a dialog is read as a dialog, named by its title (or, with none shown, by
        // the content's accessible name), as the focus comes in.
        if (options.kind == RouteKind::Sheet || options.kind == RouteKind::Dialog) {
            KitAccessibleContainers::setRole(this, QAccessible::Dialog);
            setAccessibleName(content->accessibleName());
        }
        // A page is heard by its title as the focus comes into it ("Нева", then its back button).
        if (options.kind == RouteKind::Page) {
            KitAccessibleContainers::setRole(this, QAccessible::Pane, false);
            nameAfterTitle();
        }
        // A menu's rows are read as its items.
        if (options.kind == RouteKind::Menu)
            for (Pressable *row : content->findChildren<Pressable *>())
                if (row->accessibleRole() == QAccessible::Button)
                    row->setAccessibleRole(QAccessible::MenuItem);
    }

    const RouteOptions &options() const { return mOptions; }
    // In the host's own coordinates; empty for a page, which has no surface of its own.
    QRect surfaceRect() const { return mSurface; }

    // The page's title: its top bar's (kitPageTitle, kept by the bar), else the content's name.
    void nameAfterTitle() {
        if (mOptions.kind != RouteKind::Page || !mContent)
            return;
        QString title;
        for (const QWidget *w : mContent->findChildren<QWidget *>()) {
            const QString t = w->property(kPageTitleProperty).toString();
            // Not a bar of a view the page keeps hidden (its "unavailable" state, say).
            if (t.isEmpty() || !w->isVisibleTo(this))
                continue;
            // Not the bar of a page inside a nested navigator.
            const QWidget *host = w->parentWidget();
            // Climbs to the nearest page host. A heading in a nested page stops at that inner
            // host, which is not this one, and is passed over.
            while (host && host != this && host->objectName() != QLatin1String("routeHost"))
                host = host->parentWidget();
            if (host == this) {
                title = t;
                break;
            }
        }
        if (title.isEmpty())
            title = mContent->accessibleName();
        if (accessibleName() != title)
            setAccessibleName(title);
    }

    // Runs on each resize of the host and whenever the content asks for a new layout. Content
    // deleted from outside leaves nothing to place.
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
            // The lower bound shrinks with the upper one, because std::clamp needs low <= high. In
            // an area 300 wide, avail is 300 - 48 = 252, both bounds become 252 and the dialog is
            // 252 wide; in one 1000 wide, a hint of 400 lies between 280 and 560 and is kept.
            const int w = std::clamp(mContent->sizeHint().width(), std::min(kDialogMinWidth, maxWidth), maxWidth);
            // Measured at the final width, so it must come after w; content taller than the room
            // left by the insets is cut to it.
            const int h = std::min(heightFor(mContent, w), std::max(0, area.height() - 2 * kDialogInset));
            mSurface = QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
            mContent->setGeometry(mSurface);
            break;
        }
        // Centred and standing on the bottom edge. With an area of 800 by 600, a factor of 0.5 and
        // content 400 high plus the 24 handle strip, the height is min(424, 300) = 300: the sheet
        // lies at (80, 300), 640 wide, and the content gets the lower 276.
        case RouteKind::Sheet: {
            const int w = std::min(area.width(), mOptions.maxWidth > 0 ? mOptions.maxWidth : kSheetMaxWidth);
            const int handle = mOptions.showDragHandle ? kDragHandleArea : 0;
            // A factor outside 0 to 1 would give a sheet taller than the area or of negative
            // height.
            const double factor = std::clamp(mOptions.maxHeightFactor, 0.0, 1.0);
            const int h = std::min(heightFor(mContent, w) + handle, int(area.height() * factor));
            mSurface = QRect((area.width() - w) / 2, area.height() - h, w, h);
            mContent->setGeometry(mSurface.adjusted(0, handle, 0, 0));
            break;
        }
        case RouteKind::Menu: {
            const QSize hint = mContent->sizeHint().expandedTo(mContent->minimumSizeHint());
            const int w = std::min(hint.width(), std::max(0, area.width() - 2 * kMenuMargin));
            const int h = std::min(heightFor(mContent, w), std::max(0, area.height() - 2 * kMenuMargin));
            // Options carry the anchor in screen coordinates. Without a valid one the menu hangs
            // from the centre: an empty rectangle's bottom() is one above its top, so y comes out
            // just kMenuGap below the centre.
            QRect anchor = mOptions.anchor.isValid() ? QRect(mapFromGlobal(mOptions.anchor.topLeft()), mOptions.anchor.size())
                                                     : QRect(area.center(), QSize(0, 0));
            int x = anchor.left();
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. In an area 700
            // high, an anchor at top 560 and 40 high gives y = 599 + 1 + 4 = 604; a menu 200 high
            // would end at 804, past 692, so it flips above to 560 - 4 - 200 = 356.
            int y = anchor.bottom() + 1 + kMenuGap;
            if (y + h > area.height() - kMenuMargin)
                y = anchor.top() - kMenuGap - h;
            // Pushes the menu back inside the margins: 200 wide at x = 300 in an area 400 wide
            // moves to 192. The inner max keeps the upper bound from falling below the lower one
            // in a tiny area. Vertically the same clamp may make the menu overlap its anchor when
            // neither side has room.
            x = std::clamp(x, kMenuMargin, std::max(kMenuMargin, area.width() - kMenuMargin - w));
            y = std::clamp(y, kMenuMargin, std::max(kMenuMargin, area.height() - kMenuMargin - h));
            mSurface = QRect(x, y, w, h);
            mContent->setGeometry(mSurface);
            break;
        }
        }
        // The surface is painted by the host, not by the content, so a moved surface needs the
        // host repainted.
        update();
    }

protected:
    bool isModal() const { return mOptions.kind != RouteKind::Page; }

    // An explicit colour applies to every kind of route; with none set, a modal gets the default
    // scrim and a page an invalid colour.
    QColor barrierColour() const {
        if (mOptions.barrierColor.isValid())
            return mOptions.barrierColor;
        return isModal() ? defaultScrimColor(palette()) : QColor();
    }

    // Draws the barrier and the surface behind the content, which is a child widget and so paints
    // itself on top afterwards.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintScrim(p, rect(), barrierColour());
        if (!isModal() || mSurface.isEmpty())
            return;
        // Resolved at each paint, so a changed palette shows at the next repaint without the
        // options being touched.
        const QColor surface =
            mOptions.surfaceColor ? mOptions.surfaceColor->resolve(AppPalette::of(this)) : palette().color(QPalette::Window);
        // A negative radius asks for the default of the kind: 14 for a menu, 20 for the others.
        // Zero is a real value and gives square corners.
        const qreal radius = mOptions.cornerRadius >= 0 ? mOptions.cornerRadius
                                                        : (mOptions.kind == RouteKind::Menu ? 14 : 20);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (mOptions.kind == RouteKind::Sheet) {
            p.fillPath(roundedRectPath(mSurface, radius, radius, 0, 0), surface);
            if (mOptions.showDragHandle) {
                // The bar is 4 high and starts 10 below the top, leaving 10 beneath it in the 24
                // high strip that relayout() keeps clear of the content.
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

    // Tab goes through the route's controls as they read; a modal keeps it, a page hands it on
    // past its last control.
    bool focusNextPrevChild(bool next) override {
        // A route being hidden (closed, or covered by a new page) hands nothing round inside
        // itself: the navigator gives the focus next.
        if (!isVisible())
            return true;
        if (KitFocusOrder::move(this, next, isModal() ? KitFocusOrder::AtEnd::Wrap : KitFocusOrder::AtEnd::Leave))
            return true;
        return QWidget::focusNextPrevChild(next);
    }

    // A menu moves with the arrows as desktop menus do (round at the ends; Home and End to the
    // first and last item); Enter picks (the item's own key) and Escape closes (the navigator's).
    void keyPressEvent(QKeyEvent *event) override {
        // Arrows on the numeric keypad carry KeypadModifier, so it is masked out; any other
        // modifier leaves the key to the default handling.
        if (mOptions.kind == RouteKind::Menu && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const int key = event->key();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                event->accept();
                KitFocusOrder::move(this, key == Qt::Key_Down, KitFocusOrder::AtEnd::Wrap);
                return;
            }
            if (key == Qt::Key_Home || key == Qt::Key_End) {
                event->accept();
                const QList<QWidget *> items = KitFocusOrder::stops(this);
                if (!items.isEmpty())
                    (key == Qt::Key_Home ? items.first() : items.last())
                        ->setFocus(key == Qt::Key_Home ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return;
            }
        }
        // The base class ignores the key, which lets it travel up to the navigator, where Escape
        // becomes a back request.
        QWidget::keyPressEvent(event);
    }

    // Only watches: returning false lets the content handle its event as usual. Without the
    // relayout, a dialog whose text grew would keep its old size.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == mContent && event->type() == QEvent::LayoutRequest)
            relayout();
        return false;
    }

    // Remembers whether a left press began on the barrier; the decision to dismiss waits for the
    // release. A page ignores the press, so it goes on to the navigator.
    void mousePressEvent(QMouseEvent *event) override {
        // The mouse's back button goes on to the navigator, as a back request.
        if (!isModal() || event->button() == Qt::BackButton) {
            event->ignore();
            return;
        }
        // Modals swallow every press: nothing under the barrier can be touched.
        mPressOnBarrier = event->button() == Qt::LeftButton && !mSurface.contains(event->position().toPoint());
        event->accept();
    }

    // Dismissal needs press and release both outside the surface, so selecting text in a dialog
    // and letting go over the barrier does not close it.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!isModal() || event->button() == Qt::BackButton) {
            event->ignore();
            return;
        }
        event->accept();
        const QPoint pos = event->position().toPoint();
        const bool tap = mPressOnBarrier && event->button() == Qt::LeftButton && rect().contains(pos) &&
                         !mSurface.contains(pos);
        // Cleared before the navigator is told, so one press counts for at most one tap.
        mPressOnBarrier = false;
        if (tap)
            mNavigator->barrierTapped(this);
    }

private:
    // Also the Qt parent given to the constructor.
    Navigator *mNavigator;
    // Guarded because the page can be deleted from outside while the host still stands.
    QPointer<QWidget> mContent;
    RouteOptions mOptions;
    // Written by relayout(); painting and the barrier hit tests read it, so they agree on where
    // the modal is.
    QRect mSurface;
    bool mPressOnBarrier = false;
};

// The stack's record of one route. It is held by unique_ptr, so its address stays the same when
// the vector grows or shifts, but it dies when the route is finished.
struct Navigator::Route {
    // Handed out from a counter and used to find the route again after a co_await, when its index
    // may have changed.
    quint64 id = 0;
    NavRoute info;
    QPointer<RouteHost> host;
    // Shared with the awaiter, which keeps it after this record is gone.
    std::shared_ptr<RouteCompletion> completion;
    // The control that had the focus when another route came on top; focusTop() tries it first
    // when this route is uncovered.
    QPointer<QWidget> savedFocus;
    // Watches the page's destruction and is cut in takeRoute(), so disposing of a route already
    // closed does not report it a second time.
    QMetaObject::Connection widgetConnection;
    bool askingMayPop = false; // a PopGuard answer is awaited
};

Navigator::Navigator(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    setAutoFillBackground(true);
    // Asked by type: while QWidget's destructor takes the routes down, the focus moves and
    // this is no Navigator any more.
    QObject *self = this;
    // The signal covers the whole application, so this also hears of focus changes outside its own
    // widgets; keepFocusInModal() sorts those out.
    connect(qApp, &QApplication::focusChanged, this, [self](QWidget *, QWidget *now) {
        if (auto *navigator = qobject_cast<Navigator *>(self))
            navigator->keepFocusInModal(now);
    });
}

Navigator::~Navigator() {
    // Every route still waiting hears "no value"; its widgets go with this one.
    auto routes = std::move(mRoutes);
    // A moved-from vector has no promised content; the clear makes sure that whatever runs during
    // the teardown finds an empty stack.
    mRoutes.clear();
    for (auto &route : routes) {
        disconnect(route->widgetConnection);
        markUnmounted(route->host);
        route->completion->complete(RouteResult(), route->info.name);
    }
}

// Climbs from the context itself: the nearest navigator wins, or the outermost one when
// rootNavigator is set. With none above, a context beside the navigator, such as a toolbar, still
// gets the one found in its window.
Navigator *Navigator::maybeOf(const QWidget *context, bool rootNavigator) {
    if (!context || !isMounted(context))
        return nullptr;
    Navigator *found = nullptr;
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *n = qobject_cast<Navigator *>(const_cast<QWidget *>(w))) {
            found = n;
            if (!rootNavigator)
                break;
        }
    }
    return found ? found : windowRootNavigator(context->window());
}

// For callers that cannot go on without a navigator: throws StateError where maybeOf() gives null.
Navigator &Navigator::of(const QWidget *context, bool rootNavigator) {
    if (Navigator *n = maybeOf(context, rootNavigator))
        return *n;
    throw StateError(QStringLiteral("no Navigator above this widget"));
}

// Finishes when the route closes, not when it is shown; the closing value is dropped.
QCoro::Task<> Navigator::push(QWidget *page, RouteOptions options) {
    co_await pushRoute(page, std::move(options));
}

// The page is on screen before the caller gets the task back, since a QCoro task runs at once up
// to its first real wait. Without a page it returns an empty result and leaves the stack alone.
QCoro::Task<RouteResult> Navigator::pushRoute(QWidget *page, RouteOptions options) {
    if (!page) {
        qCWarning(lcKit).noquote() << "push of" << options.name << "without a page";
        co_return RouteResult();
    }
    // Taken before addRoute(), which puts the new route at the back. It is a copy, so the pointer
    // given to the observers stays valid even if one of them changes the stack.
    const std::optional<NavRoute> previous =
        mRoutes.empty() ? std::nullopt : std::optional<NavRoute>(mRoutes.back()->info);
    auto completion = addRoute(page, options);
    const NavRoute pushed = mRoutes.back()->info;
    // An observer may close or delete things, this navigator included; the guard is asked before
    // the signal is emitted.
    QPointer<Navigator> self(this);
    // Goes through a copy of the list, so an observer can add or remove observers from inside the
    // call.
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didPush(pushed, previous ? &*previous : nullptr);
    if (self)
        emit routesChanged();
    // From here on the coroutine depends on the completion alone, not on the navigator.
    CompletionAwaiter awaiter{std::move(completion)};
    co_return co_await awaiter;
}

QCoro::Task<> Navigator::replace(QWidget *page, RouteOptions options) {
    co_await replaceRoute(page, std::move(options));
}

// Swaps the top route without asking its PopGuard. Whoever awaited the old route gets an empty
// result, while this task waits for the new one. On an empty stack it is a plain push.
QCoro::Task<RouteResult> Navigator::replaceRoute(QWidget *page, RouteOptions options) {
    if (!page) {
        qCWarning(lcKit).noquote() << "replace with" << options.name << "without a page";
        co_return RouteResult();
    }
    if (mRoutes.empty())
        co_return co_await pushRoute(page, std::move(options));
    // No updateStack() or focusTop() follows here: addRoute() does both once the new route is on
    // top, so the route beneath is not given the focus in between.
    auto old = takeRoute(depth() - 1);
    auto completion = addRoute(page, options);
    const NavRoute oldInfo = old->info;
    const NavRoute newInfo = mRoutes.back()->info;
    QPointer<Navigator> self(this);
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didReplace(&newInfo, &oldInfo);
    if (self)
        emit routesChanged();
    finishRoute(std::move(old), RouteResult());
    CompletionAwaiter awaiter{std::move(completion)};
    co_return co_await awaiter;
}

// Expects a non-null page, which the callers have checked. Returns the completion separately
// because the route itself moves into the stack.
std::shared_ptr<RouteCompletion> Navigator::addRoute(QWidget *page, const RouteOptions &options) {
    if (!mRoutes.empty()) {
        Route &top = *mRoutes.back();
        QWidget *focused = QApplication::focusWidget();
        // Must be read before the new host exists and takes the focus. A focus outside the top
        // route is not remembered for it.
        if (focused && top.host && top.host->isAncestorOf(focused))
            top.savedFocus = focused;
    }
    auto route = std::make_unique<Route>();
    route->id = mNextRouteId++;
    route->info = NavRoute{options.kind, options.fullscreenDialog, options.name, page};
    route->completion = std::make_shared<RouteCompletion>();
    // The first page whose widgets draw through the GPU (a web page) makes Qt make the window
    // anew, inactive: without a window manager to hand the keyboard back, keys would reach nothing.
    QWidget *topLevel = window();
    const bool wasActive = topLevel->isActiveWindow();
    auto *host = new RouteHost(this, page, options);
    route->host = host;
    // A route widget deleted from outside leaves the stack as a removal.
    route->widgetConnection = connect(page, &QObject::destroyed, this, [this, host] { routeWidgetDestroyed(host); });
    auto completion = route->completion;
    mRoutes.push_back(std::move(route));
    // Hosts are placed and shown first, since the choice of a focus target looks at what is
    // visible.
    updateStack();
    focusTop();
    if (wasActive && !topLevel->isActiveWindow())
        topLevel->activateWindow();
    return completion;
}

// Index must be in range. Only detaches and hides the route: the caller now owns it and has to
// update the stack and finish it, or its waiter would hang.
std::unique_ptr<Navigator::Route> Navigator::takeRoute(int index) {
    auto route = std::move(mRoutes[size_t(index)]);
    mRoutes.erase(mRoutes.begin() + index);
    disconnect(route->widgetConnection);
    if (route->host) {
        // Marked before hiding, because hiding moves the focus and can run other code, which
        // should already find this route unmounted.
        markUnmounted(route->host);
        route->host->hide();
    }
    return route;
}

// Last step for a route taken off the stack; the Route record is destroyed on return.
void Navigator::finishRoute(std::unique_ptr<Route> route, RouteResult result) {
    disposeLater(route->host);
    route->completion->complete(std::move(result), route->info.name);
}

// Pops without asking the page: callers that must respect a PopGuard go through popIfAgreed() or
// popAbove(). Returns false, dropping the value, when just one route or none is left.
bool Navigator::popWith(RouteResult result) {
    if (mRoutes.size() <= 1) {
        qCWarning(lcKit) << "pop refused: the first route stays";
        return false;
    }
    auto route = takeRoute(depth() - 1);
    updateStack();
    focusTop();
    // Copies, so observers that push or pop in their callback do not change what the next observer
    // is told.
    const NavRoute popped = route->info;
    const NavRoute below = mRoutes.back()->info;
    QPointer<Navigator> self(this);
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didPop(popped, &below);
    if (self)
        emit routesChanged();
    finishRoute(std::move(route), std::move(result));
    return true;
}

// Closes the innermost open route containing the widget, whichever navigator holds it, without
// asking a PopGuard. A top route is popped and observers hear didPop; one lower down is removed
// and they hear didRemove.
bool Navigator::finishWith(const QWidget *within, RouteResult result) {
    if (!within || !isMounted(within)) {
        qCWarning(lcKit) << "finish of a route that is no longer open";
        return false;
    }
    // The route host is the ancestor whose parent is the navigator.
    for (const QWidget *w = within; w; w = w->parentWidget()) {
        auto *nav = qobject_cast<Navigator *>(w->parentWidget());
        if (!nav)
            continue;
        const int index = nav->indexOfWidget(w);
        // A host already taken off its stack is still a child of the navigator; the climb then
        // goes on towards an outer one.
        if (index < 0)
            continue;
        if (index == nav->depth() - 1)
            return nav->popWith(std::move(result));
        if (index == 0) {
            qCWarning(lcKit) << "finish refused: the first route stays";
            return false;
        }
        nav->removeAt(index, std::move(result));
        return true;
    }
    qCWarning(lcKit) << "finish of a widget that is in no route";
    return false;
}

// Answers whether the route may go but does not close it. A route no longer on the stack gives
// false, a page without a PopGuard gives true.
QCoro::Task<bool> Navigator::askMayPop(quint64 routeId) {
    const int index = indexOfId(routeId);
    if (index < 0)
        co_return false;
    Route &route = *mRoutes[size_t(index)];
    auto *guard = dynamic_cast<PopGuard *>(route.info.widget.data());
    if (!guard)
        co_return true;
    if (route.askingMayPop)
        co_return false; // one question at a time; the pending answer decides
    route.askingMayPop = true;
    // Copied before the wait: the route, and the reference to it, may be gone when the answer
    // comes.
    const QString name = route.info.name;
    QPointer<Navigator> self(this);
    bool allowed = false;
    try {
        allowed = co_await guard->mayPop();
    } catch (...) {
        // Unsure whether the page may go: it stays.
        logCaughtFailure(lcKit(), QStringLiteral("PopGuard.mayPop of ") + name);
        allowed = false;
    }
    if (!self)
        co_return false;
    // Looked up again by id, as the stack may have changed during the question; a route that left
    // has no flag to reset.
    if (const int at = indexOfId(routeId); at >= 0)
        mRoutes[size_t(at)]->askingMayPop = false;
    co_return allowed;
}

// The polite way back: true only if the top route was really popped. A route with backDismissible
// off refuses without its page being asked.
QCoro::Task<bool> Navigator::maybePop() {
    if (!canPop())
        co_return false;
    const Route &top = *mRoutes.back();
    if (top.host && !top.host->options().backDismissible)
        co_return false;
    co_return co_await popIfAgreed(top.id);
}

QCoro::Task<bool> Navigator::popIfAgreed(quint64 routeId) {
    QPointer<Navigator> self(this);
    const bool allowed = co_await askMayPop(routeId);
    // The page may have gone, or another route come on top, while it was asked.
    if (!allowed || !self || mRoutes.empty() || mRoutes.back()->id != routeId)
        co_return false;
    co_return popWith(RouteResult());
}

// Searches from the top down, so with several matches the uppermost is the target; if that is
// already on top, nothing is popped and the result is true. The predicate runs before any page is
// asked, and the match is then followed by id.
QCoro::Task<bool> Navigator::popUntil(std::function<bool(const NavRoute &)> predicate) {
    for (int i = depth() - 1; i >= 0; --i) {
        if (predicate && predicate(mRoutes[size_t(i)]->info))
            co_return co_await popAbove(mRoutes[size_t(i)]->id);
    }
    qCWarning(lcKit) << "popUntil: no route matches; nothing popped";
    co_return false;
}

QCoro::Task<bool> Navigator::popUntil(const QString &routeName) {
    std::function<bool(const NavRoute &)> named = [routeName](const NavRoute &r) { return r.name == routeName; };
    const bool reached = co_await popUntil(std::move(named));
    co_return reached;
}

// True at once when only the first route is open; false on an empty stack.
QCoro::Task<bool> Navigator::popToFirst() {
    if (mRoutes.empty())
        co_return false;
    co_return co_await popAbove(mRoutes.front()->id);
}

// Asks and pops one route at a time from the top. Pops already made stay made: with A, B, C, D and
// target A, if D and C agree but B refuses, the stack ends as A, B and the result is false.
QCoro::Task<bool> Navigator::popAbove(quint64 targetId) {
    QPointer<Navigator> self(this);
    while (self) {
        // Worked out anew on each turn, since pages and observers can change the stack between two
        // pops.
        const int target = indexOfId(targetId);
        if (target < 0)
            co_return false; // the target itself went meanwhile
        if (target == depth() - 1)
            co_return true;
        const quint64 topId = mRoutes.back()->id;
        const bool allowed = co_await askMayPop(topId);
        if (!allowed || !self)
            co_return false;
        // Only the route that agreed goes; a stack changed while it was asked is left alone.
        if (mRoutes.empty() || mRoutes.back()->id != topId)
            co_return false;
        popWith(RouteResult());
    }
    co_return false;
}

// Accepts the page or its host. Unlike a pop it asks no guard and may take the first route too,
// leaving the stack empty.
bool Navigator::removeRoute(QWidget *routeWidget) {
    const int index = indexOfWidget(routeWidget);
    if (index < 0)
        return false;
    removeAt(index);
    return true;
}

// The base may be a route's page or anything inside it; if it is in no route here, nothing
// happens.
void Navigator::removeRoutesAbove(const QWidget *base) {
    int baseIndex = -1;
    for (int i = 0; base && i < depth(); ++i) {
        const QWidget *w = mRoutes[size_t(i)]->info.widget;
        if (w && (w == base || w->isAncestorOf(base)))
            baseIndex = i;
    }
    if (baseIndex < 0)
        return;
    while (depth() - 1 > baseIndex) {
        // A page with a PopGuard cannot be asked in this synchronous call, so clearing stops
        // there, and routes beneath it stay as well.
        if (dynamic_cast<PopGuard *>(currentRoute().widget.data()))
            return;
        removeAt(depth() - 1);
    }
}

// Shared path for closing a route at any depth, with no guard asked. The result reaches the waiter
// after the observers and the signal.
void Navigator::removeAt(int index, RouteResult result) {
    const bool wasTop = index == depth() - 1;
    auto route = takeRoute(index);
    updateStack();
    // Removing a covered route leaves the focus where the user has it.
    if (wasTop)
        focusTop();
    const NavRoute removed = route->info;
    // Removal shifts only the routes above, so index - 1 still names the one that lay beneath; the
    // first route has none.
    const std::optional<NavRoute> below =
        index > 0 ? std::optional<NavRoute>(mRoutes[size_t(index - 1)]->info) : std::nullopt;
    QPointer<Navigator> self(this);
    for (NavigatorObserver *o : QList<NavigatorObserver *>(mObservers))
        o->didRemove(removed, below ? &*below : nullptr);
    if (self)
        emit routesChanged();
    finishRoute(std::move(route), std::move(result));
}

void Navigator::replaceAll(QWidget *page, RouteOptions options) {
    if (!page) {
        qCWarning(lcKit).noquote() << "replaceAll with" << options.name << "without a page";
        return;
    }
    QPointer<Navigator> self(this);
    // Counted before the push, so it covers the old routes alone.
    const int oldDepth = depth();
    // The new route is the top one from the start; the old ones go from the top down. Nobody
    // awaits the new route's value.
    const QString label = QStringLiteral("route ") + options.name;
    detachTask(lcKit(), label, pushRoute(page, std::move(options)));
    // With three old routes the stack is four deep: 2, 1 and 0 go, and the new route ends at 0.
    // Checking i against depth() - 1 spares the top route if an observer shortened the stack
    // meanwhile, and self ends the loop if the navigator was deleted.
    for (int i = oldDepth - 1; self && i >= 0 && i < depth() - 1; --i)
        removeAt(i);
}

NavRoute Navigator::currentRoute() const { return mRoutes.empty() ? NavRoute() : mRoutes.back()->info; }

// Ordered from the bottom of the stack to the top, as copies.
QList<NavRoute> Navigator::routes() const {
    QList<NavRoute> list;
    for (const auto &r : mRoutes)
        list.append(r->info);
    return list;
}

// Null and repeated registrations are ignored. The list holds plain pointers, so an observer has
// to be removed before it is destroyed.
void Navigator::addObserver(NavigatorObserver *observer) {
    if (observer && !mObservers.contains(observer))
        mObservers.append(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer) { mObservers.removeAll(observer); }

// No layout manages the hosts. Hidden ones are resized too, so they already fit when uncovered.
void Navigator::resizeEvent(QResizeEvent *) {
    for (const auto &r : mRoutes) {
        if (r->host)
            r->host->setGeometry(rect());
    }
}

// True means the request was taken up, not that a route closed: the page may still refuse later.
// On false the event stays unhandled and can reach a navigator further out.
bool Navigator::backRequested() {
    if (!canPop())
        return false;
    const Route &top = *mRoutes.back();
    if (top.host && !top.host->options().backDismissible)
        return false;
    detachTask(lcKit(), QStringLiteral("back request"), maybePop());
    return true;
}

// Escape counts only without modifiers; the other two are the dedicated back key and the
// platform's own back shortcut.
bool Navigator::isBackKey(const QKeyEvent *event) {
    return (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) || event->key() == Qt::Key_Back ||
           event->matches(QKeySequence::Back);
}

void Navigator::keyPressEvent(QKeyEvent *event) {
    if (isBackKey(event) && backRequested()) {
        event->accept();
        return;
    }
    // Key events are accepted by default, so this is what lets an unused key go on to the parent.
    event->ignore();
}

void Navigator::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::BackButton && backRequested()) {
        event->accept();
        return;
    }
    event->ignore();
}
// With page A, opaque page B and dialog C, the search from the top stops at B: A is hidden, B and
// C are shown. Without an opaque page everything from 0 up is visible. Raising in ascending order
// makes the widget stacking match the route order.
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

namespace {

bool isDestructive(const QWidget *w) {
    const auto *button = qobject_cast<const KitButton *>(w);
    return button && button->variant() == KitButton::Variant::Destructive;
}

// Where the keyboard starts on a page just shown: its search field, else its first control that
// destroys nothing (an Enter pressed out of habit must not sign out or delete).
QWidget *firstControlOf(QWidget *host) {
    // Fallback for a page whose only controls are destructive.
    QWidget *first = nullptr;
    QWidget *firstSafe = nullptr;
    for (QWidget *w : KitFocusOrder::stops(host)) {
        // A page's scroll area is no stop (the kit takes it out of the chain when it is polished,
        // which a page just pushed may not be yet).
        if (qobject_cast<QScrollArea *>(w))
            continue;
        // Returns at once, so a search field wins even when other controls come before it.
        if (qobject_cast<QLineEdit *>(w) && w->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive))
            return w;
        if (!first)
            first = w;
        if (!firstSafe && !isDestructive(w))
            firstSafe = w;
    }
    return firstSafe ? firstSafe : first;
}

} // namespace

// Stores the title and renames the nearest route host. A heading not yet inside a host just keeps
// the property, which is read when the host is built or next gets the focus.
void KitPageTitle::mark(QWidget *heading, const QString &title) {
    if (!heading)
        return;
    heading->setProperty(kPageTitleProperty, title);
    for (QWidget *w = heading->parentWidget(); w; w = w->parentWidget()) {
        // RouteHost has no Q_OBJECT macro, so qobject_cast cannot find it.
        if (auto *host = dynamic_cast<RouteHost *>(w)) {
            host->nameAfterTitle();
            return;
        }
    }
}

// Picks the first that works: the control focused before the route was covered, the page's own
// focus widget, its first suitable control, and finally the host itself, so that keys still reach
// the route. Needs the hosts' visibility already updated.
void Navigator::focusTop() {
    if (mRoutes.empty())
        return;
    Route &top = *mRoutes.back();
    if (!top.host)
        return;
    // A control the page hid or disabled meanwhile (rebuilt under a dialog that opened by
    // itself, say) cannot take the focus back: the page's first control does.
    const auto canTake = [&top](QWidget *w) {
        // Visibility is judged relative to the host, so the choice also works while the window
        // itself is not shown.
        return w && top.host->isAncestorOf(w) && w->isVisibleTo(top.host) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    QWidget *target = nullptr;
    if (canTake(top.savedFocus))
        target = top.savedFocus;
    else if (top.info.widget && canTake(top.info.widget->focusWidget()))
        target = top.info.widget->focusWidget();
    else if (QWidget *first = firstControlOf(top.host))
        target = first;
    else
        target = top.host;
    // What a click left the focus on (a page's scroll area, no Tab stop) takes it back as the
    // click gave it: handed on to the page's first control, the page would jump to its top.
    top.host->nameAfterTitle();
    const bool clickedInto = target == top.savedFocus && !(target->focusPolicy() & Qt::TabFocus);
    target->setFocus(clickedInto ? Qt::MouseFocusReason : Qt::OtherFocusReason);
}

// Pulls the focus back when it lands in this navigator but outside the top modal. A null focus or
// one elsewhere in the application is left alone. The change caused by focusTop() lands inside the
// top host and returns early here, so it does not loop.
void Navigator::keepFocusInModal(QWidget *now) {
    if (!now || mRoutes.empty() || !isAncestorOf(now))
        return;
    const RouteHost *top = mRoutes.back()->host;
    if (!top || top->options().kind == RouteKind::Page || !top->isVisible() || top->isAncestorOf(now))
        return;
    focusTop();
}

int Navigator::indexOfId(quint64 id) const {
    for (int i = 0; i < depth(); ++i) {
        if (mRoutes[size_t(i)]->id == id)
            return i;
    }
    return -1;
}

// Matches either the page or its host. The null check matters: pointers to deleted widgets read as
// null and would match a null argument.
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

// Reacts only for the top route, and the page's PopGuard still has its say before the pop.
void Navigator::barrierTapped(QWidget *host) {
    if (mRoutes.empty() || mRoutes.back()->host != host)
        return;
    const RouteOptions &options = mRoutes.back()->host->options();
    if (options.kind != RouteKind::Page && options.barrierDismissible)
        detachTask(lcKit(), QStringLiteral("barrier tap"), popIfAgreed(mRoutes.back()->id));
}

// Searches by host because the page is already being destroyed and its own pointer may no longer
// match. The waiter then gets an empty result through removeAt().
void Navigator::routeWidgetDestroyed(QWidget *host) {
    for (int i = 0; i < depth(); ++i) {
        if (mRoutes[size_t(i)]->host == host) {
            removeAt(i);
            return;
        }
    }
}

#include "moc_navigator.cpp"
