#pragma once

#include <QtCore/QObject>

// The application-wide holder of the catalogue. Start-up creates one and starts its polling
// (or switches it to the empty catalogue); screens find it through CatalogScope.
//
// Loading, polling and the offline copy arrive with the catalogue; until then the controller
// only keeps what start-up asked of it.
class CatalogController : public QObject {
    Q_OBJECT
public:
    explicit CatalogController(QObject *parent = nullptr);

    // Starts loading and polling; returns at once.
    void listenHttpCatalogApi();
    // Stops polling and publishes an empty catalogue.
    void useEmptyCatalog();

    bool isPolling() const { return mPolling; }
    bool usesEmptyCatalog() const { return mEmpty; }

Q_SIGNALS:
    void changed();

private:
    bool mPolling = false;
    bool mEmpty = false;
};

// Publishes the CatalogController to the screen tree.
class CatalogScope {
public:
    // The controller above context, or null when there is none.
    static CatalogController *maybeOf(const QObject *context);
    // The same; throws StateError outside the scope (a programming error).
    static CatalogController &of(const QObject *context);
    // Registers controller for anchor and its descendants (null anchor: the process default).
    static void publish(CatalogController *controller, QObject *anchor = nullptr);
};
