/*
 * Lists and publishes a provider's reviews, tells whether the caller may write one, and records
 * complaints about them. Three documents carry the state: the reviews by provider, the eligibility
 * reasons and the complaints. Publishing ties the first two together: it needs the reason
 * "can_review", appends the review, then changes the reason so that a second attempt is refused.
 * Review times are handled as whole microseconds, and each new one is later than all stored ones,
 * so a client that polls with "after" set to the newest time it has seen misses nothing.
 */
#include "default_routes.h"
#include "identity_routes.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

const QString kReviewsData = QStringLiteral("reviews/reviews");
const QString kEligibilityData = QStringLiteral("reviews/eligibility");
const QString kReviewReportsData = QStringLiteral("reviews/review_reports");

FakeResponse reviewsError(int status, const char *code, const QString &message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", str(message)}}}}, status);
}

// Microseconds since the epoch of an ISO-8601 date-time ("Z", an offset, or none read as UTC);
// none for anything else.
std::optional<qint64> reviewsMicrosOf(const FakeJson &value) {
    // Groups 1 to 5 are the date, hour and minute, 6 the optional seconds, 7 the fraction's
    // digits, 8 the whole zone, 9 the offset's sign, 10 and 11 its hours and minutes. The code
    // below reads them by number, so a new group has to go at the end or be non-capturing.
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(Z|z|([+-])([0-9]{2}):?([0-9]{2})?)?$"));
    const QRegularExpressionMatch m = re.match(qstr(value));
    // The type test keeps out numbers and other non-strings, whatever text qstr makes of them.
    if (!value.is_string() || !m.hasMatch())
        return std::nullopt;
    const QDateTime at(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                       QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()), Qt::UTC);
    if (!at.isValid())
        return std::nullopt;
    // Padding and then cutting gives exactly six digits: "5" becomes "500000", half a second,
    // "123456789" becomes "123456", and no fraction becomes zero.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    qint64 micros = at.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
    // Only a numeric offset sets group 9; "Z" or no zone leaves the time as UTC. A positive offset
    // is subtracted: 12:00+03:00 takes off 180 minutes, 10800000000 microseconds, and gives
    // 09:00Z. Minutes left out, as in "+03", count as 0.
    if (!m.captured(9).isEmpty()) {
        const qint64 offset = (m.captured(10).toLongLong() * 60 + m.captured(11).toLongLong()) * 60 * 1000000;
        micros += m.captured(9) == QLatin1String("-") ? offset : -offset;
    }
    return micros;
}

// "2026-11-02T09:15:30.123456Z": always six digits of the fraction, so the client has microseconds
// to keep.
std::string reviewsStampOf(qint64 micros) {
    // The first three digits come from the milliseconds and the last three from the remainder,
    // padded with zeros: a remainder of 7 is written "007". Without the padding the fraction would
    // read as another time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    return (at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
            QStringLiteral("%1Z").arg(micros % 1000, 3, 10, QLatin1Char('0')))
        .toStdString();
}

// Returns the stored list itself, made empty for a provider seen for the first time, so a
// push_back on it is kept. Even a read of an unknown provider therefore adds an empty list. The
// reference holds until another provider's list is added.
FakeJson &providerReviews(FakeBackend &backend, const QString &providerId) {
    FakeJson &all = backend.data(kReviewsData);
    if (!all.is_object())
        all = FakeJson::object();
    FakeJson &list = all[str(providerId)];
    if (!list.is_array())
        list = FakeJson::array();
    return list;
}

// What the backend says about reviewing a provider (or one tariff of it): the entry
// "<provider>|<tariff>", else the provider's, else "default".
QString eligibilityReason(FakeBackend &backend, const QString &providerId, const QString &tariffId) {
    const FakeJson &all = backend.data(kEligibilityData);
    const FakeJson providers = all.is_object() ? all.value("providers", FakeJson::object()) : FakeJson::object();
    // A tariff's own entry wins even when the provider's says something else. With "p1|t1" set to
    // "can_review" and "p1" to "review_limit_reached", tariff t1 may still be reviewed and the
    // provider as a whole may not.
    if (!tariffId.isEmpty() && providers.contains(str(providerId + QLatin1Char('|') + tariffId)))
        return qstr(providers[str(providerId + QLatin1Char('|') + tariffId)]);
    if (providers.contains(str(providerId)))
        return qstr(providers[str(providerId)]);
    return all.is_object() ? qstr(all.value("default", FakeJson("no_confirmed_interaction")))
                           : QStringLiteral("no_confirmed_interaction");
}

