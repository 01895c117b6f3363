#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class ComparisonController;

// One saved comparison as the archive lists it.
struct SavedComparisonSummary {
    QString id;
    QString title;
    QString kind; // "providers" or "tariffs"

    bool operator==(const SavedComparisonSummary &) const = default;
};

// Snapshots of the comparison in the local database (table saved_comparison). A snapshot holds
// only identifiers; loading one takes everything else from the live catalogue. Rows are never
// pruned: only remove() deletes one. Every call opens the shared database first, so a failed
// open or statement reaches the caller as LocalDbException.
class ComparisonStore {
public:
    static constexpr int listLimit = 50;

    static ComparisonStore &instance();

    // Stores the controller's current mode and list; returns the new row's id, "cmp_" and the
    // milliseconds since the epoch. A second save within the same millisecond fails on the id.
    QCoro::Task<QString> saveCurrent(const ComparisonController &controller);

    // The listLimit newest snapshots, newest first. A row whose columns do not hold text, text,
    // text and an integer is left out and logged; the others are still listed.
    QCoro::Task<QList<SavedComparisonSummary>> listSummaries();

    // Sets the controller's mode, then its list, from the snapshot: identifiers the catalogue no
    // longer has are dropped. An unknown id changes nothing. A payload of the wrong shape throws
    // FormatException before the controller is touched.
    QCoro::Task<> loadIntoController(CatalogProviderList catalogProviders, ComparisonController &controller, QString id);

    // Deletes the snapshot with that id (nothing when there is none).
    QCoro::Task<> remove(QString id);

private:
    ComparisonStore() = default;
};
