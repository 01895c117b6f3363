#include "reviews/provider_review.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <cmath>

ProviderReview ProviderReview::fromJson(const Json &object) {
    if (!object.is_object())
        throw JsonFormatException(QStringLiteral("review: not an object"));
    ProviderReview review;
    review.id = json::string(object, "id");
    review.providerId = json::string(object, "providerId");
    review.tariffId = json::optString(object, "tariffId");
    review.author = json::string(object, "author");
    review.rating = json::number(object, "rating");
    review.comment = json::string(object, "comment");
    review.pros = json::stringList(object, "pros");
    review.cons = json::stringList(object, "cons");
    const Json *created = json::find(object, "createdAt");
    // Unlike the fields above, a createdAt that is not text is passed over instead of failing the
    // whole element.
    if (created && created->is_string())
        review.serverCreatedAt = IsoInstant::parse(json::toQString(*created));
    review.createdAt = review.serverCreatedAt ? review.serverCreatedAt->dateTime() : IsoInstant::nowLocal().dateTime();
    return review;
}

Json ProviderReview::toJson() const {
    Json out = Json::object();
    out["id"] = json::fromQString(id);
    out["providerId"] = json::fromQString(providerId);
    // The key is written as null rather than left out when the review concerns the whole provider.
    out["tariffId"] = tariffId ? json::fromQString(*tariffId) : Json();
    out["author"] = json::fromQString(author);
    out["rating"] = double(rating);
    out["comment"] = json::fromQString(comment);
    Json prosJson = Json::array();
    for (const QString &p : pros)
        prosJson.push_back(json::fromQString(p));
    out["pros"] = std::move(prosJson);
    Json consJson = Json::array();
    for (const QString &c : cons)
        consJson.push_back(json::fromQString(c));
    out["cons"] = std::move(consJson);
    out["createdAt"] = json::fromQString(createdInstant().toIsoString());
    return out;
}

void sortReviewsNewestFirst(ProviderReviewList &reviews) {
    // The operands are swapped: a goes first when b is the earlier one. Equal times compare false
    // both ways.
    std::stable_sort(reviews.begin(), reviews.end(), [](const ProviderReview &a, const ProviderReview &b) {
        return IsoInstant::earlier(b.createdInstant(), a.createdInstant());
    });
}

ReviewAggregate reviewListAggregate(const ProviderReviewList &reviews) {
    if (reviews.isEmpty())
        return {};
    double sum = 0;
    for (const ProviderReview &review : reviews) {
        const double r = review.rating;
        // NaN needs its own test because every comparison with it is false, so it would otherwise
        // add nothing. Zero and negative ratings add nothing but still count in the divisor: 7, 4
        // and -1 give (5 + 4 + 0) / 3 = 3.
        if (std::isnan(r) || r > 5)
            sum += 5;
        else if (r > 0)
            sum += r;
    }
    const double mean = sum / double(reviews.size());
    // Scaling by 100 before rounding keeps two decimals: 13 / 3 = 4.333 becomes 433, then 4.33.
    return {std::round(mean * 100) / 100, qint64(reviews.size())};
}

const QStringList &anonymousAuthorWords() {
    static const QStringList words = {
        QStringLiteral("Путник"), QStringLiteral("Сова"),    QStringLiteral("Лиса"),   QStringLiteral("Снег"),
        QStringLiteral("Ветер"),  QStringLiteral("Маяк"),    QStringLiteral("Кедр"),   QStringLiteral("Ручей"),
        QStringLiteral("Степь"),  QStringLiteral("Орёл"),    QStringLiteral("Берег"),  QStringLiteral("Заря"),
        QStringLiteral("Ночь"),   QStringLiteral("Полдень"), QStringLiteral("Север"),  QStringLiteral("Юг"),
        QStringLiteral("Волна"),  QStringLiteral("Гранит"),  QStringLiteral("Иней"),   QStringLiteral("Луч"),
    };
    return words;
}

QString generateAnonymousAuthorName() {
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QStringList &words = anonymousAuthorWords();
    const QString word = words.at(int(random.bounded(quint32(words.size()))));
    // bounded excludes its upper limit, so the draw is 0 to 899 and the number always has three
    // digits.
    return word + QString::number(100 + random.bounded(900));
}
