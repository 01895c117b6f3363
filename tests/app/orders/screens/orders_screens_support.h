#pragma once

#include "app/accounts/accounts_fixture.h"

#include "fakes/virtual_clock.h"
#include "shell_stand_in.h"
#include "orders/screens/purchase_coordinator.h"
#include "navigation/app_shell_service.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

#include <memory>

// Records the payments asked of an existing order; completes at once.
class RecordingResumeCoordinator : public PurchaseCoordinator {
public:
    struct Resume {
        QString orderId;
        QList<CheckoutPayLink> links;
    };
    QCoro::Task<> purchase(QWidget *, CatalogProvider, CatalogTariff) override { co_return; }
    QCoro::Task<> resume(QWidget *, QString orderId, QList<CheckoutPayLink> links) override {
        resumes.push_back({std::move(orderId), std::move(links)});
        co_return;
    }
    std::vector<Resume> resumes;

    static std::shared_ptr<RecordingResumeCoordinator> install() {
        auto flow = std::make_shared<RecordingResumeCoordinator>();
        PurchaseCoordinator::setInstance(flow);
        return flow;
    }
};

// The order pages on the fake backend with a guest session, under a shown navigator whose first
// route stands for the main shell (closing the pages over it when a page asks for a tab);
// periods run on the virtual clock.
class OrdersScreensTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        takeOrders(startAsGuest());
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        AppThemeScope::publish(&scope, nav.get());
        shell = new QWidget;
        RouteOptions options;
        options.name = QStringLiteral("/main-shell");
        nav->push(shell, options);
        followShellToFront(nav.get(), shell);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        flows = RecordingResumeCoordinator::install();
    }
    void TearDown() override {
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        AccountsTest::TearDown();
    }

    template <typename W>
    W *pushPage(W *page) {
        nav->push(page);
        QCoreApplication::processEvents();
        return page;
    }
    // The widget of that name under root (the navigator by default), or null.
    template <typename W = QWidget>
    W *find(const QString &name, QWidget *root = nullptr) const {
        return (root ? root : nav.get())->findChild<W *>(name);
    }
    QString text(const QString &name, QWidget *root = nullptr) const {
        auto *label = find<KitLabel>(name, root);
        return label ? label->plainText() : QStringLiteral("<none>");
    }
    bool shows(const QString &name, QWidget *root = nullptr) const {
        // A widget added to a shown layout is shown by a queued call.
        QCoreApplication::processEvents();
        QWidget *w = find(name, root);
        return w && w->isVisibleTo(nav.get());
    }
    void click(const QString &name, QWidget *root = nullptr) {
        auto *button = find<QAbstractButton>(name, root);
        ASSERT_NE(button, nullptr) << qPrintable(name);
        button->click();
        QCoreApplication::processEvents();
        clock->advance(kTapMs); // haptic pulses keep their gaps on the clock
        QCoreApplication::processEvents();
    }
    QString snack() const {
        MessageBar *bar = MessageBar::current(nav.get());
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    // Lets real work (HTTP on 127.0.0.1, posted rebuilds) run, virtual time standing still.
    void settle(const std::function<bool()> &pred) { ASSERT_TRUE(waitUntil(pred)) << "condition not reached"; }

    static constexpr qint64 kTapMs = 50;
    // 2026-01-01: the fixtures' past and future dates are on their sides of it.
    ScopedVirtualClock clock{1'767'225'600'000};
    AppThemeScope scope{ThemeMode::Light, nullptr};
    std::unique_ptr<Navigator> nav;
    QWidget *shell = nullptr;
    std::shared_ptr<RecordingResumeCoordinator> flows;
};
