/*
 * Turns push intents into shell actions through PushRouteAction::forPush and compares each result
 * as a whole, its kind together with its optional support intent. The call takes nothing but the
 * intent, so no shell, window or event loop is set up and the rows do not depend on each other.
 */
#include "test_support.h"

#include "shell/push_route_action.h"

TEST(PushRouteAction, ByPushType) {
    using Kind = PushRouteAction::Kind;
    const auto p1 = QStringLiteral("p1");
    // Fields left out of a row keep their defaults. A proposal carries a support intent only with
    // suggestOpenSupport and a provider that is not blank: "  " and the row without the flag both
    // expect nullopt. Types match by case, so Support_message gives Nothing.
    const struct {
        PushRouteIntent push;
        PushRouteAction expected;
    } cases[] = {
        {{.type = QStringLiteral("proposal_status"), .providerId = p1, .orderId = QStringLiteral("o1"), .suggestOpenSupport = true},
         {Kind::OpenActivityHub,
          SupportOpenIntent{.contextProviderId = p1, .orderId = QStringLiteral("o1"), .templateId = QStringLiteral("kp_status"),
                            .source = QStringLiteral("proposal_push"), .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("proposal_status"), .providerId = QStringLiteral("  "), .suggestOpenSupport = true},
         {Kind::OpenActivityHub, std::nullopt}},
        {{.type = QStringLiteral("proposal_status"), .providerId = p1}, {Kind::OpenActivityHub, std::nullopt}},
        {{.type = QStringLiteral("support_message"), .providerId = p1},
         {Kind::OpenSupport,
          SupportOpenIntent{.contextProviderId = p1, .source = QStringLiteral("push"), .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("support_confirm"), .ticketId = QStringLiteral("t1")},
         {Kind::OpenSupport, SupportOpenIntent{.ticketId = QStringLiteral("t1"), .source = QStringLiteral("push")}}},
        // A ticket id of spaces counts as none, and is passed on unchanged.
        {{.type = QStringLiteral("support_status"), .ticketId = QStringLiteral("   ")},
         {Kind::OpenSupport, SupportOpenIntent{.ticketId = QStringLiteral("   "), .source = QStringLiteral("push"),
                                               .createTicketIfMissing = true}}},
        {{.type = QStringLiteral("report_message"), .providerId = p1},
         {Kind::OpenSupport, SupportOpenIntent{.openReport = true, .reportSource = QStringLiteral("push")}}},
        {{.type = QStringLiteral("Support_message")}, {Kind::Nothing, std::nullopt}},
        {{.type = QString()}, {Kind::Nothing, std::nullopt}},
    };
    // EXPECT does not stop the loop, so one run reports the failing rows together.
    for (const auto &c : cases)
        EXPECT_TRUE(PushRouteAction::forPush(c.push) == c.expected) << qPrintable(c.push.type);
}
