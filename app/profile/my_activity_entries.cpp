/*
 * Supplies the activity menu's rows and carries out those that lead to support. A row holds only a
 * target, so the caller can ask myActivityLeavesForSupport() about it and pass support targets to
 * applyMyActivitySupportEntry().
 */
#include "profile/my_activity_entries.h"
#include "widgets/kit/style/app_icon.h"

#include "navigation/app_shell_service.h"

const QList<MyActivityEntry> &myActivityEntries() {
    static const QList<MyActivityEntry> entries = {
        {AppIcon::Link, QStringLiteral("Мои подписки"), QStringLiteral("Покупки, ссылки и подключение VPN"),
         MyActivityTarget::SubscriptionsHub},
        {AppIcon::ShoppingBag, QStringLiteral("Мои покупки"), QStringLiteral("Заказы и оплата в приложении"), MyActivityTarget::Purchases},
        {AppIcon::Chat, QStringLiteral("Чаты поддержки"), QStringLiteral("Переписка с провайдерами"),
         MyActivityTarget::SupportChats},
        {AppIcon::AddComment, QStringLiteral("Новое обращение"), QStringLiteral("Тип обращения и выбор провайдера"),
         MyActivityTarget::NewSupportRequest},
    };
    return entries;
}

// Must name the same targets that applyMyActivitySupportEntry() acts on: one listed only here
// would be treated as leaving for support, yet nothing would open.
bool myActivityLeavesForSupport(MyActivityTarget target) {
    return target == MyActivityTarget::SupportChats || target == MyActivityTarget::NewSupportRequest;
}

void applyMyActivitySupportEntry(MyActivityTarget target) {
    AppShellService &shell = AppShellService::instance();
    switch (target) {
    case MyActivityTarget::SupportChats:
        shell.showTab(AppShellService::SupportTab);
        break;
    case MyActivityTarget::NewSupportRequest:
        shell.openSupport({.source = QStringLiteral("activity")});
        break;
    // Nothing happens for these two. With the cases spelled out and no default, compilers can warn
    // when a new target is not handled.
    case MyActivityTarget::SubscriptionsHub:
    case MyActivityTarget::Purchases:
        break;
    }
}
