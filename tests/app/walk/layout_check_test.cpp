// Every named route of the App (the main shell tab by tab, a standard and a premium provider and
// tariff) and the sign-in page's in-page states laid out at 500, 750 and 1100 px in both themes, against the sample backend: nothing a
// person reads or presses is cut, covered or out of reach (LayoutCheck).

#include "app/walk/walk_app.h"
#include "layout_check.h"
#include "window_clicks.h"

#include "accounts/screens/auth_screen.h"
#include "accounts/screens/recovery_screen.h"
#include "accounts/widgets/auth_widgets.h"
#include "catalog/catalog_controller.h"
#include "deeplink/catalog_deep_link_resolver.h"
#include "catalog/catalog_link_routes.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "reviews/reviews_routes.h"
#include "shell/screens/main_shell.h"
#include "navigation/shell_routes.h"
#include "shell/widgets/shell_navigation_rail.h"
#include "support/screens/support_hub_body.h"
#include "support/widgets/support_hub_views.h"
#include "theme/app_theme_scope.h"
#include "utils/detach.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/route_table.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <any>
#include <functional>

namespace {

Q_LOGGING_CATEGORY(lcWalk, "walk")

class LayoutCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString()); }

    QMainWindow *window() const { return app.window(); }

    // The faults of the window after it settled at width in mode, each line prefixed with where.
    QStringList checkAt(const QString &where, int width, ThemeMode mode) {
        if (AppThemeScope *scope = AppThemeScope::maybeOf(app.shell()))
            scope->themeMode().setValue(mode);
        window()->resize(width, kHeight);
        // Layouts, slides and lazy rows settle over a few frames, more of them on a busy machine:
        // what is found is looked at again until it stays for a few seconds, as a real fault does.
        QStringList found;
        QElapsedTimer looking;
        looking.start();
        do {
            WalkApp::settle(350);
            found = LayoutCheck::faults(window());
        } while (!found.isEmpty() && looking.elapsed() < 5000);
        QStringList out;
        const QString prefix = QStringLiteral("%1 @%2 %3: ").arg(where).arg(width).arg(mode == ThemeMode::Dark ? "dark" : "light");
        for (const QString &fault : std::as_const(found))
            out << prefix + fault;
        return out;
    }

    static constexpr int kHeight = 820;
    FakeBackend backend;
    TempXdg xdg;
    WalkApp app{backend};
};

} // namespace

