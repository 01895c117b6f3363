/*
 * Sorts orders into the hub's tabs and formats their dates, titles and ids. Nothing is stored:
 * each answer is computed from the arguments and, for expiry, the current time, so an order can
 * move from the active tab to the expired one without a new fetch. Both tabs rest on the same
 * expiry test, one needing it false and the other true, so at any one moment they exclude each
 * other.
 */
#include "orders/order_hub.h"

#include "orders/order_models.h"
#include "utils/app_clock.h"

#include <QtCore/QTimeZone>

QString orderHubTabLabel(OrderHubTab tab) {
    switch (tab) {
    case OrderHubTab::active: return QStringLiteral("Активные");
    case OrderHubTab::unpaid: return QStringLiteral("Неоплаченные");
    case OrderHubTab::expired: return QStringLiteral("Просроченные");
    case OrderHubTab::errors: return QStringLiteral("Ошибки");
    case OrderHubTab::cancelled: return QStringLiteral("Отклонённые");
    // Leaves the switch for the return below it. With no default case, a compiler can warn when a
    // new tab is not handled here.
    case OrderHubTab::inApp: break;
    }
    return QStringLiteral("В приложении");
}

QString orderHubTabEmptyText(OrderHubTab tab) {
    switch (tab) {
    case OrderHubTab::active: return QStringLiteral("Нет активных подписок");
    case OrderHubTab::unpaid: return QStringLiteral("Нет неоплаченных заказов");
    case OrderHubTab::expired: return QStringLiteral("Нет просроченных подписок");
    case OrderHubTab::errors: return QStringLiteral("Нет заказов с ошибкой");
    case OrderHubTab::cancelled: return QStringLiteral("Нет отклонённых заказов");
    case OrderHubTab::inApp: break;
    }
    return QStringLiteral("Нет подписок в приложении");
}

std::optional<QDateTime> parseOrderDate(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The forms are tried from the fullest down, and text that none of them reads yields no date.
    QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!moment.isValid()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // A bare date means the start of that local day, so an order expiring on "2030-05-01"
        // counts as expired once that day has begun, not when it ends.
        moment = date.startOfDay();
    }
    // Changes only how the moment is shown: 12:00 UTC reads 15:00 in a UTC+3 zone, and comparisons
    // by milliseconds stay the same.
    return moment.toLocalTime();
}

bool isOrderExpired(const TariffProposalRequestItem &order) {
    // The display status decides before the date, so a completed order is expired even with a
    // future expiry or none.
    if (normalizedOrderStatus(order.displayStatus) == QLatin1String("completed"))
        return true;
    const auto expires = parseOrderDate(order.expiresAt);
    // Without a readable expiry an order does not expire by time, and one expiring at this very
    // millisecond is still valid.
    return expires && expires->toMSecsSinceEpoch() < AppClock::nowMs();
}

bool matchesOrderHubTab(const TariffProposalRequestItem &order, OrderHubTab tab) {
    const QString s = normalizedOrderStatus(order.orderStatus);
    switch (tab) {
    case OrderHubTab::active:
        return (s == QLatin1String("active") || s == QLatin1String("paid") || s == QLatin1String("provisioning")) &&
               !isOrderExpired(order);
    case OrderHubTab::unpaid:
        return s == QLatin1String("pending_payment") || s == QLatin1String("draft");
    case OrderHubTab::expired:
        // A cancelled order past its date stands here and in the cancelled tab, so the tab counts
        // can add up to more than the number of orders.
        return isOrderExpired(order);
    case OrderHubTab::errors:
        return s == QLatin1String("failed");
    case OrderHubTab::cancelled:
        return s == QLatin1String("cancelled") || s == QLatin1String("canceled");
    // No order matches this tab, so countForTab gives 0 for it; its count has to come from the
    // stored subscriptions.
    case OrderHubTab::inApp:
        break;
    }
    return false;
}

int countForTab(const QList<TariffProposalRequestItem> &orders, OrderHubTab tab) {
    return int(std::count_if(orders.begin(), orders.end(),
                             [tab](const TariffProposalRequestItem &order) { return matchesOrderHubTab(order, tab); }));
}

QString formatOrderDate(const std::optional<QString> &text) {
    const auto moment = parseOrderDate(text);
    return moment ? moment->toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("—");
}

QString orderTariffTitle(const Json &tariff) {
    const Json *name = json::find(tariff, "name");
    if (name && name->is_string()) {
        const QString text = json::toQString(*name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Тариф");
}

QString shortOrderId(const QString &id) {
    // The cut form is 10 + 1 + 6 = 17 characters, shorter than any id it replaces: one of 36
    // becomes 17, one of 20 stays whole.
    return id.size() > 20 ? id.left(10) + QStringLiteral("…") + id.right(6) : id;
}
