#pragma once

#include "app/reviews/reviews_test_support.h"

#include "catalog/catalog_controller.h"
#include "catalog/catalog_routes.h"
#include "navigation/profile_routes.h"
#include "support/screens/support_hub.h"
#include "support/screens/support_hub_host.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

inline QString hubOpt(const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); }

// The support screen as the hub sees it: a page of the navigator with the screen's lists, the
// account gate's answers, and what the hub asked of it, one line per call.
class FakeHubHost : public SupportHubHost {
public:
    QWidget *hubScreen() const override { return screen.data(); }
    bool hubTabActive() const override { return active; }
    SupportTicketSummaryList hubTickets() const override { return tickets; }
    void setHubTickets(SupportTicketSummaryList newestFirst) override {
        tickets = std::move(newestFirst);
        calls << QStringLiteral("tickets %1").arg(tickets.size());
    }
    SupportOrderProviderList hubOrderProviders() const override { return orderProviders; }
    std::optional<UserReportSummary> hubReport() const override { return report; }
    QCoro::Task<bool> ensureSupportAccount() override {
        ++gateCalls;
        co_return gateAllows;
    }
    QCoro::Task<> openChatForProvider(QString providerId, QString ticketId, std::optional<QString> statusHint,
                                      std::optional<QString> createdAtIso, std::optional<QString> tariffLabel) override {
        calls << QStringList{QStringLiteral("chat"), providerId, ticketId, hubOpt(statusHint), hubOpt(createdAtIso),
                             hubOpt(tariffLabel)}
                     .join(u' ');
        co_return;
    }
    void beginReportConversation() override {
        reportShown = true;
        calls << QStringLiteral("begin");
    }
    void showReportConversation(UserReportSummary r, SupportChatMessageList messages, bool loaded) override {
        report = r;
        calls << QStringLiteral("show %1 %2 %3").arg(r.reportId).arg(messages.size()).arg(loaded ? "loaded" : "unloaded");
    }
    void replaceMessagesSubscription(std::unique_ptr<SupportMessagesSubscription> s) override {
        if (subscription)
            subscription->cancel();
        subscription = std::move(s);
        calls << QStringLiteral("subscribe");
    }
    bool reportConversationShown() const override { return reportShown; }
    void showReportMessages(SupportChatMessageList messages) override {
        calls << QStringLiteral("messages %1").arg(messages.size());
    }

    QPointer<QWidget> screen;
    bool active = true;
    bool gateAllows = true;
    int gateCalls = 0;
    bool reportShown = false;
    SupportTicketSummaryList tickets;
    SupportOrderProviderList orderProviders;
    std::optional<UserReportSummary> report;
    std::unique_ptr<SupportMessagesSubscription> subscription;
    QStringList calls;
};

inline SupportTicketSummary hubTicket(const char *id, const char *provider, const char *status,
                                      std::optional<QString> createdAt = std::nullopt,
                                      std::optional<QString> tariff = std::nullopt) {
    return {QString::fromUtf8(id), QString::fromUtf8(provider), QString::fromUtf8(status), std::move(createdAt),
            std::move(tariff)};
}

// A catalogue provider entry as the backend lists it.
inline FakeJson hubCatalogEntry(const char *id, const char *name, const char *tier = "standard") {
    return {{"id", id},
            {"provider", {{"name", name}, {"catalogTier", tier}}},
            {"tariffs", FakeJson::array({{{"id", "t1"}, {"name", "Месяц"}, {"price", "₽199"}}})}};
}

// Anna signed in on the fake backend, the App's clock virtual, a shown navigator whose first page
// stands for the support screen, the catalogue "alpha" (Альфа, Wi-Fi) and "beta" (Бета, LTE)
// above it, and the hub over a fake host.
class SupportHubTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        useVirtualClock();
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        AppThemeScope::publish(&theme, nav.get());
        auto *page = new QWidget;
        pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        host.screen = page;
        nav->push(page, RouteOptions{.name = QStringLiteral("support")});
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        hub = std::make_unique<SupportHub>(host);
    }
    void TearDown() override {
        hub.reset();
        host.subscription.reset();
        ScopeRegistry::withdraw("CatalogController", nav.get());
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
        catalog.reset();
        ReviewsBackendTest::TearDown();
    }

    // The catalogue is asked for only with a session: a guest's when nobody is signed in.
    void loadCatalogue(std::initializer_list<FakeJson> entries) {
        if (!FirebaseBootstrap::authenticated())
            signInGuest();
        backend.data(QStringLiteral("catalog/catalog")) = FakeJson{{"providers", FakeJson(entries)}};
        catalog = std::make_unique<CatalogController>();
        catalog->listenHttpCatalogApi();
        ASSERT_TRUE(waitUntil([this] { return !catalog->isLoading(); }));
        CatalogScope::publish(catalog.get(), nav.get());
    }

    // Runs a hub flow to its end, moving the virtual clock on while it waits (haptic patterns).
    template <typename T>
    T run(QCoro::Task<T> task) {
        return runTaskPumping(
            std::move(task), std::chrono::seconds(10),
            [this](bool) {
                waitForEvents();
                paceClock();
                if (onStep)
                    onStep();
            },
            "hub flow did not finish in time");
    }

    // Leaves the tab (the host's tab no longer active) once the backend has received a request of
    // method to path: a flow waiting for that answer then finds the tab gone.
    void leaveTabOnRequest(const QByteArray &method, const char *path) {
        onStep = [this, method, path] {
            if (backend.requestCount(method, path) > 0)
                host.active = false;
        };
    }

    // Moves the virtual clock on by the real time since the last call, never faster: requests'
    // connect time-outs run on it while their connections are made on Qt's own threads.
    void paceClock() {
        if (!paced.isValid())
            paced.start();
        // From a fixed start: steps shorter than a millisecond still add up.
        const qint64 due = paced.elapsed() - pacedMs;
        pacedMs += due;
        virtualClock().advance(due);
    }

    void settle() {
        // A few short steps (taps' haptic patterns), far from any request's time-out.
        for (int i = 0; i < 5; ++i) {
            virtualClock().advance(40);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QString messageBarText() const {
        MessageBar *bar = MessageBar::current(nav.get());
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }

    // A body of the hub placed on the support page.
    QWidget *place(QWidget *body) {
        pageLayout->addWidget(body);
        settle();
        return body;
    }

    QString topRoute() const { return nav->currentRoute().name; }

    AppThemeScope theme{ThemeMode::Light, nullptr};
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<CatalogController> catalog;
    std::function<void()> onStep;
    QElapsedTimer paced;
    qint64 pacedMs = 0;
    QVBoxLayout *pageLayout = nullptr;
    FakeHubHost host;
    std::unique_ptr<SupportHub> hub;
};
