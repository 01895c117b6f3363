// A user without a mouse on every page of the App: each tab of the main shell and each named
// route (the layout check's list, with the same samples) at 1100 px, against the sample backend.
// Tab is pressed from the page's first control until the focus comes round again; every control
// a mouse could press on the page as it first showed (its centre hit-tests to it) must have been
// reached, every stop reached must have a name a screen reader reads, a choice chip must tell
// whether it is chosen, and the focus ring must show whole at every stop.

#include "app/walk/walk_app.h"
#include "accessible_tree.h"
#include "layout_check.h"
#include "window_clicks.h"

#include "catalog/screens/extended_filters_parts.h"
#include "catalog/widgets/catalog_filter_pills.h"
#include "navigation/profile_routes.h"
#include "orders/order_list_models.h"
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "shell/widgets/shell_nav_base.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_chat_model.h"
#include "widgets/kit/controls/kit_chips.h"
#include "support/widgets/chat_attachments.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <set>

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 820;
// Enough for every control of the longest page (a catalogue of sample providers and more).
constexpr int kMaxTabs = 600;

QString describe(const QWidget *w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    for (const QWidget *p = w->parentWidget(); p && w->objectName().isEmpty(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            name += QStringLiteral(" in ") + p->objectName();
            break;
        }
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" '") + b->text() + QLatin1Char('\'');
    return name;
}

// A control a mouse presses and the keyboard should reach (fields are reached, not named here:
// their labels sit beside them).
bool isControl(const QWidget *w) {
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents))
        return false;
    if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const ShellNavBase *>(w) ||
        qobject_cast<const QLineEdit *>(w))
        return true;
    // (A tab list's other tabs are reached with the arrows, not with Tab.)
    return qobject_cast<const Pressable *>(w) && (w->focusPolicy() & Qt::TabFocus);
}

// A part of a row the keyboard stops at as a whole (a row's switch, a tile's check box).
bool partOfAStop(const QWidget *w) {
    if (w->focusPolicy() != Qt::NoFocus)
        return false;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const Pressable *>(p) && p->focusPolicy() != Qt::NoFocus)
            return true;
    return false;
}

// A chip that is chosen or not (a filter, a choice among several), as a sighted user sees.
bool isChoiceChip(const QWidget *w) {
    if (const auto *chip = qobject_cast<const KitChip *>(w))
        return chip->isCheckable();
    return qobject_cast<const FilterChipTile *>(w) || qobject_cast<const FilterPillItem *>(w);
}

// Whether a screen reader hears that state (checked or selected, and whether it is now).
bool tellsItsState(QWidget *w) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a && (a->state().checkable || a->state().selectable);
}

QString accessibleNameOf(QWidget *w) {
    if (auto *nav = qobject_cast<ShellNavBase *>(w))
        return nav->itemLabel(nav->focusedItem());
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

class KeyboardWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString()); }

    QMainWindow *window() const { return app.window(); }
    QWidget *visibleNamed(const QString &name) const {
        for (QWidget *w : window()->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The controls a mouse could press now: visible, enabled, their centre showing themselves.
    QList<QWidget *> pressableNow() const {
        QList<QWidget *> found;
        QWidget *win = window();
        for (QWidget *w : win->findChildren<QWidget *>()) {
            if (!w->isVisible() || !w->isEnabled() || w->window() != win || !isControl(w) || partOfAStop(w))
                continue;
            if (LayoutCheck::visibleRect(win, w).isEmpty())
                continue;
            QWidget *hit = WindowClicks::hitTest(win, WindowClicks::centreOf(win, w));
            if (hit && (hit == w || w->isAncestorOf(hit)))
                found << w;
        }
        return found;
    }

    // Tabs round the page; the faults found, each prefixed with where.
    QStringList walk(const QString &where) {
        app.settleWindow();
        const QList<QWidget *> expected = pressableNow();
        QList<QPointer<QWidget>> tracked;
        for (QWidget *w : expected)
            tracked << w;
        std::set<QWidget *> reached;
        QStringList faults;
        QWidget *start = QApplication::focusWidget();
        for (int i = 0; i < kMaxTabs; ++i) {
            WindowClicks::key(Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (!now)
                break;
            if (const QString cut = LayoutCheck::focusRingCut(window()); !cut.isEmpty())
                faults << QStringLiteral("%1: %2").arg(where, cut);
            // Every stop is read by a name (a field by its label or placeholder), controls or not,
            // and a screen reader walking the window's tree meets it.
            if (reached.insert(now).second) {
                if (accessibleNameOf(now).isEmpty())
                    faults << QStringLiteral("%1: %2 has no name").arg(where, describe(now));
                if (const QString why = AccessibleTree::whyUnreached(now); !why.isEmpty())
                    faults << QStringLiteral("%1: %2 is not in the accessibility tree: %3").arg(where, describe(now), why);
            }
            if (isChoiceChip(now) && !tellsItsState(now))
                faults << QStringLiteral("%1: %2 does not say whether it is chosen").arg(where, describe(now));
            if (now == start && i > 0)
                break;
            if (!start)
                start = now;
            bool all = true;
            for (const QPointer<QWidget> &w : std::as_const(tracked))
                all = all && (!w || reached.count(w.data()));
            if (all && i > 0 && reached.size() > size_t(expected.size()))
                break;
        }
        for (const QPointer<QWidget> &w : std::as_const(tracked))
            if (w && !reached.count(w.data()))
                faults << QStringLiteral("%1: %2 is not reached by Tab").arg(where, describe(w));
        faults.removeDuplicates();
        return faults;
    }

    FakeBackend backend;
    TempXdg xdg;
    WalkApp app{backend};
};

} // namespace

TEST_F(KeyboardWalkTest, TabReachesEveryControlOfEveryPageAndEachHasAName) {
    ASSERT_TRUE(app.start(kWidth, kHeight));
    const QList<WalkVisit> visits = app.sampleRouteVisits();
    ASSERT_FALSE(visits.isEmpty()) << "the sample catalogue did not load";

    QStringList faults;
    for (const WalkVisit &visit : std::as_const(visits)) {
        QElapsedTimer took;
        took.start();
        if (!visit.open()) {
            faults << visit.label + QStringLiteral(": did not open");
            continue;
        }
        faults << walk(visit.label);
        visit.close();
        qInfo("walk: %s took %lld ms", qPrintable(visit.label), took.elapsed());
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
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
    faults << walk(QStringLiteral("support conversation"));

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
        << "the focus is on " << qPrintable(QApplication::focusWidget() ? describe(QApplication::focusWidget()) : QStringLiteral("nothing"));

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
    faults << walk(QStringLiteral("my subscriptions"));
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
}
