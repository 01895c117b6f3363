#pragma once

#include "catalog/catalog_banners_payload.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class CatalogBannersClient;
class CatalogController;

// The application-wide holder of the catalogue's banners. Start-up creates one and asks for its
// single load; the catalogue's pull-to-refresh asks for a fresh one. Failures never reach the
// user: they are logged, and the last good payload stays.
class CatalogBannersController : public QObject {
    Q_OBJECT
public:
    explicit CatalogBannersController(QObject *parent = nullptr);
    ~CatalogBannersController() override;

    // The empty payload until a fetch succeeds.
    const CatalogBannersPayload &payload() const { return mPayload; }
    bool isLoading() const { return mRunning > 0; }
    // Some fetch has succeeded (also one without a session, which gives the empty payload).
    bool loaded() const { return mLoaded; }

    // One fetch, unless one succeeded already or one runs; completes when it has ended.
    QCoro::Task<> loadOnce();
    // A fetch whatever the state; it may overlap a running one, and the last to end decides.
    QCoro::Task<> refresh();
    // Fetches again whenever the catalogue comes back from a load that failed: a start without
    // network reads no banners (or the empty ones of no session) until then.
    void followCatalogue(CatalogController *catalog);

Q_SIGNALS:
    // When loading starts and when a fetch has ended (also after a failure).
    void changed();

private:
    QCoro::Task<> runFetchCycle();

    std::shared_ptr<CatalogBannersClient> mClient;
    CatalogBannersPayload mPayload = CatalogBannersPayload::empty();
    int mRunning = 0; // fetches under way
    bool mLoaded = false;
    bool mCatalogueDown = false; // the followed catalogue's last load failed
};

// Publishes the CatalogBannersController to the screen tree. Screens connect to its `changed`.
class CatalogBannersScope {
public:
    static CatalogBannersController *maybeOf(const QObject *context);
    // Throws StateError outside the scope.
    static CatalogBannersController &of(const QObject *context);
    static void publish(CatalogBannersController *controller, QObject *anchor = nullptr);
};
