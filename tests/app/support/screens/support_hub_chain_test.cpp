#include "window_clicks.h"
#include "app/reviews/reviews_test_support.h"

#include "accounts/auth_state_notifier.h"
#include "navigation/app_shell_service.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_unread_service.h"
#include "support/widgets/support_hub_views.h"
#include "theme/app_theme_scope.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>

namespace {

// The support tab on the sample backend's data: Anna's tickets, two of them with an unread answer.
class SupportHubChainTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        AppThemeScope::publish(&theme, &nav);
    }
    void TearDown() override {
        ScopeRegistry::withdraw("AppThemeScope", &nav);
        ReviewsBackendTest::TearDown();
    }

    SupportTicketHubCard *card(const char *ticketId) const {
        for (SupportTicketHubCard *c : nav.findChildren<SupportTicketHubCard *>()) {
            if (c->property("ticketId").toString() == QLatin1String(ticketId) && c->isVisible())
                return c;
        }
        return nullptr;
    }

    AppThemeScope theme{ThemeMode::Light, nullptr};
    Navigator nav;
};

} // namespace

TEST_F(SupportHubChainTest, OpeningTicketsFromTheHubReadsThemAndTheUnreadCountGoes) {
    signInAnna();
    runTask(AuthStateNotifier::instance().refresh());
    runTask(SupportUnreadService::instance().refresh());
    // The open ticket's answer is the one unread message of the sample.
    ASSERT_EQ(AppShellService::instance().supportUnreadCount().value(), 1);

    auto *screen = new SupportChatScreen(true);
    nav.resize(420, 760);
    nav.push(screen);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    ASSERT_TRUE(waitUntil([this] { return card("t-anna-shchit") != nullptr; }));
    // The closed ticket sits in the archive with its pill; the waiting one among the open ones.
    EXPECT_EQ(card("t-anna-kedr")->statusPill()->text(), QStringLiteral("Закрыт"));
    EXPECT_EQ(card("t-anna-most")->statusPill()->text(), QStringLiteral("Открыт"));

    // Each opened ticket is read, and the count follows at once (not at the next refresh).
    struct Step {
        const char *ticket;
        const char *provider;
        int unreadAfter;
    };
    for (const Step step : {Step{"t-anna-shchit", "severnyi-shchit", 0}, Step{"t-anna-most", "bystryi-most", 0}}) {
        SCOPED_TRACE(step.ticket);
        ASSERT_TRUE(waitUntil([this, step] { return card(step.ticket) != nullptr; }));
        ASSERT_TRUE(WindowClicks::tapAt(card(step.ticket), QPoint(30, 20)));
        ASSERT_TRUE(waitUntil([screen] { return screen->model()->view() == SupportChatModel::View::Conversation; }));
        EXPECT_EQ(screen->model()->activeProviderId(), std::optional<QString>(QString::fromUtf8(step.provider)));
        // The read goes out first, then the count follows it (a count already at 0 proves nothing).
        const QString markRead = QStringLiteral("/api/v1/me/support/tickets/%1/mark-read").arg(QString::fromUtf8(step.ticket));
        EXPECT_TRUE(backend.waitForRequests("POST", markRead, 1));
        EXPECT_TRUE(waitUntil([step] { return AppShellService::instance().supportUnreadCount().value() == step.unreadAfter; }));
        EXPECT_EQ(backend.requestCount("POST", markRead), 1);
        screen->model()->backToSupportHub();
    }
}
