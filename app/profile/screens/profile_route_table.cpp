#include "catalog/catalog_routes.h"
#include "profile/profile_routes.h"
#include "profile/screens/guide_faq_screen.h"
#include "profile/screens/my_activity_screen.h"
#include "shell/screens/shell_screens.h"
#include "shell/shell_routes.h"
#include "widgets/kit/kit_page_bar.h"
#include "widgets/kit/route_table.h"

#include <QtWidgets/QBoxLayout>

namespace {

// A page that stands in for one not built yet: a bar with its title and a back button over
// the title. objectName is the name of the screen it stands for.
QWidget *profilePlaceholderPage(const char *screenName, const char *title) {
    auto *page = new QWidget;
    page->setObjectName(QString::fromUtf8(screenName));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KitPageBar(QString::fromUtf8(title)));
    column->addWidget(new PlaceholderScreen(QStringLiteral("placeholderBody"), QString::fromUtf8(title)), 1);
    return page;
}

} // namespace

PELORA_REGISTER_ROUTES(profile) {
    RouteTable::add(ShellRoutes::kMyActivity, []() -> QWidget * { return new MyActivityScreen; });
    RouteTable::add(CatalogRoutes::kGuideFaq, []() -> QWidget * { return new GuideFaqScreen; });
    RouteTable::add(ProfileRoutes::kNotificationSettings,
                    [] { return profilePlaceholderPage("NotificationSettingsScreen", "Уведомления"); });
}
