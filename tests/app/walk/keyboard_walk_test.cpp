// A user without a mouse, and one with a screen reader, on every page of the App: each tab of the
// main shell and each named route (the layout check's list, with the same samples) at 1100 px,
// against the sample backend, plus the states no route names: the comparison filled, each step of
// the picker wizard, the ticket question over everything, the VPN tab's import menu and a card's
// actions; last, signed in as the sample account, the pages of a user with orders
// (signed_in_visits.h). Each page is walked as it first shows and again scrolled to its end.
//
// What counts as a control is found, not listed: every visible widget of the page is pressed in
// turn through the window, and whatever took the press and changed something (a page or sheet
// opened, the tab changed, something on screen or the widget's own look changed, a field took the
// focus, the backend was asked something) is a control. Each control must then be reached by Tab (from the page's top, and again
// once the page is scrolled), do with Enter or Space what the click did and keep the focus, have
// a name and a role a screen reader reads, and, when a press changes its own look, say its state
// (checked, selected or expanded) and that the state changed. What a click opens (a sheet, a
// menu, a dropdown) is walked with Tab too, is announced as a dialog, and Escape closes it and
// gives the focus back to its opener; a page a click opened, closed again, leaves the page beneath
// scrolled where it was. Every Tab stop must be seen, named and in the accessibility
// tree, the focus ring must show whole, the focus must never be lost, and the focus events a
// screen reader receives must end on the focused widget and name no other: at every Tab, and when
// a list scrolled half way is entered by Tab or Shift+Tab and moved through with End and Home. A
// key that turns a step in place (the wizard's "Далее") must be heard on the new step. (The walk
// switches Qt's accessibility on itself, as a screen reader's bridge would, so the widgets send
// their events on the offscreen platform too; were it off, every page fails.) A tab list or a
// group of options is one Tab stop whose other members the arrows reach. Once Escape closed what
// a press opened, the control that opened it looks as it did before the press.
//
// The contrast test measures, on the rendered pixels of each page (both looks of the provider and
// tariff pages) in both themes, every text against what is drawn behind it.
//
// Web content (a web page route's page) is the page's own, judged through its view (see
// web_content.h): its widgets are not pressed, the view is a Tab stop, and a key in it is answered
// by the engine before the focus is read.
//
// PELORA_WALK_FULL=1 presses every control of a list rather than two of each kind (slower);
// PELORA_WALK_ONLY=text walks only the pages whose label contains text.

#include "app/walk/walk_app.h"
#include "app/walk/signed_in_visits.h"
#include "app/walk/web_content.h"
#include "app/widgets/kit/themed_host.h"
#include "accessible_tree.h"
#include "control_sweep.h"
#include "layout_check.h"
#include "fakes/fake_camera_scanner.h"
#include "fakes/recording_url_launcher.h"
#include "test_support.h"
#include "window_clicks.h"

#include "catalog/catalog_routes.h"
#include "catalog/widgets/multi_select_dropdown.h"
#include "choosing/comparison_controller.h"
#include "choosing/screens/vpn_picker_wizard_screen.h"
#include "legal/screens/apple_eula_webview_screen.h"
#include "navigation/profile_routes.h"
#include "orders/order_list_models.h"
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "shell/screens/main_shell.h"
#include "shell/widgets/shell_nav_base.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_chat_model.h"
#include "support/widgets/chat_attachments.h"
#include "theme/app_theme_scope.h"
#include "utils/detached_tasks.h"
#include "utils/modal_answers.h"
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/lists/kit_tab_list.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/pages/kit_page_stack.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 800;
// Enough for every control of the longest page (a catalogue of sample providers and more).
constexpr int kMaxTabs = 600;
// Of a list of like controls (cards of a catalogue), this many are pressed; the others are
// expected in the Tab chain all the same.
constexpr int kPressedOfAKind = 2;
// The walk's pages are shared out among this many CTest entries that run side by side.
constexpr int kShards = 4;
// How long what one press started may run before the walk calls it hung.
constexpr std::chrono::milliseconds kTasksCap{10000};

// The pages a press opens that no named route opens: the tab they are reached from and the
// widgets pressed in turn (by object name) to reach them, and whether only a signed-in user sees
// it. A press in the walk that opens a page neither a route, this list nor a visit names is a
// fault (unwalkedPage).
struct PressedPage {
    const char *route;
    int tab;
    QStringList openers;
    bool signedIn = false;
};
const QList<PressedPage> &pressedPages() {
    static const QList<PressedPage> pages = {
        // (With its advanced section open: the pages it leads to are pressed from there.)
        {"vpn_settings", 3, {QStringLiteral("vpnSettingsButton"), QStringLiteral("vpnAdvanced")}},
        {"legal_hub", 5, {QStringLiteral("profileEntry.legal")}},
        {"vpn_tv", 3, {QStringLiteral("vpnSettingsButton"), QStringLiteral("vpnAdvanced"), QStringLiteral("vpnOpenTv")}},
        {"auth_screen", 5, {QStringLiteral("profileSignInButton")}},
        {"apple_eula", 5, {QStringLiteral("profileEntry.legal"), QStringLiteral("legalHubTile10")}},
        // (The editor opens over the VPN tab, in the settings' place.)
        {"vpn_config_editor", 3, {QStringLiteral("vpnSettingsButton"), QStringLiteral("vpnAdvanced"), QStringLiteral("vpnOpenEditor")}},
        {"vpn_qr_scan", 3, {QStringLiteral("vpnImportButton"), QStringLiteral("vpnImportMenu.qr")}},
        // The import menu and a card's actions, walked as pages: what each entry opens is found.
        {"vpn_import_menu", 3, {QStringLiteral("vpnImportButton")}},
        {"vpn_sub_actions", 3, {QStringLiteral("vpnSubMore")}},
        {"recovery", 5, {QStringLiteral("securityRecoveryRow")}, true},
    };
    return pages;
}

QString describe(const QWidget *w) {
    if (!w)
        return QStringLiteral("nothing");
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    for (const QWidget *p = w->parentWidget(); p && w->objectName().isEmpty(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            name += QStringLiteral(" in ") + p->objectName();
            break;
        }
    if (const QString text = LayoutCheck::textOf(w).simplified(); !text.isEmpty())
        name += QStringLiteral(" '") + text.left(40) + QLatin1Char('\'');
    return name;
}

QString describe(const QObject *o) {
    if (o && o->isWidgetType())
        return describe(static_cast<const QWidget *>(o));
    return o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("nothing");
}

// Like controls share a kind: their class and name and their parent's.
QString kindOf(const QWidget *w) {
    const QWidget *p = w->parentWidget();
    return QStringLiteral("%1#%2 in %3#%4")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             p ? QString::fromLatin1(p->metaObject()->className()) : QString(), p ? p->objectName() : QString());
}

bool isField(const QWidget *w) {
    return w && (w->testAttribute(Qt::WA_InputMethodEnabled) || qobject_cast<const QLineEdit *>(w) ||
                 w->inherits("QTextEdit") || w->inherits("QPlainTextEdit"));
}

QString keyName(Qt::Key key) {
    switch (key) {
    case Qt::Key_Return: return QStringLiteral("Enter");
    case Qt::Key_Space: return QStringLiteral("Space");
    default: return QStringLiteral("an arrow");
    }
}

QString accessibleNameOf(QWidget *w) {
    if (auto *nav = qobject_cast<ShellNavBase *>(w))
        return nav->itemLabel(nav->focusedItem());
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

QAccessible::State accessibleState(QWidget *w) {
    QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return a ? a->state() : QAccessible::State();
}

QString roleName(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// Roles a screen reader announces as something to press or to type into.
bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button: case QAccessible::CheckBox: case QAccessible::RadioButton: case QAccessible::ComboBox:
    case QAccessible::EditableText: case QAccessible::Link: case QAccessible::PageTab: case QAccessible::ListItem:
    case QAccessible::MenuItem: case QAccessible::Slider: case QAccessible::SpinBox: case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown: case QAccessible::Cell: case QAccessible::TreeItem:
    case QAccessible::ScrollBar: case QAccessible::PageTabList: case QAccessible::List:
        return true;
    default:
        return false;
    }
}

// What a state is for a screen reader: "on", "off" or nothing.
QString spokenState(QWidget *w) {
    const QAccessible::State s = accessibleState(w);
    if (s.checkable)
        return s.checked ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (s.selectable)
        return s.selected ? QStringLiteral("selected") : QStringLiteral("unselected");
    if (s.expandable)
        return s.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
    return {};
}

// A control found by pressing it, and what its click did.
struct Control {
    QPointer<QWidget> widget;
    QString kind;
    QString label; // described when found
    bool navigated = false;
    bool opened = false;
    bool holdsValue = false; // a slider: the arrows move it
    QString name;            // heard when found: a control built anew is found again by its kind and name
};

// What a screen reader is told while one lives: focus moves and names that change, recorded on
// top of the walk's own recording of the focus (which still gets every event).
class HeardEvents {
public:
    // What each event named; for an item drawn by its widget, the widget.
    using Heard = QPointer<QObject>;
    HeardEvents() : mOuter(sCurrent) {
        sCurrent = this;
        mPrevious = QAccessible::installUpdateHandler(&HeardEvents::record);
    }
    ~HeardEvents() {
        QAccessible::installUpdateHandler(mPrevious);
        sCurrent = mOuter;
    }
    HeardEvents(const HeardEvents &) = delete;
    HeardEvents &operator=(const HeardEvents &) = delete;
    const QList<Heard> &heard() const { return mHeard; }

private:
    static void record(QAccessibleEvent *event) {
        HeardEvents *self = sCurrent;
        if (!self)
            return;
        const QAccessible::Event type = event->type();
        if (type == QAccessible::Focus || type == QAccessible::NameChanged || type == QAccessible::Alert) {
            QObject *object = event->object();
            if (!object)
                if (QAccessibleInterface *a = event->accessibleInterface(); a && a->parent())
                    object = a->parent()->object();
            self->mHeard << object;
        }
        if (self->mPrevious)
            self->mPrevious(event);
    }
    static inline HeardEvents *sCurrent = nullptr;
    HeardEvents *mOuter;
    QAccessible::UpdateHandler mPrevious = nullptr;
    QList<Heard> mHeard;
};

class KeyboardWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString()); }

    QMainWindow *window() const { return app.window(); }
    Navigator *navigator() const { return Navigator::maybeOf(app.shell(), true); }
    QWidget *visibleNamed(const QString &name) const {
        for (QWidget *w : window()->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The page shown now: the question over everything, the top route, or the shell's current tab.
    QWidget *page() const {
        if (auto *layer = window()->findChild<SupportTicketConfirmLayer *>(); layer && layer->prompt() && layer->prompt()->isVisible())
            return layer;
        Navigator *nav = navigator();
        QWidget *top = nav ? nav->currentRoute().widget.data() : nullptr;
        if (top && top != app.shell() && !top->isAncestorOf(app.shell()))
            return top;
        // (The filters tab shows one of two pages.)
        QWidget *tab = app.shell()->tabScreen(app.shell()->selectedTab());
        return tab ? tab : app.shell();
    }

    // Whether what is drawn at widget's centre is widget (or a part of it).
    bool showsItself(QWidget *w) const {
        const QRect seen = LayoutCheck::visibleRect(window(), w);
        QWidget *hit = seen.isEmpty() ? nullptr : WindowClicks::hitTest(window(), seen.center());
        return hit && (hit == w || w->isAncestorOf(hit));
    }

    static bool inShellNav(const QWidget *w) {
        for (; w; w = w->parentWidget())
            if (qobject_cast<const ShellNavBase *>(w))
                return true;
        return false;
    }

    // Where each scroll area of the page that shows is scrolled to.
    using ScrollPositions = QList<std::pair<QPointer<QAbstractScrollArea>, int>>;
    ScrollPositions scrollPositions() const {
        ScrollPositions positions;
        for (auto *area : page()->findChildren<QAbstractScrollArea *>())
            if (area->isVisible())
                positions.append({area, area->verticalScrollBar()->value()});
        return positions;
    }

    // What the window is: the routes, the tab, open dropdowns, modals asked for, and each widget's look.
    struct Snapshot {
        int depth = 0;
        QPointer<QWidget> route;
        int tab = -1;
        QPointer<QWidget> shown; // the page (a tab may show one of two: one hidden is opened again)
        int dropdownsOpen = 0;
        int modalsAsked = 0;
        int urlsOpened = 0; // handed to the browser
        int requests = 0;   // sent to the backend
        int spoken = 0;     // said to a screen reader without the focus moving
        QPointer<QWidget> page;
        ControlSweep::Look look;
        QImage image;
        ScrollPositions scrolled;
        QHash<const QWidget *, QPointer<QWidget>> widgets; // each widget shown, to know it again
    };
    // Whether w showed in s as the same widget (not one built since where a deleted one stood).
    static bool wasThere(const Snapshot &s, QWidget *w) { return w && s.widgets.value(w) == w; }
    Snapshot snapshot() const {
        Snapshot s;
        if (Navigator *nav = navigator()) {
            s.depth = nav->depth();
            s.route = nav->currentRoute().widget;
        }
        s.tab = app.shell()->selectedTab();
        s.page = page();
        s.shown = page();
        for (auto *d : window()->findChildren<MultiSelectDropdown *>())
            s.dropdownsOpen += d->isOpen();
        s.modalsAsked = int(ModalAnswers::requests().size());
        s.urlsOpened = int(RecordingUrlLauncher::installed().urls().size());
        s.requests = backend.requestCount();
        s.spoken = ScreenReader::spokenCount(window());
        s.look = ControlSweep::lookOf(window());
        s.scrolled = scrollPositions();
        for (auto it = s.look.cbegin(); it != s.look.cend(); ++it)
            s.widgets.insert(it.key(), const_cast<QWidget *>(it.key()));
        // Without the keyboard's focus ring: a click hides it, which is no look of the control.
        QList<QWidget *> rings;
        for (QWidget *ring : window()->findChildren<QWidget *>(QStringLiteral("kitFocusRing")))
            if (ring->isVisible()) {
                ring->hide();
                rings << ring;
            }
        s.image = window()->grab().toImage();
        for (QWidget *ring : std::as_const(rings))
            ring->show();
        return s;
    }

    struct Reaction {
        bool navigated = false; // a page or a tab changed
        bool opened = false;    // a sheet, dialog, menu or dropdown came over the page
        bool changed = false;   // something else on screen changed
        bool ownLook = false;   // the widget itself looks different
        bool any() const { return navigated || opened || changed || ownLook; }
    };
    Reaction reactionOf(const Snapshot &before, const Snapshot &after, QWidget *widget, const QRect &rect) const {
        Reaction r;
        Navigator *nav = navigator();
        const bool modalOnTop = nav && nav->currentRoute().kind != RouteKind::Page;
        // (A menu's entry may open a dialog in the menu's place.)
        r.opened = after.dropdownsOpen > before.dropdownsOpen ||
                   (modalOnTop && (after.depth > before.depth || (after.depth == before.depth && after.route != before.route)));
        r.navigated = !r.opened && (after.depth != before.depth || after.route != before.route || after.tab != before.tab);
        // (A refresh that finds nothing new, a web page served at once and loaded anew, look the
        // same: what they asked the backend is what they did.)
        r.changed = !ControlSweep::changed(before.look, after.look, mNoise).isEmpty() || after.modalsAsked > before.modalsAsked ||
                    after.urlsOpened > before.urlsOpened || after.requests > before.requests || after.spoken > before.spoken;
        r.ownLook = widget && !rect.isEmpty() && before.image.copy(rect) != after.image.copy(rect);
        return r;
    }

    void settle() { app.settleWindow(); }
    // What a press started: whether any task was detached, and the labels of those still under
    // way when the wait gave up.
    struct TasksWaited {
        bool started = false;
        QStringList stillRunning;
    };
    // Sleeps in the event loop until every task detached since before has ended, woken as each
    // one ends. The cap only keeps a hung task from stopping the walk (a slow checked build takes
    // seconds); what still runs then is a fault of its own.
    TasksWaited waitForTasksStartedSince(const QHash<QString, int> &before) {
        const auto running = [&before] {
            QStringList labels;
            const QHash<QString, int> now = detachedTasksByLabel();
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (it.value() > before.value(it.key()))
                    labels << it.key();
            return labels;
        };
        TasksWaited waited;
        waited.started = !running().isEmpty();
        if (!waited.started)
            return waited;
        waitOnSignal(DetachedTaskEvents::instance(), &DetachedTaskEvents::ended, [&] { return running().isEmpty(); },
                     kTasksCap);
        waited.stillRunning = running();
        waited.stillRunning.sort();
        return waited;
    }
    void mouseAway() {
        QTest::mouseMove(window()->windowHandle(), QPoint(window()->width() - 2, 2));
    }

    // Back to where before was: what opened is closed, the page and tab as they were. False when
    // the page had to be opened again (its widgets are new).
    bool undo(const Snapshot &before, const WalkVisit &visit) {
        for (auto *d : window()->findChildren<MultiSelectDropdown *>())
            if (d->isOpen())
                d->toggleOverlay();
        Navigator *nav = navigator();
        for (int i = 0; nav && nav->depth() > before.depth && i < 5; ++i) {
            nav->pop();
            settle();
        }
        if (app.shell()->selectedTab() != before.tab)
            app.shell()->selectTab(before.tab);
        if (visit.restore)
            visit.restore();
        settle();
        // (The question over everything is no route: answered, it is gone and is asked again.)
        if (!nav || nav->depth() != before.depth || nav->currentRoute().widget != before.route || page() != before.page ||
            (before.shown && !before.shown->isVisible())) {
            visit.close();
            visit.open();
            settle();
            return false;
        }
        return true;
    }

    // Presses every widget of the page in turn; the controls found. Kinds already pressed enough
    // (kinds) and widgets already pressed (done) are skipped.
    // atEnd: the page is swept scrolled to its end, and put back there before each look for what
    // to press next (a section a press folded and unfolded again leaves it short of its end).
    QList<Control> sweep(const QString &where, const WalkVisit &visit, QStringList &faults, QSet<QString> &done,
                         QHash<QString, int> &kinds, bool atEnd = false) {
        QList<Control> found;
        ControlSweep::PressTakers takers;
        mouseAway();
        settle();
        // What changes by itself (a carousel, a clock) tells nothing.
        const ControlSweep::Look idle = ControlSweep::lookOf(window());
        settle();
        mNoise = ControlSweep::changed(idle, ControlSweep::lookOf(window()));
        Snapshot before = snapshot();
        QSet<const QWidget *> passes;
        QList<QPointer<QWidget>> pressed;
        QList<QPointer<QWidget>> inPlace; // those pressed that acted where they stand (no page, nothing over it)
        const bool full = qEnvironmentVariableIntValue("PELORA_WALK_FULL") > 0;
        QWidget *win = window();
        // The widgets to press, in tree order, listed again whenever a press changed the page.
        QList<QPointer<QWidget>> queue;
        bool rescan = true;
        for (int guard = 0; guard < 2000; ++guard) {
            QWidget *root = page();
            if (rescan) {
                if (atEnd)
                    scrollToEnd(false);
                queue.clear();
                QList<QWidget *> all{root};
                all += root->findChildren<QWidget *>();
                for (QWidget *w : std::as_const(all))
                    if (w->isVisible() && w->isEnabled() && w->window() == win && !inShellNav(w) &&
                        w->objectName() != QLatin1String("kitFocusRing") && !WebContent::viewOf(w))
                        queue << w;
                rescan = false;
            }
            QWidget *next = nullptr;
            QPoint at;
            while (!queue.isEmpty() && !next) {
                QWidget *w = queue.takeFirst();
                if (!w || !w->isVisible() || !w->isEnabled() || passes.contains(w))
                    continue;
                // What lies in a widget pressed already is part of it, unless Tab stops on it and
                // the widget acted where it stands: a card's header that folds the card has buttons
                // of its own beside that.
                const bool ownStop = (w->focusPolicy() & Qt::TabFocus) && !isField(w);
                bool under = false;
                for (const QPointer<QWidget> &p : std::as_const(pressed))
                    under = under || (p && (p == w || (p->isAncestorOf(w) && !(ownStop && inPlace.contains(p)))));
                if (under)
                    continue;
                const QRect seen = LayoutCheck::visibleRect(win, w);
                if (seen.width() < 4 || seen.height() < 4)
                    continue;
                // At its centre, else near its corner (a dimmed area round a card).
                QPoint point = seen.center();
                if (WindowClicks::hitTest(win, point) != w) {
                    point = seen.topLeft() + QPoint(std::min(6, seen.width() / 2), std::min(6, seen.height() / 2));
                    if (WindowClicks::hitTest(win, point) != w)
                        continue;
                }
                const QString key = kindOf(w) + QLatin1Char('|') + LayoutCheck::textOf(w) +
                                    QStringLiteral("|%1,%2").arg(seen.x()).arg(seen.y());
                if (done.contains(key))
                    continue;
                // One of a kind pressed often enough: the rest are found by their kind.
                bool enough = false;
                for (QWidget *p = w; p && p != root && !full; p = p->parentWidget())
                    enough = enough || kinds.value(kindOf(p)) >= kPressedOfAKind;
                if (enough)
                    continue;
                done.insert(key);
                next = w;
                at = point;
            }
            if (!next)
                break;
            takers.clear();
            const QHash<QString, int> tasksBefore = detachedTasksByLabel();
            QWindow *handle = win->windowHandle();
            const QPointer<QWidget> focusAtFirst = QApplication::focusWidget();
            QTest::mousePress(handle, Qt::LeftButton, {}, at);
            QPointer<QWidget> taker = takers.last();
            const QString stateBefore = taker ? spokenState(taker) : QString();
            const QString textBefore = taker ? LayoutCheck::textOf(taker) : QString();
            const QString nameBefore = taker ? accessibleNameOf(taker) : QString();
            const bool enabledBefore = taker && taker->isEnabled();
            // What the taker is, compared as pointers once it may have been built anew.
            QSet<const QWidget *> itself;
            for (QWidget *w = taker; w; w = w->parentWidget())
                itself.insert(w);
            if (taker)
                for (const QWidget *w : taker->findChildren<QWidget *>())
                    itself.insert(w);
            const QRect rect = taker ? LayoutCheck::visibleRect(win, taker) : QRect();
            const QPointer<QWidget> focusBefore = QApplication::focusWidget();
            const bool taken = taker && !taker->isAncestorOf(root) && !taker->isWindow() && !qobject_cast<QScrollBar *>(taker);
            const QString label = taken ? describe(taker.data()) : QString();
            const QString kind = taken ? kindOf(taker) : QString();
            QAccessibleInterface *iface = taken ? QAccessible::queryAccessibleInterface(taker) : nullptr;
            // A slider or a scroll bar holds a value, not a state.
            const bool holdsValue = iface && (iface->role() == QAccessible::Slider || iface->role() == QAccessible::ScrollBar ||
                                              iface->role() == QAccessible::SpinBox);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
            // A click that moved the focus (on a control, a backdrop, the page's ground) must
            // leave it where Tab goes on from. (One that kept it changed nothing of it.)
            const auto checkFocusKept = [&](const QString &what, bool retake = true) {
                if (QApplication::focusWidget() == focusAtFirst)
                    return;
                faults << focusUsableAfterClick(where, what, focusAtFirst);
                if (retake) {
                    settle();
                    before = snapshot();
                }
            };
            if (!taken) {
                passes.insert(next);
                checkFocusKept(describe(next));
                continue;
            }
            // Text a mouse may select (an answer, an order's number) is read, not pressed: a
            // screen reader reads it with the page, and a press only puts a caret in it.
            if (const auto *label = qobject_cast<const QLabel *>(taker.data());
                label && !(label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard))) {
                passes.insert(next);
                checkFocusKept(describe(taker.data()));
                continue;
            }
            pressed << taker;
            kinds[kind] += 1;
            settle();
            mouseAway();
            settle();
            Snapshot after = snapshot();
            Reaction r = reactionOf(before, after, taker, rect);
            if (const TasksWaited waited = r.any() ? TasksWaited{} : waitForTasksStartedSince(tasksBefore); waited.started) {
                if (!waited.stillRunning.isEmpty())
                    faults << QStringLiteral("%1: what a press on %2 started still runs after %3 s (%4)")
                                  .arg(where, label)
                                  .arg(kTasksCap.count() / 1000)
                                  .arg(waited.stillRunning.join(QStringLiteral(", ")));
                // What the press started (a store write, a request) has ended: its effect shows now.
                settle();
                after = snapshot();
                r = reactionOf(before, after, taker, rect);
            }
            QWidget *focusNow = QApplication::focusWidget();
            const bool focusedField = taker && isField(focusNow) &&
                                      (focusNow == taker || taker->isAncestorOf(focusNow) || focusNow->isAncestorOf(taker) ||
                                       (taker->parentWidget() && taker->parentWidget()->isAncestorOf(focusNow)));
            if (focusedField) {
                // A field: reached by Tab and named, typed into rather than pressed.
                found << Control{focusNow, kindOf(focusNow), describe(focusNow)};
                if (!undo(before, visit)) {
                    pressed.clear();
                    inPlace.clear();
                }
                rescan = true;
                before = snapshot();
                continue;
            }
            if (!QApplication::focusWidget() && focusBefore)
                faults << QStringLiteral("%1: a press on %2 leaves the focus nowhere").arg(where, label);
            if (!r.any()) {
                if (QApplication::focusWidget() || !focusBefore) // (else told above)
                    checkFocusKept(label);
                // Took the press and did nothing: no control, unless a screen reader hears one.
                if (taker && !isField(taker)) {
                    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(taker);
                    // (The chosen one of a choice does nothing when pressed again.)
                    if (a && isControlRole(a->role()) && !a->state().disabled && !a->state().checked && !a->state().selected &&
                        a->role() != QAccessible::List &&
                        a->role() != QAccessible::PageTabList && a->role() != QAccessible::ScrollBar)
                        faults << QStringLiteral("%1: %2 does nothing when pressed, yet is heard as an enabled %3")
                                      .arg(where, label, roleName(a->role()));
                }
                continue;
            }
            Control c{taker, kind, label, r.navigated, r.opened, holdsValue, nameBefore};
            found << c;
            if (!r.navigated && !r.opened)
                inPlace << taker;
            if (r.navigated)
                faults << unwalkedPage(where, label, before);
            // A page the press opened over this one, closed again, leaves it as it was scrolled.
            const bool pageOver = r.navigated && navigator() && navigator()->depth() > before.depth;
            // A press that relabels or disables its button (the wizard's last "Далее", "Сбросить", a
            // heart whose name turns to "Убрать из избранного") is no toggle: its name says it.
            // Nor is one whose press changed more of the page than itself ("Сбросить" clearing the
            // filters): only a press that changes nothing but its own look is a toggle.
            // (Compared as pointers only: a widget that went is not read.) A taker the press built
            // anew is judged as the widget of its kind and name that stands in its place.
            const QPointer<QWidget> self = liveControl(c);
            for (QWidget *w = self; w && w != taker; w = w->parentWidget())
                itself.insert(w);
            if (self && self != taker)
                for (const QWidget *w : self->findChildren<QWidget *>())
                    itself.insert(w);
            bool othersChanged = false;
            for (const QWidget *w : ControlSweep::changed(before.look, after.look, mNoise))
                othersChanged = othersChanged || !itself.contains(w);
            const bool renamed = self && (LayoutCheck::textOf(self) != textBefore || accessibleNameOf(self) != nameBefore ||
                                          self->isEnabled() != enabledBefore);
            const bool relabelled = othersChanged || renamed;
            if (self && !holdsValue && !r.navigated && !r.opened && r.ownLook && self->isVisible() && !relabelled) {
                const QString stateAfter = spokenState(self);
                if (!stateAfter.isEmpty() && stateBefore.isEmpty())
                    faults << QStringLiteral("%1: %2 says its state only once pressed (%3)").arg(where, label, stateAfter);
                else if (stateAfter.isEmpty())
                    faults << QStringLiteral("%1: %2 changes its look when pressed but says no state (checked, selected or expanded)")
                                  .arg(where, label);
                else if (stateAfter == stateBefore && !r.changed)
                    faults << QStringLiteral("%1: %2 changes its look when pressed but its state stays %3").arg(where, label, stateAfter);
            }
            if (self && !holdsValue && !r.navigated && !r.opened && othersChanged && !renamed && self->isVisible())
                faults << toggleStateFaults(where, label, self, stateBefore, before, after);
            if (r.opened) {
                faults << walkOpened(where, taker, label, true, focusBefore, true, &before.look);
                faults << looksAsBeforeOnceClosed(where, label, taker, rect, before);
            } else if (!r.navigated && QApplication::focusWidget())
                checkFocusKept(label, false);
            if (!undo(before, visit)) {
                pressed.clear();
                inPlace.clear();
            } else if (pageOver)
                for (const auto &[area, value] : before.scrolled)
                    if (area && area->isVisible() && area->verticalScrollBar()->value() != value)
                        faults << QStringLiteral("%1: once the page a press on %2 opened has closed, %3 is scrolled elsewhere (%4, not %5)")
                                      .arg(where, label, describe(area.data()))
                                      .arg(area->verticalScrollBar()->value())
                                      .arg(value);
            rescan = true;
            mouseAway();
            settle();
            before = snapshot();
        }
        return found;
    }

    // What a press opened (a dialog, a menu, the browser's wait), closed again by Escape, leaves
    // the control that opened it as it was before the press: no pressed, hover or animation state
    // lingers once the mouse is away (the focus ring not drawn). Not judged when the control
    // moved or what it opened did not close.
    QStringList looksAsBeforeOnceClosed(const QString &where, const QString &label, const QPointer<QWidget> &opener,
                                        const QRect &rect, const Snapshot &before) {
        if (!opener || !opener->isVisible())
            return {};
        mouseAway();
        settle();
        const Snapshot now = snapshot();
        if (now.depth != before.depth || now.tab != before.tab || now.dropdownsOpen != before.dropdownsOpen ||
            LayoutCheck::visibleRect(window(), opener) != rect || now.image.copy(rect) == before.image.copy(rect))
            return {};
        return {QStringLiteral("%1: %2 looks otherwise once what its press opened is closed by Escape").arg(where, label)};
    }

    // A press that shows or hides part of the page, and that a second press takes back (a section
    // shown and hidden again, a switch that shows its options), toggles something: the control
    // says its state (checked, selected or expanded), and the first press changed it. A control
    // whose name says what it does next ("Показать"/"Скрыть") says it by its name. (What shows
    // is compared, not where: the page may have scrolled.)
    QStringList toggleStateFaults(const QString &where, const QString &label, QWidget *control, const QString &stateBefore,
                                  const Snapshot &before, const Snapshot &after) {
        const auto shown = [this](const ControlSweep::Look &look) {
            QSet<const QWidget *> widgets;
            for (auto it = look.cbegin(); it != look.cend(); ++it)
                if (!mNoise.contains(it.key()))
                    widgets.insert(it.key());
            return widgets;
        };
        const QSet<const QWidget *> shownBefore = shown(before.look);
        if (shown(after.look) == shownBefore)
            return {};
        const QString stateAfter = spokenState(control);
        // Away from the first press's point (its centre): the same point so soon would be a
        // double click.
        const QRect seen = LayoutCheck::visibleRect(window(), control);
        QPoint at;
        const int dx = seen.width() / 4, dy = seen.height() / 4;
        for (const QPoint off : {QPoint(dx, 0), QPoint(-dx, 0), QPoint(0, -dy), QPoint(-dx, -dy), QPoint(dx, -dy), QPoint(0, dy)}) {
            QWidget *hit = WindowClicks::hitTest(window(), seen.center() + off);
            if (at.isNull() && off.manhattanLength() >= 10 && hit && (hit == control || control->isAncestorOf(hit)))
                at = seen.center() + off;
        }
        if (at.isNull())
            return {};
        WindowClicks::click(window(), at);
        settle();
        mouseAway();
        settle();
        if (shown(snapshot().look) != shownBefore)
            return {};
        if (stateAfter.isEmpty())
            return {QStringLiteral("%1: %2 shows or hides part of the page, and a second press takes it back, but it says no "
                                   "state (checked, selected or expanded)")
                        .arg(where, label)};
        if (stateAfter == stateBefore)
            return {QStringLiteral("%1: %2 shows or hides part of the page, but its state stays %3").arg(where, label, stateAfter)};
        return {};
    }

    // Whether the focus sits in something a screen reader announces as a dialog, with its title.
    static bool announcedAsDialog() {
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            if (a && (a->role() == QAccessible::Dialog || a->role() == QAccessible::AlertMessage) &&
                !a->text(QAccessible::Name).trimmed().isEmpty())
                return true;
        }
        return false;
    }

    // What a click or a key opened: Tabbed through (tabThrough), announced as a dialog (a sheet, a
    // dialog, the question over everything), closed by Escape, and the focus back on the opener;
    // opened by the mouse, back where it was before the click (focusBefore) when the click gave
    // the opener none.
    // lookBefore: the window before it opened (what came since is what opened, and Tab and
    // Shift+Tab must stay in it).
    QStringList walkOpened(const QString &where, const QPointer<QWidget> &opener, const QString &label, bool byMouse,
                           const QPointer<QWidget> &focusBefore = {}, bool tabThrough = true,
                           const ControlSweep::Look *lookBefore = nullptr) {
        const QString here = QStringLiteral("%1, %2 open").arg(where, label);
        QStringList faults;
        Navigator *nav = navigator();
        const int depth = nav ? nav->depth() : 0;
        const NavRoute top = nav ? nav->currentRoute() : NavRoute();
        if (top.widget && top.kind != RouteKind::Page && top.kind != RouteKind::Menu && !announcedAsDialog())
            faults << QStringLiteral("%1: not announced as a dialog with its title").arg(here);
        if (tabThrough)
            faults << walk(here, {}, 60);
        if (tabThrough && lookBefore)
            faults << tabStaysInside(here, appearedSince(*lookBefore));
        MultiSelectDropdown *dropdown = nullptr;
        for (auto *d : window()->findChildren<MultiSelectDropdown *>())
            if (d->isOpen())
                dropdown = d;
        WindowClicks::key(Qt::Key_Escape);
        settle();
        const bool closed = dropdown ? !dropdown->isOpen() : (!nav || nav->depth() < depth || nav->currentRoute().widget != top.widget);
        if (!closed)
            faults << QStringLiteral("%1: Escape does not close it").arg(here);
        else {
            QWidget *now = QApplication::focusWidget();
            const auto on = [now](const QPointer<QWidget> &w) { return w && now && (w == now || w->isAncestorOf(now)); };
            if (!now)
                faults << QStringLiteral("%1: Escape leaves the focus nowhere").arg(here);
            else if (opener && opener->isVisible() && !on(opener) && !(byMouse && (!focusBefore || on(focusBefore))))
                faults << QStringLiteral("%1: after Escape the focus is on %2, not back on %3").arg(here, describe(now), label);
        }
        return faults;
    }

    // What came into view since before: the tops of it (a layer, a sheet, a menu), none inside another.
    QList<QPointer<QWidget>> appearedSince(const ControlSweep::Look &before) const {
        const ControlSweep::Look now = ControlSweep::lookOf(window());
        QList<QPointer<QWidget>> tops;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            auto *w = const_cast<QWidget *>(it.key());
            const QWidget *parent = w->parentWidget();
            if (!before.contains(w) && (!now.contains(parent) || before.contains(parent)))
                tops << w;
        }
        return tops;
    }

    // A whole round of Tab, then of Shift+Tab, keeps the focus inside what is open (inside):
    // nothing beneath a dropdown, a menu, a sheet or the question over everything is reached
    // until Escape closes it.
    QStringList tabStaysInside(const QString &here, const QList<QPointer<QWidget>> &inside) {
        QStringList faults;
        const auto within = [&inside](const QWidget *w) {
            for (const QPointer<QWidget> &top : inside)
                if (w && top && (top == w || top->isAncestorOf(w)))
                    return true;
            return false;
        };
        if (inside.isEmpty())
            return faults;
        for (const bool back : {false, true}) {
            const QString keyLabel = back ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab");
            QWidget *first = nullptr;
            for (int i = 0; i < 80; ++i) {
                QWidget *from = QApplication::focusWidget();
                WindowClicks::key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget *now = QApplication::focusWidget();
                if (!now || !within(now)) {
                    faults << QStringLiteral("%1: %2 from %3 leaves it, onto %4").arg(here, keyLabel, describe(from), describe(now));
                    return faults;
                }
                if (now == first)
                    break;
                if (!first)
                    first = now;
            }
        }
        return faults;
    }

    // After a click that left the page where it was, the focus is somewhere (a tap takes it off a
    // field only: focusedBefore), and one Tab puts it on a Tab stop of the page (or of the shell's
    // tabs beside it) a user sees and hears.
    QStringList focusUsableAfterClick(const QString &where, const QString &what, QWidget *focusedBefore) {
        const QPointer<QWidget> from = QApplication::focusWidget();
        if (!from && !isField(focusedBefore))
            return {QStringLiteral("%1: a click on %2 leaves the focus nowhere (it was on %3)").arg(where, what, describe(focusedBefore))};
        QStringList faults;
        const ScrollPositions scrolled = scrollPositions();
        // Where the click put it, the keys work: a Tab stop, a field, something heard as a
        // control, an area the arrows scroll or text the mouse selects; not a container (a
        // dialog's dimming).
        QAccessibleInterface *a = from ? QAccessible::queryAccessibleInterface(from) : nullptr;
        const auto *text = qobject_cast<const QLabel *>(from.data());
        if (from && !(from->focusPolicy() & Qt::TabFocus) && !isField(from) && !qobject_cast<QAbstractScrollArea *>(from.data()) &&
            !(a && isControlRole(a->role())) && !(text && (text->textInteractionFlags() & Qt::TextSelectableByMouse)))
            faults << QStringLiteral("%1: a click on %2 puts the focus on %3, which is no Tab stop and no control")
                          .arg(where, what, describe(from.data()));
        WindowClicks::key(Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QWidget *root = page();
        QString why;
        if (!now)
            why = QStringLiteral("nowhere");
        else if (!(root == now || root->isAncestorOf(now) || (!pageIsModal() && inShellNav(now))))
            why = QStringLiteral("off the page");
        else if (!(now->focusPolicy() & Qt::TabFocus))
            why = QStringLiteral("on no Tab stop");
        else if (accessibleNameOf(now).isEmpty())
            why = QStringLiteral("on a stop with no name");
        else if (LayoutCheck::visibleRect(window(), now).isEmpty()) {
            settle(); // a list moves it onto a row on screen once Qt has told of it
            now = QApplication::focusWidget();
            if (!now || LayoutCheck::visibleRect(window(), now).isEmpty())
                why = QStringLiteral("on a stop that cannot be seen");
        }
        if (!why.isEmpty())
            faults << QStringLiteral("%1: after a click on %2 (the focus on %3) Tab puts the focus %4: %5")
                          .arg(where, what, describe(from.data()), why, describe(now));
        // Back where the click left it, the page scrolled as it was (the Tab scrolled to where it
        // went): the sweep goes on from there, as it did before.
        if (from && from->isVisible() && QApplication::focusWidget() != from)
            from->setFocus(Qt::MouseFocusReason);
        for (const auto &[area, value] : scrolled)
            if (area)
                area->verticalScrollBar()->setValue(value);
        return faults;
    }

    // Whether the page is something over the others that keeps the keyboard: the question over
    // everything, a dialog, sheet or menu route.
    bool pageIsModal() const {
        QWidget *root = page();
        if (qobject_cast<SupportTicketConfirmLayer *>(root))
            return true;
        Navigator *nav = navigator();
        return nav && nav->currentRoute().widget == root && nav->currentRoute().kind != RouteKind::Page;
    }

    // Each control reached by Tab does with Enter or Space what its click did, and keeps the focus.
    // A control the page built anew since (a card row refreshed after its page came back) is
    // checked in the widget of its kind and name that stands in its place.
    QStringList keysDoWhatClicksDo(const QString &where, const QList<Control> &controls, const std::set<QWidget *> &reached,
                                   const WalkVisit &visit) {
        QStringList faults;
        for (const Control &c : controls) {
            QPointer<QWidget> target = liveControl(c);
            if (!target || isField(target) || !(reached.count(target.data()) || mReachedKeys.contains(stopKey(target))))
                continue;
            mouseAway();
            bool did = false;
            const QList<Qt::Key> keys = c.holdsValue ? QList<Qt::Key>{Qt::Key_Right, Qt::Key_Up}
                                                     : QList<Qt::Key>{Qt::Key_Return, Qt::Key_Space};
            for (const Qt::Key key : keys) {
                target = liveControl(c);
                if (!target)
                    break;
                // (A page opened anew may still place its first focus: the key goes to the control.)
                for (int i = 0; i < 3 && target && QApplication::focusWidget() != target; ++i) {
                    target->setFocus(Qt::TabFocusReason);
                    settle();
                }
                if (!target)
                    break;
                Control keyed = c;
                keyed.widget = target;
                const Snapshot before = snapshot();
                const PagesShown pagesBefore = pagesShown();
                const HeardEvents heard;
                WindowClicks::key(key);
                // Enter clicks a button after its pressed look has shown: wait for the click.
                if (auto *button = qobject_cast<QAbstractButton *>(target.data()))
                    WalkApp::runUntil([&] { return !target || !button->isDown(); });
                settle();
                const QRect rect = target ? LayoutCheck::visibleRect(window(), target) : QRect();
                const Snapshot after = snapshot();
                const Reaction r = reactionOf(before, after, target, rect);
                // (The page may have moved on since the click: a control whose click left the page
                // may now ask first, or go a step back within it, as its click would now.)
                did = r.any() && (c.navigated || !r.navigated);
                // Opened from the keyboard: Escape closes it and the focus is back on the opener.
                if (did && r.opened && target)
                    faults << walkOpened(where + QStringLiteral(" by ") + keyName(key), target, c.label, false, {}, false);
                if (did && !r.navigated && !r.opened)
                    faults << turnedPagesHeard(where, keyed, key, pagesBefore, heard.heard());
                if (did && !r.navigated && !r.opened && target && target->isVisible() && target->isEnabled()) {
                    QWidget *now = QApplication::focusWidget();
                    if (!now)
                        faults << QStringLiteral("%1: %2 loses the focus on %3").arg(where, c.label, keyName(key));
                    // The focus may follow what the key brought in (the wizard's next step, heard
                    // by its name), never jump to a control that was there before.
                    else if (now != target && !target->isAncestorOf(now) &&
                             !(!wasThere(before, now) && !accessibleNameOf(now).isEmpty()))
                        faults << QStringLiteral("%1: %3 on %2 moves the focus to %4")
                                      .arg(where, c.label, keyName(key), describe(now));
                } else if (did && !r.navigated && !r.opened && (!target || !target->isVisible()) && page() == before.page) {
                    // Built anew by the key: the focus goes to what came in its place, the
                    // control of the same kind and name where there is one.
                    QWidget *now = QApplication::focusWidget();
                    bool onCounterpart = false, counterpart = false;
                    if (!c.name.isEmpty())
                        for (QWidget *w : page()->findChildren<QWidget *>())
                            if (w->isVisible() && kindOf(w) == c.kind && accessibleNameOf(w) == c.name) {
                                counterpart = true;
                                onCounterpart = onCounterpart || (now && (now == w || w->isAncestorOf(now)));
                            }
                    if (!now)
                        faults << QStringLiteral("%1: %2 loses the focus on %3").arg(where, c.label, keyName(key));
                    else if (wasThere(before, now) || accessibleNameOf(now).isEmpty() || (counterpart && !onCounterpart))
                        faults << QStringLiteral("%1: %3 on %2 moves the focus to %4")
                                      .arg(where, c.label, keyName(key), describe(now));
                }
                // (A page opened anew has the control built anew: it is found again by its name.)
                if (r.any())
                    undo(before, visit);
                if (did)
                    break;
            }
            // The chosen one of a choice (or a press whose effect is already there) may do nothing
            // now: then a click now must do nothing either.
            target = liveControl(c);
            if (!did && target) {
                const QString state = spokenState(target);
                if (state == QLatin1String("checked") || state == QLatin1String("selected")) {
                    mouseAway();
                    const Snapshot before = snapshot();
                    const QRect rect = LayoutCheck::visibleRect(window(), target);
                    WindowClicks::clickWidget(window(), target);
                    settle();
                    mouseAway();
                    settle();
                    // (Its own pixels are not compared: the click hides the keyboard's focus ring.)
                    const Reaction r = reactionOf(before, snapshot(), target, rect);
                    did = !r.navigated && !r.opened && !r.changed;
                    if (r.any())
                        undo(before, visit);
                }
            }
            if (!did)
                faults << QStringLiteral("%1: neither Enter nor Space on %2 does what its click does").arg(where, c.label);
        }
        return faults;
    }

    // The page each page stack of the page shows (the wizard's steps, its body turning to the
    // results), by stack.
    using PagesShown = QList<std::pair<QPointer<QWidget>, QPointer<QWidget>>>;
    PagesShown pagesShown() const {
        PagesShown shown;
        for (QWidget *w : page()->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            if (auto *stack = qobject_cast<QStackedWidget *>(w))
                shown.append({stack, stack->currentWidget()});
            else if (auto *pages = qobject_cast<KitPageStack *>(w))
                shown.append({pages, pages->page(pages->currentIndex())});
        }
        return shown;
    }

    // A key that turns a page in place (the wizard's "Далее" bringing the next step) is heard: a
    // focus or name-change event names something of the page shown now. A tab or an option is
    // heard by the state it says, so only a control without one is held to this.
    QStringList turnedPagesHeard(const QString &where, const Control &c, Qt::Key key, const PagesShown &before,
                                 const QList<HeardEvents::Heard> &heard) const {
        if (!QAccessible::isActive() || !c.widget || !spokenState(c.widget).isEmpty())
            return {};
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.widget);
            a && (a->role() == QAccessible::PageTab || a->role() == QAccessible::RadioButton))
            return {};
        QStringList faults;
        for (const auto &[stack, shownBefore] : before) {
            if (!stack || !stack->isVisible())
                continue;
            QWidget *now = nullptr;
            if (auto *s = qobject_cast<QStackedWidget *>(stack.data()))
                now = s->currentWidget();
            else if (auto *pages = qobject_cast<KitPageStack *>(stack.data()))
                now = pages->page(pages->currentIndex());
            if (!now || now == shownBefore || !now->isVisible() || now->isAncestorOf(c.widget))
                continue;
            bool named = false;
            for (const HeardEvents::Heard &h : heard) {
                QObject *o = h.data();
                named = named || (o && (o == now || (o->isWidgetType() && now->isAncestorOf(static_cast<QWidget *>(o)))));
            }
            if (!named)
                faults << QStringLiteral("%1: %2 on %3 turns %4 to %5, and a screen reader hears nothing of it")
                              .arg(where, keyName(key), c.label, describe(stack.data()), describe(now));
        }
        return faults;
    }

    // A Tab stop's kind and name: what a widget built anew in its place shares with it.
    static QString stopKey(QWidget *w) { return kindOf(w) + QLatin1Char('|') + accessibleNameOf(w); }

    // The control as the page shows it now: its widget, else one of its kind and name the page
    // built in its place; nullptr when neither shows.
    QWidget *liveControl(const Control &c) const {
        if (c.widget && c.widget->isVisible())
            return c.widget;
        if (c.name.isEmpty())
            return nullptr;
        for (QWidget *w : page()->findChildren<QWidget *>())
            if (w != c.widget && w->isVisible() && kindOf(w) == c.kind && accessibleNameOf(w) == c.name)
                return w;
        return nullptr;
    }

    // Checks the focus events since the last call: the last names the focused widget, none another.
    void checkFocusEvents(const QString &where, const QString &after, QStringList &faults) {
        const QList<ControlSweep::FocusEvent> events = focusEvents.take();
        QWidget *now = QApplication::focusWidget();
        const auto names = [now](const ControlSweep::FocusEvent &e) {
            return e.object == now || (e.object && e.object->isWidgetType() && static_cast<QWidget *>(e.object.data())->focusProxy() == now) ||
                   (!e.object && e.container == now && e.itemFocused);
        };
        if (events.isEmpty()) {
            if (now != mLastFocus)
                faults << QStringLiteral("%1: %2 gives %3 the focus with no focus event").arg(where, after, describe(now));
        } else {
            if (!names(events.last()))
                faults << QStringLiteral("%1: %2 the last focus event names %3 '%4', the focus is on %5")
                              .arg(where, after, describe(events.last().object.data()), events.last().name, describe(now));
            for (const ControlSweep::FocusEvent &e : events)
                if (!names(e) && e.object != events.last().object)
                    faults << QStringLiteral("%1: %2 a stray focus event names %3 '%4'")
                                  .arg(where, after, describe(e.object.data()), e.name);
        }
        mLastFocus = now;
    }

    // Tabs round the page from its top; the faults found, each prefixed with where. expected: the
    // widgets Tab must reach; reached gets every stop.
    QStringList walk(const QString &where, const QList<QPointer<QWidget>> &expected, int maxTabs = kMaxTabs,
                     std::set<QWidget *> *reachedOut = nullptr) {
        settle();
        std::set<QWidget *> reached;
        // A row of a list may be built anew as the list scrolls under the walk: one gone is
        // reached when a stop of its kind and name is.
        const auto keyOf = [](QWidget *w) { return kindOf(w) + QLatin1Char('|') + accessibleNameOf(w); };
        QStringList expectedKeys, expectedLabels;
        for (const QPointer<QWidget> &w : expected) {
            expectedKeys << (w ? keyOf(w) : QString());
            expectedLabels << describe(w.data());
        }
        QSet<QString> reachedKeys;
        const auto isReached = [&](qsizetype j) {
            const QPointer<QWidget> &w = expected[j];
            return w ? reached.count(w.data()) > 0 : expectedKeys[j].isEmpty() || reachedKeys.contains(expectedKeys[j]);
        };
        QStringList faults;
        focusEvents.take();
        mLastFocus = QApplication::focusWidget();
        QWidget *start = QApplication::focusWidget();
        bool listKeysTried = false;
        std::set<QWidget *> arrowGroupsTried;
        QWidget *firstStop = nullptr;
        for (int i = 0; i < maxTabs; ++i) {
            QWidget *from = QApplication::focusWidget();
            const WebContent::TabWatch web = WebContent::watchTab(from);
            WindowClicks::key(Qt::Key_Tab);
            if (!WebContent::awaitTab(web))
                faults << QStringLiteral("%1: Tab in the web content of %2 goes nowhere").arg(where, describe(from));
            QWidget *now = QApplication::focusWidget();
            if (!now) {
                faults << QStringLiteral("%1: Tab from %2 leaves the focus nowhere").arg(where, describe(from));
                break;
            }
            checkFocusEvents(where, QStringLiteral("Tab:"), faults);
            if (const QString cut = LayoutCheck::focusRingCut(window()); !cut.isEmpty())
                faults << QStringLiteral("%1: %2").arg(where, cut);
            reachedKeys.insert(keyOf(now));
            if (reached.insert(now).second) {
                if (accessibleNameOf(now).isEmpty())
                    faults << QStringLiteral("%1: %2 has no name").arg(where, describe(now));
                QWidget *inTree = WebContent::viewOf(now) ? WebContent::viewOf(now) : now;
                if (const QString why = AccessibleTree::whyUnreached(inTree); !why.isEmpty())
                    faults << QStringLiteral("%1: %2 is not in the accessibility tree: %3").arg(where, describe(now), why);
                if (LayoutCheck::visibleRect(window(), now).isEmpty()) {
                    settle();
                    if (LayoutCheck::visibleRect(window(), now).isEmpty())
                        faults << QStringLiteral("%1: Tab stops on %2, which cannot be seen").arg(where, describe(now));
                }
            }
            // A tab list or a group of options is one Tab stop: the arrows reach its other members
            // (a tab list's come round; an option group's go to either end).
            KitTabList *tabs = nullptr;
            for (QWidget *p = now->parentWidget(); p && !tabs; p = p->parentWidget())
                tabs = qobject_cast<KitTabList *>(p);
            auto *option = qobject_cast<QAbstractButton *>(now);
            QWidget *options = option && option->autoExclusive() ? option->parentWidget() : nullptr;
            if ((tabs && arrowGroupsTried.insert(tabs).second) || (options && arrowGroupsTried.insert(options).second)) {
                const int members = tabs ? tabs->count() : int(options->findChildren<QAbstractButton *>().size());
                const QList<Qt::Key> keys = tabs ? QList<Qt::Key>(members, Qt::Key_Right)
                                                 : QList<Qt::Key>(members, Qt::Key_Left) + QList<Qt::Key>(members, Qt::Key_Right);
                for (const Qt::Key key : keys) {
                    WindowClicks::key(key);
                    QWidget *member = QApplication::focusWidget();
                    if (!member) {
                        faults << QStringLiteral("%1: an arrow in %2 leaves the focus nowhere").arg(where, describe(now));
                        return faults;
                    }
                    checkFocusEvents(where, QStringLiteral("Arrow:"), faults);
                    reachedKeys.insert(keyOf(member));
                    if (reached.insert(member).second && accessibleNameOf(member).isEmpty())
                        faults << QStringLiteral("%1: %2 has no name").arg(where, describe(member));
                }
                if (tabs && QApplication::focusWidget() != now)
                    faults << QStringLiteral("%1: the arrows do not come round the tab list of %2").arg(where, describe(now));
                now = QApplication::focusWidget();
            }
            // In a list, End and Home move among its rows: each heard once, on the row the ring is on.
            if (!listKeysTried && !isField(now)) {
                LazyList *list = nullptr;
                for (QWidget *p = now->parentWidget(); p && !list; p = p->parentWidget())
                    list = qobject_cast<LazyList *>(p);
                if (list) {
                    listKeysTried = true;
                    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
                        WindowClicks::key(key);
                        if (!QApplication::focusWidget()) {
                            faults << QStringLiteral("%1: %2 in a list leaves the focus nowhere")
                                          .arg(where, key == Qt::Key_End ? QStringLiteral("End") : QStringLiteral("Home"));
                            return faults;
                        }
                        checkFocusEvents(where, key == Qt::Key_End ? QStringLiteral("End:") : QStringLiteral("Home:"), faults);
                    }
                    now = QApplication::focusWidget();
                    reached.insert(now);
                    reachedKeys.insert(keyOf(now));
                    // Home may have moved the focus back past where the round began: a round is
                    // counted from here on.
                    start = firstStop = now;
                    continue;
                }
            }
            // Round once: back where it started, or on the first stop again.
            if ((now == start || now == firstStop) && i > 0)
                break;
            if (!start)
                start = now;
            if (!firstStop)
                firstStop = now;
            bool all = true;
            for (qsizetype j = 0; j < expected.size(); ++j)
                all = all && isReached(j);
            if (all && i > 0 && reached.size() > size_t(expected.size()))
                break;
        }
        for (qsizetype j = 0; j < expected.size(); ++j) {
            const QPointer<QWidget> &w = expected[j];
            if ((w ? w->isVisible() && w->isEnabled() : true) && !isReached(j))
                faults << QStringLiteral("%1: %2 is not reached by Tab").arg(where, expectedLabels[j]);
        }
        if (reachedOut)
            reachedOut->insert(reached.begin(), reached.end());
        mReachedKeys += reachedKeys;
        faults.removeDuplicates();
        return faults;
    }

    // Whether widget lies wholly out of the view of a scroll area that shows: scrolled away, not
    // hidden (Tab brings it into view).
    static bool scrolledOut(QWidget *w) {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(p);
            if (!area || !area->viewport()->isAncestorOf(w))
                continue;
            const QRect inView(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            return area->isVisible() && !inView.intersects(area->viewport()->rect());
        }
        return false;
    }

    // The widgets Tab must reach: the controls found, the like ones of their kinds (those scrolled
    // out of view too: a page walked scrolled to its middle still has its top), the shell's tabs.
    QList<QPointer<QWidget>> expectedStops(const QList<Control> &controls) const {
        QSet<QString> kinds;
        QList<QPointer<QWidget>> out;
        for (const Control &c : controls) {
            kinds.insert(c.kind);
            if (c.widget)
                out << c.widget;
        }
        QWidget *root = page();
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && kinds.contains(kindOf(w)) && !out.contains(w) &&
                (showsItself(w) || (LayoutCheck::visibleRect(window(), w).isEmpty() && scrolledOut(w))))
                out << w;
        for (const QList<QWidget *> &group : groupsOf(controls))
            for (QWidget *m : group)
                if (m->isEnabled() && !out.contains(m) && uncovered(m))
                    out << m;
        for (auto *nav : window()->findChildren<ShellNavBase *>())
            if (nav->isVisible() && showsItself(nav))
                out << nav;
        // Web content is no control, yet the keyboard must reach it (to read and scroll it).
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->inherits("QWebEngineView") && w->isVisible())
                out << (w->focusProxy() ? w->focusProxy() : w);
        return out;
    }

    // Each list of the page that scrolls, scrolled half way and entered by Tab from the stop before
    // its rows and by Shift+Tab from the stop after them: the focus lands on a row in view, and a
    // screen reader hears that row last, not one the list moved past; End and Home among its rows
    // are each heard once, on the row the ring is on.
    QStringList listsEnteredScrolled(const QString &where) {
        QStringList faults;
        QList<QPointer<LazyList>> lists;
        for (LazyList *list : page()->findChildren<LazyList *>())
            if (list->isVisible() && list->verticalScrollBar()->maximum() > 0 && showsItself(list->viewport()))
                lists << list;
        for (const QPointer<LazyList> &list : std::as_const(lists)) {
            if (!list || !list->isVisible())
                continue;
            const auto inRows = [&list](const QWidget *w) { return w && list && list->viewport()->isAncestorOf(w); };
            // The stops Tab comes into the rows from and goes out of them to, found by Tab.
            QPointer<QWidget> before, after;
            for (int i = 0; i < kMaxTabs && list && !after; ++i) {
                const QPointer<QWidget> from = QApplication::focusWidget();
                WindowClicks::key(Qt::Key_Tab);
                QWidget *now = QApplication::focusWidget();
                if (!now || !from || now == from)
                    break;
                if (inRows(now) && !inRows(from) && !before)
                    before = from;
                else if (before && inRows(from) && !inRows(now))
                    after = now;
            }
            bool keysTried = false;
            for (const auto &[from, key] : {std::pair{before, Qt::Key_Tab}, std::pair{after, Qt::Key_Backtab}}) {
                if (!from || !list || !from->isVisible())
                    continue;
                from->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                settle();
                QScrollBar *bar = list->verticalScrollBar();
                bar->setValue(bar->maximum() / 2);
                settle();
                const QString here = QStringLiteral("%1, %2 scrolled half way").arg(where, describe(list.data()));
                const QString keyed = key == Qt::Key_Tab ? QStringLiteral("Tab into it:") : QStringLiteral("Shift+Tab into it:");
                focusEvents.take();
                mLastFocus = QApplication::focusWidget();
                WindowClicks::key(key);
                QWidget *now = QApplication::focusWidget();
                if (!now) {
                    faults << QStringLiteral("%1: %2 leaves the focus nowhere").arg(here, keyed);
                    continue;
                }
                checkFocusEvents(here, keyed, faults);
                if (!inRows(now))
                    continue;
                if (LayoutCheck::visibleRect(window(), now).isEmpty()) {
                    settle();
                    if (LayoutCheck::visibleRect(window(), now).isEmpty())
                        faults << QStringLiteral("%1: %2 stops on %3, which cannot be seen").arg(here, keyed, describe(now));
                }
                for (const Qt::Key listKey : {Qt::Key_End, Qt::Key_Home}) {
                    if (keysTried)
                        break;
                    const QString name = listKey == Qt::Key_End ? QStringLiteral("End") : QStringLiteral("Home");
                    WindowClicks::key(listKey);
                    if (!QApplication::focusWidget()) {
                        faults << QStringLiteral("%1: %2 leaves the focus nowhere").arg(here, name);
                        break;
                    }
                    checkFocusEvents(here, name + QLatin1Char(':'), faults);
                }
                keysTried = true;
            }
            if (list)
                list->verticalScrollBar()->setValue(0);
            settle();
        }
        return faults;
    }

    // Whether nothing covers widget at its centre: what a press there meets is it, a part of it,
    // or something it lies in (a widget that lets presses through is still seen).
    bool uncovered(QWidget *w) const {
        const QRect seen = LayoutCheck::visibleRect(window(), w);
        QWidget *hit = seen.isEmpty() ? nullptr : WindowClicks::hitTest(window(), seen.center());
        return hit && (hit == w || w->isAncestorOf(hit) || hit->isAncestorOf(w));
    }

    // The groups of the page's controls: like widgets (one kind) side by side under one parent,
    // one of which the sweep found a control (the chips of a sort order, a row of pills or
    // tabs). Each member is a control too: the chosen one of a set of choices changes nothing
    // when pressed again, so its own press never shows it is one.
    // byClass: one class makes a group whatever each member's own name (a switcher's pills are
    // named apart); else one kind, the name included.
    QList<QList<QWidget *>> groupsOf(const QList<Control> &controls, bool byClass = false) const {
        QList<QList<QWidget *>> groups;
        QSet<const QWidget *> parents;
        for (const Control &c : controls) {
            QWidget *w = liveControl(c);
            QWidget *parent = w ? w->parentWidget() : nullptr;
            if (!parent || parents.contains(parent))
                continue;
            parents.insert(parent);
            QList<QWidget *> members;
            for (QWidget *m : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (m->isVisible() && (byClass ? m->metaObject() == w->metaObject() : kindOf(m) == c.kind) &&
                    !LayoutCheck::visibleRect(window(), m).isEmpty())
                    members << m;
            if (members.size() > 1)
                groups << members;
        }
        return groups;
    }

    // The choices among the members of the controls' groups the sweep did not find (the one
    // chosen while it swept changed nothing): keyed too, since once another is chosen each does
    // what its siblings do. (Other members were left unpressed as more of a kind.)
    static bool isChoice(QWidget *w) {
        const QAccessible::State s = accessibleState(w);
        return s.checkable || s.selectable;
    }
    QList<Control> groupMembersBesides(const QList<Control> &controls) const {
        QList<Control> more;
        for (const QList<QWidget *> &group : groupsOf(controls, true))
            for (QWidget *m : group)
                if (m->isEnabled() && isChoice(m) &&
                    std::none_of(controls.cbegin(), controls.cend(), [m](const Control &c) { return c.widget == m; }))
                    more << Control{m, kindOf(m), describe(m), false, false, false, accessibleNameOf(m)};
        return more;
    }

    // In a group whose members say a state (checked, selected or expanded), each says one.
    QStringList groupStateFaults(const QString &where, const QList<Control> &controls) const {
        QStringList faults;
        for (const QList<QWidget *> &group : groupsOf(controls)) {
            QString said;
            for (QWidget *m : group)
                if (said.isEmpty())
                    said = spokenState(m);
            if (said.isEmpty())
                continue;
            for (QWidget *m : group)
                if (spokenState(m).isEmpty())
                    faults << QStringLiteral("%1: %2 says no state, though the others of its group do (%3)")
                                  .arg(where, describe(m), said);
        }
        return faults;
    }

    // Scrolls every scroll area of the page to its end; false when none could scroll. settleFirst:
    // the window settles before each look at the bars, else only after a scroll.
    bool scrollToEnd(bool settleFirst = true) {
        bool moved = false;
        for (int round = 0; round < 5; ++round) {
            bool movedNow = false;
            for (auto *area : page()->findChildren<QAbstractScrollArea *>()) {
                QScrollBar *bar = area->verticalScrollBar();
                if (!area->isVisible() || !bar || bar->value() >= bar->maximum())
                    continue;
                bar->setValue(bar->maximum());
                movedNow = true;
            }
            if (settleFirst || movedNow)
                settle();
            moved = moved || movedNow;
            if (!movedNow)
                break;
        }
        return moved;
    }

    // The whole check of one page: pressed, Tabbed and keyed as it shows, then scrolled to its end.
    QStringList visitPage(const WalkVisit &visit) {
        QStringList faults;
        QSet<QString> done;
        QHash<QString, int> kinds;
        mReachedKeys.clear();
        if (qobject_cast<SupportTicketConfirmLayer *>(page()) && !announcedAsDialog())
            faults << visit.label + QStringLiteral(": not announced as a dialog with its title");
        QList<Control> controls = sweep(visit.label, visit, faults, done, kinds);
        std::set<QWidget *> reached;
        faults << walk(visit.label, expectedStops(controls), kMaxTabs, &reached);
        if (pageIsModal())
            faults << tabStaysInside(visit.label, {page()});
        faults << groupStateFaults(visit.label, controls);
        faults << keysDoWhatClicksDo(visit.label, controls, reached, visit);
        if (scrollToEnd()) {
            const QString where = visit.label + QStringLiteral(" scrolled to its end");
            QList<Control> more = sweep(where, visit, faults, done, kinds, true);
            scrollToEnd();
            // From here Tab still reaches every control of the page, those above too.
            QList<QPointer<QWidget>> expected = expectedStops(controls + more);
            faults << walk(where, expected, kMaxTabs, &reached);
            faults << groupStateFaults(where, more);
            faults << keysDoWhatClicksDo(where, more, reached, visit);
        }
        faults << listsEnteredScrolled(visit.label);
        // Last, since choosing another member changes the page the checks above read.
        faults << keysDoWhatClicksDo(visit.label, groupMembersBesides(controls), reached, visit);
        faults.removeDuplicates();
        return faults;
    }

    // A press that opened a page the walk does not visit: every page a user reaches is walked,
    // whether pushed over the page or put in its place (a menu's entry, a link that closes the
    // pages over the shell first).
    QStringList unwalkedPage(const QString &where, const QString &label, const Snapshot &before) const {
        Navigator *nav = navigator();
        if (!nav)
            return {};
        const NavRoute top = nav->currentRoute();
        if (!top.widget || top.widget == before.route || top.widget->isAncestorOf(app.shell()))
            return {};
        if (top.kind != RouteKind::Page || RouteTable::contains(top.name))
            return {};
        for (const PressedPage &p : pressedPages())
            if (top.name == QLatin1String(p.route))
                return {};
        if (mVisitedRoutes.contains(top.name))
            return {};
        return {QStringLiteral("%1: a press on %2 opens the page '%3' (%4), which the walk does not visit")
                    .arg(where, label, top.name, describe(top.widget.data()))};
    }

    // Opens a page of pressedPages() as a user does: its tab, then each opener pressed.
    bool openByPresses(const PressedPage &p) {
        if (!app.showTab(p.tab))
            return false;
        settle();
        for (const QString &name : p.openers)
            if (!WalkApp::runUntil([&] {
                    QWidget *opener = visibleNamed(name);
                    return opener && opener->isEnabled() && WindowClicks::revealAndClick(window(), opener);
                }))
                return false;
        const bool opened = WalkApp::runUntil([&] {
            Navigator *nav = navigator();
            return nav && nav->currentRoute().name == QLatin1String(p.route);
        });
        settle();
        return opened;
    }

    // The pages this shard walks: the routes and tabs, then the states no route names.
    QList<WalkVisit> allVisits() {
        // The licence's web page from the fake backend, not from the internet.
        backend.route("GET", "/eula", [](const FakeRequest &) {
            return FakeResponse::text(QStringLiteral("<html><body><h1>Лицензионное соглашение</h1><p>Текст соглашения.</p></body></html>"),
                                      200, "text/html; charset=utf-8");
        });
        AppleEulaWebViewScreen::setUrlForTesting(QUrl(backend.baseUrl() + QStringLiteral("/eula")));
        // A press on "Google" opens the browser and the wait dialog, whose Escape cancels.
        app.useDesktopGoogleSignIn();
        QList<WalkVisit> visits = app.sampleRouteVisits();
        if (visits.isEmpty())
            return visits;
        const auto [standard, premium] = app.sampleProviders();
        // Filled again after each press (a remove badge empties it): its keys are tried on it filled.
        const auto fill = [this, s = *standard, p = *premium] {
            ComparisonController *comparison = ComparisonScope::maybeOf(app.shell());
            if (!comparison)
                return false;
            comparison->addProvider(s);
            comparison->addProvider(p);
            comparison->addTariff(ComparisonTariffEntry(s, s.tariffs.first()));
            comparison->addTariff(ComparisonTariffEntry(p, p.tariffs.first()));
            return true;
        };
        visits << WalkVisit{QStringLiteral("comparison filled"),
                            [this, fill] {
                                if (!fill())
                                    return false;
                                app.shell()->selectTab(1);
                                return app.shell()->selectedTab() == 1;
                            },
                            [] {}, [fill] { fill(); }};
        for (int step = 1; step < 5; ++step)
            visits << WalkVisit{QStringLiteral("picker wizard step %1").arg(step + 1),
                                [this, step] {
                                    if (!app.openRoute(CatalogRoutes::kPickerWizard.name(), std::any()))
                                        return false;
                                    auto *wizard = window()->findChild<VpnPickerWizardScreen *>();
                                    // Each click waits for what it needs (the row or button drawn
                                    // where it is clicked, "Далее" enabled) and for the next step.
                                    for (int s = 0; wizard && s < step; ++s) {
                                        if (const QList<PickerOptionRow *> rows = wizard->optionRows(s); !rows.isEmpty()) {
                                            const QPointer<PickerOptionRow> row = rows.first();
                                            if (!WalkApp::runUntil([&] {
                                                    return row && (row->isSelected() || WindowClicks::revealAndClick(window(), row)) &&
                                                           row->isSelected();
                                                }))
                                                return false;
                                        }
                                        if (!WalkApp::runUntil([&] {
                                                return wizard->model().step() > s ||
                                                       (wizard->primaryButton()->isEnabled() &&
                                                        WindowClicks::revealAndClick(window(), wizard->primaryButton()) &&
                                                        wizard->model().step() > s);
                                            }))
                                            return false;
                                        settle();
                                    }
                                    return wizard && wizard->model().step() == step && wizard->pages()->currentIndex() == step;
                                },
                                [this] { app.closeRoute(); }};
        visits << WalkVisit{QStringLiteral("ticket question"),
                            [this, id = standard->id] { return app.showTicketQuestion(id); },
                            [this] { app.putOffTicketQuestion(); }};
        // The filters tab tapped again shows the ratings in its place.
        visits << WalkVisit{QStringLiteral("tab 4 tapped again (ratings)"),
                            [this] {
                                app.shell()->selectTab(4);
                                if (app.shell()->filtersExtended())
                                    app.shell()->selectTab(4);
                                return app.shell()->selectedTab() == 4 && !app.shell()->filtersExtended();
                            },
                            [] {}};
        // The QR page's picture picker is the platform's file dialog, a window of its own: each
        // press is answered "cancelled", as a user closing it would.
        const auto cancelPicker = [] {
            const QString picker = QString::fromLatin1(VpnQrScanScreen::kImagePicker);
            if (ModalAnswers::pendingAnswerCount(picker) == 0)
                ModalAnswers::setNextAnswer(picker, QVariant());
        };
        for (const PressedPage &p : pressedPages()) {
            if (p.signedIn)
                continue;
            const bool qr = p.route == QLatin1String("vpn_qr_scan");
            visits << WalkVisit{QString::fromLatin1(p.route),
                                [this, p, qr, cancelPicker] {
                                    if (qr)
                                        cancelPicker();
                                    return openByPresses(p);
                                },
                                [this] { app.closeRoute(); }, qr ? std::function<void()>(cancelPicker) : nullptr};
            // The QR page also on a machine without a camera: what it says in the camera's place.
            if (qr)
                visits << WalkVisit{QStringLiteral("vpn_qr_scan without a camera"),
                                    [this, p, cancelPicker] {
                                        cancelPicker();
                                        FakeCameraScanner::installed().permission = CameraPermission::unsupported;
                                        return openByPresses(p) && visibleNamed(QStringLiteral("vpnQrNoCamera"));
                                    },
                                    [this] {
                                        app.closeRoute();
                                        FakeCameraScanner::installed().permission = CameraPermission::granted;
                                    },
                                    cancelPicker};
        }
        // Last, since a walk signed in stays so: the pages of a signed-in user with orders.
        visits << signedInVisits(app, backend);
        for (const PressedPage &p : pressedPages())
            if (p.signedIn)
                visits << WalkVisit{QString::fromLatin1(p.route), [this, p] { return app.ensureSignedIn() && openByPresses(p); },
                                    [this] { app.closeRoute(); }};
        for (const WalkVisit &v : std::as_const(visits))
            if (!v.route.isEmpty())
                mVisitedRoutes.insert(v.route);
        return visits;
    }

    // States whose controls are those of a page walked already, shown for the contrast of what
    // they add: the editor once "Импорт" refused its text (the template names no server), the
    // reason above it.
    QList<WalkVisit> textStates() {
        QList<WalkVisit> visits;
        for (const PressedPage &p : pressedPages())
            if (p.route == QLatin1String("vpn_config_editor"))
                visits << WalkVisit{QStringLiteral("vpn_config_editor import refused"),
                                    [this, p] {
                                        QWidget *import = nullptr;
                                        return openByPresses(p) && (import = visibleNamed(QStringLiteral("vpnEditorImport"))) &&
                                               WindowClicks::clickWidget(window(), import) &&
                                               WalkApp::runUntil([this] { return visibleNamed(QStringLiteral("vpnEditorError")); });
                                    },
                                    [this] { app.closeRoute(); }};
        return visits;
    }

    FakeBackend backend;
    TempXdg xdg;
    WalkApp app{backend};
    ControlSweep::FocusEvents focusEvents;
    QSet<const QWidget *> mNoise;
    QPointer<QWidget> mLastFocus;
    // The kind and name of every Tab stop of the page walked now (see stopKey).
    QSet<QString> mReachedKeys;
    // The routes of the pages the visits open by presses (unwalkedPage).
    QSet<QString> mVisitedRoutes;
};

