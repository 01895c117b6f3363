/*
 * Turns queries and field updates into Firestore REST requests, and the answers into documents or
 * a FirestoreException. A request is built from the current app's options, sent by State::exchange
 * and read by answerOf; query answers then go through queryResultOf. A watch repeats its query on
 * a timer and remembers the last result, so that an unchanged one is not told again. State holds
 * the network manager, the limits and the list of watches; coroutines and watches hold it by
 * shared pointer, so it stays alive across their waits. A successful update pokes the listed
 * watches, which then poll without waiting for their timers.
 */
#include "firestore/rest_firestore.h"

#include "json_nesting.h"

#include "firebase_core/firebase_core.h"
#include "http/http_exchange.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcFirestore, "firestore")

namespace {

using Json = nlohmann::ordered_json;

QString firestoreText(const Json &json) {
    if (!json.is_string())
        return {};
    // The length is passed on, so a text with a NUL character inside is not cut short there.
    const auto &s = json.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A member's text; "" when obj is no object, or the member is missing or no text. A proxy's error
// body has its own shape ({"error": {"code": 503, "message": ...}}, no "status").
QString firestoreMemberText(const Json &obj, const char *key) {
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    return it == obj.end() ? QString() : firestoreText(*it);
}

std::string firestoreDump(const Json &json) {
    // Compact output. With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the
    // default handler would throw an nlohmann exception here.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "projects/p/databases/(default)/documents/a/b" -> "a/b"; other texts stay as they are.
QString firestoreRelativePath(const QString &name) {
    static const QRegularExpression prefix(QStringLiteral("^projects/[^/]+/databases/[^/]+/documents/"));
    const QRegularExpressionMatch m = prefix.match(name);
    return m.hasMatch() ? name.mid(m.capturedLength()) : name;
}

// Each segment percent-encoded on its own: an id may hold any character but "/".
QString firestoreEncodedPath(const QString &path) {
    QStringList out;
    // Empty parts are dropped, so "/a//b/" gives "a/b". State::query and RestFirestore::update
    // both rely on this clean form, the latter when it counts slashes.
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return out.join(QLatin1Char('/'));
}

// Field path segments that are not plain identifiers go between backticks.
QString firestoreFieldPath(const QString &path) {
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    QStringList out;
    // Each dot separates two segments, and each segment is quoted by itself: a.b-c becomes
    // a.`b-c`. An empty segment is no identifier, so it becomes a pair of backticks.
    for (const QString &segment : path.split(QLatin1Char('.'))) {
        if (simple.match(segment).hasMatch()) {
            out << segment;
        } else {
            QString quoted = segment;
            // Backslashes must be doubled first. The other way round, the backslash put before a
            // backtick would itself be doubled and the backtick would end the quoting.
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('`'), QStringLiteral("\\`"));
            out << QLatin1Char('`') + quoted + QLatin1Char('`');
        }
    }
    return out.join(QLatin1Char('.'));
}

// An error body: {"error": {...}} or, from runQuery, [{"error": {...}}].
const Json *firestoreErrorObject(const Json &doc) {
    // The returned pointer points into the given document, so it is valid only while that document
    // lives and is unchanged. An "error" member that is not an object counts as no error object.
    const auto errorIn = [](const Json &obj) -> const Json * {
        if (!obj.is_object())
            return nullptr;
        const auto it = obj.find("error");
        return it != obj.end() && it->is_object() ? &*it : nullptr;
    };
    if (const Json *error = errorIn(doc))
        return error;
    if (doc.is_array()) {
        for (const Json &element : doc) {
            if (const Json *error = errorIn(element))
                return error;
        }
    }
    return nullptr;
}

// Expects an object; queryResultOf checks that before calling. A missing name leaves the path
// empty, which queryResultOf takes as a reason to drop the document.
FirestoreDocument firestoreDecodeDocument(const Json &json) {
    FirestoreDocument doc;
    doc.path = firestoreRelativePath(firestoreMemberText(json, "name"));
    // A document without "fields" is a document with no fields, not a failure. The ordered JSON
    // type keeps the fields in the order in which they were received.
    if (const auto fields = json.find("fields"); fields != json.end() && fields->is_object()) {
        for (auto it = fields->begin(); it != fields->end(); ++it)
            doc.fields.emplace_back(QString::fromStdString(it.key()), RestFirestore::decodeValue(it.value()));
    }
    // An unreadable time leaves the default timestamp; the document is still returned.
    if (json.contains("updateTime"))
        doc.updateTime = RestFirestore::parseTimestamp(firestoreMemberText(json, "updateTime")).value_or(FirestoreTimestamp{});
    return doc;
}

} // namespace

// Shared by the RestFirestore object, its running requests and its watches. Nothing here is
// locked, so all of them have to run on one thread.
struct RestFirestore::State {
    std::chrono::milliseconds watchInterval;
    // Zero means no deadline; the constructor turns negative values into zero.
    std::chrono::milliseconds timeout;
    // Made by the first exchange and reused by later ones.
    std::unique_ptr<QNetworkAccessManager> network;
    // The live watches, poked after our own writes; a gone watch drops out at the next write.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> watches;

