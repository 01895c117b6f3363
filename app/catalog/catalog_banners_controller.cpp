/*
 * Keeps the last fetched banner payload and signals when a fetch starts or ends. The first load, a
 * refresh and the catalogue's recovery all lead into runFetchCycle(), where the payload, the
 * loaded flag and the running count are written.
 */
#include "catalog/catalog_banners_controller.h"

#include "catalog/catalog_banners_client.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_log.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/scope_registry.h"

#include <QtCore/QPointer>

#include <utility>

CatalogBannersController::CatalogBannersController(QObject *parent)
    : QObject(parent), mClient(std::make_shared<CatalogBannersClient>()) {}

CatalogBannersController::~CatalogBannersController() = default;

QCoro::Task<> CatalogBannersController::loadOnce() {
    if (mLoaded || isLoading())
        co_return;
    co_await runFetchCycle();
}

QCoro::Task<> CatalogBannersController::refresh() { co_await runFetchCycle(); }

void CatalogBannersController::followCatalogue(CatalogController *catalog) {
    connect(catalog, &CatalogController::changed, this, [this, catalog] {
        if (catalog->isLoading())
            return;
        if (catalog->lastLoadFailed()) {
            mCatalogueDown = true;
            return;
        }
        // One refresh per recovery: a failed load sets the flag, the first good load clears it and
        // fetches, and further good loads find it false and stop here.
        if (!std::exchange(mCatalogueDown, false))
            return;
        detachTask(lcCatalog(), QStringLiteral("CatalogBannersController.refresh"), refresh());
    });
}

QCoro::Task<> CatalogBannersController::runFetchCycle() {
    QPointer<CatalogBannersController> self(this);
    // The fetch keeps its client alive should the controller go away meanwhile.
    std::shared_ptr<CatalogBannersClient> client = mClient;
    // A count, since refreshes may overlap: with two running, the first to end takes it from 2 to
    // 1 and isLoading() stays true.
    ++mRunning;
    Q_EMIT changed();
    std::optional<CatalogBannersPayload> fetched;
    try {
        fetched = co_await client->fetch();
    } catch (...) {
        // Shown to nobody: the list keeps the banners it has.
        debugPrint(QStringLiteral("CatalogBannersController: ") + caughtFailureText());
    }
    // The controller may have been destroyed during the co_await, so no member is touched before
    // this check.
    if (!self)
        co_return;
    // The empty payload of a missing session counts as fetched: it replaces the banners and makes
    // later loadOnce() calls return at once. A failure changes neither.
    if (fetched) {
        mPayload = std::move(*fetched);
        mLoaded = true;
    }
    --mRunning;
    Q_EMIT changed();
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

#include "moc_catalog_banners_controller.cpp"