class KeyboardWalkShard : public KeyboardWalkTest, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(KeyboardWalkShard, EveryControlAMousePressesTheKeyboardReachesAndAScreenReaderHears) {
    ASSERT_TRUE(app.start(kWidth, kHeight));
    const QList<WalkVisit> visits = allVisits();
    ASSERT_FALSE(visits.isEmpty()) << "the sample catalogue did not load";

    QStringList faults;
    for (qsizetype i = GetParam(); i < visits.size(); i += kShards) {
        const WalkVisit &visit = visits[i];
        if (const QString only = qEnvironmentVariable("PELORA_WALK_ONLY"); !only.isEmpty() && !visit.label.contains(only))
            continue;
        QElapsedTimer took;
        took.start();
        if (!visit.open()) {
            faults << visit.label + QStringLiteral(": did not open");
            visit.close();
            continue;
        }
        faults << visitPage(visit);
        visit.close();
        qInfo("walk: %s took %lld ms", qPrintable(visit.label), took.elapsed());
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
}

INSTANTIATE_TEST_SUITE_P(Pages, KeyboardWalkShard, ::testing::Range(0, kShards));

// Every page in both themes, both looks of the provider and tariff pages among them: each text
// measured against what is drawn behind it, as shown and scrolled to its end.
TEST_F(KeyboardWalkTest, EveryTextOfEveryPageStandsOutInBothThemes) {
    ASSERT_TRUE(app.start(kWidth, kHeight));
    const QList<WalkVisit> visits = allVisits() + textStates();
    ASSERT_FALSE(visits.isEmpty()) << "the sample catalogue did not load";
    QStringList faults;
    for (const WalkVisit &visit : visits) {
        if (const QString only = qEnvironmentVariable("PELORA_WALK_ONLY"); !only.isEmpty() && !visit.label.contains(only))
            continue;
        if (!visit.open()) {
            faults << visit.label + QStringLiteral(": did not open");
            visit.close();
            continue;
        }
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            if (AppThemeScope *scope = AppThemeScope::maybeOf(app.shell()))
                scope->themeMode().setValue(mode);
            const QString where = visit.label + (mode == ThemeMode::Dark ? QStringLiteral(" dark") : QStringLiteral(" light"));
            for (int scrolled = 0; scrolled < 2; ++scrolled) {
                if (scrolled && !scrollToEnd())
                    break;
                settle();
                for (const QString &f : ControlSweep::contrastFaults(window(), window()->grab().toImage()))
                    faults << where + (scrolled ? QStringLiteral(" scrolled: ") : QStringLiteral(": ")) + f;
            }
            for (auto *area : page()->findChildren<QAbstractScrollArea *>())
                area->verticalScrollBar()->setValue(0);
        }
        visit.close();
    }
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
}