    void pokeWatches() {
        std::erase_if(watches, [](const auto &w) { return w.first.isNull(); });
        const auto live = watches; // a poke may start or end a watch
        // The guard is tested again for each entry, because an earlier poke in this loop may have
        // deleted a later watch. The copied function still holds that watch's raw pointer and must
        // not be called then.
        for (const auto &[guard, poke] : live) {
            if (guard)
                poke();
        }
    }

    struct Target {
        QString documentsRoot; // "projects/p/databases/(default)/documents"
        QString base;          // "{firestoreBase}/v1/" + documentsRoot
    };

    // Read afresh for each query and update, so nothing from an earlier call's options is kept.
    // Throws "unavailable" when there is no app.
    static Target target() {
        if (!FirebaseCore::hasApp())
            throw FirestoreException(QStringLiteral("unavailable"), QStringLiteral("no Firebase app"));
        const FirebaseOptions &options = FirebaseCore::options();
        QString base = options.firestoreBase.trimmed();
        // Trailing slashes go, so that adding "/v1/" does not produce a double slash.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        Target t;
        t.documentsRoot = QStringLiteral("projects/") + QString::fromLatin1(QUrl::toPercentEncoding(options.projectId))
                          + QStringLiteral("/databases/(default)/documents");
        t.base = base + QStringLiteral("/v1/") + t.documentsRoot;
        return t;
    }

    // Expects a path that is already percent-encoded and a list with at least one field. Each
    // field goes into both the mask and the body.
    static std::pair<QUrl, QByteArray> updateRequest(const Target &t, const QString &path, const FirestoreValue::Fields &fields) {
        QUrlQuery params;
        Json encoded = Json::object();
        for (const auto &[name, value] : fields) {
            // QUrlQuery leaves a "+" as it is, and servers commonly read that as a space, so the
            // text is encoded beforehand. A field named a+b is first quoted with backticks and
            // then sent as %60a%2Bb%60.
            params.addQueryItem(QStringLiteral("updateMask.fieldPaths"),
                                QString::fromLatin1(QUrl::toPercentEncoding(firestoreFieldPath(name))));
            encoded[name.toStdString()] = encodeValue(value, t.documentsRoot);
        }
        // Never an upsert: the store refuses the write when the document is gone.
        params.addQueryItem(QStringLiteral("currentDocument.exists"), QStringLiteral("true"));
        QUrl url(t.base + QLatin1Char('/') + path);
        url.setQuery(params);
        return {url, QByteArray::fromStdString(firestoreDump({{"fields", encoded}}))};
    }

