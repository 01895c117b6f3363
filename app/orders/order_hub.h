#pragma once

#include "orders/my_orders_service.h"

#include <QtCore/QDateTime>

// The tabs of the subscriptions hub, in display order.
enum class OrderHubTab { active, unpaid, expired, errors, cancelled, inApp };

inline constexpr OrderHubTab kAllOrderHubTabs[] = {OrderHubTab::active, OrderHubTab::unpaid,
                                                  OrderHubTab::expired, OrderHubTab::errors,
                                                  OrderHubTab::cancelled, OrderHubTab::inApp};

QString orderHubTabLabel(OrderHubTab tab);
QString orderHubTabEmptyText(OrderHubTab tab);

// Whether the order stands in the tab. The expired tab ignores the status, so an order may
// stand in two tabs; inApp holds no orders.
bool matchesOrderHubTab(const TariffProposalRequestItem &order, OrderHubTab tab);
// "completed" as display status (any case), or an expiry before now (AppClock).
bool isOrderExpired(const TariffProposalRequestItem &order);
// An ISO-8601 date or date and time as a local moment; a time without zone counts as local.
// None for absent, blank or unreadable text.
std::optional<QDateTime> parseOrderDate(const std::optional<QString> &text);
int countForTab(const QList<TariffProposalRequestItem> &orders, OrderHubTab tab);

// "dd.MM.yyyy HH:mm" of the local moment, "—" without one.
QString formatOrderDate(const std::optional<QString> &text);
// The tariff's "name" when it is non-blank text, trimmed; else "Тариф".
QString orderTariffTitle(const Json &tariff);
// An identifier over 20 characters as its first 10, "…" and its last 6.
QString shortOrderId(const QString &id);
