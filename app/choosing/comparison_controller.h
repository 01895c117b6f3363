#pragma once

#include "catalog/catalog_models.h"
#include "catalog/provider_comparison.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <utility>

// Which of the two comparisons is shown. Written as "providers" or "tariffs" wherever a
// comparison is stored.
enum class ComparisonViewMode { providers, tariffs };

QString comparisonViewModeName(ComparisonViewMode mode);

// One tariff slot: a provider and one of its tariffs, as they were when the slot was filled.
class ComparisonTariffEntry {
public:
    ComparisonTariffEntry(CatalogProvider provider, CatalogTariff tariff)
        : mProvider(std::move(provider)), mTariff(std::move(tariff)) {}

    const CatalogProvider &provider() const { return mProvider; }
    const CatalogTariff &tariff() const { return mTariff; }
    // "<provider id>|<tariff id>": two entries with equal keys are the same slot, whatever
    // else their objects hold.
    QString slotKey() const { return catalogTariffKey(mProvider.id, mTariff.tariffId); }

private:
    CatalogProvider mProvider;
    CatalogTariff mTariff;
};

using ComparisonTariffList = QList<ComparisonTariffEntry>;

// The application-wide comparison: up to three providers and, side by side, up to three tariffs.
// Start-up creates one for the process; screens find it through ComparisonScope. The lists keep
// the catalogue objects as they were when added (a later catalogue refresh does not touch them)
// and are never persisted. `changed` fires after each change, never when nothing changed.
class ComparisonController : public ProviderComparison {
    Q_OBJECT
public:
    static constexpr int maxSlots = 3;

    explicit ComparisonController(QObject *parent = nullptr);

    ComparisonViewMode mode() const { return mMode; }
    const CatalogProviderList &providers() const { return mProviders; }
    bool isFull() const override { return mProviders.size() >= maxSlots; }
    const ComparisonTariffList &tariffs() const { return mTariffs; }

    // False, with nothing changed, when three are compared or one with the same id (slot key)
    // is among them. The mode stays as it is.
    bool addProvider(const CatalogProvider &provider) override;
    bool addTariff(const ComparisonTariffEntry &entry);
    // Replace the list by the first three items (repeats kept); always notify.
    void setProviders(const CatalogProviderList &providers);
    void setTariffs(const ComparisonTariffList &tariffs);
    void setMode(ComparisonViewMode mode);
    // An index outside the list changes nothing.
    void removeProviderAt(qsizetype index);
    void removeTariffAt(qsizetype index);

    bool hasProviders() const { return !mProviders.isEmpty(); }
    bool hasTariffs() const { return !mTariffs.isEmpty(); }
    // Whether the list of the current mode is empty.
    bool isEmpty() const;
    // Whatever the mode: the provider cards mark providers already compared.
    bool isProviderInComparison(const QString &providerId) const override;

private:
    ComparisonViewMode mMode = ComparisonViewMode::providers;
    CatalogProviderList mProviders;
    ComparisonTariffList mTariffs;
};

// Publishes the ComparisonController to the screen tree (innermost of the root scopes), under
// the name the provider cards look for (ProviderComparison).
class ComparisonScope {
public:
    // Null when there is no scope above context.
    static ComparisonController *maybeOf(const QObject *context);
    // Throws StateError outside the scope.
    static ComparisonController &of(const QObject *context);
    static void publish(ComparisonController *controller, QObject *anchor = nullptr);
};