// Missing levels of the document are created first, so a rule can be written with no fixture
// loaded. The key is either a provider id or "<provider>|<tariff>", the same two forms
// eligibilityReason looks up.
void setEligibility(FakeBackend &backend, const QString &key, const char *reason) {
    FakeJson &all = backend.data(kEligibilityData);
    if (!all.is_object())
        all = FakeJson::object();
    if (!all["providers"].is_object())
        all["providers"] = FakeJson::object();
    all["providers"][str(key)] = reason;
}

// An empty array passes; null, or an array with a single element that is not a string, does not.
bool reviewsStringList(const FakeJson &value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const FakeJson &e) { return e.is_string(); });
}

FakeResponse listReviews(FakeBackend &backend, const FakeRequest &request) {
    if (!FakeIdentity::verifyBearer(request))
        return reviewsError(401, "unauthorized", QStringLiteral("Missing or invalid ID token"));
    std::optional<qint64> after;
    // An absent "after" means the whole list; one that is present but unreadable is an error, so
    // that a client's malformed time does not silently return everything.
    if (request.query.hasQueryItem(QStringLiteral("after"))) {
        after = reviewsMicrosOf(str(request.queryValue(QStringLiteral("after"))));
        if (!after)
            return reviewsError(400, "invalid_after", QStringLiteral("after must be an ISO-8601 time"));
    }
    // Newest first; one without a time is older than any other and never "after" anything.
    QList<std::pair<qint64, FakeJson>> picked;
    for (const FakeJson &review : providerReviews(backend, request.param(QStringLiteral("id")))) {
        const std::optional<qint64> at = reviewsMicrosOf(review.value("createdAt", FakeJson()));
        // Strictly later: the review whose time equals "after" is the one the client already has,
        // and sending it again would duplicate it.
        if (after && (!at || *at <= *after))
            continue;
        // The smallest possible value puts reviews without a readable time at the end of the
        // descending sort.
        picked.append(std::make_pair(at.value_or(std::numeric_limits<qint64>::min()), review));
    }
    // Stable, so that reviews with equal times, and those without one, keep their stored order
    // from one request to the next.
    std::stable_sort(picked.begin(), picked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    FakeJson reviews = FakeJson::array();
    for (const auto &entry : picked)
        reviews.push_back(entry.second);
    return FakeResponse::json({{"reviews", reviews}});
}

FakeResponse publishReview(FakeBackend &backend, const FakeRequest &request) {
    if (!FakeIdentity::verifyBearer(request))
        return reviewsError(401, "unauthorized", QStringLiteral("Missing or invalid ID token"));
    const QString providerId = request.param(QStringLiteral("id"));
    const FakeJson body = request.json();
    // Checks the types only; the rating's range and the length of the texts are not looked at.
    // "authorUid" has to be sent but is not copied into the stored review.
    if (!body.is_object() || !body.value("rating", FakeJson()).is_number() || !body.value("comment", FakeJson()).is_string()
        || !body.value("author", FakeJson()).is_string() || !body.value("authorUid", FakeJson()).is_string()
        || !reviewsStringList(body.value("pros", FakeJson())) || !reviewsStringList(body.value("cons", FakeJson()))
        || !(body.value("tariffId", FakeJson()).is_string() || body.value("tariffId", FakeJson()).is_null()))
        return reviewsError(400, "invalid_review", QStringLiteral("Review fields are missing or of the wrong type"));
    const QString tariffId = qstr(body.value("tariffId", FakeJson()));
    // The same lookup canReview uses, so the two endpoints agree. It has to come before the list
    // is touched: a refused review leaves no trace.
    if (eligibilityReason(backend, providerId, tariffId) != QLatin1String("can_review"))
        return reviewsError(403, "review_not_allowed", QStringLiteral("No confirmed interaction or the limit is reached"));

    FakeJson &list = providerReviews(backend, providerId);
    // Starts from the clock plus a small offset from the list's size, which gives the time digits
    // below the millisecond. With the clock at 1000 ms and two reviews stored it is 1000003
    // microseconds.
    qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000 + qint64(list.size() % 997) + 1;
    // Then moves past every stored time: if one of them is 1000500, the new review gets 1000501.
    // This also covers stored reviews dated in the future, which would otherwise hide the new one
    // from "after". Unreadable times count as 0.
    for (const FakeJson &review : list)
        micros = std::max(micros, reviewsMicrosOf(review.value("createdAt", FakeJson())).value_or(0) + 1);
    // Numbered by position, so the third review of p1 is rev-p1-3. The ids stay unique because
    // reviews are only ever appended here.
    const FakeJson review = {{"id", str(QStringLiteral("rev-%1-%2").arg(providerId).arg(list.size() + 1))},
                             {"providerId", str(providerId)},
                             {"tariffId", body["tariffId"]},
                             {"author", body["author"]},
                             {"rating", body["rating"]},
                             {"comment", body["comment"]},
                             {"pros", body["pros"]},
                             {"cons", body["cons"]},
                             {"createdAt", reviewsStampOf(micros)}};
    list.push_back(review);
    // One review per confirmed interaction: the provider's allowance is used up.
    setEligibility(backend, providerId, "review_limit_reached");
    // The tariff's own key has to change as well: it is looked up first, and a "can_review" left
    // there would allow a second review.
    if (!tariffId.isEmpty())
        setEligibility(backend, providerId + QLatin1Char('|') + tariffId, "review_limit_reached");
    return FakeResponse::json({{"review", review}}, 201);
}

FakeResponse canReview(FakeBackend &backend, const FakeRequest &request) {
    if (!FakeIdentity::verifyBearer(request))
        return reviewsError(401, "unauthorized", QStringLiteral("Missing or invalid ID token"));
    const QString providerId = request.queryValue(QStringLiteral("providerId"));
    if (providerId.isEmpty())
        return reviewsError(400, "invalid_request", QStringLiteral("providerId is required"));
    const QString reason = eligibilityReason(backend, providerId, request.queryValue(QStringLiteral("tariffId")));
    // A refusal is a normal 200 answer with the reason in it; error statuses are kept for a
    // missing token or providerId.
    return FakeResponse::json({{"canReview", reason == QLatin1String("can_review")}, {"reason", str(reason)}});
}

// This endpoint alone answers errors with "error" as a plain text.
FakeResponse reportReview(FakeBackend &backend, const FakeRequest &request) {
    const auto claims = FakeIdentity::verifyBearer(request);
    if (!claims)
        return FakeResponse::json({{"error", "Нужна авторизация"}}, 401);
    const FakeJson body = request.json();
    const QString providerId = qstr(body.is_object() ? body.value("providerId", FakeJson()) : FakeJson());
    const QString reviewId = qstr(body.is_object() ? body.value("reviewId", FakeJson()) : FakeJson());
    if (providerId.isEmpty() || reviewId.isEmpty())
        return FakeResponse::json({{"error", "Нужны providerId и reviewId"}}, 400);
    // The review is looked for under the named provider only, so a real reviewId sent with another
    // provider's id gives 404.
    const FakeJson &list = providerReviews(backend, providerId);
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const FakeJson &r) { return qstr(r.value("id", FakeJson())) == reviewId; });
    if (!known)
        return FakeResponse::json({{"error", "Отзыв не найден"}}, 404);
    FakeJson &reports = backend.data(kReviewReportsData);
    if (!reports.is_array())
        reports = FakeJson::array();
    const std::string account = claims->value("user_id", std::string());
    // One complaint per account and review; other accounts may still report the same one.
    for (const FakeJson &r : reports)
        if (r.value("account", std::string()) == account && qstr(r.value("reviewId", FakeJson())) == reviewId)
            return FakeResponse::json({{"error", "Вы уже пожаловались на этот отзыв"}}, 409);
    reports.push_back({{"providerId", str(providerId)}, {"reviewId", str(reviewId)}, {"account", account}});
    return FakeResponse::json({{"ok", true}}, 201);
}

} // namespace

void installReviewRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/providers/{id}/reviews",
                  [&backend](const FakeRequest &request) { return listReviews(backend, request); });
    backend.route("POST", "/api/v1/providers/{id}/reviews",
                  [&backend](const FakeRequest &request) { return publishReview(backend, request); });
    backend.route("GET", "/api/v1/me/can-review",
                  [&backend](const FakeRequest &request) { return canReview(backend, request); });
    backend.route("POST", "/api/v1/review-reports",
                  [&backend](const FakeRequest &request) { return reportReview(backend, request); });
}
