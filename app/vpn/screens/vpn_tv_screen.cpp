/*
 * Builds a page of instructions for using a subscription on a television and fills in this
 * device's identifier once it is known. The constructor lays the labels out in a scrolling column
 * under a page header, then starts load(), a coroutine that asks VpnHwid for the identifier and
 * writes it into mDeviceId. The screen keeps no other copy of it: deviceIdText() reads the label
 * back.
 */
#include "vpn/screens/vpn_tv_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/profile_page_frame.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace {
}

VpnTvScreen::VpnTvScreen(QWidget *parent)
    : QWidget(parent), mDeviceId(new KitLabel(QStringLiteral("…"), KitLabel::style(vpnShieldMonoFont(14, 500), KitColor::TextPrimary))) {
    setObjectName(QStringLiteral("VpnTvScreen"));
    setAutoFillBackground(true);
    mDeviceId->setObjectName(QStringLiteral("vpnTvDeviceId"));
    // Selectable, so the identifier can be copied out of the page.
    mDeviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mDeviceId->setWordWrap(true);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(14);
    auto *icon = new KitIcon(AppIcon::Tv, 48, KitColor::Accent);
    column->addWidget(icon, 0, Qt::AlignLeft);
    auto *howTo = new KitLabel(
        QStringLiteral("На телефоне: вкладка VPN → импорт по ссылке или QR. На TV войдите в тот же аккаунт."),
        KitLabel::style(FontRole::Text, 15, 400, KitColor::TextPrimary, 1.45));
    howTo->setWordWrap(true);
    column->addWidget(howTo);
    auto *idCaption = new KitLabel(QStringLiteral("ID этого TV (если провайдер ограничивает устройства):"),
                                   KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    idCaption->setWordWrap(true);
    column->addWidget(idCaption);
    column->addWidget(mDeviceId);
    auto *links = new KitLabel(QStringLiteral("Ссылки с телефона:\nthepelora://vpn?subscriptionUrl=…\nhapp://add/…"),
                               KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary, 1.5));
    links->setObjectName(QStringLiteral("vpnTvLinks"));
    column->addWidget(links);
    column->addStretch(1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(profilePageHeader(this, QStringLiteral("VPN на TV"), QStringLiteral("Подписка с телефона")));
    page->addWidget(profilePageScroll(content, QStringLiteral("vpnTvScroll")), 1);

    // Started last because VpnHwid::get() can answer without suspending when the identifier is
    // already in memory; load() may then set the label before the constructor returns.
    runGuarded(this, QStringLiteral("VpnTvScreen.load"), load());
}

QString VpnTvScreen::deviceIdText() const { return mDeviceId->plainText(); }

QCoro::Task<> VpnTvScreen::load() {
    WidgetGuard guard(this);
    const QString id = co_await VpnHwid::get();
    // The screen can be destroyed while the identifier is awaited, so this check has to come
    // before mDeviceId is touched.
    guard.check();
    // An empty identifier would leave an empty line: "…" stays instead.
    if (!id.trimmed().isEmpty())
        mDeviceId->setText(id);
}

#include "moc_vpn_tv_screen.cpp"
