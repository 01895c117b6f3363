/*
 * Keeps reviews per provider in a process-wide cache, refreshes them from the backend and
 * publishes new ones. A watch polls through a stream whose fetches ask for reviews after the
 * newest cached server time, merge the answer into the cache and hand the full list to the
 * subscription. Publishing does not write the review into the cache: on success it drops the
 * provider's entry and pokes its signal, so the next fetch starts from the whole list. Requests
 * need the bearer header; without it a fetch returns what is cached, while a publish throws.
 */
#include "reviews/user_reviews_store.h"

#include "config/app_config.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "reviews/reviews_log.h"
#include "service_slot.h"
#include "identity/firebase_bootstrap.h"
#include "utils/detach.h"
#include "utils/polled_stream.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>

Q_LOGGING_CATEGORY(lcReviews, "reviews")

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(UserReviewsStore, BackendUserReviewsStore)

namespace {

const QString kReviewsAuthorization = QStringLiteral("Authorization");

// The process-wide tables behind every instance of the store.
struct ReviewTables {
    QHash<QString, ProviderReviewList> cache;
    PokeSignals pokes;
};

// The tables are built on first use and shared from then on; a reset empties them in place, so
// references to the struct stay valid.
ReviewTables &reviewTables() {
    static ReviewTables tables;
    PELORA_REGISTER_RESET("UserReviewsStore", [] {
        reviewTables().cache.clear();
        reviewTables().pokes.clear();
    });
    return tables;
}

// The id is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb" and adds no
// level to the path.
QString providerReviewsPath(const QString &providerId) {
    return QStringLiteral("/api/v1/providers/") + QString::fromLatin1(QUrl::toPercentEncoding(providerId)) +
           QStringLiteral("/reviews");
}

ProviderReviewList cachedOrEmpty(const QString &providerId) { return reviewTables().cache.value(providerId); }

// The reviews of a 2xx body; throws for a body that is no JSON object or whose "reviews" is no
// list. Elements that are no object or do not build are skipped one by one.
ProviderReviewList reviewsOfBody(const QString &body, const QString &providerId) {
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        throw UnreadableAnswerError(QStringLiteral("reviews answer is no JSON object"));
    ProviderReviewList fetched;
    const Json *list = json::array(*decoded, "reviews");
    // With no list to read, the answer counts as holding no reviews, not as an unreadable one.
    if (!list)
        return fetched;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        try {
            fetched << ProviderReview::fromJson(element);
        } catch (const JsonFormatException &e) {
            qCDebug(lcReviews).noquote() << "review of" << providerId << "skipped:" << e.message();
        }
    }
    return fetched;
}

} // namespace

ReviewsSubscription::ReviewsSubscription(QString providerId, QObject *parent)
    : QObject(parent), mProviderId(std::move(providerId)) {}

ReviewsSubscription::~ReviewsSubscription() { cancel(); }

// The flag is set before the signal, so a slot that calls cancel() again returns at once, and the
// destructor's call after an explicit cancel emits nothing.
void ReviewsSubscription::cancel() {
    if (mCancelled)
        return;
    mCancelled = true;
    Q_EMIT cancelled();
}

void ReviewsSubscription::deliverFailure(FailureCause cause) {
    if (!mCancelled)
        Q_EMIT reviewsFailed(cause);
}

void ReviewsSubscription::deliver(const ProviderReviewList &reviews) {
    if (!mCancelled)
        Q_EMIT reviewsDelivered(reviews);
}

// The entry goes before the poke: a fetch that the poke starts then finds no cached reviews, sends
// no "after" cursor and asks for the whole list.
void UserReviewsStore::invalidateProvider(const QString &providerId) {
    ReviewTables &tables = reviewTables();
    tables.cache.remove(providerId);
    tables.pokes.pokeIfPresent(providerId);
}

// An empty list means a fetch stored no reviews, while nullopt means nothing is cached;
// cachedOrEmpty() returns an empty list for both.
std::optional<ProviderReviewList> BackendUserReviewsStore::cachedReviews(const QString &providerId) {
    const ReviewTables &tables = reviewTables();
    const auto it = tables.cache.constFind(providerId);
    if (it == tables.cache.constEnd())
        return std::nullopt;
    return *it;
}

