/*
 * Maps the type of a push message to what the shell should do. The result starts as Nothing, with
 * no tab, route or support, and a recognised type fills in the fields its kind needs, so an
 * unknown type comes back as Nothing.
 */
#include "navigation/push_route_action.h"

#include "navigation/shell_routes.h"

namespace {

// Absent, empty and whitespace-only texts count as the same.
bool blank(const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); }

} // namespace

PushRouteAction PushRouteAction::forPush(const PushRouteIntent &intent) {
    PushRouteAction action;
    const QString &type = intent.type;
    if (type == QLatin1String("proposal_status")) {
        action.kind = Kind::OpenRoute;
        action.tab = AppShellService::ProfileTab;
        action.route = ShellRoutes::kMyActivity.name();
        // The route opens either way; the support offer is added only when the push suggests it
        // and names a provider to contact.
        if (intent.suggestOpenSupport && !blank(intent.providerId)) {
            action.support = SupportOpenIntent{.contextProviderId = intent.providerId,
                                               .orderId = intent.orderId,
                                               .templateId = QStringLiteral("kp_status"),
                                               .source = QStringLiteral("proposal_push"),
                                               .createTicketIfMissing = true};
        }
    } else if (type == QLatin1String("support_message") || type == QLatin1String("support_confirm") ||
               type == QLatin1String("support_status")) {
        action.kind = Kind::OpenSupport;
        // A blank ticketId asks for a ticket to be created, while an id that is present turns that
        // off.
        action.support = SupportOpenIntent{.contextProviderId = intent.providerId,
                                           .ticketId = intent.ticketId,
                                           .source = QStringLiteral("push"),
                                           .createTicketIfMissing = blank(intent.ticketId)};
    } else if (type == QLatin1String("report_message")) {
        action.kind = Kind::OpenSupport;
        action.support = SupportOpenIntent{.openReport = true, .reportSource = QStringLiteral("push")};
    }
    return action;
}
