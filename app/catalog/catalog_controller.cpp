#include "catalog/catalog_controller.h"

#include "utils/scope_registry.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcCatalogController, "catalog")

CatalogController::CatalogController(QObject *parent) : QObject(parent) {}

void CatalogController::listenHttpCatalogApi() {
    qCDebug(lcCatalogController) << "listenHttpCatalogApi";
    mEmpty = false;
    mPolling = true;
    Q_EMIT changed();
}

void CatalogController::useEmptyCatalog() {
    qCDebug(lcCatalogController) << "useEmptyCatalog";
    mPolling = false;
    mEmpty = true;
    Q_EMIT changed();
}

CatalogController *CatalogScope::maybeOf(const QObject *context) { return ScopeOf<CatalogController>::maybeOf(context); }

CatalogController &CatalogScope::of(const QObject *context) { return ScopeOf<CatalogController>::of(context); }

void CatalogScope::publish(CatalogController *controller, QObject *anchor) {
    ScopeOf<CatalogController>::publish(controller, anchor);
}
