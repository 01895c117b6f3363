#include "catalog/catalog_controller.h"

#include "utils/scope_registry.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcCatalogController, "catalog")

CatalogController::CatalogController(QObject *parent) : QObject(parent) {}

CatalogController::~CatalogController() = default;

void CatalogController::listenHttpCatalogApi() {
    qCDebug(lcCatalogController) << "listenHttpCatalogApi";
    delete mPollTimer;
    mPollTimer = new QTimer(this);
    mLoading = false;
    Q_EMIT changed();
}

void CatalogController::useEmptyCatalog() {
    qCDebug(lcCatalogController) << "useEmptyCatalog";
    delete mPollTimer;
    mPollTimer = nullptr;
    mProviders = {};
    mLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> CatalogController::refreshCatalog() { co_return; }

QCoro::Task<> CatalogController::refreshReviewAggregates() { co_return; }

CatalogController *CatalogScope::maybeOf(const QObject *context) { return ScopeOf<CatalogController>::maybeOf(context); }

CatalogController &CatalogScope::of(const QObject *context) { return ScopeOf<CatalogController>::of(context); }

void CatalogScope::publish(CatalogController *controller, QObject *anchor) {
    ScopeOf<CatalogController>::publish(controller, anchor);
}
