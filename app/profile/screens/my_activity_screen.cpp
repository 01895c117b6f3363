/*
 * Shows the activity hub as a header above a scrolled column of tiles, one per entry of
 * myActivityEntries() and in that order. A tap passes the entry's target to open(), which either
 * pushes a named route or hands the target to the shell's support handling. The page keeps no
 * state beyond its widgets.
 */
#include "profile/screens/my_activity_screen.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "navigation/profile_routes.h"
#include "widgets/kit/pages/profile_page_frame.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace {

constexpr int kActivityListPadding = 16;
constexpr int kActivityTileGap = 8;

} // namespace

MyActivityScreen::MyActivityScreen(QWidget *parent)
    : QWidget(parent), mHeader(profilePageHeader(this, QStringLiteral("Моя активность"),
                                                 QStringLiteral("Статусы запросов и чаты"))) {
    setObjectName(QStringLiteral("MyActivityScreen"));
    repaintOnThemeChange(this);

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(kActivityListPadding, kActivityListPadding, kActivityListPadding, kActivityListPadding);
    column->setSpacing(kActivityTileGap);
    for (const MyActivityEntry &entry : myActivityEntries()) {
        // Copied out so that the tile's callback holds the value itself and not a reference to the
        // loop's entry.
        const MyActivityTarget target = entry.target;
        auto *tile = new SettingsNavTile(entry.icon, entry.title, entry.subtitle, [this, target] { open(target); });
        mTiles << tile;
        column->addWidget(tile);
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading its
    // tiles.
    column->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(mHeader);
    outer->addWidget(profilePageScroll(list, QStringLiteral("myActivityList")), 1);
}

void MyActivityScreen::open(MyActivityTarget target) {
    // Without a default, a target added to the enum can draw a compiler warning here; unhandled,
    // its tile would do nothing when tapped.
    switch (target) {
    case MyActivityTarget::SubscriptionsHub:
        RouteTable::open(this, ProfileRoutes::kMySubscriptionsHub.name());
        return;
    case MyActivityTarget::Purchases:
        RouteTable::open(this, ProfileRoutes::kMyPurchases.name());
        return;
    case MyActivityTarget::SupportChats:
    case MyActivityTarget::NewSupportRequest:
        // Both support targets go on unchanged, because the receiver itself tells a plain visit
        // from a new request.
        applyMyActivitySupportEntry(target);
        return;
    }
}

void MyActivityScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_my_activity_screen.cpp"
