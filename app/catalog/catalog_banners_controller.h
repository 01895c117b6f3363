#pragma once

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

// The application-wide holder of the catalogue's banners. Start-up creates one and asks for
// its single load; screens find it through CatalogBannersScope.
//
// The banner feed arrives with the catalogue; until then loadOnce only records the request.
class CatalogBannersController : public QObject {
    Q_OBJECT
public:
    explicit CatalogBannersController(QObject *parent = nullptr);

    // One load, unless one ran or runs already.
    QCoro::Task<> loadOnce();

    int loadRequests() const { return mLoadRequests; }

Q_SIGNALS:
    void changed();

private:
    int mLoadRequests = 0;
};

// Publishes the CatalogBannersController to the screen tree.
class CatalogBannersScope {
public:
    static CatalogBannersController *maybeOf(const QObject *context);
    // Throws StateError outside the scope.
    static CatalogBannersController &of(const QObject *context);
    static void publish(CatalogBannersController *controller, QObject *anchor = nullptr);
};
