/*
 * Answers Firestore's REST calls for structured queries and document patches from one JSON object
 * in the backend's data, keyed by document path below the database's documents. Both handlers
 * check the bearer token first, so a caller needs an ID token minted by FakeIdentity. A patch
 * stores fields in the typed form they arrive in, and a query filters, sorts and cuts those same
 * entries before wrapping them as documents. Project and database from the URL only shape the
 * returned names; they do not separate the stored data.
 */
#include "default_routes.h"
#include "identity_routes.h"

#include <QtCore/QDateTime>

#include <algorithm>

namespace {

const QString kFirestoreDocs = QStringLiteral("firestore/documents");

// Returns the live store, so writes through the reference are kept. Anything but an object is
// replaced by an empty one, which lets callers iterate and look up keys without checking.
FakeJson &firestoreStore(FakeBackend &backend) {
    FakeJson &docs = backend.data(kFirestoreDocs);
    if (!docs.is_object())
        docs = FakeJson::object();
    return docs;
}

// "projects/{p}/databases/{d}/documents" of a request path.
QString firestoreRoot(const FakeRequest &request) {
    return QStringLiteral("projects/%1/databases/%2/documents")
        .arg(request.param(QStringLiteral("project")), request.param(QStringLiteral("database")));
}

// Stored entries may lack their times: createTime then falls back to a fixed date and updateTime
// to whatever createTime became, so createTime has to be filled first.
FakeJson firestoreDocumentJson(const QString &root, const QString &path, const FakeJson &stored) {
    FakeJson doc = {{"name", str(root + QLatin1Char('/') + path)}};
    doc["fields"] = stored.contains("fields") ? stored["fields"] : FakeJson::object();
    doc["createTime"] = stored.contains("createTime") ? stored["createTime"] : FakeJson("2024-01-01T00:00:00Z");
    doc["updateTime"] = stored.contains("updateTime") ? stored["updateTime"] : doc["createTime"];
    return doc;
}

// The value's sort key: numbers and timestamps as numbers, texts as texts.
std::pair<double, QString> firestoreSortKey(const FakeJson &value) {
    if (!value.is_object() || value.empty())
        return {0, {}};
    // A typed value carries its type as the member name, as in {"integerValue":"7"}, so the first
    // member gives both type and content.
    const std::string type = value.begin().key();
    const FakeJson &v = value.begin().value();
    // Integers may be strings or numbers. Converting them sorts "9" before "10", which comparing
    // the texts would reverse.
    if (type == "integerValue")
        return {v.is_string() ? qstr(v).toDouble() : v.get<double>(), {}};
    if (type == "doubleValue" && v.is_number())
        return {v.get<double>(), {}};
    if (type == "timestampValue")
        return {double(QDateTime::fromString(qstr(v), Qt::ISODateWithMs).toMSecsSinceEpoch()), {}};
    // Texts all tie on the number 0 and are told apart by the second half of the pair; other kinds
    // compare by their JSON text.
    return {0, v.is_string() ? qstr(v) : QString::fromStdString(v.dump())};
}

// Field path "a" or "`a b`" (top level only: the App's queries need no more).
QString firestoreUnquote(QString path) {
    // The size check leaves a lone backtick as it is, since it cannot be both the opening and the
    // closing one.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('`')) && path.endsWith(QLatin1Char('`')))
        path = path.mid(1, path.size() - 2).replace(QStringLiteral("\\`"), QStringLiteral("`"));
    return path;
}

// References compare by their path below the database's documents: fixtures and tests may name
// another project than the client does.
FakeJson firestoreComparable(const FakeJson &value) {
    if (!value.is_object() || !value.contains("referenceValue") || !value["referenceValue"].is_string())
        return value;
    const QString name = qstr(value["referenceValue"]);
    // The 11 characters skipped are "/documents/", so projects/a/databases/d/documents/users/u1
    // and the same path under projects/b both become users/u1.
    const int at = name.indexOf(QStringLiteral("/documents/"));
    return {{"referenceValue", str(at < 0 ? name : name.mid(at + 11))}};
}

// Walks the filter by recursion: a composite matches when each of its parts does, an empty one
// included, and a field filter matches only for EQUAL on a field the document has. A document
// without the field is therefore left out even when the filter compares with null.
bool firestoreFilterMatches(const FakeJson &filter, const FakeJson &fields) {
    if (filter.contains("compositeFilter")) {
        for (const FakeJson &f : filter["compositeFilter"].value("filters", FakeJson::array())) {
            if (!firestoreFilterMatches(f, fields))
                return false;
        }
        return true;
    }
    const FakeJson &f = filter.value("fieldFilter", FakeJson::object());
    const std::string field = str(firestoreUnquote(qstr(f.value("field", FakeJson::object()).value("fieldPath", FakeJson()))));
    return f.value("op", FakeJson()) == "EQUAL" && fields.contains(field) &&
           firestoreComparable(fields[field]) == firestoreComparable(f.value("value", FakeJson()));
}

// Meant for after verifyBearer has failed: no header at all gives 403, a header that did not
// verify gives 401.
FakeResponse firestoreAuthRefusal(const FakeRequest &request) {
    if (!request.hasHeader("Authorization"))
        return googleApiError(403, QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Missing or insufficient permissions."));
    return googleApiError(401, QStringLiteral("UNAUTHENTICATED"),
                          QStringLiteral("Request had invalid authentication credentials."));
}

FakeResponse firestoreRunQuery(FakeBackend &backend, const FakeRequest &request) {
    if (!FakeIdentity::verifyBearer(request))
        return firestoreAuthRefusal(request);
    const QString root = firestoreRoot(request);
    // For .../documents/users/u1:runQuery the cuts below leave users/u1; for
    // .../documents:runQuery they leave an empty parent, which stands for the top-level
    // collections.
    QString parent = request.path.mid(request.path.indexOf(QStringLiteral("/documents")) + 10);
    parent.chop(int(qstrlen(":runQuery")));
    while (parent.startsWith(QLatin1Char('/')))
        parent.remove(0, 1);
    const FakeJson body = request.json();
    const FakeJson query = body.is_object() ? body.value("structuredQuery", FakeJson()) : FakeJson();
    if (!query.is_object() || !query.contains("from") || !query["from"].is_array() || query["from"].size() != 1)
        return googleApiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid structured query."));
    const QString collection = qstr(query["from"][0].value("collectionId", FakeJson()));
    const FakeJson orderBy = query.value("orderBy", FakeJson::array());

    // Collection names listed here make ordered queries on them fail. Queries without orderBy
    // still run, and a value that is not an array lists nothing.
    const FakeJson &missing = backend.data(QStringLiteral("firestore/missing_indexes"));
    if (!orderBy.empty() && missing.is_array() && std::find(missing.begin(), missing.end(), str(collection)) != missing.end()) {
        // The store answers a streamed list holding the error.
        return FakeResponse::json(
            FakeJson::array({{{"error",
                               {{"code", 400},
                                {"message", "The query requires an index. You can create it here: "
                                            "https://console.firebase.google.com/project/demo/firestore/indexes"},
                                {"status", "FAILED_PRECONDITION"}}}}}),
            400);
    }

    // With parent users/u1 and collection notes the prefix is users/u1/notes/. The path
    // users/u1/notes/n1 is taken, while users/u1/notes/n1/parts/p1 has another slash after the
    // prefix and is skipped as a deeper document.
    const QString prefix = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + collection + QLatin1Char('/');
    std::vector<std::pair<QString, FakeJson>> found;
    for (const auto &[key, stored] : firestoreStore(backend).items()) {
        const QString path = QString::fromStdString(key);
        if (!path.startsWith(prefix) || path.mid(prefix.size()).contains(QLatin1Char('/')))
            continue;
        const FakeJson fields = stored.value("fields", FakeJson::object());
        if (query.contains("where") && !firestoreFilterMatches(query["where"], fields))
            continue;
        // Documents without an ordering field are not in an ordered result.
        const bool hasOrderFields = std::all_of(orderBy.begin(), orderBy.end(), [&](const FakeJson &o) {
            // The sort below also depends on this check: it reads each ordering field through a
            // const reference, where the key has to exist.
            return fields.contains(str(firestoreUnquote(qstr(o.value("field", FakeJson::object()).value("fieldPath", FakeJson())))));
        });
        if (hasOrderFields)
            found.emplace_back(path, stored);
    }
    // The first ordering field whose keys differ decides. Documents equal in all of them keep the
    // order in which the store listed them.
    std::stable_sort(found.begin(), found.end(), [&](const auto &a, const auto &b) {
        for (const FakeJson &o : orderBy) {
            const std::string field = str(firestoreUnquote(qstr(o.value("field", FakeJson::object()).value("fieldPath", FakeJson()))));
            const auto ka = firestoreSortKey(a.second["fields"][field]);
            const auto kb = firestoreSortKey(b.second["fields"][field]);
            if (ka != kb)
                return o.value("direction", FakeJson()) == "DESCENDING" ? kb < ka : ka < kb;
        }
        return false;
    });
    // Cutting comes after sorting, so a limit of 2 over five matches gives the first two in the
    // requested order.
    if (query.contains("limit") && query["limit"].is_number_integer() && found.size() > query["limit"].get<std::size_t>())
        found.resize(query["limit"].get<std::size_t>());

    const std::string readTime = str(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    FakeJson answer = FakeJson::array();
    for (const auto &[path, stored] : found)
        answer.push_back({{"document", firestoreDocumentJson(root, path, stored)}, {"readTime", readTime}});
    // A query without matches still answers one entry, which holds the read time and no document.
    if (answer.empty())
        answer.push_back({{"readTime", readTime}});
    return FakeResponse::json(answer);
}

FakeResponse firestorePatch(FakeBackend &backend, const FakeRequest &request) {
    if (!FakeIdentity::verifyBearer(request))
        return firestoreAuthRefusal(request);
    const QString root = firestoreRoot(request);
    const QString path = request.path.mid(request.path.indexOf(QStringLiteral("/documents/")) + 11);
    const FakeJson body = request.json();
    if (!body.is_object() || (body.contains("fields") && !body["fields"].is_object()))
        return googleApiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid JSON payload received."));
    FakeJson &store = firestoreStore(backend);
    // Has to be read before store[...] below, which itself adds an entry for a new path.
    const bool exists = store.contains(str(path));
    const QString precondition = request.queryValue(QStringLiteral("currentDocument.exists"));
    if (precondition == QLatin1String("true") && !exists)
        return googleApiError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No document to update: ") + root + QLatin1Char('/') + path);
    if (precondition == QLatin1String("false") && exists)
        return googleApiError(409, QStringLiteral("ALREADY_EXISTS"), QStringLiteral("Document already exists: ") + path);

    const FakeJson fields = body.value("fields", FakeJson::object());
    const QStringList mask = request.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
    const std::string now = str(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    FakeJson &doc = store[str(path)];
    // A new document gets an empty fields object, so that a masked patch has something to write
    // into or erase from.
    if (!exists)
        doc = {{"fields", FakeJson::object()}, {"createTime", now}};
    if (mask.isEmpty()) {
        doc["fields"] = fields; // no mask: the whole document is replaced
    } else {
        // Only masked names are touched: with a mask of a and b and a body holding a and c, a is
        // set, b is deleted and c is ignored.
        for (const QString &entry : mask) {
            const std::string name = str(firestoreUnquote(entry));
            if (fields.contains(name))
                doc["fields"][name] = fields[name];
            else
                doc["fields"].erase(name);
        }
    }
    doc["updateTime"] = now;
    return FakeResponse::json(firestoreDocumentJson(root, path, doc));
}

} // namespace

void installFirestoreRoutes(FakeBackend &backend) {
    // The pattern stops short of the method name, so the handler tells :runQuery from other POSTs
    // by the suffix. firestoreRunQuery relies on that when it chops the suffix off.
    backend.route("POST", "/v1/projects/{project}/databases/{database}/documents*", [&backend](const FakeRequest &request) {
        if (!request.path.endsWith(QStringLiteral(":runQuery")))
            return googleApiError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Unknown Firestore method."));
        return firestoreRunQuery(backend, request);
    });
    backend.route("PATCH", "/v1/projects/{project}/databases/{database}/documents/*",
                  [&backend](const FakeRequest &request) { return firestorePatch(backend, request); });
}
