#pragma once

#include "orders/order_models.h"

#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

// An order's pay links in the preferences for 30 days, so an unpaid order can be paid again
// without asking the backend. Keyed by the trimmed order identifier.
class PurchasePayLinksCache {
public:
    PurchasePayLinksCache() = delete;

    static constexpr qint64 kLifetimeMs = 30LL * 24 * 60 * 60 * 1000;

    static QCoro::Task<> save(QString orderId, QList<CheckoutPayLink> links);
    // None without an entry, with an entry that does not decode, or past its lifetime (the
    // entry is then removed). A bare list of links, as older builds wrote, never expires.
    static QCoro::Task<std::optional<QList<CheckoutPayLink>>> read(QString orderId);
    static QCoro::Task<> remove(QString orderId);

    static QString key(const QString &orderId);
};

// Orders made here, newest first; capped so the preferences stay small.
class SandboxOrdersCache {
public:
    SandboxOrdersCache() = delete;

    static constexpr int kMaxEntries = 40;
    static const QString kKey;

    static QCoro::Task<> remember(QString orderId);
    static QStringList read();
};

// The pre-purchase checklist's ticks, kept on the device.
class ChecklistStore {
public:
    static ChecklistStore &instance();

    QCoro::Task<bool> isChecked(QString key);
    QCoro::Task<> setChecked(QString key, bool checked);

    static QString preferenceKey(const QString &key) { return QStringLiteral("pre_purchase_check_") + key; }

private:
    ChecklistStore() = default;
};

// The checklist's items, in display order.
struct ChecklistItem {
    const char *key;
    const char *text;
};
inline constexpr ChecklistItem kPrePurchaseChecklist[] = {
    {"lte_ok", "Проверил, нужен ли LTE у тарифа"},
    {"devices_ok", "Уточнил лимит устройств"},
    {"compared_two", "Сравнил минимум два варианта"},
    {"read_reviews", "Просмотрел отзывы о провайдере"},
};