// Reviews without a server time are passed over. With server times 10:00, none and 12:00 the
// cursor is 12:00; if none has one, the result is nullopt and the fetch is unrestricted.
std::optional<IsoInstant> BackendUserReviewsStore::fetchCursor(const ProviderReviewList &cached) {
    std::optional<IsoInstant> latest;
    for (const ProviderReview &review : cached) {
        if (review.serverCreatedAt && (!latest || IsoInstant::earlier(*latest, *review.serverCreatedAt)))
            latest = review.serverCreatedAt;
    }
    return latest;
}

// The id is taken by value because the coroutine uses it after suspending, when a caller's
// reference could be gone.
QCoro::Task<ProviderReviewList> BackendUserReviewsStore::fetchAndMergeReviews(QString providerId) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReviewsAuthorization))
        co_return cachedOrEmpty(providerId);
    const ProviderReviewList cached = cachedOrEmpty(providerId);
    std::optional<TextMap> query;
    if (const std::optional<IsoInstant> cursor = fetchCursor(cached))
        query = TextMap{{QStringLiteral("after"), cursor->toUtcIsoString()}};

    ApiClient client;
    ProviderReviewList fetched;
    try {
        const ApiResponse response = co_await client.get(providerReviewsPath(providerId), headers, query);
        client.close();
        if (response.statusCode < 200 || response.statusCode > 299)
            throw ServerStatusError(response.statusCode, QStringLiteral("reviews: HTTP ") + QString::number(response.statusCode));
        fetched = reviewsOfBody(response.body, providerId);
    } catch (...) {
        client.close();
        logCaughtFailure(lcReviews(), QStringLiteral("reviews fetch of ") + providerId);
        // Reviews at hand stay; with none the failure is told, never "no reviews yet".
        ProviderReviewList held = cachedOrEmpty(providerId);
        // The list was read from the table again, since the entry may have changed while the
        // request was awaited.
        if (held.isEmpty())
            throw;
        co_return held;
    }

    // Each identifier once: one already cached is never replaced, and one the answer repeats is
    // appended only the first time.
    ProviderReviewList merged = cached;
    QSet<QString> ids;
    for (const ProviderReview &review : cached)
        ids.insert(review.id);
    for (ProviderReview &review : fetched) {
        if (ids.contains(review.id))
            continue;
        // An empty id is not recorded, so several reviews without an id in one answer do not knock
        // each other out.
        if (!review.id.isEmpty())
            ids.insert(review.id);
        merged << std::move(review);
    }
    // New reviews were appended after the cached ones, so the order has to be restored before the
    // list is stored and returned.
    sortReviewsNewestFirst(merged);
    reviewTables().cache.insert(providerId, merged);
    co_return merged;
}

std::unique_ptr<ReviewsSubscription> BackendUserReviewsStore::watchMergedForProvider(const QString &providerId) {
    auto subscription = std::make_unique<ReviewsSubscription>(providerId);
    ReviewsSubscription *listener = subscription.get();
    if (!FirebaseBootstrap::authenticated()) {
        // Delivery is queued because the caller has no subscription to connect to until this
        // method returns; a direct emit would reach nobody. With the listener as context, the call
        // is dropped if it is destroyed first.
        QMetaObject::invokeMethod(listener, [listener] { listener->deliver({}); }, Qt::QueuedConnection);
        return subscription;
    }
    PokeSignal *poke = reviewTables().pokes.signal(providerId);
    const QPointer<PolledStream> stream = PolledStream::start<ProviderReviewList>(
        listener, lcReviews(), QStringLiteral("reviews poll of ") + providerId, AppConfig::reviewsPollInterval, poke,
        [providerId] { return fetchAndMergeReviews(providerId); },
        [listener](const ProviderReviewList &reviews) { listener->deliver(reviews); },
        [listener](std::exception_ptr error) { listener->deliverFailure(failureCauseOf(error)); });
    // Destroying the subscription also cancels it, so either way the polling ends here. The
    // QPointer is null if the stream is already gone, and deleting null does nothing.
    QObject::connect(listener, &ReviewsSubscription::cancelled, listener, [stream] { delete stream.data(); });
    return subscription;
}

