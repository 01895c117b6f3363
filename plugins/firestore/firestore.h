#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// A refused or failed store call. code is the store's error code in the lower-case, dashed form
// the App compares with ("failed-precondition", "not-found", "permission-denied",
// "unauthenticated", "unavailable" for the network, "deadline-exceeded" for a time-out,
// "internal" for an answer that cannot be read). The text never carries the ID token.
class FirestoreException : public std::runtime_error {
public:
    FirestoreException(QString code, const QString &message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), mCode(std::move(code)) {}
    const QString &code() const { return mCode; }

private:
    QString mCode;
};

struct FirestoreTimestamp {
    qint64 seconds = 0;
    int nanos = 0;
    qint64 toMillis() const { return seconds * 1000 + nanos / 1'000'000; }
    bool operator==(const FirestoreTimestamp &) const = default;
};

// One typed field value of a document. A reference is kept as its path below the database's
// documents ("providers/p1"), the form the App compares.
class FirestoreValue {
public:
    enum class Kind { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, GeoPoint, Array, Map };
    using Fields = std::vector<std::pair<QString, FirestoreValue>>; // in the order received

    FirestoreValue() = default; // null
    static FirestoreValue boolean(bool v);
    static FirestoreValue integer(qint64 v);
    static FirestoreValue number(double v);
    static FirestoreValue timestamp(FirestoreTimestamp v);
    static FirestoreValue string(QString v);
    static FirestoreValue bytes(QByteArray v);
    static FirestoreValue reference(QString documentPath);
    static FirestoreValue geoPoint(double latitude, double longitude);
    static FirestoreValue array(std::vector<FirestoreValue> values);
    static FirestoreValue map(Fields fields);

    Kind kind() const { return mKind; }
    bool isNull() const { return mKind == Kind::Null; }
    bool isString() const { return mKind == Kind::String; }
    bool isTimestamp() const { return mKind == Kind::Timestamp; }
    bool isReference() const { return mKind == Kind::Reference; }

    // Each accessor gives a neutral value (false, 0, empty) for a value of another kind.
    bool toBool() const { return mKind == Kind::Boolean && mInt != 0; }
    qint64 toInteger() const { return mKind == Kind::Integer ? mInt : 0; }
    double toDouble() const { return mKind == Kind::Double ? mDouble : 0.0; }
    FirestoreTimestamp toTimestamp() const { return mKind == Kind::Timestamp ? mTimestamp : FirestoreTimestamp{}; }
    // The text of a string, or the path of a reference.
    QString toString() const { return mKind == Kind::String || mKind == Kind::Reference ? mText : QString(); }
    QByteArray toBytes() const { return mKind == Kind::Bytes ? mBytes : QByteArray(); }
    std::pair<double, double> toGeoPoint() const;
    const std::vector<FirestoreValue> &toArray() const;
    const Fields &toMap() const;

    bool operator==(const FirestoreValue &other) const;

private:
    Kind mKind = Kind::Null;
    qint64 mInt = 0;
    double mDouble = 0.0;
    double mLongitude = 0.0;
    FirestoreTimestamp mTimestamp;
    QString mText;
    QByteArray mBytes;
    std::shared_ptr<const std::vector<FirestoreValue>> mArray;
    std::shared_ptr<const Fields> mMap;
};

struct FirestoreDocument {
    QString path;              // "support_chats/t1", below the database's documents
    FirestoreValue::Fields fields;
    FirestoreTimestamp updateTime;

    QString id() const { return path.section(QLatin1Char('/'), -1); }
    // The field's value, null when absent.
    FirestoreValue field(const QString &name) const;
    bool operator==(const FirestoreDocument &) const = default;
};

// A query of one collection's direct children: equality filters joined by AND, ordering and a
// limit, as the App needs them.
struct FirestoreQuery {
    struct Equal {
        QString fieldPath;
        FirestoreValue value;
    };
    struct Order {
        QString fieldPath;
        bool descending = false;
    };

    QString parentPath;   // "" for a top-level collection, else a document path ("users/u1")
    QString collectionId; // "proposal_requests"
    std::vector<Equal> where;
    std::vector<Order> orderBy;
    std::optional<int> limit;
};

// Gives the signed-in session's ID token at the time of each request (none: sent without one).
using FirestoreIdTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

// A live query: snapshot() with the query's first result, then each time the result changes.
// Destroying the watch stops it. Errors come through failed(); the watch goes on. answered()
// follows every successful read of the query, changed or not (the store is reachable).
class FirestoreWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void snapshot(const QList<FirestoreDocument> &documents);
    void failed(const QString &code, const QString &message);
    void answered();
};

// Cloud Firestore as the App uses it: queries, updates of existing documents and live queries.
class Firestore {
public:
    virtual ~Firestore() = default;

    // The documents of the query, in the store's order. Throws FirestoreException.
    virtual QCoro::Task<QList<FirestoreDocument>> runQuery(FirestoreQuery query, QString idToken) = 0;
    // Sets the given fields of the existing document documentPath and leaves its other fields
    // alone; a document that does not exist is not created ("not-found"). Throws FirestoreException.
    virtual QCoro::Task<> update(QString documentPath, FirestoreValue::Fields fields, QString idToken) = 0;
    // Starts a live query; the caller owns the watch.
    virtual std::unique_ptr<FirestoreWatch> watch(FirestoreQuery query, FirestoreIdTokenSource idToken) = 0;

    // The registered implementation (the host registers the REST one, tests a fake); throws
    // MissingServiceError when none is.
    static Firestore &instance();
    static void setInstance(std::shared_ptr<Firestore> firestore);
};
