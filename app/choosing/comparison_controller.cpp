/*
 * Keeps the compared providers and tariffs in two independent lists, plus the mode that selects
 * which of them is shown. Data is changed before changed() is emitted, so a directly connected
 * listener reads the new state. ComparisonScope publishes the controller under its base type and
 * casts it back on lookup.
 */
#include "choosing/comparison_controller.h"

#include "utils/scope_registry.h"

#include <algorithm>

QString comparisonViewModeName(ComparisonViewMode mode) {
    return mode == ComparisonViewMode::providers ? QStringLiteral("providers") : QStringLiteral("tariffs");
}

ComparisonController::ComparisonController(QObject *parent) : ProviderComparison(parent) {}

bool ComparisonController::addProvider(const CatalogProvider &provider) {
    if (mProviders.size() >= maxSlots || isProviderInComparison(provider.id))
        return false;
    mProviders.append(provider);
    Q_EMIT changed();
    return true;
}

bool ComparisonController::addTariff(const ComparisonTariffEntry &entry) {
    if (mTariffs.size() >= maxSlots)
        return false;
    const QString key = entry.slotKey();
    // Tariffs are compared by the pair of ids, so one tariff id under two providers fills two
    // slots: "p1|t1" and "p2|t1".
    if (std::any_of(mTariffs.cbegin(), mTariffs.cend(), [&](const ComparisonTariffEntry &e) { return e.slotKey() == key; }))
        return false;
    mTariffs.append(entry);
    Q_EMIT changed();
    return true;
}

void ComparisonController::setProviders(const CatalogProviderList &providers) {
    mProviders = providers.mid(0, maxSlots);
    Q_EMIT changed();
}

void ComparisonController::setTariffs(const ComparisonTariffList &tariffs) {
    mTariffs = tariffs.mid(0, maxSlots);
    Q_EMIT changed();
}

void ComparisonController::setMode(ComparisonViewMode mode) {
    if (mMode == mode)
        return;
    mMode = mode;
    Q_EMIT changed();
}

void ComparisonController::removeProviderAt(qsizetype index) {
    // removeAt() requires a valid index, and qsizetype is signed, so a "not found" value of -1 has
    // to be stopped here as well.
    if (index < 0 || index >= mProviders.size())
        return;
    mProviders.removeAt(index);
    Q_EMIT changed();
}

void ComparisonController::removeTariffAt(qsizetype index) {
    if (index < 0 || index >= mTariffs.size())
        return;
    mTariffs.removeAt(index);
    Q_EMIT changed();
}

bool ComparisonController::isEmpty() const {
    return mMode == ComparisonViewMode::providers ? !hasProviders() : !hasTariffs();
}

bool ComparisonController::isProviderInComparison(const QString &providerId) const {
    return std::any_of(mProviders.cbegin(), mProviders.cend(),
                       [&](const CatalogProvider &p) { return p.id == providerId; });
}

ComparisonController *ComparisonScope::maybeOf(const QObject *context) {
    // The cast also gives null when the published comparison is some other ProviderComparison, so
    // of() throws in that case too.
    return qobject_cast<ComparisonController *>(ProviderComparison::maybeOf(context));
}

ComparisonController &ComparisonScope::of(const QObject *context) {
    if (ComparisonController *controller = maybeOf(context))
        return *controller;
    throw StateError(QStringLiteral("no ComparisonController above this widget"));
}

void ComparisonScope::publish(ComparisonController *controller, QObject *anchor) {
    // The type named here must stay ProviderComparison, since maybeOf looks the controller up
    // through that class.
    ScopeOf<ProviderComparison>::publish(controller, anchor);
}

#include "moc_comparison_controller.cpp"
