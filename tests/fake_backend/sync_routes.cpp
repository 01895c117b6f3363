/*
 * Keeps settings and favorites per account for tests, behind one GET route and two PUT routes on
 * the fake backend. Each handler first turns the bearer token into an account key and answers 401
 * without one, then works on that account's entry in the backend's shared data. A PUT checks the
 * body before it touches that entry, then replaces its own part whole under a new stamp and leaves
 * the other part alone.
 */
#include "default_routes.h"
#include "identity_routes.h"

#include <QtCore/QDateTime>

#include <algorithm>

namespace {

const QString kSyncData = QStringLiteral("sync/accounts");

// The account's entry of data("sync/accounts"), created on first use.
FakeJson &accountState(FakeBackend &backend, const QString &account) {
    // Both references point into the backend's own data, so what a handler writes through the
    // returned entry is there for the next request.
    FakeJson &all = backend.data(kSyncData);
    if (!all.is_object())
        all = FakeJson::object();
    FakeJson &entry = all[account.toStdString()];
    if (!entry.is_object())
        entry = FakeJson::object();
    return entry;
}

// ISO 8601 in UTC with milliseconds; strictly later than the part's previous stamp, so two
// pushes within one millisecond still read as newer.
std::string stampAfter(const FakeJson &previous) {
    // The clock wins unless it has not passed the previous stamp: with a previous stamp ending in
    // .500 and a clock still at .500, the result ends in .501. A missing or unparsable stamp
    // leaves the clock value as it is.
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (previous.is_object() && previous.contains("updatedAt") && previous["updatedAt"].is_string()) {
        const QDateTime before = QDateTime::fromString(
            QString::fromStdString(previous["updatedAt"].get<std::string>()), Qt::ISODateWithMs);
        if (before.isValid())
            ms = std::max(ms, before.toMSecsSinceEpoch() + 1);
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

FakeResponse syncUnauthorized() {
    return FakeResponse::json({{"error", "unauthorized"}, {"message", "missing or invalid bearer token"}}, 401);
}

// An empty array passes, so a push can clear a list; null, which stands for a missing field in the
// favorites route, does not.
bool isStringList(const FakeJson &value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const FakeJson &e) { return e.is_string(); });
}

} // namespace

// Gives the account key for a request, or none when the header lacks the exact prefix "Bearer " or
// nothing but blanks follows it.
std::optional<QString> fakeBearerAccount(const FakeRequest &request) {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    const QByteArray token = header.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    const FakeJson claims = FakeIdentity::decodeJwtPayload(QString::fromUtf8(token));
    // "user_id" is tried before "sub", and an empty or non-string claim counts as absent. With
    // neither usable, the token text itself becomes the account, so a test may send a plain word
    // instead of a JWT.
    for (const char *claim : {"user_id", "sub"}) {
        if (claims.is_object() && claims.contains(claim) && claims[claim].is_string()
            && !claims[claim].get<std::string>().empty())
            return QString::fromStdString(claims[claim].get<std::string>());
    }
    return QString::fromUtf8(token);
}

void installSyncRoutes(FakeBackend &backend) {
    // The handlers hold the backend by reference, so it must outlive every call to them.
    backend.route("GET", "/api/v1/me/sync", [&backend](const FakeRequest &request) {
        const auto account = fakeBearerAccount(request);
        if (!account)
            return syncUnauthorized();
        const FakeJson &state = accountState(backend, *account);
        // A part that was never pushed is answered as null, not left out.
        return FakeResponse::json({{"settings", state.value("settings", FakeJson())},
                                   {"favorites", state.value("favorites", FakeJson())}});
    });

    backend.route("PUT", "/api/v1/me/sync/settings", [&backend](const FakeRequest &request) {
        const auto account = fakeBearerAccount(request);
        if (!account)
            return syncUnauthorized();
        const FakeJson body = request.json();
        // The object check must come first, since the field lookups need an object. A missing
        // field reads as null and so fails the string check.
        if (!body.is_object() || !body.value("themeMode", FakeJson()).is_string()
            || !body.value("offerEmail", FakeJson()).is_string())
            return FakeResponse::json({{"error", "invalid settings"}}, 400);
        FakeJson &state = accountState(backend, *account);
        // The stamp has to be computed before the assignment below, which overwrites the previous
        // one it is compared with.
        const std::string stamp = stampAfter(state.value("settings", FakeJson()));
        state["settings"] = {{"themeMode", body["themeMode"]}, {"offerEmail", body["offerEmail"]}, {"updatedAt", stamp}};
        return FakeResponse::json({{"ok", true}, {"updatedAt", stamp}});
    });

    backend.route("PUT", "/api/v1/me/sync/favorites", [&backend](const FakeRequest &request) {
        const auto account = fakeBearerAccount(request);
        if (!account)
            return syncUnauthorized();
        const FakeJson body = request.json();
        if (!body.is_object() || !isStringList(body.value("favProviderIds", FakeJson()))
            || !isStringList(body.value("favTariffKeys", FakeJson())))
            return FakeResponse::json({{"error", "invalid favorites"}}, 400);
        FakeJson &state = accountState(backend, *account);
        const std::string stamp = stampAfter(state.value("favorites", FakeJson()));
        // Just the two lists and the stamp are stored; other fields in the body are dropped.
        state["favorites"] = {
            {"favProviderIds", body["favProviderIds"]}, {"favTariffKeys", body["favTariffKeys"]}, {"updatedAt", stamp}};
        return FakeResponse::json({{"ok", true}, {"updatedAt", stamp}});
    });
}
