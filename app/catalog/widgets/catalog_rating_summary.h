#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class KitLabel;
class StarRatingRow;

// Stars, the rating with one decimal and the review count in one row as narrow as its content;
// only "Нет отзывов" while there are no reviews. Compact is the smaller form of the cards.
class CatalogRatingSummary : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        double rating = 0;
        qint64 reviewCount = 0;
        int starSize = 14;
        bool compact = false;
        std::optional<QString> countLabel; // replaces the count text when given
    };

    explicit CatalogRatingSummary(const Inputs &inputs, QWidget *parent = nullptr);

    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return mInputs; }

    bool hasReviews() const { return mInputs.reviewCount >= 1; }
    StarRatingRow *stars() const { return mStars; }
    KitLabel *ratingLabel() const { return mRating; }
    KitLabel *countLabel() const { return mCount; }
    KitLabel *emptyLabel() const { return mEmpty; }

    static QString emptyText() { return QStringLiteral("Нет отзывов"); }
    // One decimal with a point: 4 → "4.0", 4.45 → "4.5".
    static QString ratingText(double rating);
    // countLabel when given; else "(12)" compact and "12 отз." otherwise.
    static QString countText(qint64 reviewCount, bool compact, const std::optional<QString> &countLabel);

private:
    Inputs mInputs;
    StarRatingRow *mStars;
    KitLabel *mRating;
    KitLabel *mCount;
    KitLabel *mEmpty;
};