    // One exchange; the parsed answer of a 2xx status, else a FirestoreException.
    static QCoro::Task<Json> exchange(std::shared_ptr<State> s, QByteArray method, QUrl url, QByteArray body,
                                      QString idToken) {
        // A base address left empty ends up here too: the URL then starts with "/v1/" and has no
        // scheme. The throw reaches the caller when it awaits the task.
        if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
            throw FirestoreException(QStringLiteral("invalid-argument"), QStringLiteral("bad service address"));
        // The by-value pointer s keeps the manager alive until the answer is in, even if the
        // RestFirestore object is destroyed during the wait.
        if (!s->network)
            s->network = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request = HttpExchange::jsonRequest(url);
        // An empty token sends the request without an Authorization header, not with an empty one.
        if (!idToken.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
        // Names the request in failure messages by method and path. The query part, which holds an
        // update's field names, is left out.
        const QString what = QString::fromLatin1(method) + QLatin1Char(' ') + url.path();
        HttpAnswer answer;
        try {
            // A redirect is not followed (the ID token would go with it): its status is the answer.
            answer = co_await HttpExchange::fetch(*s->network, method, request, body,
                                                  s->timeout.count() > 0 ? s->timeout : HttpExchange::kNoDeadline,
                                                  std::chrono::milliseconds(0),
                                                  {.maxBodyBytes = kMaxAnswerBytes, .redirects = RedirectPolicy::returned});
        } catch (const HttpClientException &e) {
            // Failures without a usable answer get store-style codes here, so callers handle one
            // exception type: a timeout is "deadline-exceeded", an oversized body "internal", any
            // other HttpClientException "unavailable".
            if (e.reason == HttpClientException::Reason::timeout)
                throw FirestoreException(QStringLiteral("deadline-exceeded"),
                                         QStringLiteral("%1 timed out after %2 ms").arg(what).arg(s->timeout.count()));
            if (e.reason == HttpClientException::Reason::tooLarge)
                throw FirestoreException(QStringLiteral("internal"), what + QStringLiteral(": ") + e.message());
            throw FirestoreException(QStringLiteral("unavailable"),
                                     what + QStringLiteral(": ") + HttpExchange::networkErrorName(e.networkError));
        }
        // Every status that arrives is passed on, redirects included; answerOf turns those outside
        // 200 to 299 into exceptions.
        co_return answerOf(answer.statusCode, answer.body, what);
    }

    // Builds the structured query. Parts that were not asked for are left out: without filters,
    // ordering or a limit the body holds just "from".
    static QByteArray queryBody(const FirestoreQuery &query, const QString &documentsRoot) {
        const QString &root = documentsRoot;
        Json structured = Json::object();
        structured["from"] = Json::array({{{"collectionId", query.collectionId.toStdString()}}});
        Json filters = Json::array();
        for (const auto &f : query.where) {
            filters.push_back({{"fieldFilter",
                                {{"field", {{"fieldPath", firestoreFieldPath(f.fieldPath).toStdString()}}},
                                 {"op", "EQUAL"},
                                 {"value", encodeValue(f.value, root)}}}});
        }
        // One filter stands directly under "where"; two or more are wrapped in a compositeFilter
        // joined by AND; with none there is no "where" at all.
        if (filters.size() == 1)
            structured["where"] = filters[0];
        else if (filters.size() > 1)
            structured["where"] = {{"compositeFilter", {{"op", "AND"}, {"filters", filters}}}};
        // The entries keep the caller's order, which matters: the first is the main sort key and
        // later ones break ties.
        if (!query.orderBy.empty()) {
            Json orders = Json::array();
            for (const auto &o : query.orderBy)
                orders.push_back({{"field", {{"fieldPath", firestoreFieldPath(o.fieldPath).toStdString()}}},
                                  {"direction", o.descending ? "DESCENDING" : "ASCENDING"}});
            structured["orderBy"] = orders;
        }
        // An unset limit is left out, while a negative one is sent as 0.
        if (query.limit)
            structured["limit"] = std::max(0, *query.limit);

        return QByteArray::fromStdString(firestoreDump({{"structuredQuery", structured}}));
    }

    // The caller's arguments are checked before anything is sent. The query and the token are
    // taken by value because they must outlive the wait.
    static QCoro::Task<QList<FirestoreDocument>> query(std::shared_ptr<State> s, FirestoreQuery query, QString idToken) {
        const Target t = target();
        if (query.collectionId.trimmed().isEmpty())
            throw FirestoreException(QStringLiteral("invalid-argument"), QStringLiteral("a query needs a collection"));
        const QByteArray body = queryBody(query, t.documentsRoot);
        QString parent = firestoreEncodedPath(query.parentPath);
        // The parent is the document under which the collection lies. Parent "a/b" gives
        // ".../documents/a/b:runQuery"; an empty parent gives ".../documents:runQuery", for a
        // collection at the top level.
        const QUrl url(t.base + (parent.isEmpty() ? QString() : QLatin1Char('/') + parent) + QStringLiteral(":runQuery"));
        const Json answer = co_await exchange(s, "POST", url, body, idToken);
        co_return queryResultOf(answer);
    }
};

RestFirestore::RestFirestore(std::chrono::milliseconds watchInterval, std::chrono::milliseconds timeout)
    : mState(std::make_shared<State>()) {
    // At least 1 ms, because a zero or negative interval would make a watch poll again with no
    // pause.
    mState->watchInterval = std::max(watchInterval, std::chrono::milliseconds(1));
    mState->timeout = std::max(timeout, std::chrono::milliseconds(0));
}

RestFirestore::~RestFirestore() = default;

QCoro::Task<QList<FirestoreDocument>> RestFirestore::runQuery(FirestoreQuery query, QString idToken) {
    co_return co_await State::query(mState, std::move(query), std::move(idToken));
}

QCoro::Task<> RestFirestore::update(QString documentPath, FirestoreValue::Fields fields, QString idToken) {
    // A copy, because this object may be gone when the answer arrives. After the wait only s is
    // used, not mState.
    const std::shared_ptr<State> s = mState;
    const State::Target t = State::target();
    const QString path = firestoreEncodedPath(documentPath);
    // Paths alternate collection and document ids, so a document has an even number of segments
    // and an odd number of slashes. "a/b" has one and passes; "a/b/c" has two and names a
    // collection; an empty path has none. This is checked before the empty field list, so a bad
    // path throws even when there is nothing to send.
    if (path.count(QLatin1Char('/')) % 2 != 1)
        throw FirestoreException(QStringLiteral("invalid-argument"), QStringLiteral("not a document path: ") + documentPath);
    // Without a mask a PATCH replaces the whole document: nothing to set means nothing to send.
    if (fields.empty())
        co_return;
    const std::pair<QUrl, QByteArray> request = State::updateRequest(t, path, fields);
    co_await State::exchange(s, "PATCH", request.first, request.second, idToken);
    // Reached only when the store took the write, since exchange throws otherwise. A failed update
    // therefore causes no extra polls.
    s->pokeWatches();
}

namespace {

// The polled live query. Polls never overlap: a poke during one makes one more right after it.
class RestFirestoreWatch : public FirestoreWatch {
public:
    RestFirestoreWatch(std::shared_ptr<RestFirestore::State> state, FirestoreQuery query, FirestoreIdTokenSource token)
        : mState(std::move(state)), mQuery(std::move(query)), mToken(std::move(token)) {
        // Single shot: poll() arms the timer again when it ends, so a slow request cannot have the
        // timer start a second one beside it.
        mTimer.setSingleShot(true);
        connect(&mTimer, &QTimer::timeout, this, [this] { startPoll(); });
        // The first poll waits for the event loop, so the caller can connect first.
        mTimer.start(0);
    }

