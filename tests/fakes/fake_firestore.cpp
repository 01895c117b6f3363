/*
 * Keeps documents in memory by path and answers queries, updates and watches from them. One
 * evaluation serves both one-off queries and watches, so the two agree on filtering, order and
 * limit. Every change to the documents ends in publish(), which runs each live watch's query again
 * and emits a snapshot if the result differs from the last one sent. The logs of queries, tokens
 * and updates, and the hooks run before a query or update, let a test observe and steer the calls.
 */
#include "fakes/fake_firestore.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace {

// Values of different kinds are ordered by kind alone, so an integer 5 and a double 2.5 are not
// compared as numbers. Kinds without a case of their own are compared by their string form.
bool fakeFirestoreLess(const FirestoreValue &a, const FirestoreValue &b) {
    if (a.kind() != b.kind())
        return int(a.kind()) < int(b.kind());
    switch (a.kind()) {
    case FirestoreValue::Kind::Integer:
        return a.toInteger() < b.toInteger();
    case FirestoreValue::Kind::Double:
        return a.toDouble() < b.toDouble();
    case FirestoreValue::Kind::Timestamp:
        return std::pair(a.toTimestamp().seconds, a.toTimestamp().nanos) < std::pair(b.toTimestamp().seconds, b.toTimestamp().nanos);
    case FirestoreValue::Kind::Boolean:
        return a.toBool() < b.toBool();
    default:
        return a.toString() < b.toString();
    }
}

bool fakeFirestoreHasField(const FirestoreDocument &doc, const QString &name) {
    return std::any_of(doc.fields.begin(), doc.fields.end(), [&](const auto &f) { return f.first == name; });
}

} // namespace

QList<FirestoreDocument> FakeFirestore::evaluate(const FirestoreQuery &query) const {
    const QString prefix = (query.parentPath.isEmpty() ? QString() : query.parentPath + QLatin1Char('/'))
                           + query.collectionId + QLatin1Char('/');
    QList<FirestoreDocument> out;
    for (const auto &[path, doc] : mDocs) {
        // Keeps direct children only: for the prefix "users/u1/items/", the path
        // "users/u1/items/a" stays, while "users/u1/items/a/parts/b" is dropped for the slash in
        // its remainder.
        if (!path.startsWith(prefix) || path.mid(prefix.size()).contains(QLatin1Char('/')))
            continue;
        const bool matches = std::all_of(query.where.begin(), query.where.end(), [&](const FirestoreQuery::Equal &f) {
            return fakeFirestoreHasField(doc, f.fieldPath) && doc.field(f.fieldPath) == f.value;
        });
        // A document lacking a field named in orderBy is left out of the result, not sorted to one
        // end.
        const bool ordered = std::all_of(query.orderBy.begin(), query.orderBy.end(),
                                         [&](const FirestoreQuery::Order &o) { return fakeFirestoreHasField(doc, o.fieldPath); });
        if (matches && ordered)
            out << doc;
    }
    // The first orderBy field that differs decides. Documents equal in all of them keep their
    // order from mDocs, which keeps results repeatable.
    std::stable_sort(out.begin(), out.end(), [&](const FirestoreDocument &a, const FirestoreDocument &b) {
        for (const auto &o : query.orderBy) {
            const FirestoreValue va = a.field(o.fieldPath), vb = b.field(o.fieldPath);
            if (fakeFirestoreLess(va, vb))
                return !o.descending;
            if (fakeFirestoreLess(vb, va))
                return o.descending;
        }
        return false;
    });
    // Cut after sorting, so the first documents in query order remain; a negative limit gives an
    // empty list.
    if (query.limit && out.size() > *query.limit)
        out.resize(std::max(0, *query.limit));
    return out;
}

QCoro::Task<QList<FirestoreDocument>> FakeFirestore::runQuery(FirestoreQuery query, QString idToken) {
    queries << query;
    tokens << idToken;
    // Runs before the evaluation, so documents the hook changes already show in this answer.
    if (beforeQuery)
        beforeQuery(query);
    co_return evaluate(query);
}

