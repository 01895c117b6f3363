/*
 * Builds, reads and compares the typed values that make up a document's fields. Each factory sets
 * a kind and the member holding its payload; several kinds share a member, so readers and
 * operator== go by the kind first. Arrays and maps sit behind shared pointers to const data, which
 * copies of a value share.
 */
#include "firestore/firestore.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(Firestore)

namespace {

// toArray() returns a reference, so its fallback has to outlive the call.
const std::vector<FirestoreValue> &emptyFirestoreArray() {
    static const std::vector<FirestoreValue> empty;
    return empty;
}

const FirestoreValue::Fields &emptyFirestoreFields() {
    static const FirestoreValue::Fields empty;
    return empty;
}

} // namespace

FirestoreValue FirestoreValue::boolean(bool v) {
    FirestoreValue out;
    out.mKind = Kind::Boolean;
    // Shares mInt with Integer, and only the kind tells them apart: boolean(true) and integer(1)
    // both hold 1, yet they are unequal and toInteger() gives 0 for the boolean.
    out.mInt = v ? 1 : 0;
    return out;
}

FirestoreValue FirestoreValue::integer(qint64 v) {
    FirestoreValue out;
    out.mKind = Kind::Integer;
    out.mInt = v;
    return out;
}

FirestoreValue FirestoreValue::number(double v) {
    FirestoreValue out;
    out.mKind = Kind::Double;
    out.mDouble = v;
    return out;
}

FirestoreValue FirestoreValue::timestamp(FirestoreTimestamp v) {
    FirestoreValue out;
    out.mKind = Kind::Timestamp;
    out.mTimestamp = v;
    return out;
}

FirestoreValue FirestoreValue::string(QString v) {
    FirestoreValue out;
    out.mKind = Kind::String;
    out.mText = std::move(v);
    return out;
}

FirestoreValue FirestoreValue::bytes(QByteArray v) {
    FirestoreValue out;
    out.mKind = Kind::Bytes;
    out.mBytes = std::move(v);
    return out;
}

FirestoreValue FirestoreValue::reference(QString documentPath) {
    FirestoreValue out;
    out.mKind = Kind::Reference;
    out.mText = std::move(documentPath);
    return out;
}

FirestoreValue FirestoreValue::geoPoint(double latitude, double longitude) {
    FirestoreValue out;
    out.mKind = Kind::GeoPoint;
    out.mDouble = latitude;
    out.mLongitude = longitude;
    return out;
}

FirestoreValue FirestoreValue::array(std::vector<FirestoreValue> values) {
    FirestoreValue out;
    out.mKind = Kind::Array;
    // Copying the value copies the pointer, not the elements; const keeps one holder from changing
    // what another sees.
    out.mArray = std::make_shared<const std::vector<FirestoreValue>>(std::move(values));
    return out;
}

FirestoreValue FirestoreValue::map(Fields fields) {
    FirestoreValue out;
    out.mKind = Kind::Map;
    out.mMap = std::make_shared<const Fields>(std::move(fields));
    return out;
}

std::pair<double, double> FirestoreValue::toGeoPoint() const {
    return mKind == Kind::GeoPoint ? std::pair{mDouble, mLongitude} : std::pair{0.0, 0.0};
}

const std::vector<FirestoreValue> &FirestoreValue::toArray() const {
    // The reference is good while some value sharing the array lives, so keep that value for as
    // long as the elements are used.
    return mKind == Kind::Array && mArray ? *mArray : emptyFirestoreArray();
}

const FirestoreValue::Fields &FirestoreValue::toMap() const {
    return mKind == Kind::Map && mMap ? *mMap : emptyFirestoreFields();
}

bool FirestoreValue::operator==(const FirestoreValue &other) const {
    // No conversion between kinds: integer(1) and number(1.0) differ, as do a string and a
    // reference with the same text.
    if (mKind != other.mKind)
        return false;
    switch (mKind) {
    case Kind::Null:
        return true;
    case Kind::Boolean:
    case Kind::Integer:
        return mInt == other.mInt;
    case Kind::Double:
        // NaN is the one double unequal to itself; two NaNs count as equal here, else a document
        // with a NaN field would differ from its own copy.
        return mDouble == other.mDouble || (mDouble != mDouble && other.mDouble != other.mDouble);
    case Kind::GeoPoint:
        return mDouble == other.mDouble && mLongitude == other.mLongitude;
    case Kind::Timestamp:
        return mTimestamp == other.mTimestamp;
    case Kind::String:
    case Kind::Reference:
        return mText == other.mText;
    case Kind::Bytes:
        return mBytes == other.mBytes;
    case Kind::Array:
        return toArray() == other.toArray();
    case Kind::Map:
        // Compares pairs in sequence, recursing into nested values, so the same entries in another
        // order are unequal.
        return toMap() == other.toMap();
    }
    return false;
}

FirestoreValue FirestoreDocument::field(const QString &name) const {
    // Linear search for the literal key, where the first match wins; "a.b" is not followed into a
    // nested map.
    for (const auto &[key, value] : fields) {
        if (key == name)
            return value;
    }
    // An absent field looks the same as one stored as null.
    return {};
}

#include "moc_firestore.cpp"
