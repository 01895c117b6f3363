#include "catalog/catalog_banners_controller.h"

#include "utils/scope_registry.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcCatalogBanners, "catalog.banners")

CatalogBannersController::CatalogBannersController(QObject *parent) : QObject(parent) {}

QCoro::Task<> CatalogBannersController::loadOnce() {
    ++mLoadRequests;
    qCDebug(lcCatalogBanners) << "loadOnce";
    co_return;
}

CatalogBannersController *CatalogBannersScope::maybeOf(const QObject *context) {
    return ScopeOf<CatalogBannersController>::maybeOf(context);
}

CatalogBannersController &CatalogBannersScope::of(const QObject *context) {
    return ScopeOf<CatalogBannersController>::of(context);
}

void CatalogBannersScope::publish(CatalogBannersController *controller, QObject *anchor) {
    ScopeOf<CatalogBannersController>::publish(controller, anchor);
}
