// Every named route of the App (the main shell tab by tab, a standard and a premium provider and
// tariff), the sheets and dialogs pages open (the VPN tab's import dialogs and, signed in, the
// profile's sign-out and account deletion and closing a support ticket), the ticket confirmation
// over everything and the sign-in page's in-page states laid out at 500, 750 and 1100 px in both
// themes, against the sample backend: nothing a person reads or presses is cut, covered or out of
// reach (LayoutCheck).

#include "app/walk/walk_app.h"
#include "layout_check.h"
#include "window_clicks.h"
#include "window_quiet.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/auth_gate_sheet.h"
#include "accounts/screens/auth_screen.h"
#include "accounts/screens/recovery_screen.h"
#include "accounts/widgets/auth_widgets.h"
#include "accounts/widgets/forgot_password_sheet.h"
#include "catalog/catalog_controller.h"
#include "deeplink/catalog_deep_link_resolver.h"
#include "fakes/fake_firestore.h"
#include "identity/firebase_bootstrap.h"
#include "catalog/catalog_link_routes.h"
#include "catalog/widgets/provider_countries_sheet.h"
#include "choosing/screens/tariff_compare_picker_sheet.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/widgets/payment_method_sheet.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "orders/widgets/pre_purchase_checklist.h"
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "profile/widgets/danger_zone_card.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "reviews/widgets/review_report_flow.h"
#include "reviews/reviews_routes.h"
#include "shell/screens/main_shell.h"
#include "navigation/shell_routes.h"
#include "shell/widgets/shell_navigation_rail.h"
#include "support/screens/support_hub_body.h"
#include "support/widgets/chat_attachments.h"
#include "support/widgets/support_hub_views.h"
#include "theme/app_theme_scope.h"
#include "utils/detach.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/platform/share_sheet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QPlainTextEdit>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <any>
#include <functional>
#include <memory>
#include <string_view>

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
            app.settleWindow();
            found = LayoutCheck::faults(window());
        } while (!found.isEmpty() && looking.elapsed() < 5000);
        QStringList out;
        const QString prefix = QStringLiteral("%1 @%2 %3: ").arg(where).arg(width).arg(mode == ThemeMode::Dark ? "dark" : "light");
        for (const QString &fault : std::as_const(found))
            out << prefix + fault;
        return out;
    }

    // Opens each visit, checks it at every width in both themes, closes it; all faults at once.
    void walk(const QList<WalkVisit> &visits) {
        QStringList faults;
        for (const WalkVisit &visit : visits) {
            QElapsedTimer took;
            took.start();
            window()->resize(1100, kHeight);
            if (!visit.open()) {
                faults << visit.label + QStringLiteral(": did not open");
                continue;
            }
            for (const int width : {1100, 750, 500})
                for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
                    faults << checkAt(visit.label, width, mode);
            visit.close();
            qInfo("walk: %s took %lld ms", qPrintable(visit.label), took.elapsed());
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join(QLatin1Char('\n')));
        app.stop();
    }

    static constexpr int kSupportTab = 0;
    static constexpr int kVpnTab = 3;
    static constexpr int kProfileTab = 5;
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
    walk(visits);
}

