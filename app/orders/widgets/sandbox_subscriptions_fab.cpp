/*
 * Draws a button that carries the user's subscription count and opens the subscriptions hub.
 * sync() is the centre: it reads the count from ActiveSubscriptionsNotifier and the current tab
 * from AppShellService, then updates mCount, the geometry and the visibility, and it runs again
 * whenever one of them signals a change. The placement set by the shell selects both the size hint
 * and one of two painting routines, a floating pill or a navigation rail item. A click goes
 * through openHub(), whose final refresh of the notifier can lead back to sync().
 */
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "orders/active_subscriptions_notifier.h"
#include "navigation/app_shell_service.h"
#include "navigation/profile_routes.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

namespace {
// Shared by sizeHint() and paintFloating(), which add up the same row of padding, icon, gap,
// label, gap and badge. A size changed in only one of the two would push the badge off its place.
constexpr int kSubscriptionsFabHeight = 56;
constexpr int kSubscriptionsFabPadding = 18;
constexpr int kSubscriptionsFabIcon = 20;
constexpr int kSubscriptionsFabGap = 8;
constexpr int kRailIcon = ShellNavPlaced::kItemIconSize; // as the rail's own items

QFont subscriptionsFabLabelFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subscriptionsFabBadgeFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// One string for the tooltip, the accessible name, the measuring and the painting, so the measured
// width fits the text that is drawn.
const QString &subscriptionsFabLabel() {
    static const QString label = QStringLiteral("Мои подписки");
    return label;
}

} // namespace

SandboxSubscriptionsFab::SandboxSubscriptionsFab(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("subscriptionsFab"));
    setToolTip(subscriptionsFabLabel());
    setAccessibleName(subscriptionsFabLabel());
    setCursor(Qt::PointingHandCursor);
    // With this attribute Qt repaints the widget when the pointer enters or leaves, which keeps
    // the underMouse() test in paintRailItem() up to date on screen.
    setAttribute(Qt::WA_Hover); // the rail item's hover wash
    MessageBar::keepClear(this);
    repaintOnThemeChange(this);
    auto &notifier = ActiveSubscriptionsNotifier::instance();
    connect(&notifier, &ActiveSubscriptionsNotifier::changed, this, &SandboxSubscriptionsFab::sync);
    connect(&AppShellService::instance().tab(), &ObservableBase::changed, this, &SandboxSubscriptionsFab::sync);
    connect(&AppShellService::instance().supportConversationShown(), &ObservableBase::changed, this,
            &SandboxSubscriptionsFab::sync);
    connect(this, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("SandboxSubscriptionsFab.open"), openHub()); });
    // Sets the initial count and visibility, since the connections above only report later
    // changes.
    sync();
}

void SandboxSubscriptionsFab::sync() {
    const ActiveSubscriptionsSnapshot &value = ActiveSubscriptionsNotifier::instance().value();
    AppShellService &shell = AppShellService::instance();
    const bool onVpnTab = shell.tab().value() == AppShellService::VpnTab;
    // Floating, it would sit between a conversation's composer and the bottom bar.
    const bool overConversation = mPlacement == Placement::Floating && shell.tab().value() == AppShellService::SupportTab &&
                                  shell.supportConversationShown().value();
    // Geometry work is done only when the number changes, because the badge width in sizeHint()
    // depends on it. mCount is stored first so that the new hint is computed from the new value.
    // The resize event carries the same old and new size: it serves only to make the parent run
    // its layout code again, and being posted, it arrives after this call has returned.
    if (value.total() != mCount) {
        mCount = value.total();
        updateGeometry();
        // The shell places the button by its size hint.
        if (parentWidget())
            QCoreApplication::postEvent(parentWidget(), new QResizeEvent(parentWidget()->size(), parentWidget()->size()));
    }
    // All three conditions must hold, and they are evaluated on each call, so a tab switch can
    // hide the button even when the count stays the same.
    setVisible(!onVpnTab && !overConversation && value.hasAny());
    update();
}

// The base class handles the event first, so sync() runs with the new parent already in place, and
// the base class's result is returned unchanged.
bool SandboxSubscriptionsFab::event(QEvent *event) {
    const bool handled = QAbstractButton::event(event);
    // Taking a parent hides a widget: show it again when it has something to show.
    if (event->type() == QEvent::ParentChange)
        sync();
    return handled;
}