// Returns normally only if the review was accepted or is later found among the provider's reviews;
// otherwise it throws the failure of the publish itself.
QCoro::Task<> BackendUserReviewsStore::add(ProviderReview review, QString authorUid) {
    if (!FirebaseBootstrap::authenticated())
        throw StateError(QStringLiteral("Нет доступа к Firebase (анонимный вход не выполнен)"));
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReviewsAuthorization))
        throw StateError(QStringLiteral("Нет ID token для API"));

    Json body = review.toJson();
    // The local id and creation time are not sent, which is why isPublished() has to compare
    // contents and not ids.
    body.erase("id");
    body.erase("createdAt");
    body["authorUid"] = json::fromQString(authorUid);

    ApiClient client;
    // The failure is kept for later because co_await is not allowed inside a catch handler, and
    // the lookup has to await.
    std::exception_ptr failure;
    try {
        const ApiResponse response = co_await client.postJson(providerReviewsPath(review.providerId), body, headers);
        client.close();
        if (response.statusCode == 403) {
            qCWarning(lcReviews).noquote() << "review of" << review.providerId << "refused: 403";
            // Thrown as a StateError, a 403 passes the ServerStatusError handler below and can
            // still reach the lookup, whereas a 500 is rethrown at once.
            throw StateError(QStringLiteral("Отзыв недоступен: нет подтверждения или лимит достигнут."));
        }
        if (response.statusCode < 200 || response.statusCode > 299) {
            qCWarning(lcReviews).noquote() << "review of" << review.providerId << "refused:" << response.statusCode;
            throw ServerStatusError(response.statusCode, QStringLiteral("Reviews API ") + QString::number(response.statusCode));
        }
        // Only its shape is checked (the poked streams fetch the whole list again): a network's
        // login page that answered in the backend's place published nothing.
        backendObjectAnswer(response, QStringLiteral("review publish"));
        invalidateProvider(review.providerId);
        co_return;
    } catch (const ServerStatusError &) {
        throw;
    } catch (...) {
        client.close();
        failure = std::current_exception();
    }
    // A lost answer, a foreign one, or a refusal for the limit this very review now fills (a
    // retry after an answer that was cut): the provider's reviews tell whether it is published.
    const FailureCause cause = failureCauseOf(failure);
    const bool mayHaveLanded = cause == FailureCause::timedOut || cause == FailureCause::serverUnreachable
                               || cause == FailureCause::unreadableAnswer || cause == FailureCause::other;
    bool published = false;
    if (mayHaveLanded) {
        try {
            // If the lookup itself fails, published stays false and the caller gets the original
            // failure, not the lookup's.
            published = co_await isPublished(review);
        } catch (...) {
            logCaughtFailure(lcReviews(), QStringLiteral("review lookup of ") + review.providerId);
        }
    }
    if (!published)
        std::rethrow_exception(failure);
    qCInfo(lcReviews).noquote() << "review of" << review.providerId << "found published after a failed answer";
    invalidateProvider(review.providerId);
}

// Answers false when it cannot tell, for lack of a bearer header or on a status outside 2xx, so
// add() then reports its failure.
QCoro::Task<bool> BackendUserReviewsStore::isPublished(ProviderReview review) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReviewsAuthorization))
        co_return false;
    ApiClient client;
    // No "after" cursor is sent, so the search does not depend on what is cached, and the cache is
    // left untouched.
    const std::optional<TextMap> noQuery;
    const ApiResponse response = co_await client.get(providerReviewsPath(review.providerId), headers, noQuery);
    client.close();
    if (response.statusCode < 200 || response.statusCode > 299)
        co_return false;
    for (const ProviderReview &r : reviewsOfBody(response.body, review.providerId)) {
        if (r.author == review.author && r.rating == review.rating && r.comment == review.comment && r.pros == review.pros
            && r.cons == review.cons && r.tariffId == review.tariffId)
            co_return true;
    }
    co_return false;
}

#include "moc_user_reviews_store.cpp"
