#pragma once

#include "firestore/firestore.h"

#include <QtCore/QPointer>

#include <map>
#include <vector>

// Cloud Firestore for tests: documents in memory, queries evaluated here (direct children of the
// collection, equality filters, ordering with documents lacking the field left out, a limit),
// updates of existing documents only, and live queries that are told every change at once.
class FakeFirestore : public Firestore {
public:
    QCoro::Task<QList<FirestoreDocument>> runQuery(FirestoreQuery query, QString idToken) override;
    QCoro::Task<> update(QString documentPath, FirestoreValue::Fields fields, QString idToken) override;
    std::unique_ptr<FirestoreWatch> watch(FirestoreQuery query, FirestoreIdTokenSource idToken) override;

    // Writes a whole document (as the backend would) and tells the live queries.
    void setDocument(const QString &path, FirestoreValue::Fields fields);
    void removeDocument(const QString &path);
    std::optional<FirestoreDocument> document(const QString &path) const;
    // Tells every live query the failure (the store's code and text).
    void failWatches(const QString &code, const QString &message);
    int liveWatches() const;

    // What a query evaluates to now.
    QList<FirestoreDocument> evaluate(const FirestoreQuery &query) const;

    // Called before each query and update: throw a FirestoreException there to refuse it.
    std::function<void(const FirestoreQuery &)> beforeQuery;
    std::function<void(const QString &path)> beforeUpdate;

    QList<FirestoreQuery> queries;    // every runQuery, in order
    QStringList tokens;               // the ID token of each runQuery and update
    struct Update {
        QString path;
        FirestoreValue::Fields fields;
    };
    QList<Update> updates;            // every accepted update

private:
    struct Live {
        QPointer<FirestoreWatch> watch;
        FirestoreQuery query;
        std::optional<QList<FirestoreDocument>> last;
    };
    void publish();

    std::map<QString, FirestoreDocument> mDocs;
    std::vector<Live> mLive;
    qint64 mUpdateSeconds = 1'700'000'000;
};