// The sheets and dialogs the pages open, the confirmation over everything and the in-page states
// no route names, at the same widths and themes.
TEST_F(LayoutCheckTest, EverySheetDialogAndInPageState) {
    ASSERT_TRUE(app.start(1100, kHeight));
    ASSERT_FALSE(app.sampleRouteVisits().isEmpty()) << "the sample catalogue did not load";
    QList<WalkVisit> visits;
    const auto [standardFound, premiumFound] = app.sampleProviders();
    ASSERT_TRUE(standardFound && premiumFound);
    const auto standard = std::make_shared<CatalogProvider>(*standardFound);
    const auto premium = std::make_shared<CatalogProvider>(*premiumFound);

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
                        app.settleWindow();
                        return WindowClicks::clickText(window(), QStringLiteral("Отправить письмо")) &&
                               WalkApp::runUntil([this] { return WindowClicks::findText(window(), QStringLiteral("Письмо отправлено")); });
                    },
                    [this] { app.closeRoute(); }};

    // The sheets and dialogs the pages open, each as its own entry opens it; a tap outside (a
    // pop) dismisses it and its task ends with nothing.
    const auto modal = [this](const QString &label, std::function<void()> show) {
        return WalkVisit{label,
                     [this, show] {
                         Navigator *nav = Navigator::maybeOf(app.shell(), true);
                         const int before = nav ? nav->depth() : 0;
                         if (!nav)
                             return false;
                         show();
                         return WalkApp::runUntil([&] { return nav->depth() > before; });
                     },
                     [this] { app.closeRoute(); }};
    };
    QWidget *shell = app.shell();
    visits << modal(QStringLiteral("support account sheet"),
                    [shell] { detachTask(lcWalk(), QStringLiteral("gate"), AuthGateSheet::showForSupport(shell)); });
    visits << modal(QStringLiteral("verify e-mail sheet"), [shell] {
        detachTask(lcWalk(), QStringLiteral("verify"),
                   VerifyEmailSheet::show(
                       shell, QStringLiteral("walker@example.com"), []() -> QCoro::Task<> { co_return; },
                       []() -> QCoro::Task<bool> { co_return true; }));
    });
    visits << modal(QStringLiteral("forgot password sheet"), [shell] {
        detachTask(lcWalk(), QStringLiteral("forgot"), showForgotPasswordSheet(shell, QStringLiteral("anna@example.com")));
    });
    visits << modal(QStringLiteral("provider countries sheet"), [shell, premium] {
        detachTask(lcWalk(), QStringLiteral("countries"), showProviderCountriesSheet(shell, *premium));
    });
    visits << modal(QStringLiteral("payment method sheet"), [shell, this] {
        const QString pay = backend.baseUrl() + QStringLiteral("/pay/checkout/ord-1002?method=");
        detachTask(lcWalk(), QStringLiteral("payment method"),
                   showPaymentMethodSheet(shell, {{QStringLiteral("card"), QStringLiteral("Банковская карта"), pay + QStringLiteral("card")},
                                                  {QStringLiteral("sbp"), QStringLiteral("СБП"), pay + QStringLiteral("sbp")}}));
    });
    visits << modal(QStringLiteral("pre-purchase checklist"), [shell] {
        detachTask(lcWalk(), QStringLiteral("checklist"), showPrePurchaseChecklistSheet(shell));
    });
    visits << modal(QStringLiteral("share sheet"), [shell, this] {
        ShareOptions share;
        share.text = app.subscriptionUrl();
        detachTask(lcWalk(), QStringLiteral("share"), showShareSheet(shell, share));
    });
    visits << modal(QStringLiteral("tariff picker sheet"), [shell] {
        detachTask(lcWalk(), QStringLiteral("tariff picker"), showTariffComparePickerSheet(shell));
    });
    visits << modal(QStringLiteral("chat picture source sheet"), [shell] {
        detachTask(lcWalk(), QStringLiteral("picture source"), showChatImageSourceSheet(shell));
    });
    visits << modal(QStringLiteral("purchase success sheet"), [shell, this] {
        detachTask(lcWalk(), QStringLiteral("success"),
                   showPostPurchaseSuccessSheet(shell, QStringLiteral("ord-1001"), app.subscriptionUrl()));
    });
    visits << modal(QStringLiteral("review complaint confirmation"), [shell, standard] {
        ProviderReview review;
        review.id = QStringLiteral("r1");
        review.providerId = standard->id;
        detachTask(lcWalk(), QStringLiteral("complaint"), submitReviewReport(shell, review));
    });

    // The VPN tab's import menu and the dialogs it opens, each reached as a person reaches it:
    // the tab's import button, then the menu's entry. A pasted share link is long and has no
    // blanks: the dialog wraps it within its width.
    const auto vpnImport = [this](const QString &label, const QString &entry, const QString &pasted) {
        return WalkVisit{label,
                         [this, entry, pasted] {
                             Navigator *nav = Navigator::maybeOf(app.shell(), true);
                             if (!nav)
                                 return false;
                             const int before = nav->depth();
                             app.shell()->selectTab(kVpnTab);
                             QWidget *button = nullptr;
                             if (!WalkApp::runUntil([&] {
                                     button = window()->findChild<QWidget *>(QStringLiteral("vpnImportButton"));
                                     return button && button->isVisible() && WindowClicks::clickWidget(window(), button);
                                 }) ||
                                 !WalkApp::runUntil([&] { return nav->depth() > before; }))
                                 return false;
                             if (entry.isEmpty())
                                 return true;
                             app.settleWindow();
                             QWidget *row = window()->findChild<QWidget *>(QStringLiteral("vpnImportMenu.") + entry);
                             if (!row || !WindowClicks::clickWidget(window(), row) || !WalkApp::runUntil([&] {
                                     QWidget *dialog = window()->findChild<QWidget *>(QStringLiteral("vpnImportDialog"));
                                     return dialog && dialog->isVisible() && nav->depth() > before;
                                 }))
                                 return false;
                             return pasted.isEmpty() || WindowClicks::paste(pasted);
                         },
                         [this] { app.closeRoute(); }};
    };
    visits << vpnImport(QStringLiteral("VPN import menu"), QString(), QString());
    visits << vpnImport(QStringLiteral("VPN subscription URL dialog"), QStringLiteral("url"), app.subscriptionUrl());
    visits << vpnImport(QStringLiteral("VPN manual input dialog"), QStringLiteral("manual"), QString());
    visits << vpnImport(QStringLiteral("VPN manual input with a share link"), QStringLiteral("manual"),
                        QStringLiteral("vless://3f1c2a9e-6b7d-4e2f-9a10-5c8d7e6f5a4b@nl-ams-01.example.net:443"
                                       "?encryption=none&security=tls&sni=nl-ams-01.example.net&fp=chrome&type=ws"
                                       "&host=nl-ams-01.example.net&path=%2Fws%3Fed%3D2048#%D0%9D%D0%B8%D0%B4%D0%B5"
                                       "%D1%80%D0%BB%D0%B0%D0%BD%D0%B4%D1%8B%20%E2%80%94%20%D0%90%D0%BC%D1%81%D1%82"));

    // The question over everything once a ticket of the signed-in user waits for the answer.
    visits << WalkVisit{QStringLiteral("ticket confirmation overlay"),
                    [this, standard] { return app.showTicketQuestion(standard->id); },
                    [this] { app.putOffTicketQuestion(); }};

    // What a signed-in user meets: the profile's sign-out sheet and account deletion question, and
    // the question before a support ticket is closed, over its conversation. Each is opened by a
    // click on its row or button and dismissed with nothing done.
    // As Anna: the account the verify step registered has no tickets.
    const auto signedIn = [this] {
        const AuthSnapshot now = AuthStateNotifier::instance().snapshot();
        if (now.email == QStringLiteral("anna@example.com"))
            return true;
        if (now.isFullAccount())
            runTask(finishLocalSession());
        return app.signInThroughProfile();
    };
    const auto profileRow = [this, signedIn](const QString &label, const QString &row) {
        return WalkVisit{label,
                         [this, signedIn, row] {
                             Navigator *nav = Navigator::maybeOf(app.shell(), true);
                             if (!nav || !signedIn())
                                 return false;
                             const int before = nav->depth();
                             app.shell()->selectTab(kProfileTab);
                             QWidget *tile = nullptr;
                             return WalkApp::runUntil([&] {
                                        tile = window()->findChild<QWidget *>(row);
                                        return tile && tile->isVisible() && WindowClicks::revealAndClick(window(), tile);
                                    }) &&
                                    WalkApp::runUntil([&] { return nav->depth() > before; });
                         },
                         [this] { app.closeRoute(); }};
    };
    visits << profileRow(QStringLiteral("sign-out sheet"), QStringLiteral("dangerSignOutRow"));
    visits << profileRow(QStringLiteral("delete account dialog"), QStringLiteral("dangerDeleteRow"));
    visits << WalkVisit{QStringLiteral("close ticket dialog"),
                        [this, signedIn] {
                            Navigator *nav = Navigator::maybeOf(app.shell(), true);
                            if (!nav || !signedIn())
                                return false;
                            const int before = nav->depth();
                            app.shell()->selectTab(kSupportTab);
                            // Her open ticket (the hub also lists a closed one).
                            const bool opened = WalkApp::runUntil(
                                [this] {
                                    for (auto *card : window()->findChildren<SupportTicketHubCard *>())
                                        if (card->isVisible() && card->titleText() == QStringLiteral("Северный Щит"))
                                            return WindowClicks::revealAndClick(window(), card);
                                    return false;
                                },
                                std::chrono::seconds(20));
                            return opened &&
                                   WalkApp::runUntil(
                                       [this] {
                                           QWidget *close = window()->findChild<QWidget *>(QStringLiteral("supportCloseTicketButton"));
                                           return close && close->isVisible() && WindowClicks::clickWidget(window(), close);
                                       },
                                       std::chrono::seconds(20)) &&
                                   WalkApp::runUntil([&] { return nav->depth() > before; });
                        },
                        [this] {
                            app.closeRoute();
                            if (QWidget *back = window()->findChild<QWidget *>(QStringLiteral("supportBackButton")))
                                WindowClicks::clickWidget(window(), back);
                        }};

    walk(visits);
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

