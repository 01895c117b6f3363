#pragma once

#include "utils/iso_instant.h"
#include "utils/json_reader.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// One review of a provider (or of one of its tariffs) as the backend lists it.
struct ProviderReview {
    QString id;                      // "local" for one built on this device before publishing
    QString providerId;
    std::optional<QString> tariffId; // none: a review of the provider as a whole
    QString author;
    double rating = 0;               // 0..5; halves count for the stars
    QString comment;
    QStringList pros;
    QStringList cons;
    QDateTime createdAt;             // as the backend sent it (UTC with a zone designator, else local)
    // The backend's own time with its microseconds; none when it sent no usable "createdAt"
    // (createdAt is then the time of parsing). Only these times may serve as a fetch cursor.
    std::optional<IsoInstant> serverCreatedAt;

    bool operator==(const ProviderReview &) const = default;

    // The time the lists are sorted by: the backend's exact time, else createdAt.
    IsoInstant createdInstant() const { return serverCreatedAt ? *serverCreatedAt : IsoInstant(createdAt); }

    // One element of the backend's "reviews" list. Missing or null keys take their defaults
    // (texts empty, rating 0, no tariff, empty lists, createdAt the current local time); a value
    // of the wrong kind (a numeric id, a rating that is no number, a pro that is no text, a list
    // that is no list) throws JsonFormatException: the whole element fails.
    static ProviderReview fromJson(const Json &object);
    // {"id", "providerId", "tariffId" (null when none), "author", "rating" (real), "comment",
    // "pros", "cons", "createdAt" (ISO-8601 in the time's own zone)}, in this order.
    Json toJson() const;
};

using ProviderReviewList = QList<ProviderReview>;

// Newest first by createdInstant; equal times keep no particular order.
void sortReviewsNewestFirst(ProviderReviewList &reviews);

// The mean rating and the count the pages show for a list of reviews.
struct ReviewAggregate {
    double average = 0;
    qint64 count = 0;

    bool operator==(const ReviewAggregate &) const = default;
};

// (0.0, 0) for an empty list; otherwise each rating clamped to 0..5 (a value that is no number
// counts as 5), the mean rounded to two decimals (halves away from zero) and the count.
ReviewAggregate reviewListAggregate(const ProviderReviewList &reviews);

// The pseudonym a review written in the application is published under: one of twenty words
// immediately followed by a number from 100 to 999 ("Сова417"), drawn without cryptography.
QString generateAnonymousAuthorName();
// The words, in order.
const QStringList &anonymousAuthorWords();
