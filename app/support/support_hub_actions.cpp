#include "support/support_hub_actions.h"

namespace SupportHubActions {

const QList<SupportHubAction> &defaults() {
    static const QList<SupportHubAction> actions{
        {QString::fromUtf8(kAskProvider), QStringLiteral("Вопрос провайдеру"), QStringLiteral("Выбор из каталога"),
         0xF45F},
        {QString::fromUtf8(kPurchases), QStringLiteral("Мои покупки"),
         QStringLiteral("Оплата, статус и подключение VPN"), 0xF2D3},
        {QString::fromUtf8(kCatalogFaq), QStringLiteral("Как пользоваться каталогом"),
         QStringLiteral("FAQ в приложении"), 0xF36E},
    };
    return actions;
}

} // namespace SupportHubActions