// The measure itself: dark text on white passes, a light grey fails, antialiased edges and a
// stray pixel of another colour do not decide.
TEST(PixelContrast, MeasuresTheTextNotItsEdges) {
    struct Case {
        const char *what;
        QColor ink;
        QColor ground;
        double low, high;
    };
    const Case cases[] = {
        {"black on white", Qt::black, Qt::white, 19.0, 21.1},
        {"a light grey on white", QColor(0xb0, 0xb0, 0xb0), Qt::white, 1.9, 2.3},
        {"white on a mid blue", Qt::white, QColor(0x3b, 0x6e, 0xd8), 4.3, 5.2},
    };
    for (const Case &c : cases) {
        QImage image(160, 40, QImage::Format_ARGB32);
        image.fill(c.ground);
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(c.ink);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Безлимит за 219 ₽"));
        p.end();
        image.setPixel(2, 2, qRgb(255, 0, 0));
        const double ratio = ControlSweep::drawnContrast(image, image.rect());
        EXPECT_GE(ratio, c.low) << c.what;
        EXPECT_LE(ratio, c.high) << c.what;
    }
}

// A chip cut by the edge of a row that scrolls sideways is measured only while most of its text
// shows: cut to its left end it shows its frame (which measured 1.2:1 against its fill), not its
// words. A faint label shown whole or for the most part is still found.
TEST(PixelContrast, AChipCutToItsFrameByAStripsEdgeIsNotRead) {
    struct Case {
        const char *what;
        bool faint;
        int shown; // px of the chip inside the strip
        bool fault;
    };
    const Case cases[] = {
        {"readable, its left end shown", false, 12, false},
        {"faint, its left end shown", true, 12, false},
        {"faint, shown whole", true, 200, true},
        {"faint, most of it shown", true, 60, true},
    };
    for (const ThemeMode mode : kBothThemes)
        for (const Case &c : cases) {
            ThemedHost host(mode);
            host.window.setAutoFillBackground(true);
            QPalette ground = host.window.palette();
            ground.setColor(QPalette::Window, host.palette().background);
            host.window.setPalette(ground);
            auto *strip = new KitHorizontalStrip(8, &host.window);
            const KitTintChip::Look faint{KitColor::Border, KitColor::Surface, 1, KitColor::Border, 1, 400};
            auto *chip = new KitTintChip(QStringLiteral("Multi-hop"), c.faint ? faint : KitTintChip::Look{}, 13, 28);
            chip->setFocusPolicy(Qt::NoFocus); // no focus ring drawn over its edge
            strip->addWidget(chip);
            strip->setGeometry(10, 10, std::min(c.shown, chip->sizeHint().width()), 28);
            host.show();
            const QStringList faults = ControlSweep::contrastFaults(&host.window, host.window.grab().toImage());
            EXPECT_EQ(!faults.filter(QStringLiteral("KitTintChip")).isEmpty(), c.fault)
                << ThemedHost::name(mode) << ", " << c.what << ": " << qPrintable(faults.join(QStringLiteral("; ")));
        }
}

