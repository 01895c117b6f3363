#pragma once

#include "firestore/firestore.h"

#include <nlohmann/json.hpp>

#include <QtCore/QByteArray>

#include <chrono>

// Cloud Firestore over its REST API, under FirebaseCore::options().firestoreBase (a setting: the
// production host, or the development backend) and the project's default database, with
// "Authorization: Bearer <ID token>":
//   POST  {documents}[/{parent}]:runQuery          {"structuredQuery": ...}
//   PATCH {documents}/{path}?updateMask.fieldPaths=..&currentDocument.exists=true   {"fields": ...}
// A live query has no REST form: a watch runs the query every watch interval and tells only
// changed results, and runs it at once after an update made through this object.
class RestFirestore : public Firestore {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
    static constexpr std::chrono::milliseconds kDefaultWatchInterval{15'000};
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

    explicit RestFirestore(std::chrono::milliseconds watchInterval = kDefaultWatchInterval,
                           std::chrono::milliseconds timeout = kDefaultTimeout);
    ~RestFirestore() override;

    QCoro::Task<QList<FirestoreDocument>> runQuery(FirestoreQuery query, QString idToken) override;
    QCoro::Task<> update(QString documentPath, FirestoreValue::Fields fields, QString idToken) override;
    std::unique_ptr<FirestoreWatch> watch(FirestoreQuery query, FirestoreIdTokenSource idToken) override;

    // The REST forms of values, for the codec's own tests. A value the store may add later, or a
    // malformed one, reads as null.
    static nlohmann::ordered_json encodeValue(const FirestoreValue &value, const QString &documentsRoot);
    static FirestoreValue decodeValue(const nlohmann::ordered_json &json);
    // "2024-05-01T10:00:00.123456789Z" (an offset instead of "Z" too); none when it is not one.
    static std::optional<FirestoreTimestamp> parseTimestamp(const QString &text);
    static QString formatTimestamp(FirestoreTimestamp timestamp);
    // The store's error code for an error body's "status" name, else for the HTTP status.
    static QString errorCode(const QString &statusName, int httpStatus);

    // The answer readers, for any JSON a proxy or the store may send. `what` names the request in
    // the failure. answerOf: the parsed body of a 2xx status, else FirestoreException with the
    // error body's status and message where it has them; queryResultOf: the documents of a
    // runQuery answer, or FirestoreException. Neither throws anything else.
    static nlohmann::ordered_json answerOf(int httpStatus, const QByteArray &body, const QString &what);
    static QList<FirestoreDocument> queryResultOf(const nlohmann::ordered_json &answer);

    struct State;

private:
    std::shared_ptr<State> mState; // shared with requests and watches, which may outlive this object
};