TEST_F(LayoutCheckTest, EveryRouteAtThreeWidthsInBothThemes) {
    ASSERT_TRUE(app.start(1100, kHeight));
    QList<WalkVisit> visits = app.sampleRouteVisits();
    ASSERT_FALSE(visits.isEmpty()) << "the sample catalogue did not load";

    // In-page states no route names: the registration's verify step and the recovery page's
    // "Письмо отправлено".
    std::optional<QCoro::Task<std::optional<bool>>> auth;
    visits << WalkVisit{QStringLiteral("sign-in verify step"),
                    [this, &auth] {
                        Navigator *nav = Navigator::maybeOf(app.shell(), true);
                        const int before = nav ? nav->depth() : 0;
                        auth = AuthScreen::open(app.shell(), AuthScreenMode::register_);
                        auto *screen = nav && WalkApp::runUntil([&] { return nav->depth() > before; })
                                           ? qobject_cast<AuthScreen *>(nav->currentRoute().widget.data())
                                           : nullptr;
                        if (!screen)
                            return false;
                        const auto type = [screen](const char *name, const QString &text) {
                            if (auto *field = screen->findChild<AuthField *>(QString::fromLatin1(name)))
                                QTest::keyClicks(field->lineEdit(), text);
                        };
                        type("authEmailField", QStringLiteral("walker@example.com"));
                        type("authPasswordField", QStringLiteral("password1"));
                        type("authConfirmField", QStringLiteral("password1"));
                        if (auto *confirm = screen->findChild<AuthField *>(QStringLiteral("authConfirmField")))
                            QTest::keyClick(confirm->lineEdit(), Qt::Key_Return);
                        return WalkApp::runUntil([screen] {
                            QWidget *verify = screen->findChild<QWidget *>(QStringLiteral("authVerifyView"));
                            return verify && verify->isVisibleTo(screen);
                        });
                    },
                    [this, &auth] {
                        app.closeRoute();
                        if (auth)
                            runTask(std::move(*auth));
                    }};
    visits << WalkVisit{QStringLiteral("recovery mail sent"),
                    [this] {
                        Navigator *nav = Navigator::maybeOf(app.shell(), true);
                        if (!nav)
                            return false;
                        const int before = nav->depth();
                        RouteOptions options;
                        options.name = QStringLiteral("recovery");
                        detachTask(lcWalk(), QStringLiteral("recovery page"),
                                   nav->push(new RecoveryScreen(QStringLiteral("anna@example.com")), options));
                        if (!WalkApp::runUntil([&] { return nav->depth() > before; }))
                            return false;
                        WalkApp::settle(350);
                        return WindowClicks::clickText(window(), QStringLiteral("Отправить письмо")) &&
                               WalkApp::runUntil([this] { return WindowClicks::findText(window(), QStringLiteral("Письмо отправлено")); });
                    },
                    [this] { app.closeRoute(); }};

    QStringList faults;
    for (const WalkVisit &visit : std::as_const(visits)) {
        window()->resize(1100, kHeight);
        if (!visit.open()) {
            faults << visit.label + QStringLiteral(": did not open");
            continue;
        }
        for (const int width : {1100, 750, 500})
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
                faults << checkAt(visit.label, width, mode);
        visit.close();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
    app.stop();
}

// The check itself: two texts drawn over each other are a fault; a label's empty rest of its row
// under another text, or two texts side by side, are not.
TEST(LayoutCheckFaults, TextsDrawnOverEachOther) {
    struct Case {
        const char *what;
        QRect second;
        bool overlap;
    };
    const Case cases[] = {
        {"over the first text", QRect(10, 16, 200, 20), true},
        {"beside it, over its empty rest", QRect(150, 10, 100, 20), false},
        {"below it", QRect(10, 40, 200, 20), false},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(300, 100);
        auto *first = new QLabel(QStringLiteral("Стабильные"), &window);
        first->setGeometry(10, 10, 200, 20);
        auto *second = new QLabel(QStringLiteral("Все фишки"), &window);
        second->setGeometry(c.second);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QStringList faults = LayoutCheck::faults(&window);
        EXPECT_EQ(faults.join(QLatin1Char('\n')).contains(QStringLiteral("text overlap")), c.overlap)
            << c.what << ": " << qPrintable(faults.join(QLatin1Char('\n')));
    }
}

// A short text cut with "…" is a fault, whether a kit label cuts it or a widget paints it cut
// itself (named by its accessible name); a long description cut on purpose is not.
TEST(LayoutCheckFaults, ShortTextsCutWithAnEllipsis) {
    // A button that paints its label itself, as the rail's items do.
    class PaintedLabel : public QAbstractButton {
    public:
        explicit PaintedLabel(const QString &text) : mText(text) { setAccessibleName(text); }

    protected:
        void paintEvent(QPaintEvent *) override {
            QPainter p(this);
            p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                       fontMetrics().elidedText(mText, Qt::ElideRight, width()));
        }

    private:
        QString mText;
    };
    struct Case {
        const char *what;
        std::function<QWidget *()> make;
        int width;
        bool fault;
    };
    const QString title = QStringLiteral("Обращение в ThePelora");
    const QString sentence = QStringLiteral("Спор, жалоба или баг приложения: опишите, что случилось, и мы ответим");
    const Case cases[] = {
        {"a kit label's short title, cut", [&] { return new KitElidedLabel(title); }, 60, true},
        {"a kit label's short title, whole", [&] { return new KitElidedLabel(title); }, 280, false},
        {"a kit label's long sentence, cut", [&] { return new KitElidedLabel(sentence); }, 120, false},
        {"a painted short label, cut", [] { return new PaintedLabel(QStringLiteral("Мои подписки")); }, 50, true},
        {"a painted short label, whole", [] { return new PaintedLabel(QStringLiteral("Мои подписки")); }, 200, false},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(300, 60);
        QWidget *widget = c.make();
        widget->setParent(&window);
        widget->setGeometry(10, 10, c.width, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QStringList faults = LayoutCheck::faults(&window);
        EXPECT_EQ(faults.join(QLatin1Char('\n')).contains(QStringLiteral("elided")), c.fault)
            << c.what << ": " << qPrintable(faults.join(QLatin1Char('\n')));
    }
}

// The two labels the desktop widths cut: the subscriptions item of the compact rail and the
// report card's title in the support hub's column (its list is SupportHubBody::kDesktopListWidth
// wide with 16 px margins).
TEST(LayoutCheckFaults, RailSubscriptionsItemAndReportCardShowTheirWholeLabels) {
    QWidget window;
    auto *fab = new SandboxSubscriptionsFab(&window);
    fab->setNavPlacement(ShellNavPlaced::Placement::CompactRail);
    fab->setGeometry(0, 0, ShellNavigationRail::kCompactWidth, fab->sizeHint().height());
    fab->setVisible(true); // whatever the subscriptions say
    auto *card = new PeloraReportHubCard(std::nullopt, &window);
    const int cardWidth = SupportHubBody::kDesktopListWidth - 32;
    card->setGeometry(0, 100, cardWidth, card->heightForWidth(cardWidth) > 0 ? card->heightForWidth(cardWidth)
                                                                                : card->sizeHint().height());
    window.resize(std::max(cardWidth, ShellNavigationRail::kCompactWidth), 100 + card->height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList faults = LayoutCheck::faults(&window);
    EXPECT_FALSE(faults.join(QLatin1Char('\n')).contains(QStringLiteral("elided")))
        << qPrintable(faults.join(QLatin1Char('\n')));
}
