/*
 * Checks the mapping from a push message to the action the app takes, as a table of inputs and
 * complete expected actions. Every row is compared as a whole, so a field set by mistake fails it
 * just as a missing one does. The function under test gets nothing but the push itself.
 */
#include "test_support.h"

#include "navigation/push_route_action.h"
#include "navigation/shell_routes.h"

TEST(PushRouteAction, ByPushType) {
    using Kind = PushRouteAction::Kind;
    const auto p1 = QStringLiteral("p1");
    // A proposal push selects the profile tab and opens the activity hub over it.
    const int profile = AppShellService::ProfileTab;
    const QString hub = ShellRoutes::kMyActivity.name();
    // A proposal always opens the hub, but carries a support intent only when support is suggested
    // and the provider id is not blank: two spaces give the route alone. Support pushes ask for a
    // new ticket unless a real ticket id came along. A report push opens the report form and drops
    // the provider. Types match by exact case, so "Support_message" does nothing.
    const struct {
        PushRouteIntent push;
        PushRouteAction expected;
    } cases[] = {
        {{.type = QStringLiteral("proposal_status"), .providerId = p1, .orderId = QStringLiteral("o1"), .suggestOpenSupport = true},
         {.kind = Kind::OpenRoute, .tab = profile, .route = hub,
          .support = SupportOpenIntent{.contextProviderId = p1, .orderId = QStringLiteral("o1"), .templateId = QStringLiteral("kp_status"),
                            .source = QStringLiteral("proposal_push"), .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("proposal_status"), .providerId = QStringLiteral("  "), .suggestOpenSupport = true},
         {.kind = Kind::OpenRoute, .tab = profile, .route = hub}},
        {{.type = QStringLiteral("proposal_status"), .providerId = p1}, {.kind = Kind::OpenRoute, .tab = profile, .route = hub}},
        {{.type = QStringLiteral("support_message"), .providerId = p1},
         {.kind = Kind::OpenSupport,
          .support = SupportOpenIntent{.contextProviderId = p1, .source = QStringLiteral("push"), .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("support_confirm"), .ticketId = QStringLiteral("t1")},
         {.kind = Kind::OpenSupport, .support = SupportOpenIntent{.ticketId = QStringLiteral("t1"), .source = QStringLiteral("push")}}},
        // A ticket id of spaces counts as none, and is passed on unchanged.
        {{.type = QStringLiteral("support_status"), .ticketId = QStringLiteral("   ")},
         {.kind = Kind::OpenSupport, .support = SupportOpenIntent{.ticketId = QStringLiteral("   "), .source = QStringLiteral("push"),
                                               .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("report_message"), .providerId = p1},
         {.kind = Kind::OpenSupport, .support = SupportOpenIntent{.openReport = true, .reportSource = QStringLiteral("push")}}},
        {{.type = QStringLiteral("Support_message")}, {.kind = Kind::Nothing}},
        {{.type = QString()}, {.kind = Kind::Nothing}},
    };
    // EXPECT lets the remaining rows run after a failure, and the push type is printed to tell
    // which row it was.
    for (const auto &c : cases)
        EXPECT_TRUE(PushRouteAction::forPush(c.push) == c.expected) << qPrintable(c.push.type);
}
