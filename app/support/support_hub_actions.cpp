/*
 * Builds the support hub's fixed list of introductory actions on the first call and hands out the
 * same list by reference afterwards, so callers must not expect a copy of their own to change.
 */
#include "support/support_hub_actions.h"
#include "widgets/kit/style/app_icon.h"

namespace SupportHubActions {

const QList<SupportHubAction> &defaults() {
    static const QList<SupportHubAction> actions{
        {QString::fromUtf8(kAskProvider), QStringLiteral("Вопрос провайдеру"), QStringLiteral("Выбор из каталога"),
         AppIcon::AddComment},
        {QString::fromUtf8(kPurchases), QStringLiteral("Мои покупки"),
         QStringLiteral("Оплата, статус и подключение VPN"), AppIcon::ShoppingBag},
        {QString::fromUtf8(kCatalogFaq), QStringLiteral("Как пользоваться каталогом"),
         QStringLiteral("FAQ в приложении"), AppIcon::Help},
    };
    return actions;
}

} // namespace SupportHubActions
