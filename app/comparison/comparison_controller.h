#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QObject>

// The application-wide comparison (up to three providers or tariffs). Start-up creates one;
// screens find it through ComparisonScope. Its operations arrive with the comparison screens.
class ComparisonController : public QObject {
    Q_OBJECT
public:
    static constexpr int maxSlots = 3;

    explicit ComparisonController(QObject *parent = nullptr);

    const CatalogProviderList &providers() const { return mProviders; }
    // Replace the list by the first three items (repeats kept); always notify.
    void setProviders(const CatalogProviderList &providers);

Q_SIGNALS:
    void changed();

private:
    CatalogProviderList mProviders;
};

// Publishes the ComparisonController to the screen tree (innermost of the root scopes).
class ComparisonScope {
public:
    // Null when there is no scope above context.
    static ComparisonController *maybeOf(const QObject *context);
    // Throws StateError outside the scope.
    static ComparisonController &of(const QObject *context);
    static void publish(ComparisonController *controller, QObject *anchor = nullptr);
};
