/*
 * Binds the shell's screen slots to the product's widgets and keeps that set in one shared
 * instance that can be changed. The slots are factories, so a widget is built when its slot is
 * called, and replacing a slot affects later calls but not widgets already made. PlaceholderScreen
 * is a bare titled page on the theme's background.
 */
#include "shell/screens/shell_screens.h"

#include "catalog/screens/catalog_screen.h"
#include "catalog/screens/extended_filters_screen.h"
#include "choosing/screens/provider_comparison_screen.h"
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "deeplink/widgets/catalog_deep_link_navigator.h"
#include "profile/screens/settings_screen.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "reviews/screens/ratings_screen.h"
#include "support/screens/support_chat_screen.h"
#include "theme/app_palette.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "theme/app_typography.h"
#include "reset_registry.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

ShellScreens ShellScreens::productScreens() {
    ShellScreens s;
    s.supportChat = [](bool selected) -> QWidget * { return new SupportChatScreen(selected); };
    s.providerComparison = []() -> QWidget * { return new ProviderComparisonScreen; };
    s.catalog = [](bool selected) -> QWidget * { return new CatalogScreen(selected); };
    s.vpnConnection = [](bool selected) -> QWidget * { return new VpnConnectionScreen(selected); };
    s.extendedFilters = []() -> QWidget * { return new ExtendedFiltersScreen; };
    s.ratings = []() -> QWidget * { return new RatingsScreen; };
    s.settings = []() -> QWidget * { return new SettingsScreen; };
    s.subscriptionsFab = []() -> QWidget * { return new SandboxSubscriptionsFab; };
    s.supportTicketConfirmLayer = []() -> QWidget * { return new SupportTicketConfirmLayer; };
    // The intent is moved on into the navigator, and the returned task goes to the caller to
    // await.
    s.navigateCatalogDeepLink = [](QWidget *context, CatalogDeepLinkIntentPtr intent) {
        return CatalogDeepLinkNavigator::navigate(context, std::move(intent));
    };
    return s;
}

ShellScreens &ShellScreens::instance() {
    static ShellScreens screens = productScreens();
    // The reset assigns a fresh set to the same static object, so references already taken from
    // instance() stay valid and see the product's factories again.
    PELORA_REGISTER_RESET("ShellScreens", [] { screens = productScreens(); });
    return screens;
}

PlaceholderScreen::PlaceholderScreen(const QString &screenName, const QString &title, QWidget *parent)
    : QWidget(parent), mTitle(new KitLabel(title, &AppTypography::sheetTitle)) {
    setObjectName(screenName);
    repaintOnThemeChange(this);
    mTitle->setObjectName(QStringLiteral("placeholderTitle"));
    mTitle->setAlignment(Qt::AlignCenter);
    auto *column = new QVBoxLayout(this);
    // The layout makes the label a child of this screen, which then owns it.
    column->addWidget(mTitle);
}

QString PlaceholderScreen::title() const { return mTitle->plainText(); }

void PlaceholderScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_shell_screens.cpp"
