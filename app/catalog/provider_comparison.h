#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// What a provider card asks of the comparison above it: whether a provider is compared, to add
// one, and when that changed. The comparison itself (ComparisonController) lives with its
// screens above the catalogue and publishes itself under this name.
class ProviderComparison : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isProviderInComparison(const QString &providerId) const = 0;
    // False, with nothing changed, when the provider cannot be added (full, or already in).
    virtual bool addProvider(const CatalogProvider &provider) = 0;
    // No provider can be added any more.
    virtual bool isFull() const = 0;

    // The comparison above context; null when there is none.
    static ProviderComparison *maybeOf(const QObject *context);

Q_SIGNALS:
    // After each change, never when nothing changed.
    void changed();
};
