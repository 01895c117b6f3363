/*
 * Adds the notification settings path to the route table, with a factory returning a new screen.
 */
#include "navigation/profile_routes.h"
#include "support/screens/notification_settings_screen.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(support) {
    RouteTable::add(ProfileRoutes::kNotificationSettings, []() -> QWidget * { return new NotificationSettingsScreen; });
}