    void poke() {
        // The running poll may have read the store before the write, so its answer cannot be
        // relied on to show it. Several pokes during one poll still cause just one more.
        if (mBusy) {
            mPokePending = true;
            return;
        }
        // Without the stop, the timer could fire while this poll waits. startPoll does not look at
        // mBusy, so two polls would then overlap.
        mTimer.stop();
        startPoll();
    }

private:
    void startPoll() {
        // Runs on its own once started; it catches everything and checks the guard after each wait.
        poll();
    }

    // A member coroutine that can outlive its object. Whatever is needed after a wait is either a
    // local, such as state, or a member read only once self has been tested.
    QCoro::Task<> poll() {
        QPointer<RestFirestoreWatch> self(this);
        const std::shared_ptr<RestFirestore::State> state = mState;
        mBusy = true;
        do {
            // Cleared before the request, so a poke that comes during the wait sets it again and
            // the loop condition sees it. Clearing it afterwards would lose that poke.
            mPokePending = false;
            // Stays unset on failure, which keeps a failed poll apart from a successful one that
            // found no documents.
            std::optional<QList<FirestoreDocument>> docs;
            QString code;
            QString message;
            try {
                // The source is asked at each poll, so a renewed token is picked up. With no
                // source, or one that gives none, the query goes out without a token.
                std::optional<QString> token;
                if (mToken)
                    token = co_await mToken();
                // The watch may have been deleted during the token wait, and the next step reads
                // mQuery.
                if (!self)
                    co_return;
                QString idToken = token.value_or(QString());
                docs = co_await RestFirestore::State::query(state, mQuery, std::move(idToken));
            } catch (const FirestoreException &e) {
                code = e.code();
                message = QString::fromStdString(e.what());
            } catch (const std::exception &e) {
                code = QStringLiteral("unknown");
                message = QString::fromStdString(e.what());
            } catch (...) {
                code = QStringLiteral("unknown");
                message = QStringLiteral("unknown failure");
            }
            // One test covers success and failure alike: the catch blocks above write only to
            // locals, so they may run even after the watch is gone.
            if (!self)
                co_return;
            if (docs) {
                if (mFailing)
                    qCInfo(lcFirestore).noquote() << "watch of" << mQuery.collectionId << "answers again";
                mFailing = false;
                // Sent after each successful poll, also when the result is unchanged. A slot may
                // delete the watch, hence the test of self after each signal.
                Q_EMIT answered();
                if (!self)
                    co_return;
                // mLast is unset before the first success, so the first result is told even when
                // it is an empty list. Failures leave mLast alone: the same result after an outage
                // gives answered() but no snapshot().
                if (!mLast || *mLast != *docs) {
                    mLast = std::move(*docs);
                    Q_EMIT snapshot(*mLast);
                    if (!self)
                        co_return;
                }
            } else {
                // Once per failing streak: a watch that cannot reach the store would fill the log.
                if (!mFailing)
                    qCWarning(lcFirestore).noquote() << "watch of" << mQuery.collectionId << "failed:" << message;
                // Only the log line is limited to one per streak; failed() is sent for each
                // failing poll.
                mFailing = true;
                Q_EMIT failed(code, message);
                if (!self)
                    co_return;
            }
        } while (mPokePending);
        mBusy = false;
        // The interval runs from the end of a poll, not from its start. With 15 s and a request
        // that takes 2 s, polls start about 17 s apart.
        mTimer.start(state->watchInterval);
    }

