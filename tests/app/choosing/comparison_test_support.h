#pragma once

#include "choosing/comparison_controller.h"

#include <QtCore/QStringList>

// Catalogue records with just what the comparison reads.
inline CatalogTariff comparisonTestTariff(const QString &tariffId, const QString &name = {}, qint64 speedMbps = 100) {
    CatalogTariff t;
    t.tariffId = tariffId;
    t.name = name.isEmpty() ? tariffId : name;
    t.speedMbps = speedMbps;
    return t;
}

inline CatalogProvider comparisonTestProvider(const QString &id, const QString &name = {},
                                              QList<CatalogTariff> tariffs = {}) {
    CatalogProvider p;
    p.id = id;
    p.name = name.isEmpty() ? id.toUpper() : name;
    p.tariffs = std::move(tariffs);
    return p;
}

inline ComparisonTariffEntry comparisonTestEntry(const QString &providerId, const QString &tariffId,
                                                 const QString &tariffName = {}) {
    CatalogTariff t = comparisonTestTariff(tariffId, tariffName);
    return ComparisonTariffEntry(comparisonTestProvider(providerId, {}, {t}), t);
}

// "tariffs p=[a:A] t=[a|t1:Basic]": mode, then each slot with the name of the object it holds.
inline QString describeComparison(const ComparisonController &c) {
    QStringList providers;
    for (const CatalogProvider &p : c.providers())
        providers << p.id + u':' + p.name;
    QStringList tariffs;
    for (const ComparisonTariffEntry &e : c.tariffs())
        tariffs << e.slotKey() + u':' + e.tariff().name;
    return QStringLiteral("%1 p=[%2] t=[%3]")
        .arg(comparisonViewModeName(c.mode()), providers.join(u','), tariffs.join(u','));
}

// Every notification of the controller, as the state a listener saw at that moment.
class ComparisonNotifications {
public:
    explicit ComparisonNotifications(const ComparisonController &c) {
        QObject::connect(&c, &ComparisonController::changed, &mContext, [this, &c] { seen << describeComparison(c); });
    }
    QStringList seen;

private:
    QObject mContext;
};