void SandboxSubscriptionsFab::setNavPlacement(Placement placement) {
    if (placement == mPlacement)
        return;
    mPlacement = placement;
    // The size hint differs by placement, and the rule about an open conversation applies only to
    // the floating form, so both the geometry and the visibility have to be worked out again.
    updateGeometry();
    sync();
}

QSize SandboxSubscriptionsFab::sizeHint() const {
    // In the rail the shell gives it the geometry of the rail's next item.
    if (mPlacement == Placement::CompactRail)
        return QSize(kCompactRailWidth, 72);
    if (mPlacement == Placement::ExtendedRail)
        return QSize(kExtendedRailWidth, 56);
    const QFontMetrics label(subscriptionsFabLabelFont(font()));
    const QFontMetrics badge(subscriptionsFabBadgeFont(font()));
    // The badge is the number's width plus 12, but at least 24: a number 7 px wide gives 19 and is
    // raised to 24, one 21 px wide gives 33. paintFloating() repeats this formula and must stay
    // equal to it.
    const int badgeWidth = std::max(24, badge.horizontalAdvance(QString::number(mCount)) + 12);
    // The fixed parts add up to 72, so a label of 90 and a badge of 24 make the pill's widget 186
    // wide.
    return QSize(kSubscriptionsFabPadding + kSubscriptionsFabIcon + kSubscriptionsFabGap + label.horizontalAdvance(subscriptionsFabLabel()) + kSubscriptionsFabGap + badgeWidth +
                     kSubscriptionsFabPadding,
                 kSubscriptionsFabHeight);
}

void SandboxSubscriptionsFab::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (mPlacement == Placement::Floating)
        paintFloating(p);
    else
        paintRailItem(p);
}

// As the rail draws its tabs: the icon in the secondary text colour, the label under it (compact)
// or beside it (extended), and the count on an accent badge.
void SandboxSubscriptionsFab::paintRailItem(QPainter &p) {
    const AppPalette &palette = AppPalette::of(this);
    const QRectF item = rect();
    const bool extended = mPlacement == Placement::ExtendedRail;
    // Extended, the pill fills the item less its margins, so a height of 56 leaves 48. Compact, it
    // is a fixed 56 by 32 shape, centred across the item and 6 below its top, which leaves the
    // space underneath for the label.
    const QRectF pill = extended ? item.adjusted(12, 4, -12, -4) : QRectF(item.center().x() - 28, item.top() + 6, 56, 32);
    if (isDown() || underMouse())
        paintRoundedRect(p, pill, pill.height() / 2, withOpacity(palette.textSecondary, isDown() ? 0.16 : 0.08));
    const QRectF icon = extended ? QRectF(pill.left() + 17, pill.center().y() - kRailIcon / 2.0, kRailIcon, kRailIcon)
                                 : QRectF(pill.center().x() - kRailIcon / 2.0, pill.center().y() - kRailIcon / 2.0,
                                          kRailIcon, kRailIcon);
    AppIcons::paint(p, icon, AppIcon::Link, palette.textSecondary);

    const QString count = QString::number(mCount);
    const QFont badgeFont = AppTypography::font(FontRole::Text, 11, 700);
    // At least 18 wide, the badge's height, so a short number sits in a circle: a text 7 px wide
    // gives 17 and becomes 18, while 22 px gives 32.
    const qreal badgeWidth = std::max<qreal>(18, QFontMetricsF(badgeFont).horizontalAdvance(count) + 10);
    // Extended, the badge ends 12 before the pill's right edge. Compact, it overlaps the icon's
    // top right corner by 6 each way. It is painted after the icon so that it lies on top.
    const QRectF badge = extended ? QRectF(pill.right() - 12 - badgeWidth, pill.center().y() - 9, badgeWidth, 18)
                                  : QRectF(icon.right() - 6, icon.top() - 6, badgeWidth, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accent);
    p.drawRoundedRect(badge, 9, 9);
    p.setFont(badgeFont);
    p.setPen(palette.onAccent);
    p.drawText(badge, Qt::AlignCenter, count);

    const QFont labelFont = AppTypography::font(FontRole::Text, 12, 500);
    p.setFont(labelFont);
    p.setPen(palette.textSecondary);
    const QFontMetricsF metrics(labelFont);
    // The extended label gets what is left between icon and badge, with gaps of 12 and 8. With the
    // icon ending at 49 and the badge starting at 200, the text runs from 61 to 192, 131 wide, and
    // is elided beyond that.
    if (extended) {
        const QRectF text(icon.right() + 12, pill.top(), badge.left() - 8 - icon.right() - 12, pill.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(subscriptionsFabLabel(), Qt::ElideRight, text.width()));
    } else {
        // The compact rail is narrower than the label's one line: it goes on two, whole.
        const QRectF text(item.left() + 2, pill.bottom() + 3, item.width() - 4, item.bottom() - pill.bottom() - 3);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, subscriptionsFabLabel());
    }
}

