#pragma once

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

    bool operator==(const ProviderReview &) const = default;
};

using ProviderReviewList = QList<ProviderReview>;

// The mean rating and the count the pages show for a list of reviews.
struct ReviewAggregate {
    double average = 0;
    qint64 count = 0;

    bool operator==(const ReviewAggregate &) const = default;
};

// (0.0, 0) for an empty list; otherwise each rating clamped to 0..5 (a value that is no number
// counts as 5), the mean rounded to two decimals (halves away from zero) and the count.
ReviewAggregate reviewListAggregate(const ProviderReviewList &reviews);
