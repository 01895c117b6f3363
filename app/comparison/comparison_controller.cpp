/*
 * Keeps the comparison list, which screens read after its change signal, and forwards every scope
 * call to ScopeOf, so ComparisonScope holds no state.
 */
#include "comparison/comparison_controller.h"

#include "utils/scope_registry.h"

ComparisonController::ComparisonController(QObject *parent) : QObject(parent) {}

void ComparisonController::setProviders(const CatalogProviderList &providers) {
    // mid() accepts a short list: two items stay two, five become three.
    mProviders = providers.mid(0, maxSlots);
    Q_EMIT changed();
}

ComparisonController *ComparisonScope::maybeOf(const QObject *context) {
    return ScopeOf<ComparisonController>::maybeOf(context);
}

ComparisonController &ComparisonScope::of(const QObject *context) { return ScopeOf<ComparisonController>::of(context); }

void ComparisonScope::publish(ComparisonController *controller, QObject *anchor) {
    ScopeOf<ComparisonController>::publish(controller, anchor);
}