void SandboxSubscriptionsFab::paintFloating(QPainter &p) {
    const AppPalette &palette = AppPalette::of(this);
    // The inset leaves room inside the widget for the shadow, with more below because the shadow
    // is shifted down by 2. At the hinted height of 56 the pill is 50 high, so the corner radius
    // becomes 25, not 28.
    const QRectF pill = QRectF(rect()).adjusted(2, 2, -2, -4);
    paintSoftShadow(p, pill, 28, QColor(0, 0, 0, 60), QPointF(0, 2), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(palette, KitColor::Accent));
    p.drawRoundedRect(pill, std::min(28.0, pill.height() / 2), std::min(28.0, pill.height() / 2));
    if (isDown())
        paintRoundedWash(p, pill, pill.height() / 2, QColor(0, 0, 0, 30));

    const QColor label = palette.onAccent;
    // The pill already starts 2 inside the widget, so subtracting 2 puts the icon exactly one
    // padding from the widget's edge, as sizeHint() counts it. With a label of 90 and a badge of
    // 24, the badge spans 144 to 168 and leaves 18 of the 186.
    qreal x = pill.left() + kSubscriptionsFabPadding - 2;
    AppIcons::paint(p, QRectF(x, pill.center().y() - kSubscriptionsFabIcon / 2.0, kSubscriptionsFabIcon, kSubscriptionsFabIcon), AppIcon::Link, label);
    x += kSubscriptionsFabIcon + kSubscriptionsFabGap;
    const QFont labelFont = subscriptionsFabLabelFont(font());
    p.setFont(labelFont);
    p.setPen(label);
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(subscriptionsFabLabel());
    p.drawText(QRectF(x, pill.top(), labelWidth + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, subscriptionsFabLabel());
    x += labelWidth + kSubscriptionsFabGap;
    const QFont badgeFont = subscriptionsFabBadgeFont(font());
    const QString count = QString::number(mCount);
    const qreal badgeWidth = std::max(24, QFontMetrics(badgeFont).horizontalAdvance(count) + 12);
    const QRectF badge(x, pill.center().y() - 12, badgeWidth, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 64));
    p.drawRoundedRect(badge, 12, 12);
    p.setFont(badgeFont);
    p.setPen(label);
    p.drawText(badge, Qt::AlignCenter, count);
}

QCoro::Task<> SandboxSubscriptionsFab::openHub() {
    // The button may be destroyed while the haptic call is awaited. The guarded pointer is tested
    // first after resuming, so isMounted() is not reached with a dangling this.
    QPointer<SandboxSubscriptionsFab> self(this);
    co_await AppHaptics::uiPrimaryTap();
    if (!self || !isMounted(this))
        co_return;
    // By its name: the hub is a page of orders/screens, above this button.
    QString route = ProfileRoutes::kMySubscriptionsHub.name();
    std::any noArgs;
    co_await RouteTable::pushNamed(this, std::move(route), std::move(noArgs));
    // Runs once the pushed route has completed, so changes made in the hub are counted. It uses
    // the notifier alone and no member of the button, which may be gone by then.
    co_await ActiveSubscriptionsNotifier::instance().refresh();
}

#include "moc_sandbox_subscriptions_fab.cpp"
