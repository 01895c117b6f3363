/*
 * Looks up the comparison for a context object through its ScopeOf registration.
 */
#include "catalog/provider_comparison.h"

#include "utils/scope_registry.h"

ProviderComparison *ProviderComparison::maybeOf(const QObject *context) {
    return ScopeOf<ProviderComparison>::maybeOf(context);
}

#include "moc_provider_comparison.cpp"