TEST_F(KeyboardWalkTest, SignedInTheSupportConversationAndTheSubscriptionsPageAreReachedAndNamed) {
    ASSERT_TRUE(app.start(kWidth, kHeight));
    // An account offer put off, if one came (the profile's form signs in below).
    app.dismissStartOffer();
    ASSERT_TRUE(app.signInThroughProfile());
    QStringList faults;

    // A conversation of the sample account: its messages, the photo and send buttons.
    ASSERT_TRUE(app.clickTab(0));
    QWidget *card = nullptr;
    ASSERT_TRUE(WalkApp::runUntil([&] {
        card = visibleNamed(QStringLiteral("supportTicketHubCard"));
        return card && WindowClicks::clickWidget(window(), card);
    })) << "no conversation to open";
    ASSERT_TRUE(WalkApp::runUntil([&] {
        auto *screen = window()->findChild<SupportChatScreen *>();
        return screen && screen->model()->view() == SupportChatModel::View::Conversation &&
               !screen->model()->messages().isEmpty() && visibleNamed(QStringLiteral("chatSendButton"));
    })) << "the conversation did not open";
    const WalkVisit stay{QString(), [] { return true; }, [] {}};
    {
        QSet<QString> done;
        QHash<QString, int> kinds;
        const QString where = QStringLiteral("support conversation");
        faults << walk(where, expectedStops(sweep(where, stay, faults, done, kinds)));
    }

    // The photo's access dialog answered with the keyboard: Enter on its "Продолжить"; the
    // picker cancelled, the focus is back on the photo button.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatImageSourceSheet), int(ChatImageSource::Gallery));
    ModalAnswers::setNextAnswer(QString::fromLatin1(kChatGalleryPicker), QVariant());
    QWidget *photo = visibleNamed(QStringLiteral("supportPhotoButton"));
    ASSERT_NE(photo, nullptr);
    photo->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    QWidget *proceed = nullptr;
    ASSERT_TRUE(WalkApp::runUntil([&] { return (proceed = visibleNamed(QStringLiteral("confirmDialogConfirm"))); }))
        << "the access dialog did not open";
    for (int i = 0; i < 5 && QApplication::focusWidget() != proceed; ++i)
        WindowClicks::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), proceed) << "Tab does not reach Продолжить";
    WindowClicks::key(Qt::Key_Return);
    EXPECT_TRUE(WalkApp::runUntil([&] { return ModalAnswers::wasRequested(QString::fromLatin1(kChatGalleryPicker)); }))
        << "Enter did not press Продолжить";
    EXPECT_TRUE(WalkApp::runUntil([&] { return QApplication::focusWidget() == photo; }))
        << "the focus is on " << qPrintable(describe(QApplication::focusWidget()));

    // "Мои подписки" with the account's orders.
    ASSERT_TRUE(app.openRoute(ProfileRoutes::kMySubscriptionsHub.name(), std::any()));
    // Every order's details in: the cards are not built again under the walk.
    ASSERT_TRUE(WalkApp::runUntil([&] {
        auto *hub = window()->findChild<MySubscriptionsHubScreen *>();
        if (!hub || hub->model().loading() || hub->model().orders().isEmpty() || !visibleNamed(QStringLiteral("hubOrderCard")))
            return false;
        for (const TariffProposalRequestItem &order : hub->model().orders())
            if (!hub->model().hasDetails(order.id) || hub->model().isFetching(order.id))
                return false;
        return true;
    })) << "the orders did not show";
    const WalkVisit hubVisit{QStringLiteral("my subscriptions"),
                             [this] { return app.openRoute(ProfileRoutes::kMySubscriptionsHub.name(), std::any()); },
                             [this] { app.closeRoute(); }};
    faults << visitPage(hubVisit);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
}
