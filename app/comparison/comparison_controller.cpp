#include "comparison/comparison_controller.h"

#include "utils/scope_registry.h"

ComparisonController::ComparisonController(QObject *parent) : QObject(parent) {}

ComparisonController *ComparisonScope::maybeOf(const QObject *context) {
    return ScopeOf<ComparisonController>::maybeOf(context);
}

ComparisonController &ComparisonScope::of(const QObject *context) { return ScopeOf<ComparisonController>::of(context); }

void ComparisonScope::publish(ComparisonController *controller, QObject *anchor) {
    ScopeOf<ComparisonController>::publish(controller, anchor);
}