// The check itself: each kind of fault it names is found where one is planted, and only that
// kind; a layout without faults, and a label a scroll area cuts only along the axis it scrolls
// in, give none.
TEST(LayoutCheckFaults, EachKindIsFoundWherePlanted) {
    const auto button = [](QWidget *parent, const QString &text, QRect geometry) {
        auto *b = new QPushButton(text, parent);
        b->setGeometry(geometry);
        return b;
    };
    // A vertical page of width 200 holding a label at y, width wide.
    const auto page = [](QWidget *parent, int y, int width) {
        auto *area = new QScrollArea(parent);
        area->setGeometry(10, 10, 200, 100);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->resize(200, 400);
        auto *label = new QLabel(QStringLiteral("Быстрый Мост"), content);
        label->setGeometry(10, y, width, 30);
        area->setWidget(content);
    };
    struct Case {
        const char *what;
        std::function<void(QWidget *)> plant;
        QStringList kinds;
    };
    const Case cases[] = {
        {"buttons side by side",
         [&](QWidget *w) {
             button(w, QStringLiteral("Купить"), {10, 10, 100, 36});
             button(w, QStringLiteral("Отмена"), {120, 10, 100, 36});
         },
         {}},
        {"a button half out of its card",
         [&](QWidget *w) {
             auto *card = new QWidget(w);
             card->setGeometry(10, 10, 120, 60);
             button(card, QStringLiteral("ОК"), {60, 10, 100, 36});
         },
         {QStringLiteral("clipped")}},
        {"a label below a page's fold", [&](QWidget *w) { page(w, 80, 120); }, {}},
        {"a label wider than its vertical page", [&](QWidget *w) { page(w, 10, 260); }, {QStringLiteral("clipped")}},
        {"a label narrower than its text",
         [](QWidget *w) {
             auto *label = new QLabel(QStringLiteral("Подключить защищённый туннель"), w);
             label->setGeometry(10, 10, 80, 24);
         },
         {QStringLiteral("text")}},
        {"two icon buttons sharing a strip", // with labels their texts would meet too
         [&](QWidget *w) {
             button(w, QString(), {10, 10, 40, 40});
             button(w, QString(), {40, 10, 40, 40});
         },
         {QStringLiteral("overlap")}},
        {"a button under a plain cover",
         [&](QWidget *w) {
             button(w, QStringLiteral("Войти"), {10, 10, 100, 36});
             (new QWidget(w))->setGeometry(0, 0, 200, 60);
         },
         {QStringLiteral("unreachable")}},
        {"a text area told to show its bar",
         [](QWidget *w) {
             auto *area = new KitTextArea(QString(), w);
             area->editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
             area->setGeometry(10, 10, 200, area->sizeHint().height());
         },
         {QStringLiteral("scrollbar")}},
        {"a narrow composer holding more lines than it grows to", // the chat's field at 500 px
         [](QWidget *w) {
             auto *area = new KitTextArea(QString(), w);
             area->setGrowingLines(1, 5);
             area->setGeometry(10, 10, 120, 40);
             area->setText(QStringLiteral("Здравствуйте, не подключается ни один сервер из подписки: "
                                          "пишет «Ошибка», потом «Нет сети», перезапуск не помог.\n2\n3\n4\n5\n6"));
             area->resize(120, area->sizeHint().height());
         },
         {}},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(300, 160);
        c.plant(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QStringList faults = LayoutCheck::faults(&window);
        QStringList kinds;
        for (const QString &fault : faults) {
            const QString kind = fault.startsWith(QStringLiteral("text overlap ")) ? QStringLiteral("text overlap")
                                                                                    : fault.section(QLatin1Char(' '), 0, 0);
            if (!kinds.contains(kind))
                kinds << kind;
        }
        EXPECT_EQ(kinds.join(QStringLiteral(", ")), c.kinds.join(QStringLiteral(", "))) << c.what << ": " << qPrintable(faults.join(QLatin1Char('\n')));
    }
}

// The walks' wait: the window is quiet only once what was set going has come to rest (a slide, a
// row bound on a later turn, a short timer that moves a label), and an endless change does not
// hold the walk beyond the cap.
TEST(WindowQuiet, WaitsForWhatIsUnderWayAndGivesUpOnEndlessChange) {
    struct Case {
        const char *what;
        std::function<void(QWidget *window, QLabel *label)> start;
        bool quiet;
    };
    const QRect end(10, 200, 180, 30);
    const Case cases[] = {
        {"nothing under way", [](QWidget *, QLabel *) {}, true},
        {"a slide", [end](QWidget *, QLabel *label) {
             auto *slide = new QPropertyAnimation(label, "geometry", label);
             slide->setDuration(300);
             slide->setEndValue(end);
             slide->start(QAbstractAnimation::DeleteWhenStopped);
         }, true},
        {"a move on many later turns", [end](QWidget *, QLabel *label) {
             // The step holds itself weakly; the label's connection keeps it while the label lives.
             const auto step = std::make_shared<std::function<void()>>();
             *step = [label, end, weak = std::weak_ptr<std::function<void()>>(step)] {
                 if (label->y() >= end.y())
                     return;
                 label->move(label->x(), label->y() + 1);
                 if (const auto next = weak.lock())
                     QTimer::singleShot(0, label, *next);
             };
             QObject::connect(label, &QObject::destroyed, [step] {});
             QTimer::singleShot(0, label, *step);
         }, true},
        {"a short timer that moves the label", [end](QWidget *window, QLabel *label) {
             auto *later = new QTimer(window);
             later->setSingleShot(true);
             later->setInterval(250);
             QObject::connect(later, &QTimer::timeout, label, [label, end] { label->setGeometry(end); });
             later->start();
         }, true},
        {"a text that changes for ever", [](QWidget *window, QLabel *label) {
             auto *ticker = new QTimer(window);
             QObject::connect(ticker, &QTimer::timeout, label, [label] { label->setText(label->text() + QLatin1Char('.')); });
             ticker->start(5);
         }, false},
    };
    for (const Case &c : cases) {
        QWidget window;
        window.resize(200, 240);
        auto *label = new QLabel(QStringLiteral("Быстрый Мост"), &window);
        label->setGeometry(10, 10, 180, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        c.start(&window, label);
        QString busy;
        EXPECT_EQ(WindowQuiet::settle(&window, std::chrono::milliseconds(1500), &busy), c.quiet) << c.what << ": " << qPrintable(busy);
        if (c.quiet && std::string_view(c.what) != "nothing under way")
            EXPECT_EQ(label->geometry(), end) << c.what << ": settled before the label came to rest";
    }
}