    std::shared_ptr<RestFirestore::State> mState;
    FirestoreQuery mQuery;
    FirestoreIdTokenSource mToken;
    QTimer mTimer;
    // The last result told through snapshot(); unset until a poll has succeeded.
    std::optional<QList<FirestoreDocument>> mLast;
    // True from the start of poll() until its loop ends, including the waits; poke() reads it to
    // choose between polling now and leaving a note.
    bool mBusy = false;
    bool mPokePending = false;
    bool mFailing = false;
};

} // namespace

std::unique_ptr<FirestoreWatch> RestFirestore::watch(FirestoreQuery query, FirestoreIdTokenSource idToken) {
    auto w = std::make_unique<RestFirestoreWatch>(mState, std::move(query), std::move(idToken));
    // Our own write shows at once in every live query; the store's other changes at the next poll.
    RestFirestoreWatch *raw = w.get();
    // The list does not own the watch: the caller does and may delete it at any time. The QPointer
    // then turns null, and pokeWatches skips and later removes the entry.
    mState->watches.emplace_back(QPointer<QObject>(raw), [raw] { raw->poke(); });
    return w;
}

// Gives an object with one member whose name tells the type. Arrays and maps are encoded
// recursively, with the same documentsRoot for references at any depth.
Json RestFirestore::encodeValue(const FirestoreValue &value, const QString &documentsRoot) {
    using Kind = FirestoreValue::Kind;
    switch (value.kind()) {
    case Kind::Null:
        return {{"nullValue", nullptr}};
    case Kind::Boolean:
        return {{"booleanValue", value.toBool()}};
    case Kind::Integer:
        return {{"integerValue", std::to_string(value.toInteger())}};
    case Kind::Double: {
        const double d = value.toDouble();
        // JSON has no numbers for these, and nlohmann would write them as null. They go as text,
        // which decodeValue turns back.
        if (std::isnan(d))
            return {{"doubleValue", "NaN"}};
        if (std::isinf(d))
            return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
        return {{"doubleValue", d}};
    }
    case Kind::Timestamp:
        return {{"timestampValue", formatTimestamp(value.toTimestamp()).toStdString()}};
    case Kind::String:
        return {{"stringValue", value.toString().toStdString()}};
    case Kind::Bytes:
        return {{"bytesValue", value.toBytes().toBase64().toStdString()}};
    case Kind::Reference:
        // The value holds a relative path: "a/b" is sent as
        // "projects/p/databases/(default)/documents/a/b", and decodeValue strips that prefix
        // again.
        return {{"referenceValue", (documentsRoot + QLatin1Char('/') + value.toString()).toStdString()}};
    case Kind::GeoPoint:
        return {{"geoPointValue", {{"latitude", value.toGeoPoint().first}, {"longitude", value.toGeoPoint().second}}}};
    case Kind::Array: {
        // Started as an array on purpose: a default Json is null, and an empty list has to be sent
        // as []. The map case starts with an object for the same reason.
        Json values = Json::array();
        for (const FirestoreValue &v : value.toArray())
            values.push_back(encodeValue(v, documentsRoot));
        return {{"arrayValue", {{"values", values}}}};
    }
    case Kind::Map: {
        Json fields = Json::object();
        for (const auto &[k, v] : value.toMap())
            fields[k.toStdString()] = encodeValue(v, documentsRoot);
        return {{"mapValue", {{"fields", fields}}}};
    }
    }
    return {{"nullValue", nullptr}};
}

FirestoreValue RestFirestore::decodeValue(const Json &json) {
    // Exactly one member is expected, because its name is the type. An empty object, or one with
    // two members, reads as null.
    if (!json.is_object() || json.size() != 1)
        return {};
    const auto it = json.begin();
    const std::string &type = it.key();
    const Json &v = it.value();
    if (type == "booleanValue" && v.is_boolean())
        return FirestoreValue::boolean(v.get<bool>());
    if (type == "integerValue") {
        // Sent as text, so that 64 bits survive JavaScript readers.
        if (v.is_number_integer())
            return FirestoreValue::integer(v.get<qint64>());
        // Text that is not wholly a 64-bit number, such as "12x" or an empty one, reads as null
        // and not as 0.
        bool ok = false;
        const qint64 n = firestoreText(v).toLongLong(&ok);
        return ok ? FirestoreValue::integer(n) : FirestoreValue();
    }
    if (type == "doubleValue") {
        // Whole numbers count too: a double sent as 3 reads as 3.0.
        if (v.is_number())
            return FirestoreValue::number(v.get<double>());
        const QString t = firestoreText(v);
        if (t == QLatin1String("NaN"))
            return FirestoreValue::number(std::numeric_limits<double>::quiet_NaN());
        if (t == QLatin1String("Infinity"))
            return FirestoreValue::number(std::numeric_limits<double>::infinity());
        if (t == QLatin1String("-Infinity"))
            return FirestoreValue::number(-std::numeric_limits<double>::infinity());
        return {};
    }
    if (type == "timestampValue") {
        const auto ts = parseTimestamp(firestoreText(v));
        return ts ? FirestoreValue::timestamp(*ts) : FirestoreValue();
    }
    if (type == "stringValue" && v.is_string())
        return FirestoreValue::string(firestoreText(v));
    if (type == "bytesValue" && v.is_string()) {
        auto decoded = QByteArray::fromBase64Encoding(firestoreText(v).toLatin1());
        return decoded ? FirestoreValue::bytes(*decoded) : FirestoreValue();
    }
    if (type == "referenceValue" && v.is_string())
        return FirestoreValue::reference(firestoreRelativePath(firestoreText(v)));
    if (type == "geoPointValue" && v.is_object()) {
        // A missing or non-numeric coordinate reads as 0. The contains() test has to come first,
        // since operator[] on a const object must not be given a missing key.
        const double lat = v.contains("latitude") && v["latitude"].is_number() ? v["latitude"].get<double>() : 0.0;
        const double lng = v.contains("longitude") && v["longitude"].is_number() ? v["longitude"].get<double>() : 0.0;
        return FirestoreValue::geoPoint(lat, lng);
    }
    if (type == "arrayValue" && v.is_object()) {
        std::vector<FirestoreValue> values;
        // An array without "values" is an empty array, not null; a map without "fields" is treated
        // likewise.
        if (v.contains("values") && v["values"].is_array()) {
            for (const Json &e : v["values"])
                values.push_back(decodeValue(e));
        }
        return FirestoreValue::array(std::move(values));
    }
    if (type == "mapValue" && v.is_object()) {
        FirestoreValue::Fields fields;
        if (v.contains("fields") && v["fields"].is_object()) {
            for (auto f = v["fields"].begin(); f != v["fields"].end(); ++f)
                fields.emplace_back(QString::fromStdString(f.key()), decodeValue(f.value()));
        }
        return FirestoreValue::map(std::move(fields));
    }
    // The end for "nullValue", for unknown type names and for known ones whose content has the
    // wrong JSON type.
    return {};
}

std::optional<FirestoreTimestamp> RestFirestore::parseTimestamp(const QString &text) {
    // Captures the date and time down to the second, then one to nine fraction digits if present,
    // then the zone. The fraction is kept apart because QDateTime holds only milliseconds.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)(?:\\.(\\d{1,9}))?(Z|[+-]\\d\\d:\\d\\d)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString zone = m.captured(3).toUpper();
    // The zone is part of the parsed text, so the result is the right instant: 10:00:00+02:00
    // gives the seconds of 08:00:00Z. Texts of the right shape but with an impossible date, such
    // as month 13, fail the validity check.
    const QDateTime at = QDateTime::fromString(m.captured(1) + zone, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    FirestoreTimestamp out;
    out.seconds = at.toSecsSinceEpoch();
    // Zeros are added on the right up to nine digits: "5" becomes 500000000 and "123" becomes
    // 123000000. The nanoseconds count forward even before 1970, so half a second before the epoch
    // is seconds -1 and nanos 500000000.
    if (m.hasCaptured(2))
        out.nanos = (m.captured(2) + QString(9 - m.capturedLength(2), QLatin1Char('0'))).toInt();
    return out;
}

QString RestFirestore::formatTimestamp(FirestoreTimestamp timestamp) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(timestamp.seconds, Qt::UTC);
    QString out = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Padded on the left to nine digits: 5 nanoseconds give ".000000005". With zero nanoseconds
    // there is no fraction.
    if (timestamp.nanos > 0)
        out += QLatin1Char('.') + QStringLiteral("%1").arg(timestamp.nanos, 9, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

Json RestFirestore::answerOf(int httpStatus, const QByteArray &body, const QString &what) {
    // Parsed before the status is looked at, because a failure's body may hold the store's own
    // code and message. A body that is not JSON has no error object, so a failure then reads as
    // "HTTP 502" or the like.
    const Json doc = parseBoundedJson<Json>(body);
    if (httpStatus < 200 || httpStatus > 299) {
        QString statusName;
        QString message = QStringLiteral("HTTP %1").arg(httpStatus);
        if (const Json *error = firestoreErrorObject(doc)) {
            statusName = firestoreMemberText(*error, "status");
            if (const QString text = firestoreMemberText(*error, "message"); !text.isEmpty())
                message = text;
        }
        throw FirestoreException(errorCode(statusName, httpStatus), what + QStringLiteral(": ") + message);
    }
    // Matters for 2xx answers only, since other statuses have thrown by now.
    if (doc.is_discarded())
        throw FirestoreException(QStringLiteral("internal"), what + QStringLiteral(": the answer is not JSON"));
    return doc;
}

QList<FirestoreDocument> RestFirestore::queryResultOf(const Json &answer) {
    if (!answer.is_array())
        throw FirestoreException(QStringLiteral("internal"), QStringLiteral("runQuery: the answer is not a list"));
    // An error in any element fails the whole query, even after documents, so a partial result is
    // not taken for a complete one. Without a usable status name, the 500 given here makes the
    // code "internal".
    if (const Json *error = firestoreErrorObject(answer)) {
        const QString message = firestoreMemberText(*error, "message");
        throw FirestoreException(errorCode(firestoreMemberText(*error, "status"), 500),
                                 QStringLiteral("runQuery: ") + (message.isEmpty() ? QStringLiteral("error") : message));
    }
    QList<FirestoreDocument> out;
    for (const Json &element : answer) {
        // Elements without a document only carry the read time (an empty result has one).
        if (!element.is_object())
            continue;
        const auto document = element.find("document");
        if (document == element.end() || !document->is_object())
            continue;
        FirestoreDocument doc = firestoreDecodeDocument(*document);
        if (!doc.path.isEmpty())
            out << std::move(doc);
    }
    return out;
}

QString RestFirestore::errorCode(const QString &statusName, int httpStatus) {
    // The store's status names are gRPC codes: FAILED_PRECONDITION is "failed-precondition".
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z_]*$"));
    // Only upper-case names are converted. An empty or oddly shaped one falls through to the HTTP
    // status, as for a proxy's error body.
    if (name.match(statusName).hasMatch())
        return statusName.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    switch (httpStatus) {
    case 400: return QStringLiteral("invalid-argument");
    case 401: return QStringLiteral("unauthenticated");
    case 403: return QStringLiteral("permission-denied");
    case 404: return QStringLiteral("not-found");
    case 409: return QStringLiteral("aborted");
    case 412: return QStringLiteral("failed-precondition");
    case 429: return QStringLiteral("resource-exhausted");
    case 499: return QStringLiteral("cancelled");
    case 500: return QStringLiteral("internal");
    case 501: return QStringLiteral("unimplemented");
    case 503: return QStringLiteral("unavailable");
    case 504: return QStringLiteral("deadline-exceeded");
    // Covers the remaining statuses, among them redirects such as 302, which exchange does not
    // follow.
    default: return QStringLiteral("unknown");
    }
}