QCoro::Task<> FakeFirestore::update(QString documentPath, FirestoreValue::Fields fields, QString idToken) {
    tokens << idToken;
    if (beforeUpdate)
        beforeUpdate(documentPath);
    // Looked up after the hook, which may add or remove the document. An update never creates one:
    // a missing path throws, with the token logged but no entry in updates.
    auto it = mDocs.find(documentPath);
    if (it == mDocs.end())
        throw FirestoreException(QStringLiteral("not-found"), QStringLiteral("No document to update: ") + documentPath);
    // Merges by name: given fields are replaced or appended, and the others stay as they were.
    for (const auto &[name, value] : fields) {
        auto f = std::find_if(it->second.fields.begin(), it->second.fields.end(), [&](const auto &e) { return e.first == name; });
        if (f == it->second.fields.end())
            it->second.fields.emplace_back(name, value);
        else
            f->second = value;
    }
    // A counter takes the place of the clock, so each write gets a later time than the one before.
    it->second.updateTime = FirestoreTimestamp{++mUpdateSeconds, 0};
    updates << Update{documentPath, fields};
    publish();
    co_return;
}

std::unique_ptr<FirestoreWatch> FakeFirestore::watch(FirestoreQuery query, FirestoreIdTokenSource idToken) {
    Q_UNUSED(idToken);
    auto w = std::make_unique<FirestoreWatch>();
    // The caller owns the watch and ends it by destroying it; the list holds just a QPointer,
    // which then turns null. With no last result stored, the first publish() sends a snapshot even
    // if it is empty.
    mLive.push_back(Live{QPointer<FirestoreWatch>(w.get()), std::move(query), std::nullopt});
    // The first snapshot comes from the event loop, as the store's does: the caller connects first.
    QTimer::singleShot(0, w.get(), [this] { publish(); });
    return w;
}

void FakeFirestore::setDocument(const QString &path, FirestoreValue::Fields fields) {
    mDocs[path] = FirestoreDocument{path, std::move(fields), FirestoreTimestamp{++mUpdateSeconds, 0}};
    publish();
}

void FakeFirestore::removeDocument(const QString &path) {
    mDocs.erase(path);
    publish();
}

std::optional<FirestoreDocument> FakeFirestore::document(const QString &path) const {
    const auto it = mDocs.find(path);
    return it == mDocs.end() ? std::nullopt : std::optional(it->second);
}

void FakeFirestore::failWatches(const QString &code, const QString &message) {
    std::erase_if(mLive, [](const Live &l) { return l.watch.isNull(); });
    // Walks a copy, because a receiver may start a watch and so change mLive. The pointer is
    // tested again since an earlier receiver may have destroyed this watch. Failed watches stay
    // registered until they are destroyed.
    for (const Live &l : std::vector<Live>(mLive)) {
        if (l.watch)
            Q_EMIT l.watch->failed(code, message);
    }
}

int FakeFirestore::liveWatches() const {
    return int(std::count_if(mLive.begin(), mLive.end(), [](const Live &l) { return !l.watch.isNull(); }));
}

void FakeFirestore::publish() {
    std::erase_if(mLive, [](const Live &l) { return l.watch.isNull(); });
    // By index: a receiver may start or stop watches meanwhile.
    for (std::size_t i = 0; i < mLive.size(); ++i) {
        QList<FirestoreDocument> docs = evaluate(mLive[i].query);
        if (mLive[i].last && *mLive[i].last == docs)
            continue;
        // Stored before the signal goes out: a receiver that writes a document re-enters
        // publish(), which must compare with this result and not send it twice.
        mLive[i].last = docs;
        if (QPointer<FirestoreWatch> w = mLive[i].watch)
            Q_EMIT w->snapshot(docs);
    }
}
